// Per-thread message save and SVC_BRIEF. Each test runs in a process of its
// own (CTest).
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_msgsave.h"

#include "test_util.h"

#include <string>
#include <thread>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

class MessageSave : public ::testing::Test {
protected:
    // Starts the service before each test, since every test sends messages through vxm_svc_handle.
    void SetUp() override { rk_svc_init(0, nullptr); }
};

void error(int n)
{
    // Message KLVDM1203E with n as its insert, through vxm's general subcomponent, so tests can
    // find both the identifier and the number in stderr.
    RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1203E, n);
}

TEST_F(MessageSave, BadArgumentsMakeNoRecord)
{
    struct Case {
        uint32_t mask;
        uint32_t mode;
        uint32_t reserved;
    } cases[] = {{0, 2, 0}, {32, 0, 0}, {0, 0, 1}};
    for (const Case &c : cases) {
        uint32_t status = 77;
        rk_svc_msgsave_start(c.mask, c.mode, c.reserved, &status);
        // Status 18 rejects the call, and -1 shows that no save record was made for the thread.
        EXPECT_EQ(status, 18u);
        EXPECT_EQ(rk_svc__msgsave_mode(), -1);
    }
}

TEST_F(MessageSave, SaveOnlyHoldsThenPrintWritesWithTheSavedPrefix)
{
    uint32_t status = 77;
    // Mode 0 holds messages without writing them.
    rk_svc_msgsave_start(31, 0, 0, &status);
    ASSERT_EQ(status, 0u);
    CaptureStderr();
    error(41);
    // A trace is neither saved nor written.
    RK_TRACE(vxm_svc_handle, RK_VXM_GENERAL, 1, "never saved");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(rk_svc_msgsave_count(), 1u);

    CaptureStderr();
    // -1 prints the calling thread's saved messages.
    rk_svc_msgsave_print(-1);
    rk_svc_msgsave_print(7); // another thread's: nothing
    std::string out = GetCapturedStderr();
    EXPECT_EQ(occurrences(out, "KLVDM1203E"), 1u) << out;
    // The printed prefix carries the severity, component, subcomponent and source file of the call
    // that made the message.
    EXPECT_NE(out.find(" ERROR vxm general msgsave_test.cpp "), std::string::npos) << out;
    EXPECT_NE(out.find("41"), std::string::npos) << out;
    EXPECT_EQ(rk_svc_msgsave_count(), 1u); // stays saved

    // Stop keeps them, clear frees them.
    rk_svc_msgsave_stop(0);
    EXPECT_EQ(rk_svc_msgsave_count(), 1u);
    // A thread number other than the caller's frees nothing here.
    rk_svc_msgsave_clear(5);
    EXPECT_EQ(rk_svc_msgsave_count(), 1u);
    rk_svc_msgsave_clear(-1);
    EXPECT_EQ(rk_svc_msgsave_count(), 0u);
    CaptureStderr();
    // With saving stopped, a message is written at once and not recorded.
    error(42);
    EXPECT_EQ(occurrences(GetCapturedStderr(), "KLVDM1203E"), 1u);
    EXPECT_EQ(rk_svc_msgsave_count(), 0u);
}

TEST_F(MessageSave, SaveAndWriteWritesAtOnceAndKeepsACopyPerThread)
{
    uint32_t status = 77;
    // Mode 1 writes each message at once and also keeps a copy.
    rk_svc_msgsave_start(0, 1, 0, &status);
    CaptureStderr();
    error(1);
    std::thread other([] {
        error(2);
        // This thread never started saving, so its message is written but not kept.
        EXPECT_EQ(rk_svc_msgsave_count(), 0u);
    });
    other.join();
    EXPECT_EQ(occurrences(GetCapturedStderr(), "KLVDM1203E"), 2u);
    EXPECT_EQ(rk_svc_msgsave_count(), 1u);
    // Stop with 1 also frees the saved copies, unlike stop(0) above.
    rk_svc_msgsave_stop(1);
    EXPECT_EQ(rk_svc_msgsave_count(), 0u);
}

TEST_F(MessageSave, BriefDropsTracePrefixesOnly)
{
    // The variable stays set for the rest of the process, which each test has to itself.
    setenv("SVC_BRIEF", "1", 1);
    uint32_t status = 0;
    // Routes vxm general traces up to level 9 to stderr, so the RK_TRACE below is written.
    rk_svc_debug_routing("vxm:general.9:STDERR:", &status);
    CaptureStderr();
    RK_TRACE(vxm_svc_handle, RK_VXM_GENERAL, 9, "brief trace");
    error(3);
    std::string out = GetCapturedStderr();
    // Brief output drops the trace's level tag but keeps the message's severity prefix.
    EXPECT_EQ(out.find("DEBUG9"), std::string::npos) << out;
    EXPECT_NE(out.find("brief trace"), std::string::npos) << out;
    EXPECT_NE(out.find(" ERROR vxm general "), std::string::npos) << out;
}

} // namespace
