// Process name from the command line, seen by a program started under a
// chosen path.
#include "util/sys/svxusys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the probe with argv[0] set to programPath; returns its output line.
std::string runProbe(const std::string &programPath, const std::string &length)
{
    // A pipe carries the probe's standard output back to this process.
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        // In the child the write end becomes standard output and both original ends are closed, so
        // the parent sees end of file once the probe exits.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // argv[0] is programPath and argv[1] the length; the extra words check that only the first
        // word of the command line counts.
        execl(PROC_NAME_PROBE, programPath.c_str(), length.c_str(), "extra", "args",
              static_cast<char *>(nullptr));
        // _exit, not exit, so a failed exec does not run exit handlers or flush stdio buffers
        // copied from the parent.
        _exit(127);
    }
    // The parent must close its write end, or read would wait forever instead of returning 0 after
    // the probe ends.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(ProcName, BaseNameOfTheFirstWord)
{
    std::string forty(40, 'n');
    // The name is the base name after the last slash, cut to length - 1 characters, with the
    // length set to the characters written: length 4 gives "pol" and 3. A forty-character name
    // comes back as 28 even with room for 63, and a trailing slash gives an empty name.
    struct Case {
        std::string program;
        std::string length;
        std::string expected;
    } cases[] = {
        {"/usr/local/bin/polshow", "64", "0 7 polshow\n"},
        {"/usr/local/bin/polshow", "4", "0 3 pol\n"},
        {"polshow", "64", "0 7 polshow\n"},
        {"/a/" + forty, "64", "0 28 " + forty.substr(0, 28) + "\n"},
        {"/usr/local/bin/polshow", "1", "0 0 \n"},
        {"/trailing/", "64", "0 0 \n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runProbe(c.program, c.length), c.expected) << c.program << " " << c.length;
}

TEST(ProcName, BadArguments)
{
    char buffer[8];
    // A zero length, a null buffer and a null length are each rejected with 2.
    uint32_t length = 0;
    EXPECT_EQ(svxuGetProcName(buffer, &length), 2);
    EXPECT_EQ(svxuGetProcName(nullptr, &length), 2);
    EXPECT_EQ(svxuGetProcName(buffer, nullptr), 2);
}

} // namespace
