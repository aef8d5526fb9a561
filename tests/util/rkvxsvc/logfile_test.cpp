// Log files and text records: rotation, sharing, opening safely, record
// lines, and real processes and threads writing one file.
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_route.h"

#include "test_util.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The inserts of the records of a file, in order ("... handle. (N)").
std::vector<long> numbers(const std::string &path)
{
    std::vector<long> out;
    // Matches only at the end of a line, taking the digits inside the parentheses; lines without
    // it are skipped, so the list holds record numbers only.
    static const std::regex insert(R"(handle\. \((\d+)\)$)");
    for (const std::string &l : lines(path)) {
        std::smatch m;
        if (std::regex_search(l, m, insert))
            out.push_back(std::stol(m[1]));
    }
    return out;
}

// The record lines of a file that are not whole records of notice().
size_t partialRecords(const std::string &path)
{
    // A whole record on one line: the timestamp with milliseconds and UTC offset, fixed fields,
    // the process id, severity and component, this file and a line number, a hex value, the padded
    // message id, and text ending in the insert. A line torn or mixed with another write fails to
    // match.
    static const std::regex whole(
        R"(\d{4}-\d\d-\d\d-\d\d:\d\d:\d\d\.\d{3}[-+]\d\d:\d\dI----- 0x386E4578 PID#\d+ )"
        R"(NOTICE vxm vxput logfile_test\.cpp \d+ 0x[0-9a-f]+ KLVDM1400E   .*handle\. \(\d+\))");
    size_t partial = 0;
    for (const std::string &l : lines(path))
        partial += !std::regex_match(l, whole);
    return partial;
}

void notice(long n)
{
    // KLVDM1400E at NOTICE for vxput, with n as its insert, is the record the tests read back
    // through numbers().
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXPUT, RK_SVC_NOTICE, KLVDM1400E, static_cast<int>(n));
}

void route(const std::string &text)
{
    // A status the call does not overwrite fails the check; the ASSERT returns only from this
    // helper, and the test goes on with the failure recorded.
    uint32_t status = 77;
    rk_svc_routing(text.c_str(), &status);
    ASSERT_EQ(status, 0u) << text;
}

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test gets the service started anew and a directory of its own.
        rk_svc_init(0, nullptr);
        dir_ = tempDir("rk_log");
    }
    void TearDown() override
    {
        // Closing every route under the service lock leaves each test's files closed, so the next
        // test's routes start fresh.
        rk_svc__lock();
        rk_svc__close_all_routes();
        rk_svc__unlock();
    }
    std::string dir_;
};

// With "3.2" and seven records, each file takes two records: t.log holds 7, t.log.1 holds 5 and 6,
// t.log.2 holds 3 and 4, and 1 and 2 are gone. "0.2" still starts the file anew every two records
// but keeps no archive. "0.0" keeps all four records in one file.
TEST_F(LogFiles, RotationSequences)
{
    struct Case {
        const char *counts;
        int records;
        std::vector<std::vector<long>> files; // t.log, t.log.1, t.log.2 ...
    } cases[] = {
        {"3.2", 7, {{7}, {5, 6}, {3, 4}}},
        {"0.2", 5, {{5}}},
        {"1.2", 5, {{5}, {3, 4}}},
        {"2.2", 5, {{5}, {3, 4}}},
        {"5.1", 6, {{6}, {5}, {2}, {3}, {4}}},
        {"0.0", 4, {{1, 2, 3, 4}}},
    };
    int run = 0;
    for (const Case &c : cases) {
        // Each case writes its own file, t0.log to t5.log, since earlier cases' files stay in the
        // directory.
        std::string path = dir_ + "/t" + std::to_string(run++) + ".log";
        route(std::string("NOTICE:FILE.") + c.counts + ":" + path);
        for (long i = 1; i <= c.records; i++)
            notice(i);
        for (size_t k = 0; k < c.files.size(); k++) {
            std::string name = k == 0 ? path : path + "." + std::to_string(k);
            EXPECT_EQ(numbers(name), c.files[k]) << c.counts << " " << name;
        }
        // The file after the last expected one must not exist.
        EXPECT_FALSE(access((path + "." + std::to_string(c.files.size())).c_str(), F_OK) == 0)
            << c.counts;
    }
}

TEST_F(LogFiles, AnExistingFileIsArchivedWhenRotationStarts)
{
    std::string path = dir_ + "/old.log";
    // A file that is already there when a rotating route starts is moved to .1 on the first
    // record, and that record starts the file anew.
    std::ofstream(path) << "before\n";
    route("NOTICE:FILE.2.10:" + path);
    notice(1);
    EXPECT_EQ(lines(path + ".1"), std::vector<std::string>{"before"});
    EXPECT_EQ(numbers(path), std::vector<long>{1});
    // Without rotation the file is appended to.
    std::string plain = dir_ + "/plain.log";
    std::ofstream(plain) << "before\n";
    route("NOTICE:FILE:" + plain);
    notice(2);
    EXPECT_EQ(lines(plain).size(), 2u);
    EXPECT_EQ(lines(plain)[0], "before");
}

TEST_F(LogFiles, SeveritiesShareOneFileAndOneCounter)
{
    std::string path = dir_ + "/shared.log";
    // Both severities name one path. The rotation after two records shows that the file keeps the
    // NOTICE route's counts and that the WARNING record counts toward them: 1 and 2 are archived,
    // and 3 starts the new file.
    route("NOTICE:FILE.3.2:" + path);
    route("WARNING:FILE.9.9:" + path);
    notice(1);
    RK_MESSAGE_ATTR(vxm_svc_handle, 0, RK_SVC_WARNING, KLVDM1400E, 2);
    notice(3);
    EXPECT_EQ(numbers(path), std::vector<long>{3});
    EXPECT_EQ(numbers(path + ".1"), (std::vector<long>{1, 2}));
}

// Only a regular file is a log file: the others are reported once and the
// records go to the fallback. A FIFO without a reader is not waited for
// (the alarm ends a test that hangs there).
TEST_F(LogFiles, FilesThatCannotBeOpenedFallBack)
{
    std::string target = dir_ + "/outside";
    std::ofstream(target) << "keep\n";
    std::string link = dir_ + "/link.log";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string lonely = dir_ + "/lonely.fifo";
    std::string read = dir_ + "/read.fifo";
    ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(read.c_str(), 0600), 0);
    // Opening the read side without blocking gives that FIFO a reader, which lonely lacks.
    int reader = open(read.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Pairs each path with the error text expected in its report: the symbolic link is refused,
    // /dev/null, both FIFOs and the directory are not regular files, and the missing directory
    // cannot hold a file.
    struct Case {
        std::string path;
        const char *error;
    } cases[] = {
        {link, "Too many levels of symbolic links"},
        {dir_ + "/no/such/dir/x.log", "No such file or directory"},
        {"/dev/null", "Invalid argument"},
        {lonely, "No such device or address"},
        {read, "Invalid argument"},
        {dir_, "Is a directory"},
    };
    alarm(60);
    for (const Case &c : cases) {
        route("NOTICE:FILE:" + c.path);
        CaptureStderr();
        notice(41);
        notice(42);
        std::string err = GetCapturedStderr();
        // Both records reach standard error, while the failure to open is reported only once for
        // the two.
        EXPECT_EQ(occurrences(err, "handle. (41)"), 1u) << c.path << err;
        EXPECT_EQ(occurrences(err, "handle. (42)"), 1u) << c.path << err;
        EXPECT_EQ(occurrences(err, "cannot open log file " + c.path + ": " + c.error + "\n"), 1u)
            << c.path << err;
    }
    alarm(0);
    char buffer[64];
    // Nothing the route wrote reached the FIFO's reader.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0); // nothing written into the FIFO
    close(reader);
    // The link's target keeps its content, so nothing was written through the link.
    EXPECT_EQ(lines(target), std::vector<std::string>{"keep"});
}

// A log file the process may not open (in a directory it may not enter):
// the failure is reported once and every record goes whole to the
// fallback. Root passes every permission, so the writer runs as nobody then.
TEST_F(LogFiles, ALogFileWithoutPermissionSendsWholeRecordsToTheFallback)
{
    const std::string errors = dir_ + "/stderr";
    const std::string path = dir_ + "/locked/x.log";
    ASSERT_EQ(mkdir((dir_ + "/locked").c_str(), 0500), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child, standard error goes to a file that the parent reads afterwards.
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The exit codes 3, 4 and 5 tell the parent which step failed: redirecting standard error,
        // changing the user, or the routing status.
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(3);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(4);
        uint32_t status = 77;
        rk_svc_routing(("NOTICE:FILE:" + path).c_str(), &status);
        notice(41);
        notice(42);
        _exit(status == 0 ? 0 : 5);
    }
    int st = 0;
    waitpid(child, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    std::ifstream in(errors);
    std::stringstream all;
    all << in.rdbuf();
    // On standard error a record takes two lines, its header and then its text. The whole output
    // must be exactly the one report followed by both records.
    const std::string record = R"(\d{4}-\d\d-\d\d-[^\n]* NOTICE vxm vxput logfile_test\.cpp \d+ 0x[0-9a-f]+\n)"
                               R"(KLVDM1400E   [^\n]*handle\. \()";
    EXPECT_TRUE(std::regex_match(all.str(), std::regex("rkvxsvc: cannot open log file " + path +
                                                       ": Permission denied\n" + record + "41\\)\n" +
                                                       record + "42\\)\n")))
        << all.str();
}

TEST_F(LogFiles, ModeIsSetOnTheFile)
{
    // A fixed umask makes the default mode predictable: invalid modes such as "1000" and "9" come
    // out as 0644, and leading zeros are accepted, so "0000000600" gives 0600.
    umask(022);
    struct Case {
        const char *mode;
        mode_t want;
    } cases[] = {{"600", 0600}, {"640", 0640}, {"00640", 0640}, {"0000000600", 0600},
                 {"1000", 0644}, {"00001000", 0644}, {"9", 0644}};
    for (const Case &c : cases) {
        std::string path = dir_ + "/m" + c.mode + ".log";
        // The third field is the mode and the fourth a user name; the file is still created, with
        // the mode applied.
        route("NOTICE:FILE:" + path + ":" + c.mode + ":nosuchuser-xyz");
        notice(1);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.want) << c.mode;
    }
}

TEST_F(LogFiles, RecordLines)
{
    // EST5 has a fixed offset and no summer time, so the timestamp's offset is always -05:00.
    setenv("TZ", "EST5", 1);
    std::string path = dir_ + "/lines.log";
    // FATAL goes both to the file and to standard error, so one record is checked in both forms.
    route("FATAL:FILE:" + path + ";STDERR:");
    CaptureStderr();
    // The record carries the number of the next line as its source line.
    int line = __LINE__ + 1;
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXGET, RK_SVC_FATAL, KLVDM1400E, 9);
    std::string err = GetCapturedStderr();
    unsetenv("TZ");
    std::string prefix = R"(\d{4}-\d\d-\d\d-\d\d:\d\d:\d\d\.\d{3}-05:00I----- 0x386E4578 PID#)" +
                         std::to_string(getpid()) + " FATAL vxm vxget logfile_test.cpp " +
                         std::to_string(line) + " 0x[0-9a-f]{8,16}";
    std::string text = R"(KLVDM1400E   Tarvex .* handle\. \(9\))";
    std::vector<std::string> file = lines(path);
    ASSERT_EQ(file.size(), 1u);
    EXPECT_TRUE(std::regex_match(file[0], std::regex(prefix + " " + text))) << file[0];
    // On standard error the header and the text sit on separate lines; in the file they share one
    // line.
    EXPECT_TRUE(std::regex_match(err, std::regex(prefix + "\n" + text + "\n"))) << err;
}

TEST_F(LogFiles, TraceLinesAndGoesto)
{
    std::string path = dir_ + "/trace.log";
    uint32_t status = 77;
    // Level 8 traces of vxo's idup part go to the file and, through GOESTO, to wherever ERROR
    // goes.
    rk_svc_debug_routing(("vxo:idup.8:FILE:" + path + ";GOESTO:ERROR").c_str(), &status);
    ASSERT_EQ(status, 0u);
    route("ERROR:FILE:" + path + ".err");
    RK_TRACE(vxo_svc_handle, RK_VXO_IDUP, 8, "detail %d\n", 17);
    // A level 1 trace of another part, outside the routing's filter.
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, 1, "not wanted\n");
    std::vector<std::string> file = lines(path);
    ASSERT_GE(file.size(), 1u);
    // A trace line has DEBUG8 and the component and part, then ? and 0 in the fields a message
    // fills, then this file's path and line before the text.
    EXPECT_TRUE(std::regex_search(file[0], std::regex(R"( PID#\d+ DEBUG8 vxo idup \? 0 0x[0-9a-f]+ )"
                                                      R"(tests/util/rkvxsvc/logfile_test\.cpp : \d+ detail 17$)")))
        << file[0];
    EXPECT_EQ(lines(path + ".err").size(), 2u); // the trace's two lines, through GOESTO
}

// Writers in several processes, each with several threads; every record
// arrives once and whole in each destination.
TEST_F(LogFiles, ProcessesAndThreadsShareFiles)
{
    const std::string text = dir_ + "/all.txt";
    const std::string utf8 = dir_ + "/all.utf8";
    const std::string xml = dir_ + "/all.xml";
    route("NOTICE:TEXTFILE:" + text + ";UTF8FILE:" + utf8 + ";XMLFILE:" + xml);
    const int processes = 4;
    const int threads = 4;
    // The inserts c*100000 + t*1000 + i stay distinct while each thread writes fewer than 1000
    // records: process 2, thread 3, record 7 gives 203007.
    const int each = 150;
    std::vector<pid_t> children;
    for (int c = 0; c < processes; c++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; t++)
                workers.emplace_back([c, t]() {
                    for (int i = 0; i < each; i++)
                        notice(c * 100000L + t * 1000L + i);
                });
            for (std::thread &w : workers)
                w.join();
            // _exit leaves the child without running the parent's exit handlers or gtest's end of
            // test.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    std::set<long> want;
    for (int c = 0; c < processes; c++)
        for (int t = 0; t < threads; t++)
            for (int i = 0; i < each; i++)
                want.insert(c * 100000L + t * 1000L + i);
    // A line count equal to the number of records, no partial lines and an equal set together mean
    // every record appears exactly once and whole.
    for (const std::string &path : {text, utf8}) {
        EXPECT_EQ(lines(path).size(), want.size()) << path;
        EXPECT_EQ(partialRecords(path), 0u) << path;
        std::vector<long> got = numbers(path);
        EXPECT_EQ(std::set<long>(got.begin(), got.end()), want) << path;
    }
    // The XML file: whole records only, each parsing on its own.
    std::ifstream in(xml);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> records = xmlRecords(all.str());
    EXPECT_EQ(records.size(), want.size());
    std::set<long> got;
    size_t broken = 0;
    // The LogText field ends with a space after the insert, hence the space before $.
    static const std::regex insert(R"(handle\. \((\d+)\) $)");
    for (const std::string &r : records) {
        XmlRecord x(r);
        std::smatch m;
        std::string text = x.field("/Message/LogText");
        broken += !x.parsed() || !std::regex_search(text, m, insert);
        // m stays empty when the record did not parse or did not match, so no number is read from
        // it.
        if (!m.empty())
            got.insert(std::stol(m[1]));
    }
    EXPECT_EQ(broken, 0u);
    EXPECT_EQ(got, want);
}

// Threads of one process fill a rotating file through enough generations
// that nothing is dropped: each record is kept exactly once across the file
// and its archives, and no file holds more than its share.
TEST_F(LogFiles, RotatingThreadsKeepEachRecordOnce)
{
    const std::string path = dir_ + "/rot.log";
    const int threads = 4;
    const int each = 100;
    const size_t perFile = 25;
    // FILE.20.25 keeps up to twenty files of 25 records each.
    route("NOTICE:FILE.20." + std::to_string(perFile) + ":" + path);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([t]() {
            for (int i = 0; i < each; i++)
                notice(t * 1000L + i);
        });
    for (std::thread &w : workers)
        w.join();
    std::multiset<long> got;
    size_t files = 0;
    for (int k = 0; k < 20; k++) {
        std::string name = k == 0 ? path : path + "." + std::to_string(k);
        if (access(name.c_str(), F_OK) != 0)
            continue;
        files++;
        std::vector<long> in = numbers(name);
        EXPECT_LE(in.size(), perFile) << name;
        EXPECT_EQ(partialRecords(name), 0u) << name;
        got.insert(in.begin(), in.end());
    }
    // 400 records at 25 per file fill 16 files, fewer than the 20 kept, so nothing is dropped and
    // the multiset must hold every record exactly once.
    EXPECT_EQ(files, threads * each / perFile);
    std::multiset<long> want;
    for (int t = 0; t < threads; t++)
        for (int i = 0; i < each; i++)
            want.insert(t * 1000L + i);
    EXPECT_EQ(got, want);
}

// Children forked while other threads are writing records can write at
// once (no lock is left held for them), their TEXTFILE route takes their
// own process id, and the shared UTF8FILE keeps every record whole.
// AddressSanitizer's allocator may be locked by a writing thread at the
// fork, and the child's first allocation then waits for ever: only the C
// library's allocator is kept usable across fork.
#if defined(__SANITIZE_ADDRESS__)
#define LOGFILE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOGFILE_TEST_ASAN 1
#endif
#endif

TEST_F(LogFiles, ForkWhileThreadsLog)
{
#ifdef LOGFILE_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's allocator is not kept usable across fork";
#endif
    // %d in the TEXTFILE path becomes the writing process's id, while all.log is shared by the
    // parent and every child.
    route("NOTICE:TEXTFILE:" + dir_ + "/f-%d.log;UTF8FILE:" + dir_ + "/all.log");
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; t++)
        workers.emplace_back([t, &stop]() {
            for (long i = 0; !stop; i++)
                notice(t * 100000L + i % 100000);
        });
    const int children = 12;
    std::vector<pid_t> pids;
    for (int c = 0; c < children; c++) {
        // The short pause before each fork lets the writers run, so forks happen while records are
        // being written.
        usleep(500);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(20); // a lock held across fork would hang here
            notice(900000 + c);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    stop = true;
    for (std::thread &w : workers)
        w.join();
    std::set<long> fromChildren;
    for (int c = 0; c < children; c++) {
        std::string own = dir_ + "/f-" + std::to_string(pids[c]) + ".log";
        // Each child's own file holds just its one record, whole.
        EXPECT_EQ(numbers(own), std::vector<long>{900000 + c}) << own;
        EXPECT_EQ(partialRecords(own), 0u) << own;
    }
    for (long n : numbers(dir_ + "/all.log"))
        if (n >= 900000)
            fromChildren.insert(n);
    EXPECT_EQ(fromChildren.size(), size_t(children));
    EXPECT_EQ(partialRecords(dir_ + "/all.log"), 0u);
    std::string parent = dir_ + "/f-" + std::to_string(getpid()) + ".log";
    EXPECT_FALSE(numbers(parent).empty());
    EXPECT_EQ(partialRecords(parent), 0u);
}

TEST_F(LogFiles, ChildrenFollowTheirProcessIdInTextFilesOnly)
{
    // For UTF8FILE the %d keeps the parent's id in the child, so u-<parent>.log gets both records
    // while each process has its own p- file.
    route("NOTICE:TEXTFILE:" + dir_ + "/p-%d.log;UTF8FILE:" + dir_ + "/u-%d.log");
    notice(1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        notice(2);
        _exit(0);
    }
    int st = 0;
    waitpid(child, &st, 0);
    std::string parent = std::to_string(getpid());
    EXPECT_EQ(numbers(dir_ + "/p-" + parent + ".log"), std::vector<long>{1});
    EXPECT_EQ(numbers(dir_ + "/p-" + std::to_string(child) + ".log"), std::vector<long>{2});
    EXPECT_EQ(numbers(dir_ + "/u-" + parent + ".log"), (std::vector<long>{1, 2}));
}

TEST_F(LogFiles, ClosedStandardErrorPipeDoesNotEndTheProcess)
{
    // Runs in a child where standard error is a pipe with no reader and SIGPIPE keeps its default
    // action of killing the process. Exiting with 0 after two messages shows the failed writes did
    // not end it; the empty pattern accepts any output.
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe(fds) != 0)
                _exit(3);
            close(fds[0]);
            dup2(fds[1], STDERR_FILENO);
            signal(SIGPIPE, SIG_DFL);
            RK_MESSAGE(vxm_svc_handle, 0, KLVDM1400E, 1);
            RK_MESSAGE(vxm_svc_handle, 0, KLVDM1400E, 2);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A file route may name a FIFO (refused: the records go to the fallback);
// its reader going away must not end the process either.
TEST_F(LogFiles, FileRouteToAClosedFifoDoesNotEndTheProcess)
{
    std::string fifo = dir_ + "/fifo.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The child holds a nonblocking reader while the route is set and the first record written,
    // then closes it before the second record; the exit code must still be 0.
    EXPECT_EXIT(
        {
            int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader < 0)
                _exit(3);
            signal(SIGPIPE, SIG_DFL);
            route("NOTICE:FILE:" + fifo);
            notice(1);
            close(reader);
            notice(2);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LogFiles, CancellationNeverLeavesTheMutexLocked)
{
    route("NOTICE:FILE:" + dir_ + "/cancel.log");
    // Twenty writer threads are cancelled at unpredictable points while they log;
    // pthread_testcancel makes each one stop even between records.
    for (int round = 0; round < 20; round++) {
        pthread_t writer;
        pthread_create(
            &writer, nullptr,
            [](void *) -> void * {
                for (long i = 0;; i++) {
                    notice(i);
                    pthread_testcancel();
                }
                return nullptr;
            },
            nullptr);
        usleep(200);
        pthread_cancel(writer);
        pthread_join(writer, nullptr);
    }
    notice(-1); // would hang with the mutex left locked
    std::vector<std::string> all = lines(dir_ + "/cancel.log");
    ASSERT_FALSE(all.empty());
    // The last line is the record issued after all the cancellations.
    EXPECT_NE(all.back().find("handle. (-1)"), std::string::npos);
}

} // namespace
