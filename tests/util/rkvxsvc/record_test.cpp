// Message and trace calls: level tests, default routing to standard error,
// behaviour flags, and the message-capture seam.
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_msgsave.h"
#include "util/rkvxsvc/svc_capture.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using qguard::svc::CapturedMessage;
using qguard::svc::MessageCapture;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A component of its own per test, so that its set-up (levels and routes
// from SVC_<COMPONENT>_DBG, done once per handle) sees the test's variable.
class TraceTest : public ::testing::Test {
protected:
    // Builds the variable name from the component name, upper-cased: "tra" gives SVC_TRA_DBG. The
    // handle is kept in handle_ so that TearDown unregisters it.
    rk_svc_handle registerComponent(const char *name, const char *dbgValue)
    {
        std::string var = std::string("SVC_") + name + "_DBG";
        for (char &c : var)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // A null value unsets the variable, so that a value left by the environment or by an
        // earlier test cannot reach this component.
        if (dbgValue != nullptr)
            setenv(var.c_str(), dbgValue, 1);
        else
            unsetenv(var.c_str());
        // The variable is set before the handle exists, and registration leaves the handle's
        // set-up undone (filledin stays 0), so the first trace call's set-up reads the value set
        // here.
        handle_ = rk_svc_register(table_, name, nullptr);
        return handle_;
    }
    // Tests that unregister their own handles set handle_ to null first, so this call does not act
    // on a handle they have already given back.
    void TearDown() override { rk_svc_unregister(handle_, nullptr); }

    // Two sub-components ended by a row with a null name; sub-component index 0 is "first" and 1
    // is "second", which is why index 0 is shown as "first" in records.
    rk_svc_subcomp table_[3] = {
        {"first", "First", 0, 0}, {"second", "Second", 0, 0}, {nullptr, nullptr, 0, 0}};
    rk_svc_handle handle_ = nullptr;
};

// With "tra:*.8:STDERR:" every sub-component is traced at levels up to 8. Level 1 and level 8 are
// written and level 9 is not.
TEST_F(TraceTest, LevelFromTheEnvironmentDecidesWhatIsWritten)
{
    struct Case {
        uint32_t asked;
        bool written;
    } cases[] = {{1, true}, {8, true}, {9, false}};
    rk_svc_handle h = registerComponent("tra", "tra:*.8:STDERR:");
    for (const Case &c : cases) {
        CaptureStderr();
        RK_TRACE(h, 1, c.asked, "trace at %u\n", c.asked);
        std::string out = GetCapturedStderr();
        EXPECT_EQ(out.find("trace at " + std::to_string(c.asked)) != std::string::npos, c.written)
            << c.asked << ": " << out;
    }
    // The first trace call fills the component in from its variable, so filledin is 1 afterwards
    // and sub-component 0 reads level 8.
    EXPECT_EQ(h->filledin, 1);
    EXPECT_EQ(rk_svc_level(h, 0), 8u);
}

TEST_F(TraceTest, LevelNineWritesAtNine)
{
    // The setting begins with the upper-case name followed by "_" rather than "name:", and this
    // form is also taken: level 9 is written.
    rk_svc_handle h = registerComponent("trb", "TRB_*.9:STDERR:");
    CaptureStderr();
    RK_TRACE(h, 0, 9, "detail %d\n", 42);
    EXPECT_NE(GetCapturedStderr().find("detail 42"), std::string::npos);
}

TEST_F(TraceTest, NoOrMalformedSettingLeavesTracingOff)
{
    // Unset, not beginning with the component's name, levels without a
    // routing text, unknown sub-component, level out of range.
    const char *values[] = {nullptr, "", "12", "vxput=9", "x", "-1", "trl:*.8", "trm:nosuch.9:STDERR:",
                            "trn:*.10:STDERR:", "tro:*:STDERR:"};
    const char *names[] = {"trc", "trd", "tre", "trf", "trg", "trh", "trl", "trm", "trn", "tro"};
    // names[i] and values[i] go together; each case gets a fresh component, so its variable is
    // read by a set-up of its own.
    for (int i = 0; i < 10; i++) {
        rk_svc_handle h = registerComponent(names[i], values[i]);
        int formatted = 0;
        // Counts each evaluation of the trace arguments. With tracing off, the macro must not
        // evaluate them, so formatted stays 0.
        auto sideEffect = [&formatted]() { return ++formatted; };
        CaptureStderr();
        RK_TRACE(h, 0, 1, "never %d\n", sideEffect());
        // A setting that does not parse is reported; no trace is written.
        std::string err = GetCapturedStderr();
        EXPECT_EQ(err.find("never"), std::string::npos) << err;
        // Only the unset variable leaves standard error empty; each of the other values produces
        // some output, yet never the trace text.
        EXPECT_EQ(err.empty(), values[i] == nullptr) << err;
        EXPECT_EQ(formatted, 0) << "arguments were evaluated";
        EXPECT_FALSE(RK_TRACE_ON(h, 0, 1));
        // The loop unregisters each handle itself and clears handle_, so TearDown finds nothing
        // left from the loop.
        rk_svc_unregister(h, nullptr);
        handle_ = nullptr;
    }
}

TEST_F(TraceTest, EntryAndExitTextsCarryFileAndLine)
{
    rk_svc_handle h = registerComponent("tri", "tri:first.8:STDERR:");
    CaptureStderr();
    // Set to the line of RK_TRACE_ENTRY; RK_TRACE_EXIT is then on line + 1. The function name in
    // the text is TestBody, the body gtest generates for this test.
    int line = __LINE__ + 1;
    RK_TRACE_ENTRY(h, 0, 8);
    RK_TRACE_EXIT(h, 0, 8);
    RK_TRACE_EXIT_STATUS(h, 0, 8, 2);
    std::string out = GetCapturedStderr();
    std::string file = "tests/util/rkvxsvc/record_test.cpp";
    EXPECT_NE(out.find(file + " : " + std::to_string(line) + " \nCII ENTRY: TestBody\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(file + " : " + std::to_string(line + 1) + " \nCII EXIT: TestBody\n"),
              std::string::npos);
    // The exit status 2 is shown as eight hexadecimal digits after two spaces.
    EXPECT_NE(out.find(" \nCII EXIT TestBody with status:  0x00000002\n"), std::string::npos);
    // The record prefix shows the level, component and sub-component, "?" and 0.
    EXPECT_NE(out.find(" DEBUG8 tri first ? 0 0x"), std::string::npos) << out;
}

// A null handle writes nothing through the trace macro, the debug call or the message call, and
// tracing reads as off for it.
TEST_F(TraceTest, NullHandleWritesNothing)
{
    CaptureStderr();
    RK_TRACE(nullptr, 0, 1, "nothing\n");
    rk_svc__debug(nullptr, 0, 1, "nothing\n");
    rk_svc_printf_withfile(nullptr, __FILE__, __LINE__, "", 0, RK_SVC_ERROR, KLVDM1001E);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_FALSE(RK_TRACE_ON(nullptr, 0, 1));
}

// Passing 1 in place of a severity makes the message a level-1 trace. A component with no setting
// writes nothing for it, while one traced at level 1 writes a DEBUG1 record for sub-component 0
// ("first") carrying the message text.
TEST_F(TraceTest, MessageWithADebugLevelGoesToTheTraceRoutes)
{
    rk_svc_handle off = registerComponent("trj", nullptr);
    CaptureStderr();
    rk_svc_printf_withfile(off, __FILE__, __LINE__, "", 0, 1, KLVDM1527E);
    EXPECT_EQ(GetCapturedStderr(), "");
    rk_svc_unregister(off, nullptr);

    rk_svc_handle on = registerComponent("trk", "trk:*.1:STDERR:");
    CaptureStderr();
    rk_svc_printf_withfile(on, __FILE__, __LINE__, "", 0, 1, KLVDM1527E);
    std::string out = GetCapturedStderr();
    EXPECT_NE(out.find(" DEBUG1 trk first record_test.cpp "), std::string::npos) << out;
    EXPECT_NE(out.find("KLVDM1527E   Message signer"), std::string::npos);
}

class MessageTest : public ::testing::Test {
protected:
    // rk_svc_init runs before every test. A repeated init registers nothing new and keeps
    // vxm_svc_handle, as InitTest in the registry tests checks.
    void SetUp() override { rk_svc_init(0, nullptr); }
};

// By default FATAL, ERROR and WARNING reach standard error, while NOTICE and NOTICE_VERBOSE do
// not.
TEST_F(MessageTest, DefaultRoutingBySeverity)
{
    struct Case {
        uint32_t attributes;
        bool written;
        const char *name;
    } cases[] = {
        {RK_SVC_FATAL, true, "FATAL"},
        {RK_SVC_ERROR, true, "ERROR"},
        {RK_SVC_WARNING, true, "WARNING"},
        {RK_SVC_NOTICE, false, "NOTICE"},
        {RK_SVC_NOTICE_VERBOSE, false, "NOTICE_VERBOSE"},
    };
    for (const Case &c : cases) {
        CaptureStderr();
        RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXGET, c.attributes, KLVDM1527E);
        std::string out = GetCapturedStderr();
        EXPECT_EQ(out.find("\nKLVDM1527E   Message signer is not in the list of authorised "
                           "signers.\n") != std::string::npos,
                  c.written)
            << c.name << ": " << out;
        if (c.written) {
            EXPECT_NE(out.find(" 0x386E45F7 PID#"), std::string::npos) << out;
            // The prefix names the severity, then the component and sub-component, then the source
            // file's base name.
            EXPECT_NE(out.find(std::string(" ") + c.name + " vxm vxget record_test.cpp "),
                      std::string::npos)
                << out;
        }
    }
}

// SVC_NOTICE and SVC_NOTICE_VERBOSE may send notices to standard error.
TEST_F(MessageTest, NoticesGoToStandardErrorWhenTheirVariableSaysSo)
{
    // Set after SetUp's rk_svc_init, yet the notice still follows SVC_NOTICE, and
    // SVC_NOTICE_VERBOSE set to DISCARD keeps verbose notices off standard error.
    setenv("SVC_NOTICE", "STDERR:", 1);
    setenv("SVC_NOTICE_VERBOSE", "DISCARD:", 1);
    const struct {
        uint32_t attributes;
        bool written;
    } cases[] = {{RK_SVC_NOTICE, true}, {RK_SVC_NOTICE_VERBOSE, false}};
    for (const auto &c : cases) {
        CaptureStderr();
        RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXINIT, c.attributes, KLVDM1100I);
        EXPECT_EQ(GetCapturedStderr().find("KLVDM1100I   ") != std::string::npos, c.written);
    }
    // Unset so that later tests in this process get the default routing again.
    unsetenv("SVC_NOTICE");
    unsetenv("SVC_NOTICE_VERBOSE");
}

TEST_F(MessageTest, InsertsAreFormattedIntoTheText)
{
    CaptureStderr();
    // The inserts 3 and "Q.ONE" fill the two places in the message text, in order.
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1403E, 3, "Q.ONE");
    EXPECT_NE(GetCapturedStderr().find("KLVDM1403E   Quality of protection 3 for queue Q.ONE is invalid\n"),
              std::string::npos);
}

TEST_F(MessageTest, UnknownIdWritesTheUnknownText)
{
    CaptureStderr();
    // A number with no text gives the "Unknown message number" line, with the number in lower-case
    // hexadecimal.
    rk_svc_printf_withfile(vxm_svc_handle, __FILE__, __LINE__, "", 0, RK_SVC_ERROR, 0x386e43e7u);
    EXPECT_NE(GetCapturedStderr().find("\nUnknown message number 0x386e43e7\n"), std::string::npos);
}

// RK_SVC_NO_ROUTES drops the routed copy and RK_SVC_STDERR_COPY adds one on standard error. ERROR
// is routed to standard error by default, so ERROR|STDERR_COPY gives 2 copies, while NOTICE is
// not, so its forced copy is the only one. Each copy carries the PID# prefix unless
// RK_SVC_NO_PREFIX is given.
TEST_F(MessageTest, FlagsForStandardErrorAndPrefix)
{
    struct Case {
        uint32_t attributes;
        size_t copies;
        bool prefix;
    } cases[] = {
        {RK_SVC_NOTICE | RK_SVC_NO_ROUTES | RK_SVC_STDERR_COPY, 1, true},
        {RK_SVC_ERROR | RK_SVC_NO_ROUTES | RK_SVC_STDERR_COPY, 1, true},
        {RK_SVC_ERROR | RK_SVC_STDERR_COPY, 2, true},
        {RK_SVC_ERROR | RK_SVC_NO_ROUTES, 0, true},
        {RK_SVC_ERROR | RK_SVC_NO_PREFIX, 1, false},
    };
    for (const Case &c : cases) {
        CaptureStderr();
        RK_MESSAGE_ATTR(vxm_svc_handle, 0, c.attributes, KLVDM1001E);
        std::string out = GetCapturedStderr();
        EXPECT_EQ(occurrences(out, "KLVDM1001E   "), c.copies) << std::hex << c.attributes;
        EXPECT_EQ(occurrences(out, " PID#"), c.prefix ? c.copies : 0) << std::hex << c.attributes;
    }
}

TEST_F(MessageTest, EndingFlagsEndTheProcessAfterTheRecord)
{
    // Each ending flag ends the process only after the record is written, since the death matcher
    // finds the id on standard error: EXIT1 ends with 1, EXIT0 with 0 and ABORT by a signal.
    EXPECT_EXIT(RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_ERROR | RK_SVC_EXIT1, KLVDM1001E),
                ::testing::ExitedWithCode(1), "KLVDM1001E");
    EXPECT_EXIT(RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_ERROR | RK_SVC_EXIT0, KLVDM1001E),
                ::testing::ExitedWithCode(0), "KLVDM1001E");
    EXPECT_DEATH(RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_FATAL | RK_SVC_ABORT, KLVDM1001E),
                 "KLVDM1001E");
}

// A notice whose routes all discard it is still kept by the thread's
// message save, and its ending flag still ends the process.
TEST_F(MessageTest, ANoticeNoRouteTakesIsStillSavedAndEndsTheProcess)
{
    // Preset to a nonzero value so that the assertion shows the call itself set 0. Notices are
    // routed to DISCARD, so no route takes the notice.
    uint32_t status = 77;
    rk_svc_routing("NOTICE:DISCARD:", &status);
    ASSERT_EQ(status, 0u);
    rk_svc_msgsave_start(31, 0, 0, &status);
    ASSERT_EQ(status, 0u);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, "Q2");
    // The discarded notice is still counted in the thread's save.
    EXPECT_EQ(rk_svc_msgsave_count(), 1u);
    rk_svc_msgsave_stop(0);
    // Stops and clears the save so that the death test below and later tests start with nothing
    // saved.
    rk_svc_msgsave_clear(-1);
    // Nothing need appear on standard error here; only the exit code 0 is checked.
    EXPECT_EXIT(RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_NOTICE | RK_SVC_EXIT0, KLVDM1412I, "Q3"),
                ::testing::ExitedWithCode(0), "");
}

// A notice already found to have no taker is still kept while the thread
// saves its messages, and only then.
TEST_F(MessageTest, ADroppedNoticeIsKeptWhileTheThreadSavesItsMessages)
{
    uint32_t status = 77;
    rk_svc_routing("NOTICE:DISCARD:", &status);
    ASSERT_EQ(status, 0u);
    // Written before saving starts, so it is never counted. The steps then give 1 (Q2 saved),
    // still 1 (Q3 while stopped), 2 (Q4 added to what was kept across the stop) and still 2 (Q5).
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, "Q1");
    const struct {
        bool saving;
        const char *queue;
        uint32_t saved; // saved messages after the notice
    } steps[] = {{true, "Q2", 1}, {false, "Q3", 1}, {true, "Q4", 2}, {false, "Q5", 2}};
    for (const auto &step : steps) {
        if (step.saving)
            rk_svc_msgsave_start(31, 0, 0, &status);
        else
            rk_svc_msgsave_stop(0);
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, step.queue);
        EXPECT_EQ(rk_svc_msgsave_count(), step.saved) << step.queue;
    }
    rk_svc_msgsave_clear(-1);
}

// A notice found to have no taker is dropped without the mutex from then
// on, but an observer or routes set later still get the next one.
TEST_F(MessageTest, ADroppedNoticeReachesWhatIsSetUpAfterIt)
{
    uint32_t status = 77;
    rk_svc_routing("NOTICE:DISCARD:", &status);
    ASSERT_EQ(status, 0u);
    CaptureStderr();
    // Q1 and Q2 go only to DISCARD, so standard error stays empty until routing changes below.
    for (const char *queue : {"Q1", "Q2"})
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, queue);
    {
        // The capture lives only within this block, so it sees Q3 even though earlier notices had
        // no taker; Q4, written after the block, still reaches nothing.
        MessageCapture capture;
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, "Q3");
        EXPECT_EQ(capture.inserts(KLVDM1412I), std::vector<std::string>{"Q3"});
    }
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, "Q4");
    EXPECT_EQ(GetCapturedStderr(), "");
    // After notices are routed to standard error, the very next notice, Q5, is written exactly
    // once.
    rk_svc_routing("NOTICE:STDERR:", &status);
    ASSERT_EQ(status, 0u);
    CaptureStderr();
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, "Q5");
    std::string out = GetCapturedStderr();
    EXPECT_EQ(occurrences(out, "KLVDM1412I   "), 1u) << out;
    EXPECT_NE(out.find("Q5"), std::string::npos) << out;
    // Puts notices back to DISCARD for the tests that follow.
    rk_svc_routing("NOTICE:DISCARD:", &status);
}

TEST_F(MessageTest, CaptureSeesIdsAndInserts)
{
    MessageCapture capture;
    CaptureStderr();
    // The capture keeps the ids in call order, across both components, and keeps inserts as
    // strings.
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1400E, 2019);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1528E, "Q1", 2, 2053);
    RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2003E, 0x1234ul);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, "Q2");
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM2002I, "VXSTR   XYZ");
    // Standard error is taken only so that these messages do not show in the test output.
    GetCapturedStderr();

    EXPECT_EQ(capture.ids(), (std::vector<uint32_t>{KLVDM1400E, KLVDM1528E, KLVDO2003E,
                                                    KLVDM1412I, KLVDM2002I}));
    EXPECT_EQ(capture.inserts(KLVDM1400E), std::vector<std::string>{"2019"});
    EXPECT_EQ(capture.inserts(KLVDM1528E), (std::vector<std::string>{"Q1", "2", "2053"}));
    // The unsigned long 0x1234 is kept as eight hexadecimal digits, "00001234", and the string
    // insert "VXSTR   XYZ" is kept only to its first eight characters.
    EXPECT_EQ(capture.inserts(KLVDO2003E), std::vector<std::string>{"00001234"});
    EXPECT_EQ(capture.inserts(KLVDM2002I), std::vector<std::string>{"VXSTR   "});
    std::vector<CapturedMessage> all = capture.messages();
    EXPECT_EQ(all[1].component, "vxm");
    EXPECT_EQ(all[1].subcomp, static_cast<uint32_t>(RK_VXM_VXGET));
    EXPECT_EQ(all[1].attributes, RK_SVC_ERROR);
    EXPECT_EQ(all[3].attributes, RK_SVC_NOTICE);
    EXPECT_EQ(all[2].component, "vxo");
    // The captured text is the id, three spaces and the filled-in message, with no prefix and no
    // trailing newline.
    EXPECT_EQ(all[0].text, "KLVDM1400E   Tarvex Lumbrook VX Zesparil internal error: queue "
                           "information could not be resolved from the current queue object "
                           "handle. (2019)");
    EXPECT_EQ(capture.count(KLVDM1400E), 1u);
    EXPECT_FALSE(capture.contains(KLVDM1001E));
    capture.clear();
    EXPECT_TRUE(capture.messages().empty());
}

// 8 threads each write 50 ERROR messages, 400 in all. Each text end and each PID# prefix is
// counted 400 times, so no record was lost, split or joined with another.
TEST_F(MessageTest, RecordsOfManyThreadsAreWrittenWhole)
{
    MessageCapture capture;
    const int threads = 8;
    const int each = 50;
    CaptureStderr();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([t]() {
            for (int i = 0; i < each; i++)
                RK_MESSAGE(vxm_svc_handle, 0, KLVDM1400E, t * 1000 + i);
        });
    for (std::thread &w : workers)
        w.join();
    std::string out = GetCapturedStderr();
    EXPECT_EQ(capture.count(KLVDM1400E), static_cast<size_t>(threads * each));
    EXPECT_EQ(occurrences(out, "object handle. ("), static_cast<size_t>(threads * each));
    EXPECT_EQ(occurrences(out, " PID#"), static_cast<size_t>(threads * each));
}

} // namespace
