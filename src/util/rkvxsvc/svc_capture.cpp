// Test seam: an observer that keeps every message issued.
#include "util/rkvxsvc/svc_capture.h"

#include "util/rkvxsvc/rk_svc_observe.h"

namespace qguard {
namespace svc {

MessageCapture::MessageCapture()
{
    rk_svc__set_message_observer(&MessageCapture::observe, this);
}

MessageCapture::~MessageCapture()
{
    rk_svc__set_message_observer(nullptr, nullptr);
}

void MessageCapture::observe(void *context, rk_svc_handle handle, uint32_t subcomp,
                             uint32_t attributes, uint32_t msgid, const char *text,
                             uint32_t n_inserts, const char *const *inserts)
{
    CapturedMessage m{msgid, attributes, subcomp, handle->name, text,
                      std::vector<std::string>(inserts, inserts + n_inserts)};
    static_cast<MessageCapture *>(context)->captured_.push_back(std::move(m));
}

// The observer runs under the serviceability mutex; reading under it too
// keeps a reader from racing with writers on other threads.
std::vector<CapturedMessage> MessageCapture::messages() const
{
    rk_svc__lock();
    std::vector<CapturedMessage> copy = captured_;
    rk_svc__unlock();
    return copy;
}

std::vector<uint32_t> MessageCapture::ids() const
{
    std::vector<uint32_t> out;
    for (const CapturedMessage &m : messages())
        out.push_back(m.id);
    return out;
}

bool MessageCapture::contains(uint32_t id) const
{
    return count(id) != 0;
}

std::size_t MessageCapture::count(uint32_t id) const
{
    std::size_t n = 0;
    for (const CapturedMessage &m : messages())
        n += m.id == id;
    return n;
}

std::vector<std::string> MessageCapture::inserts(uint32_t id) const
{
    for (const CapturedMessage &m : messages())
        if (m.id == id)
            return m.inserts;
    return {};
}

void MessageCapture::clear()
{
    rk_svc__lock();
    captured_.clear();
    rk_svc__unlock();
}

} // namespace svc
} // namespace qguard
