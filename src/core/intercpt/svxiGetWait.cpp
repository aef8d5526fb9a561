// The kept wait of the protected get: a get that the step makes in place
// of the application's waits as long as the application's would have.
#include "core/intercpt/svxiGetStep.h"

#include <time.h>

namespace svxiget {

// Milliseconds of the monotonic clock, the one the queue manager's waits
// go by.
int64_t monotonicMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// A get of the step that looks for a message in place of one that has gone
// keeps the application's wait: the rest of its interval from the start of
// its call, an unlimited one unlimited, as the queue manager would have
// waited. A consumer's delivery does not wait here: the queue manager's
// dispatch waits for its next message.
void keepWait(const ConnContext *ctx, VXGMO *gmo)
{
    gmo->Options &= ~VXGMO_WAIT;
    if (!(ctx->getGmo.Options & VXGMO_WAIT) || ctx->getCalledAt == 0)
        return;
    gmo->Options |= VXGMO_WAIT;
    gmo->WaitInterval = ctx->getGmo.WaitInterval;
    if (gmo->WaitInterval == VXWI_UNLIMITED)
        return;
    const int64_t left = gmo->WaitInterval - (monotonicMs() - ctx->getCalledAt);
    gmo->WaitInterval = left > 0 ? (VXLONG)left : 0;
}

} // namespace svxiget
