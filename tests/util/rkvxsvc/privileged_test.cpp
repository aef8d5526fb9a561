// A privileged process: under secure execution (a set-group-id copy of a
// probe program) the routing and time zone that the environment names are
// ignored, while the same program run plainly follows them; and a log file
// gets the owner and group its route names.
#include "util/rkvxsvc/rk_svc.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// A fresh directory removed with all it holds when the test ends, also
// when it fails.
class Scratch {
public:
    Scratch()
    {
        char name[] = "/tmp/rk_priv_XXXXXX";
        if (mkdtemp(name) != nullptr)
            path_ = name;
        EXPECT_FALSE(path_.empty());
    }
    ~Scratch()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every '@' of a text replaced by the directory.
std::string in(const std::string &dir, const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '@' ? dir : std::string(1, c);
    return out;
}

struct ProbeRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with the parent's environment less every variable of the
// serviceability layer and TZ, plus the given ones; with routings for its
// arguments.
ProbeRun runProgram(const std::string &program, const std::string &dir,
               const std::vector<std::string> &variables, const char *routing,
               const char *debugRouting)
{
    static int runs = 0;
    const std::string outFile = dir + "/out" + std::to_string(runs);
    const std::string errFile = dir + "/err" + std::to_string(runs++);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++) {
        std::string v = *e;
        if (v.rfind("SVC_", 0) != 0 && v.rfind("RK_SVC_", 0) != 0 && v.rfind("TZ=", 0) != 0)
            env.push_back(v);
    }
    env.insert(env.end(), variables.begin(), variables.end());
    std::vector<char *> envp;
    for (std::string &v : env)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::string arg1 = routing != nullptr ? routing : "-";
    std::string arg2 = debugRouting != nullptr ? debugRouting : "-";
    std::string arg0 = program;
    char *argv[] = {&arg0[0], &arg1[0], &arg2[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProbeRun run;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0)
        waitpid(pid, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    return run;
}

// A set-group-id copy of the probe, its group one the test does not run
// in; empty when it cannot be made (not root).
std::string setGroupIdCopy(const std::string &dir)
{
    const std::string copy = dir + "/probe-setgid";
    std::error_code ec;
    if (!fs::copy_file(PRIVILEGED_PROBE, copy, ec))
        return std::string();
    gid_t other = getegid() == 65534 ? 65533 : 65534;
    if (chown(copy.c_str(), static_cast<uid_t>(-1), other) != 0 || chmod(copy.c_str(), 02755) != 0)
        return std::string();
    return copy;
}

TEST(SecureExecution, TheEnvironmentNamesNoRoutingNorZone)
{
    Scratch scratch;
    const std::string &dir = scratch.path();
    const std::string secure = setGroupIdCopy(dir);
    if (secure.empty() || runProgram(secure, dir, {}, nullptr, nullptr).out != "secure 1\n")
        GTEST_SKIP() << "no set-group-id program can run here";
    {
        std::ofstream routing(dir + "/routing");
        routing << "NOTICE:FILE:" << dir << "/routed.log\n";
    }
    struct Case {
        const char *what;
        std::vector<std::string> environment; // '@': the scratch directory
        const char *routing;                   // set by the program
        const char *debugRouting;
        const char *file;                      // in the scratch directory; none: standard error
        const char *text;                      // what the environment adds or takes away there
    } cases[] = {
        {"a severity's route", {"SVC_NOTICE=FILE:@/notice.log"}, nullptr, nullptr, "notice.log",
         "KLVDM1400E"},
        {"a component's levels and route", {"SVC_VXM_DBG=vxm:*.9:FILE:@/trace.log"}, nullptr,
         nullptr, "trace.log", "traced"},
        {"the routing file", {"RK_SVC_ROUTING_FILE=@/routing"}, nullptr, nullptr, "routed.log",
         "KLVDM1400E"},
        {"brief traces", {"SVC_BRIEF=1"}, nullptr, "vxm:vxput.9:STDERR:", nullptr, "DEBUG9"},
        {"the time zone", {"TZ=XYZ+9:17"}, "NOTICE:STDERR:", nullptr, nullptr, "-09:17I"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> variables;
        for (const std::string &v : c.environment)
            variables.push_back(in(dir, v));
        auto shows = [&](const std::string &program, const std::vector<std::string> &vars) {
            ProbeRun run = runProgram(program, dir, vars, c.routing, c.debugRouting);
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << c.what << run.err;
            std::string where = c.file != nullptr ? slurp(dir + "/" + c.file) : run.err;
            if (c.file != nullptr)
                unlink((dir + "/" + c.file).c_str());
            return where.find(c.text) != std::string::npos;
        };
        const bool without = shows(PRIVILEGED_PROBE, {});
        EXPECT_NE(shows(PRIVILEGED_PROBE, variables), without) << c.what << ": not followed when plain";
        EXPECT_EQ(shows(secure, variables), without) << c.what << ": followed under secure execution";
    }
}

// A log file's owner and group as its route names them; a name that is not
// known leaves that one as it was.
TEST(LogFileOwner, IsSetWhenTheRouteNamesIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    struct passwd *nobody = getpwnam("nobody");
    struct group *nogroup = getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr)
        GTEST_SKIP() << "no user nobody or group nogroup";
    const uid_t user = nobody->pw_uid;
    const gid_t group = nogroup->gr_gid;
    rk_svc_init(0, nullptr);
    Scratch scratch;
    struct Case {
        const char *fields; // mode, owner and group of the route
        uid_t uid;
        gid_t gid;
    } cases[] = {
        {":640:nobody:nogroup", user, group},
        {"::nobody", user, getegid()},
        {"::nobody:", user, getegid()},
        {":::nogroup", geteuid(), group},
        {"::nosuchuser-xyz:nogroup", geteuid(), group},
        {"::nobody:nosuchgroup-xyz", user, getegid()},
        {"", geteuid(), getegid()},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = scratch.path() + "/owned" + std::to_string(n++) + ".log";
        uint32_t status = 77;
        rk_svc_routing(("NOTICE:FILE:" + path + c.fields).c_str(), &status);
        ASSERT_EQ(status, 0u) << c.fields;
        RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXPUT, RK_SVC_NOTICE, KLVDM1400E, 1);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << c.fields;
        EXPECT_EQ(st.st_uid, c.uid) << c.fields;
        EXPECT_EQ(st.st_gid, c.gid) << c.fields;
    }
    uint32_t status = 0;
    rk_svc_routing("NOTICE:DISCARD:", &status);
}

} // namespace
