// Routing: routing texts, the public routing calls, fill-in from the
// environment and the routing file, debug levels and GOESTO.
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_route.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Each case opens one text into an empty block with DISCARD as the fallback, then checks the route
// types made and the status left. The status starts at 77, so the empty and separator-only texts
// show that it is left untouched. A syntax error keeps the routes before it: "STDOUT:;BAD;STDERR:"
// keeps STDOUT only. A name without its colon, or FILE with a single dotted number, is a syntax
// error.
TEST(RoutingSpec, Elements)
{
    std::string dir = tempDir("rk_route");
    struct Case {
        std::string spec;
        uint32_t status;
        std::vector<int> types;
    } cases[] = {
        {"STDERR:;;FILE:" + dir + "/a:644", 0, {RK_DEST_STDERR, RK_DEST_TEXTFILE}},
        {"STDERR", RK_SVC_S_SYNTAX, {}},
        {"FILE.3:" + dir + "/a", RK_SVC_S_SYNTAX, {}},
        {"STDOUT:;BAD;STDERR:", RK_SVC_S_SYNTAX, {RK_DEST_STDOUT}},
        {";;;", 77, {}},
        {"", 77, {}},
        {"GOESTO:ERROR;STDOUT:", 0, {RK_DEST_GOESTO, RK_DEST_STDOUT}},
        {"XMLFILE:" + dir + "/x;UTF8FILE:" + dir + "/u;DISCARD:;XMLSTDOUT:;XMLSTDERR:;TEXTFILE:" + dir + "/t;", 0,
         {RK_DEST_XMLFILE, RK_DEST_UTF8FILE, RK_DEST_DISCARD, RK_DEST_XMLSTDOUT, RK_DEST_XMLSTDERR,
          RK_DEST_TEXTFILE}},
        // A name that no dynamic route has keeps the block's fallback type.
        {"NOSUCH:arg", RK_SVC_S_DYN_UNKNOWN, {RK_DEST_DISCARD}},
        {"stderr:", RK_SVC_S_DYN_UNKNOWN, {RK_DEST_DISCARD}},
        // An expanded name over 511 characters is not cut: its route falls
        // back, and the elements after it still apply.
        {"STDOUT:;FILE:" + dir + "/" + std::string(600, 'n') + ";STDERR:", 0,
         {RK_DEST_STDOUT, RK_DEST_DISCARD, RK_DEST_STDERR}},
    };
    for (const Case &c : cases) {
        // Opening and closing run under the service lock, and the test frees the array that
        // opening grew once the routes are closed.
        rk_svc_route_block block = {0, 0, nullptr};
        uint32_t status = 77;
        rk_svc__lock();
        rk_svc__open_routes(&block, RK_DEST_DISCARD, c.spec.c_str(), &status);
        std::vector<int> types;
        for (int32_t i = 0; i < block.count; i++)
            types.push_back(block.routes[i]->type);
        EXPECT_EQ(types, c.types) << c.spec.substr(0, 80);
        EXPECT_EQ(status, c.status) << c.spec.substr(0, 80);
        rk_svc__close_routes(&block);
        rk_svc__unlock();
        free(block.routes);
    }
}

// Each element opens with STDERR as the fallback and must give exactly one route, whose file
// settings are checked. FILE.G.R sets generations and records, and a generation count above the
// limit is lowered: 150 gives 99. A record count of 0, a negative generation count or a number
// that does not parse leaves both at 0. The field after the name is an octal mode: 640 gives 0640,
// while 1000 and 9 leave 0.
TEST(RoutingSpec, FileSettings)
{
    std::string dir = tempDir("rk_route");
    struct Case {
        std::string element;
        int32_t generations;
        int32_t records;
        uint32_t mode;
    } cases[] = {
        {"FILE.150.10:" + dir + "/g1", 99, 10, 0},
        {"FILE.5.0:" + dir + "/g2", 0, 0, 0},
        {"FILE.-1.10:" + dir + "/g3", 0, 0, 0},
        {"FILE.2.x:" + dir + "/g4", 0, 0, 0},
        {"FILE:" + dir + "/m1:1000", 0, 0, 0},
        {"FILE:" + dir + "/m2:9", 0, 0, 0},
        {"FILE:" + dir + "/m3:640", 0, 0, 0640},
        {"FILE:" + dir + "/m4:0600:nosuchuser-xyz:", 0, 0, 0600},
    };
    for (const Case &c : cases) {
        rk_svc_route_block block = {0, 0, nullptr};
        uint32_t status = 0;
        rk_svc__lock();
        rk_svc__open_routes(&block, RK_DEST_STDERR, c.element.c_str(), &status);
        ASSERT_EQ(block.count, 1) << c.element;
        const rk_svc_logfile *f = block.routes[0]->file;
        EXPECT_EQ(f->generations, c.generations) << c.element;
        EXPECT_EQ(f->records, c.records) << c.element;
        EXPECT_EQ(f->mode, c.mode) << c.element;
        // No case names a user that exists, so the owner stays at (uid_t)-1 each time, even where
        // a user follows the mode.
        EXPECT_EQ(f->owner, static_cast<uid_t>(-1)) << c.element;
        rk_svc__close_routes(&block);
        rk_svc__unlock();
        free(block.routes);
    }
}

// Only the first integer conversion takes the number, with its flags, width and l or ll length:
// with 4321, "%08x" gives 000010e1 and "%-6dx" gives "4321  x". A later %d, a %s, a %n and a lone
// trailing % are copied as they stand, even a %s before the %ld that takes the number, and %%
// becomes one %.
TEST(RoutingSpec, PatternExpansion)
{
    struct Case {
        const char *pattern;
        const char *expanded;
    } cases[] = {
        {"/log/a-%d.log", "/log/a-4321.log"},
        {"/log/%d-%d", "/log/4321-%d"},
        {"/log/%08x", "/log/000010e1"},
        {"/log/100%%-%s-%n-%", "/log/100%-%s-%n-%"},
        {"/log/%s%ld", "/log/%s4321"},
        {"/log/%-6dx", "/log/4321  x"},
        {"/log/%lld%%%", "/log/4321%%"},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        char out[512];
        ASSERT_EQ(rk_svc__expand_pattern(c.pattern, 4321, out, sizeof out), 0) << c.pattern;
        EXPECT_STREQ(out, c.expanded);
    }
    char out[512];
    // A result that would not fit the 512-byte buffer makes the call return -1: a huge width, a
    // precision of 600, or 512 plain characters; 511 characters fit beside the terminating NUL.
    EXPECT_EQ(rk_svc__expand_pattern("/log/%999999999d", 1, out, sizeof out), -1);
    EXPECT_EQ(rk_svc__expand_pattern("/log/%.600d", 1, out, sizeof out), -1);
    EXPECT_EQ(rk_svc__expand_pattern(std::string(512, 'a').c_str(), 1, out, sizeof out), -1);
    EXPECT_EQ(rk_svc__expand_pattern(std::string(511, 'a').c_str(), 1, out, sizeof out), 0);
}

class RoutingCalls : public ::testing::Test {
protected:
    void SetUp() override { rk_svc_init(0, nullptr); }
    void TearDown() override
    {
        rk_svc__lock();
        rk_svc__close_all_routes();
        rk_svc__unlock();
    }
};

// Each text is a severity, a colon and a routing text. The severity may be abbreviated, "*" or
// empty; an unknown severity, a missing colon after it, a route without its colon, or a bad
// element after a good one gives a syntax status.
TEST_F(RoutingCalls, SeverityTexts)
{
    struct Case {
        const char *text;
        uint32_t status;
    } cases[] = {
        {"ERR:STDOUT:", 0}, {"*:STDERR:", 0}, {"X:STDERR:", RK_SVC_S_SYNTAX},
        {"ERROR", RK_SVC_S_SYNTAX}, {"ERROR:STDERR", RK_SVC_S_SYNTAX}, {":DISCARD:", 0},
        {"NOTICE:STDOUT:;BAD", RK_SVC_S_SYNTAX},
    };
    for (const Case &c : cases) {
        uint32_t status = 77;
        rk_svc_routing(c.text, &status);
        EXPECT_EQ(status, c.status) << c.text;
    }
}

TEST_F(RoutingCalls, AbbreviatedTextIsRememberedUnderTheFullName)
{
    uint32_t status = 77;
    rk_svc_routing("ERR:STDOUT:", &status);
    ASSERT_EQ(status, 0u);
    // Closing the routes makes the next message fill the block in again
    // from what was remembered.
    rk_svc__lock();
    rk_svc__close_all_routes();
    rk_svc__unlock();
    CaptureStdout();
    CaptureStderr();
    // The message reaches stdout and not stderr, where an error goes when nothing else is set, so
    // the block was filled in again from the text kept under ERROR although it was given as ERR.
    RK_MESSAGE(vxm_svc_handle, 0, KLVDM1400E, 7);
    std::string err = GetCapturedStderr();
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("KLVDM1400E"), std::string::npos) << out;
    EXPECT_EQ(err.find("KLVDM1400E"), std::string::npos) << err;
}

TEST_F(RoutingCalls, EnvironmentAndDefaults)
{
    // SVC_WARNING supplies the warning routes; with SVC_NOTICE and the routing file unset, notices
    // go nowhere and errors take their stderr default.
    setenv("SVC_WARNING", "STDOUT:", 1);
    unsetenv("SVC_NOTICE");
    unsetenv("RK_SVC_ROUTING_FILE");
    CaptureStdout();
    CaptureStderr();
    RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_WARNING, KLVDM1400E, 1);
    RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_NOTICE, KLVDM1400E, 2);
    RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_ERROR, KLVDM1400E, 3);
    std::string err = GetCapturedStderr();
    std::string out = GetCapturedStdout();
    unsetenv("SVC_WARNING");
    EXPECT_NE(out.find("handle. (1)"), std::string::npos) << out;
    EXPECT_EQ(out.find("handle. (2)"), std::string::npos);
    EXPECT_EQ(err.find("handle. (2)"), std::string::npos);
    EXPECT_NE(err.find("handle. (3)"), std::string::npos) << err;
}

TEST_F(RoutingCalls, BadEnvironmentValueIsReportedOnceAndFallsBack)
{
    // The STDOUT element parses before the bad one, so all three fatal messages still reach
    // stdout, while the failure is written to stderr at the first message only.
    setenv("SVC_FATAL", "STDOUT:;NOCOLON", 1);
    CaptureStdout();
    CaptureStderr();
    for (int i = 0; i < 3; i++)
        RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_FATAL, KLVDM1400E, i);
    std::string err = GetCapturedStderr();
    std::string out = GetCapturedStdout();
    unsetenv("SVC_FATAL");
    EXPECT_EQ(occurrences(err, "SVC_FATAL does not parse (status 31)"), 1u) << err;
    EXPECT_EQ(occurrences(out, "KLVDM1400E"), 3u) << out;
}

// rk_svc__linefor reads the file RK_SVC_ROUTING_FILE names and returns a heap copy of the text
// after the key on the line serving the name, or null, as for a missing file. Comment, blank and
// colonless lines are passed over, leading blanks are skipped, and a line past 511 characters
// loses its rest, so the WARNING and FATAL keys pushed beyond that never count. Severities take
// the "*:STDOUT:" line; components take the first "*:" line.
TEST_F(RoutingCalls, RoutingFile)
{
    std::string dir = tempDir("rk_route");
    std::string path = dir + "/routing";
    std::ofstream(path) << "# comment\n"
                        << "\n"
                        << "   \tnocolon\n"
                        // The rest of a line over 511 characters is dropped,
                        // also the rest of a long comment.
                        << std::string(520, 'y') << "WARNING:STDERR:\n"
                        << "#" << std::string(520, 'x') << "FATAL:STDERR:\n"
                        << "  ERROR:STDOUT:\n"
                        << "*:FILE.2.100:" << dir << "/x\n"
                        << "*:STDOUT:\n"
                        << "zzz:*.4:STDOUT:\n";
    setenv("RK_SVC_ROUTING_FILE", path.c_str(), 1);
    struct Case {
        const char *name;
        std::string value;
    } cases[] = {
        {"ERROR", "STDOUT:"},
        {"WARNING", "STDOUT:"},                      // the wildcard for severities
        {"FATAL", "STDOUT:"},
        {"vxm", "FILE.2.100:" + dir + "/x"},         // the wildcard for components
        {"zzz", "FILE.2.100:" + dir + "/x"},         // the first line that serves wins
    };
    for (const Case &c : cases) {
        char *v = rk_svc__linefor(c.name);
        EXPECT_EQ(v != nullptr ? std::string(v) : "<none>", c.value) << c.name;
        free(v);
    }
    setenv("RK_SVC_ROUTING_FILE", (dir + "/missing").c_str(), 1);
    EXPECT_EQ(rk_svc__linefor("ERROR"), nullptr);
    unsetenv("RK_SVC_ROUTING_FILE");
}

// Three look-ups read the same file, yet each line that serves no severity or component is
// reported once, after the file's path and without its leading blanks. Keys must be whole names,
// so ERR is refused here though rk_svc_routing accepts it. Counting the "rkvxsvc: " prefixes shows
// that the used, comment and blank lines bring no report.
TEST_F(RoutingCalls, RoutingFileLinesNoFillInUsesAreReportedOnce)
{
    std::string dir = tempDir("rk_route");
    std::string path = dir + "/routing";
    const char *unused[] = {
        "SVC_VXM_DBG:vxm:*.9:STDOUT:", // a variable's name as the key
        "SVC_VXM_DBG=vxm:*.9:STDOUT:", // a variable's assignment
        "ERR:STDOUT:",                 // keys are whole names
        "nosuchcomponent:*.4:STDOUT:",
        "nocolon",
    };
    std::ofstream file(path);
    file << "# comment\n\n*:STDOUT:\nvxm:general.4:STDOUT:\n";
    for (const char *line : unused)
        file << "  " << line << "\n";
    file.close();
    setenv("RK_SVC_ROUTING_FILE", path.c_str(), 1);
    CaptureStderr();
    // The value comes from an early line; the lines after it are still
    // looked at, each reported at its first reading only.
    for (const char *name : {"NOTICE", "vxm", "NOTICE_VERBOSE"})
        free(rk_svc__linefor(name));
    std::string err = GetCapturedStderr();
    unsetenv("RK_SVC_ROUTING_FILE");
    for (const char *line : unused)
        EXPECT_EQ(occurrences(err, "routing file " + path +
                                       ": line names no severity or component, not used: " +
                                       line + "\n"),
                  1u)
            << line << "\n" << err;
    EXPECT_EQ(occurrences(err, "rkvxsvc: "), sizeof unused / sizeof unused[0]) << err;
}

TEST_F(RoutingCalls, GoestoFollowsTargetsAndCyclesEnd)
{
    uint32_t status = 0;
    rk_svc_routing("NOTICE:STDOUT:;GOESTO:WARNING;STDERR:", &status);
    rk_svc_routing("WARNING:STDOUT:;GOESTO:NOTICE", &status);
    // A GOESTO to a name that is no severity leaves the verbose notice on neither stream, and the
    // STDOUT route after it is not reached.
    rk_svc_routing("NOTICE_VERBOSE:GOESTO:nosuchcomponent;STDOUT:", &status);
    CaptureStdout();
    CaptureStderr();
    RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_NOTICE, KLVDM1400E, 5);
    RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_NOTICE_VERBOSE, KLVDM1400E, 6);
    std::string err = GetCapturedStderr();
    std::string out = GetCapturedStdout();
    // NOTICE once itself, once through WARNING, then the cycle ends; the
    // STDERR route after the GOESTO is not taken.
    EXPECT_EQ(occurrences(out, "handle. (5)"), 2u) << out;
    EXPECT_EQ(occurrences(err, "handle. (5)"), 0u) << err;
    EXPECT_EQ(occurrences(out + err, "handle. (6)"), 0u);
}

struct LevelEvent {
    std::string component;
    std::string subcomp;
    uint32_t level;
};
// Filled by onLevel, and cleared by a test before the calls it counts.
std::vector<LevelEvent> levelEvents;
void onLevel(const char *component, const char *subcomp, uint32_t, uint32_t level)
{
    levelEvents.push_back({component, subcomp, level});
}

// Each test registers this two-entry table, ended by a null entry, under a name of its own and
// unregisters it afterwards; every level starts at 0.
class DebugRouting : public ::testing::Test {
protected:
    void TearDown() override { rk_svc_unregister(handle_, nullptr); }
    rk_svc_subcomp table_[3] = {
        {"general", "General", 0, 0}, {"detail", "Detail", 0, 0}, {nullptr, nullptr, 0, 0}};
    rk_svc_handle handle_ = nullptr;
};

// The cases run in order on one handle, so each expects the levels the earlier ones left. In a
// failing text the elements before the bad one still apply: general.5 is set before nosuch fails.
// A trailing comma or an empty list is accepted; a level of 10, a leading comma, a missing or
// non-numeric level, or no colon is a syntax error that changes nothing.
TEST_F(DebugRouting, Levels)
{
    handle_ = rk_svc_register(table_, "dra", nullptr);
    struct Case {
        const char *text;
        uint32_t status;
        uint32_t general;
        uint32_t detail;
    } cases[] = {
        {"dra:general.4", 0, 4, 0},
        {"dra:*.2", 0, 2, 2},
        {"dra:detail.7,", 0, 2, 7},
        {"dra:general.5,nosuch.9", RK_SVC_S_SYNTAX, 5, 7},
        {"dra:general.10", RK_SVC_S_SYNTAX, 5, 7},
        {"dra:general", RK_SVC_S_SYNTAX, 5, 7},
        {"dra:general.x", RK_SVC_S_SYNTAX, 5, 7},
        {"dra:,general.1", RK_SVC_S_SYNTAX, 5, 7},
        {"dra:", 0, 5, 7},
        {"dra", RK_SVC_S_SYNTAX, 5, 7},
    };
    for (const Case &c : cases) {
        uint32_t status = 77;
        rk_svc_debug_set_levels_nocb(c.text, &status);
        EXPECT_EQ(status, c.status) << c.text;
        EXPECT_EQ(table_[0].level, c.general) << c.text;
        EXPECT_EQ(table_[1].level, c.detail) << c.text;
    }
}

// The _nocb call makes no callback; rk_svc_debug_set_levels calls back once for the one
// subcomponent named, and rk_svc_debug_routing with "*" twice more, once per subcomponent. The
// callback is unregistered so later tests in this process do not feed levelEvents.
TEST_F(DebugRouting, CallbacksOnlyWhenAsked)
{
    handle_ = rk_svc_register(table_, "drb", nullptr);
    uint32_t status = 0;
    rk_svc_register_callbacks(nullptr, nullptr, onLevel, &status);
    levelEvents.clear();
    rk_svc_debug_set_levels_nocb("drb:*.3", &status);
    EXPECT_TRUE(levelEvents.empty());
    rk_svc_debug_set_levels("drb:detail.6", &status);
    ASSERT_EQ(levelEvents.size(), 1u);
    EXPECT_EQ(levelEvents[0].subcomp, "detail");
    EXPECT_EQ(levelEvents[0].level, 6u);
    rk_svc_debug_routing("drb:*.1:DISCARD:", &status);
    EXPECT_EQ(levelEvents.size(), 3u);
    rk_svc_unregister_callbacks(nullptr, nullptr, onLevel, &status);
}

TEST_F(DebugRouting, RoutingBeforeRegistrationIsAppliedAtTheFirstTrace)
{
    uint32_t status = 77;
    // Routing for a name not yet registered is accepted and applied at the first trace: the
    // level-5 trace of subcomponent 1 is printed with its header, while general stays at 0 and
    // drops the level-1 trace.
    rk_svc_debug_routing("drc:detail.5:STDOUT:", &status);
    EXPECT_EQ(status, 0u);
    handle_ = rk_svc_register(table_, "drc", nullptr);
    CaptureStdout();
    RK_TRACE(handle_, 1, 5, "five\n");
    RK_TRACE(handle_, 0, 1, "general is off\n");
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(" DEBUG5 drc detail ? 0 0x"), std::string::npos) << out;
    EXPECT_EQ(out.find("general is off"), std::string::npos);
}

TEST_F(DebugRouting, LevelsAloneBeforeRegistrationLeaveTableLevels)
{
    uint32_t status = 77;
    // Levels alone, given before registration, are accepted but not applied: the filled-in handle
    // has general at 0 and no debug routes, and detail keeps the 3 the table held.
    rk_svc_debug_set_levels("drd:general.4", &status);
    EXPECT_EQ(status, 0u);
    table_[1].level = 3;
    handle_ = rk_svc_register(table_, "drd", nullptr);
    EXPECT_EQ(rk_svc_level(handle_, 0), 0u);
    EXPECT_EQ(handle_->filledin, 1);
    EXPECT_EQ(handle_->debug_routes.count, 0);
    EXPECT_EQ(table_[1].level, 3u);
}

TEST_F(DebugRouting, EnvironmentMatchesTheNameInAnyCase)
{
    // The value names the component in upper case and still sets the levels and route of the
    // lower-case registration.
    setenv("SVC_DRE_DBG", "DRE:*.9:STDOUT:", 1);
    handle_ = rk_svc_register(table_, "dre", nullptr);
    CaptureStdout();
    RK_TRACE(handle_, 0, 9, "nine %d\n", 9);
    std::string out = GetCapturedStdout();
    unsetenv("SVC_DRE_DBG");
    EXPECT_NE(out.find("nine 9"), std::string::npos) << out;
}

} // namespace
