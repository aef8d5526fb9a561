// Keeps a write to a pipe whose reader is gone from raising SIGPIPE: the
// signal is blocked in the calling thread for the scope, and one that the
// write raised is taken off before the old mask returns. A logging failure
// must never end the host process.
#ifndef RK_SVC_SIGPIPE_H
#define RK_SVC_SIGPIPE_H

#include <pthread.h>
#include <signal.h>
#include <time.h>

class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard()
    {
        sigset_t pending;
        if (!pendingBefore_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            struct timespec zero = {0, 0};
            sigtimedwait(&pipe_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool pendingBefore_;
};

#endif
