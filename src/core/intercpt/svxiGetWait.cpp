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
// its call, worked out just before that get (an unlimited one unlimited),
// as the queue manager would have waited. Once the interval has run out the
// get only looks: the step answers 2033 when no message came in time, and
// its looks after lost takes end with the messages there are. The gets the
// step makes, and how each waits:
//
//   get                                               function          wait
//   the application's browse asked again after its    browseAgain       the rest
//     message was taken
//   the destructive get of an application that        reGetDestructive  the rest, at each
//     accepts truncation                                                 get of getInLoop
//   the browse of the step's own handle before a      browseAndRemove   the rest, at each
//     take, and each browse after a lost take                            get of getInLoop
//   the re-browse of the message answered with,       reBrowse,         none: the message
//     the take, the move of a cursor, the look for    reBrowseUnder-    is there or gone
//     a twin                                          Cursor, ...
//
// A consumer's delivery does not wait here: the queue manager's dispatch
// waits for its next message.
void keepWait(const ConnContext *ctx, VXGMO *gmo)
{
    gmo->Options &= ~VXGMO_WAIT;
    if (!(ctx->getGmo.Options & VXGMO_WAIT) || ctx->getCalledAt == 0)
        return;
    gmo->Options |= VXGMO_WAIT;
    gmo->WaitInterval = ctx->getGmo.WaitInterval;
    if (gmo->WaitInterval != VXWI_UNLIMITED) {
        const int64_t left = gmo->WaitInterval - (monotonicMs() - ctx->getCalledAt);
        gmo->WaitInterval = left > 0 ? (VXLONG)left : 0;
    }
    TRACE_GET(9, "\nA get in place of the application's waits %d ms\n", (int)gmo->WaitInterval);
}

} // namespace svxiget
