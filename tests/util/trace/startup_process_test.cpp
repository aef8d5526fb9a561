// Start-up as a user meets it, in real processes: a program under a
// hostile name, a missing log directory, a symbolic link at its log name, a
// closed standard-error pipe. The program ends normally, says once what
// went wrong, and changes no file outside the log directory.
#include "util/trace/rkvx_ini.h"

#include "util/rkvxsvc/rk_svc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

std::string tempDir()
{
    std::string tmpl = "/tmp/rk_probe_XXXXXX";
    const char *dir = mkdtemp(&tmpl[0]);
    EXPECT_NE(dir, nullptr);
    return dir != nullptr ? dir : "/tmp";
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

struct ProbeRun {
    int status = -1;
    pid_t pid = -1;
    std::string err;
};

// Runs the probe under a name with the data directory; before the probe
// starts, prepare(pid) runs; with closedPipe its standard error is a pipe
// whose reader is gone.
ProbeRun runProbe(const std::string &name, const std::string &data,
             const std::function<void(pid_t)> &prepare, bool closedPipe = false)
{
    std::string bin = tempDir();
    std::string program = bin + "/" + name;
    EXPECT_EQ(symlink(SVC_PROBE, program.c_str()), 0) << program;
    std::string errFile = bin + "/stderr";
    int go[2];
    int errPipe[2];
    EXPECT_EQ(pipe(go), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    ProbeRun run;
    run.pid = fork();
    if (run.pid == 0) {
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1)
            _exit(90);
        int fd = closedPipe ? errPipe[1] : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        signal(SIGPIPE, SIG_DFL);
        execl(program.c_str(), program.c_str(), data.c_str(), static_cast<char *>(nullptr));
        _exit(91);
    }
    close(go[0]);
    close(errPipe[0]);
    close(errPipe[1]);
    prepare(run.pid);
    EXPECT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    waitpid(run.pid, &run.status, 0);
    run.err = slurp(errFile);
    return run;
}

std::string dataDir()
{
    std::string dir = tempDir();
    for (const char *sub : {"/log", "/trace", "/config"})
        mkdir((dir + sub).c_str(), 0755);
    std::ofstream(dir + "/config/routing") << "# nothing\n";
    return dir;
}

bool endedNormally(const ProbeRun &run)
{
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

TEST(StartupProcess, HostileNameLogsUnderItsSafeForm)
{
    std::string data = dataDir();
    ProbeRun run = runProbe("a b;c:%n%s..", data, [](pid_t) {});
    EXPECT_TRUE(endedNormally(run)) << run.status;
    EXPECT_EQ(run.err, "");
    std::string log = slurp(data + "/log/msg__a_b_c__n_s..-" + std::to_string(run.pid) + ".log");
    EXPECT_EQ(count(log, "KLVDM1203E"), 2u) << log;
}

TEST(StartupProcess, MissingLogDirectoryIsReportedOnceAndMessagesFallBack)
{
    std::string data = dataDir();
    rmdir((data + "/log").c_str());
    ProbeRun run = runProbe("probe", data, [](pid_t) {});
    EXPECT_TRUE(endedNormally(run)) << run.status;
    EXPECT_EQ(count(run.err, "cannot open log file " + data + "/log/msg__probe-"), 1u) << run.err;
    EXPECT_EQ(count(run.err, "KLVDM1203E"), 2u) << run.err;
    struct stat st;
    EXPECT_NE(stat((data + "/log").c_str(), &st), 0); // nothing made
}

TEST(StartupProcess, SymlinkAtTheLogNameLeavesItsTargetAlone)
{
    std::string data = dataDir();
    std::string target = tempDir() + "/precious";
    std::ofstream(target) << "keep me\n";
    ProbeRun run = runProbe("probe", data, [&](pid_t pid) {
        std::string log = data + "/log/msg__probe-" + std::to_string(pid) + ".log";
        EXPECT_EQ(symlink(target.c_str(), log.c_str()), 0);
    });
    EXPECT_TRUE(endedNormally(run)) << run.status;
    EXPECT_EQ(slurp(target), "keep me\n");
    EXPECT_EQ(count(run.err, "cannot open log file"), 1u) << run.err;
    EXPECT_EQ(count(run.err, "KLVDM1203E"), 2u) << run.err;
}

TEST(StartupProcess, ClosedStandardErrorPipeEndsNormally)
{
    std::string data = dataDir();
    rmdir((data + "/log").c_str()); // every record goes to standard error
    ProbeRun run = runProbe("probe", data, [](pid_t) {}, true);
    EXPECT_TRUE(endedNormally(run)) << run.status;
}

// The commands' start-up with the build's data directory.
TEST(CommandStartup, InitAndShutdown)
{
    int32_t cc = 77;
    int32_t rc = 77;
    EXPECT_EQ(rkvxInitSvc(&cc, &rc), 0);
    EXPECT_EQ(cc, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(vxt_svc_handle, nullptr);
    uint32_t status = 77;
    EXPECT_EQ(rkvxShutdownSvc(&status), 0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(vxt_svc_handle, nullptr);
    EXPECT_EQ(rkvxShutdownSvc(&status), 0);
}

} // namespace
