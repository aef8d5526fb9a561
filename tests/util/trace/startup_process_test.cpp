// Start-up as a user meets it, in real processes: a program under a
// hostile name, a missing log directory, a symbolic link at its log name, a
// closed standard-error pipe. The program ends normally, says once what
// went wrong, and changes no file outside the log directory.
#include "util/trace/rkvx_ini.h"

#include "util/rkvxsvc/rk_svc.h"

#include "../rkvxsvc/test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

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

// Every entry under a directory but those under its log directory, with
// what a change would alter: type, mode, size and modification time.
std::map<std::string, std::string> entriesOutsideLog(const std::string &root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    const fs::path log = fs::path(root) / "log";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->path() == log) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        std::ostringstream what;
        what << std::oct << st.st_mode << std::dec << " " << st.st_size << " "
             << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
        out[it->path().string()] = what.str();
    }
    return out;
}

struct ProbeRun {
    int status = -1;
    pid_t pid = -1;
    std::string err;
    // Entries made, changed or removed outside the log directory: in the
    // data directory, or in the working directory the probe started in.
    std::string changedOutsideLog;
};

std::string differences(const std::map<std::string, std::string> &before,
                        const std::map<std::string, std::string> &after)
{
    std::string out;
    for (const auto &entry : before) {
        auto found = after.find(entry.first);
        if (found == after.end() || found->second != entry.second)
            out += entry.first + "\n";
    }
    for (const auto &entry : after)
        if (before.count(entry.first) == 0)
            out += entry.first + "\n";
    return out;
}

// Runs the probe under a name with the data directory, in an empty working
// directory; before the probe starts, prepare(pid) runs; with closedPipe its
// standard error is a pipe whose reader is gone; with unprivileged it runs
// as "nobody" when the test runs as root, so that file modes hold for it.
ProbeRun runProbe(const std::string &name, const std::string &data,
             const std::function<void(pid_t)> &prepare, bool closedPipe = false,
             bool unprivileged = false)
{
    std::string bin = tempDir("rk_probe");
    std::string cwd = tempDir("rk_probe");
    chmod(bin.c_str(), 0755);
    chmod(cwd.c_str(), 0755);
    const auto before = entriesOutsideLog(data);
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
        if (chdir(cwd.c_str()) != 0)
            _exit(92);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(93);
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
    run.changedOutsideLog = differences(before, entriesOutsideLog(data)) +
                            differences({}, entriesOutsideLog(cwd));
    return run;
}

std::string dataDir()
{
    std::string dir = tempDir("rk_probe");
    chmod(dir.c_str(), 0755);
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
    EXPECT_EQ(run.changedOutsideLog, "");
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
    EXPECT_EQ(run.changedOutsideLog, "");
}

TEST(StartupProcess, UnwritableLogDirectoryIsReportedOnceAndMessagesFallBack)
{
    std::string data = dataDir();
    ASSERT_EQ(chmod((data + "/log").c_str(), 0555), 0);
    ProbeRun run = runProbe("probe", data, [](pid_t) {}, false, true);
    EXPECT_TRUE(endedNormally(run)) << run.status;
    EXPECT_EQ(count(run.err, "cannot open log file " + data + "/log/msg__probe-"), 1u) << run.err;
    EXPECT_EQ(count(run.err, "KLVDM1203E"), 2u) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(data + "/log"));
    EXPECT_EQ(run.changedOutsideLog, "");
}

TEST(StartupProcess, SymlinkAtTheLogNameLeavesItsTargetAlone)
{
    std::string data = dataDir();
    std::string target = tempDir("rk_probe") + "/precious";
    std::ofstream(target) << "keep me\n";
    ProbeRun run = runProbe("probe", data, [&](pid_t pid) {
        std::string log = data + "/log/msg__probe-" + std::to_string(pid) + ".log";
        EXPECT_EQ(symlink(target.c_str(), log.c_str()), 0);
    });
    EXPECT_TRUE(endedNormally(run)) << run.status;
    EXPECT_EQ(slurp(target), "keep me\n");
    EXPECT_EQ(run.changedOutsideLog, "");
    EXPECT_EQ(count(run.err, "cannot open log file"), 1u) << run.err;
    EXPECT_EQ(count(run.err, "KLVDM1203E"), 2u) << run.err;
}

TEST(StartupProcess, ClosedStandardErrorPipeEndsNormally)
{
    std::string data = dataDir();
    rmdir((data + "/log").c_str()); // every record goes to standard error
    ProbeRun run = runProbe("probe", data, [](pid_t) {}, true);
    EXPECT_TRUE(endedNormally(run)) << run.status;
    EXPECT_EQ(run.changedOutsideLog, "");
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
