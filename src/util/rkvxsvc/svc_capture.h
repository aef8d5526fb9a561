// Test seam: records the catalogued messages issued while it lives.
//
//   qguard::svc::MessageCapture capture;
//   callUnderTest();
//   EXPECT_TRUE(capture.contains(KLVDM1400E));
//   EXPECT_EQ(capture.inserts(KLVDM1400E), std::vector<std::string>{"2019"});
//
// One capture at a time per process; messages of every thread are recorded.
#ifndef SVC_CAPTURE_H
#define SVC_CAPTURE_H

#include "util/rkvxsvc/rk_svc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qguard {
namespace svc {

struct CapturedMessage {
    uint32_t id;
    uint32_t attributes;
    uint32_t subcomp;
    std::string component;            // the handle's component name
    std::string text;                 // the formatted text
    std::vector<std::string> inserts; // each insert as its conversion formats it
};

class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // Everything captured so far, in the order issued.
    std::vector<CapturedMessage> messages() const;
    // The ids captured so far, in the order issued.
    std::vector<uint32_t> ids() const;
    bool contains(uint32_t id) const;
    std::size_t count(uint32_t id) const;
    // The inserts of the first message with that id (empty when none).
    std::vector<std::string> inserts(uint32_t id) const;
    void clear();

private:
    static void observe(void *context, rk_svc_handle handle, uint32_t subcomp,
                        uint32_t attributes, uint32_t msgid, const char *text,
                        uint32_t n_inserts, const char *const *inserts);
    std::vector<CapturedMessage> captured_;
};

} // namespace svc
} // namespace qguard

#endif
