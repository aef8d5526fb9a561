// Service start-up and shut-down: names and patterns, the routing file, the
// message and trace logs under the data directory, NLSPATH, clean-up.
// Each test runs in a process of its own (CTest), so each starts afresh.
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_route.h"
#include "util/rkvxsvc/rkvx_startup.h"
#include "zov/lib/zov_loc.h"

#include "test_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The whole file as one string; a file that cannot be opened gives an empty string, so counts over
// it come out 0.
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A data directory with log, trace and (optionally) config below it.
std::string dataDir(bool withConfig)
{
    // Start-up writes its msg__ and trace__ files into log and trace; config is made only for
    // tests that put a routing file there.
    std::string dir = tempDir("rk_start");
    mkdir((dir + "/log").c_str(), 0755);
    mkdir((dir + "/trace").c_str(), 0755);
    if (withConfig)
        mkdir((dir + "/config").c_str(), 0755);
    return dir;
}

// The process id in decimal, as it appears in the log file names.
std::string pid()
{
    return std::to_string(static_cast<long>(getpid()));
}

// Spaces, ';', ':', '%', '/' and non-ASCII bytes each become one '_', so "../x/y" gives ".._x_y"
// and cannot leave its directory. The empty name, "." and ".." become "process", while "..."
// stays. The result is cut to the buffer: four bytes hold "abc" and the NUL.
TEST(StartupNames, ProcessNameIsSafeInFileNamesAndRoutingTexts)
{
    struct Case {
        const char *name;
        const char *safe;
    } cases[] = {
        {"polshow", "polshow"},
        {"a-b_c.1", "a-b_c.1"},
        {"a b;c:d%n", "a_b_c_d_n"},
        {"../x/y", ".._x_y"},
        {"\xc3\xa9t\xc3\xa9", "__t__"},
        {"", "process"},
        {".", "process"},
        {"..", "process"},
        {"...", "..."},
    };
    for (const Case &c : cases) {
        char out[64];
        rkvx_svc__safe_name(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.safe) << c.name;
    }
    char small[4];
    rkvx_svc__safe_name("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST(Startup, WithoutRoutingFileSaysSoAndRoutesTheLogs)
{
    std::string dir = dataDir(false);
    CaptureStderr();
    uint32_t status = 99;
    // Without the routing file, start-up names its full path on stderr yet reports status 0.
    rkvx_svc_initialize(dir.c_str(), "config/routing", "prog", 1, &status);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(err, "Routing file " + dir + "/config/routing does not exist\n");
    ASSERT_NE(vxm_svc_handle, nullptr);
    ASSERT_NE(klv_svc_handle, nullptr);
    // vxm twice, then vxt, klv, vxo and vxu.
    EXPECT_EQ(rk_msg_g_table_size, 6u);

    CaptureStderr();
    RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1203E, 7);
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_GENERAL, RK_SVC_WARNING, KLVDM1203E, 8);
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_GENERAL, RK_SVC_FATAL, KLVDM1203E, 9);
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_GENERAL, RK_SVC_NOTICE, KLVDM1203E, 10);
    RK_TRACE(klv_svc_handle, RK_KLV_DEBUG, 9, "trace nine");
    // Errors, warnings and fatal messages go to the message log, three lines in all, notices
    // nowhere, and the trace to the trace log, named msg__<name>-<pid>.log and
    // trace__<name>-<pid>.log.
    EXPECT_EQ(GetCapturedStderr(), "");
    std::string log = slurp(dir + "/log/msg__prog-" + pid() + ".log");
    for (const char *n : {"7", "8", "9"})
        EXPECT_NE(log.find(std::string("KLVDM1203E") + "   ", 0), std::string::npos) << n;
    EXPECT_EQ(occurrences(log, "\n"), 3u) << log;
    EXPECT_EQ(occurrences(log, " ERROR vxm general "), 1u);
    EXPECT_EQ(occurrences(log, " WARNING vxm general "), 1u);
    EXPECT_EQ(occurrences(log, " FATAL vxm general "), 1u);
    std::string trace = slurp(dir + "/trace/trace__prog-" + pid() + ".log");
    EXPECT_EQ(occurrences(trace, "trace nine"), 1u) << trace;
    EXPECT_EQ(occurrences(trace, " DEBUG9 klv debug "), 1u) << trace;
}

TEST(Startup, RoutingFileIsMadeKnownAndStartupRoutesWin)
{
    std::string dir = dataDir(true);
    std::string file = dir + "/config/routing";
    std::ofstream(file) << "NOTICE:STDERR:\nERROR:DISCARD:\n";
    CaptureStderr();
    uint32_t status = 99;
    // Start-up sets RK_SVC_ROUTING_FILE to the file's full path. The file's NOTICE line is used,
    // but its ERROR line gives way to the start-up's route for errors to the message log.
    rkvx_svc_initialize(dir.c_str(), "config/routing", "prog", 1, &status);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(status, 0u);
    const char *named = getenv("RK_SVC_ROUTING_FILE");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(std::string(named), file);
    CaptureStderr();
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_GENERAL, RK_SVC_NOTICE, KLVDM1102I);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1203E, 1);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(occurrences(err, "KLVDM1102I"), 1u) << err; // the file's NOTICE line
    EXPECT_EQ(occurrences(err, "KLVDM1203E"), 0u) << err; // ERROR: the start-up's route
    EXPECT_EQ(occurrences(slurp(dir + "/log/msg__prog-" + pid() + ".log"), "KLVDM1203E"), 1u);
}

TEST(Startup, HostileNameAndPercentInDataDirectoryStayInTheLogDirectory)
{
    std::string dir = dataDir(false) + "/d%s%n";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/log").c_str(), 0755);
    mkdir((dir + "/trace").c_str(), 0755);
    CaptureStderr();
    uint32_t status = 99;
    // Percent signs in the data directory are not expanded, and the process name is made safe,
    // "../../x;FILE:%d" becoming ".._.._x_FILE__d", so the log stays in the data directory's log
    // folder.
    rkvx_svc_initialize(dir.c_str(), nullptr, "../../x;FILE:%d", 1, &status);
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_EQ(status, 0u);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1203E, 1);
    std::string log = slurp(dir + "/log/msg__.._.._x_FILE__d-" + pid() + ".log");
    EXPECT_EQ(occurrences(log, "KLVDM1203E"), 1u);
}

TEST(Startup, CleanupForgetsHandlesAndTablesTwiceOver)
{
    // The count before start-up is kept; start-up with 0 as its fourth argument adds five tables.
    uint32_t before = rk_msg_g_table_size;
    std::string dir = dataDir(true);
    uint32_t status = 99;
    rkvx_svc_initialize(dir.c_str(), nullptr, "prog", 0, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(rk_msg_g_table_size, before + 5);
    for (int round = 0; round < 2; round++) {
        status = 99;
        // Cleanup succeeds both times, the second with nothing left, each time leaving the five
        // handles null and the count as before.
        rkvx_svc_cleanup(&status);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(vxm_svc_handle, nullptr);
        EXPECT_EQ(vxt_svc_handle, nullptr);
        EXPECT_EQ(klv_svc_handle, nullptr);
        EXPECT_EQ(vxo_svc_handle, nullptr);
        EXPECT_EQ(vxu_svc_handle, nullptr);
        EXPECT_EQ(rk_msg_g_table_size, before);
    }
    // A second start-up defines the tables again, once.
    rkvx_svc_initialize(dir.c_str(), nullptr, "prog", 0, &status);
    rkvx_svc_initialize(dir.c_str(), nullptr, "prog", 0, &status);
    EXPECT_EQ(rk_msg_g_table_size, before + 5);
}

TEST(Startup, MessageLogRotationOnlyForFilesThatCanRotate)
{
    std::string dir = dataDir(false);
    struct Case {
        std::string pattern;
        int32_t generations;
        int32_t records;
    } cases[] = {
        {dir + "/log/m-%ld.log", 5, 1000},
        {"/dev/null", 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t status = 99;
        // The arguments give 1000 records and 5 generations; a pattern under the log directory
        // keeps them, while /dev/null gets 0 and 0. Block 0 then holds one text-file route, and
        // blocks 1 and 2 begin with a GOESTO.
        rkvx_svc_set_msg_log(c.pattern.c_str(), 1000, 5, &status);
        ASSERT_EQ(status, 0u);
        rk_svc__lock();
        ASSERT_EQ(rk_svc_g_routes[0].count, 1);
        rk_svc_route *route = rk_svc_g_routes[0].routes[0];
        ASSERT_EQ(route->type, RK_DEST_TEXTFILE) << c.pattern;
        EXPECT_EQ(route->file->generations, c.generations) << c.pattern;
        EXPECT_EQ(route->file->records, c.records) << c.pattern;
        EXPECT_EQ(rk_svc_g_routes[1].routes[0]->type, RK_DEST_GOESTO);
        EXPECT_EQ(rk_svc_g_routes[2].routes[0]->type, RK_DEST_GOESTO);
        rk_svc__unlock();
    }
}

TEST(Startup, NlsPathGetsTheCatalogueDirectoryOnce)
{
    struct Case {
        const char *before; // null: unset
        std::string after;
    } cases[] = {
        {nullptr, "/opt/q/nls/msg/%L/%N:/opt/q/nls/msg/%L/%N.cat:"},
        {"/x/%N", "/opt/q/nls/msg/%L/%N:/opt/q/nls/msg/%L/%N.cat:/x/%N"},
        {"/a:/opt/q/nls/msg/%L/%N", "/a:/opt/q/nls/msg/%L/%N"},
    };
    for (const Case &c : cases) {
        if (c.before != nullptr)
            zov_set_nlspath(c.before);
        else
            unsetenv("NLSPATH");
        // The two catalogue forms under <dir>/nls/msg go in front of NLSPATH, in zov's copy and
        // the environment; an unset NLSPATH leaves a trailing ':'. A path already holding the
        // plain form anywhere is left alone, so the second call changes nothing.
        EXPECT_EQ(rkvxPrepareNlsPath("/opt/q"), 0);
        EXPECT_EQ(rkvxPrepareNlsPath("/opt/q"), 0);
        EXPECT_EQ(std::string(zov_get_nlspath()), c.after);
        EXPECT_EQ(std::string(getenv("NLSPATH")), c.after);
    }
    EXPECT_EQ(rkvxPrepareZov("/opt/q"), 0);
    EXPECT_STREQ(getenv("ZOVDIR"), "/opt/q/nls/ZOV");
}

TEST(Startup, RecursiveMkdirMakesParentsWithTheFullMode)
{
    std::string dir = tempDir("rk_mkdir");
    // A umask of 077 would strip group and other bits, yet the directory made gets the full 0755.
    mode_t old = umask(077);
    EXPECT_EQ(recursive_mkdir((dir + "/a/b/c").c_str(), 0755), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((dir + "/a/b/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // An existing path and a path below a regular file both give 2.
    EXPECT_EQ(recursive_mkdir((dir + "/a/b/c").c_str(), 0755), 2); // exists
    // A parent that cannot be examined (not a directory) fails.
    std::ofstream(dir + "/f") << "x";
    EXPECT_EQ(recursive_mkdir((dir + "/f/g/h").c_str(), 0755), 2);
    // No start-up has run in this process, so there is no common log directory.
    EXPECT_EQ(rkvx_svc_get_common_log_dir(), nullptr);
}

} // namespace
