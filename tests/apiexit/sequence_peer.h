// The sequence test's side of an actor process: started with its own
// environment, spoken to one line at a time over pipes, killed and reaped
// when it goes. An answer that does not come within the timeout counts as
// a hang.
#ifndef SEQUENCE_PEER_H
#define SEQUENCE_PEER_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "vxtest_exec.h"

class SequencePeer {
public:
    // Runs argv with the extra environment entries ("NAME=value").
    SequencePeer(const std::vector<std::string> &argv, const std::vector<std::string> &environment)
    {
        int in[2], out[2], err[2];
        // Close-on-exec, so that no other child holds this one's input open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string &e : environment)
                putenv(const_cast<char *>(e.c_str()));
            vxtest::exec_on_pipes(in, out, err, argv);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        to_ = in[1];
        from_ = out[0];
        err_ = err[0];
    }
    SequencePeer(const SequencePeer &) = delete;
    SequencePeer &operator=(const SequencePeer &) = delete;
    ~SequencePeer()
    {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {to_, from_, err_})
            if (fd >= 0)
                close(fd);
    }
    // The next line of its output; false on its end or after timeoutMs.
    // Standard error is read meanwhile, so that the actor never blocks on it.
    bool readLine(std::string *line, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t at = pending_.find('\n');
            if (at != std::string::npos) {
                *line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return true;
            }
            const long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            struct pollfd p[2] = {{from_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (left <= 0 || poll(p, err_ >= 0 ? 2 : 1, static_cast<int>(left)) <= 0)
                return false;
            if (err_ >= 0 && p[1].revents != 0)
                readErrors();
            if (p[0].revents == 0)
                continue;
            char buffer[65536];
            ssize_t n = read(from_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }
    // Sends a command; its answer is the next line.
    bool send(const std::string &command)
    {
        const std::string line = command + "\n";
        return write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // Sends a command and reads its answer; false when none came.
    bool ask(const std::string &command, std::string *answer, int timeoutMs)
    {
        return send(command) && readLine(answer, timeoutMs);
    }
    // Closes its input and waits for its end (killing it after timeoutMs):
    // the rest of its output and standard error, and its exit status
    // (128 + signal when a signal ended it).
    int finish(std::string *rest, std::string *errors, int timeoutMs)
    {
        close(to_);
        to_ = -1;
        std::string line;
        while (readLine(&line, timeoutMs))
            *rest += line + "\n";
        if (!reaped(timeoutMs))
            kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        while (err_ >= 0 && readErrors())
            ;
        *errors = errors_;
        return status_;
    }
    pid_t pid() const { return pid_; }
    // What standard error has held so far: its first 64 KiB, then the
    // lines that report a sanitizer finding or a crash.
    const std::string &errors() const { return errors_; }

private:
    bool reaped(int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
                return true;
            usleep(10000);
        }
        return false;
    }
    // Reads one chunk of standard error; false at its end.
    bool readErrors()
    {
        char buffer[4096];
        ssize_t n = read(err_, buffer, sizeof buffer);
        if (n <= 0) {
            close(err_);
            err_ = -1;
            return false;
        }
        const std::string chunk(buffer, static_cast<size_t>(n));
        if (errors_.size() < 65536)
            errors_ += chunk;
        else
            for (const char *bad : {"Sanitizer", "runtime error", "double free", "terminate"})
                if (chunk.find(bad) != std::string::npos)
                    errors_ += chunk;
        return true;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1, err_ = -1, status_ = -1;
    std::string pending_, errors_;
};

#endif
