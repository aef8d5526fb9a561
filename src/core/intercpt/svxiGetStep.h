// What the files of the protected get share: its working state
// (svxiGetState.cpp), the re-gets (svxiGetReGet.cpp), the take of a browsed
// message (svxiGetTake.cpp), the refusal and put-away (svxiGetRefusal.cpp),
// the kept wait (svxiGetWait.cpp), and the before and after steps
// (svxiGetSteps.cpp). Internal to the get step.
#ifndef SVXI_GET_STEP_H
#define SVXI_GET_STEP_H

#include <stdint.h>

#include "core/intercpt/svxiGet.h"
#include "util/rkvxsvc/rk_svc.h"

#define TRACE_GET(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, level, __VA_ARGS__)
// With the level the step read at its entry.
#define TRACE_GET_AT(current, level, ...) \
    RK_TRACE_AT(current, vxm_svc_handle, RK_VXM_VXGET, level, __VA_ARGS__)

namespace svxiget {

// The working state (svxiGetState.cpp).

// The descriptor every call of the step passes: the application's saved
// one, of version 2 (the fields a version 1 lacks hold their defaults), so
// that the step knows every field of the message it gets, the group and
// segment fields included; a saved descriptor marked "none" made one of
// defaults and the saved fields, also when the message handle holds none
// of them.
PVXMD ownDescriptor(VXMD *md);
// The descriptor a get of the step returned is the held message's, and the
// application's when it gave one, in the fields of its version.
void giveDescriptor(SvxiGetState *s, const VXMD *got);
// The message in s->msg through the processing: 0, or the processing's
// failure.
int process(SvxiGetState *s);

// The kept wait (svxiGetWait.cpp).

// Milliseconds of the monotonic clock, the one the queue manager's waits
// go by.
int64_t monotonicMs();
// The wait of a get of the step that looks for a message in place of one
// that has gone: the application's.
void keepWait(const ConnContext *ctx, VXGMO *gmo);

// The re-gets (svxiGetReGet.cpp).

// The way a browse of the application's handle goes for a consumer's
// "first, then next".
void browseDirection(const SvxiObject *object, VXGMO *gmo);

// The take of a browsed message (svxiGetTake.cpp).

// What both removals share: the saved descriptor and get options taking
// the message whole, without waiting, converting or its properties.
void removalArguments(const ConnContext *ctx, VXMD *md, VXGMO *gmo);
// The token of the step's own browse, kept for the take: 0, or 2 (2102,
// KLVDM1000E) without memory.
int saveMsgToken(ConnContext *ctx, const VXGMO *gmo, PVXLONG pCompCode, PVXLONG pReason);
// Whether the message the step browsed can be taken exactly.
bool canTake(const SvxiGetState *s);
// Takes the message the step browsed (canTake) off its queue: 0, or 2 with
// the take's codes given to the application.
int takeBrowsed(SvxiGetState *s);

// The refusal and put-away (svxiGetRefusal.cpp).

// Whether a message not yet judged may be taken: a queue could keep it
// were it refused.
bool takesUnjudged(SvxiGetState *s);
// The before step of a get that takes its message while no queue could keep
// it refused: the queue manager's get is given no buffer.
void judgeBeforeTaking(VXHCONN hconn, SvxiObject *object, const VXGMO *gmo,
                       PVXLONG pBufferLength, ConnContext *ctx);
// A message that cannot be told from the others is refused, not taken:
// SVXI_REGET_STOP with 2063.
int refuseUntold(SvxiGetState *s);
// A refused message exists exactly once afterwards; false when another
// party took it first.
bool handleFailedMessage(SvxiGetState *s);

} // namespace svxiget

#endif
