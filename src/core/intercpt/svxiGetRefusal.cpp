// The refusal of a protected message on the get side, and its put-away:
// a refused message is taken (only when a queue can keep it) and put to the
// error queue, else the dead-letter queue, else back on its own queue.
#include "core/intercpt/svxiGetStep.h"

#include "core/intercpt/svxierrq.h"

namespace {

// The insert of KLVDM1528E when a failed message has no token to be found by.
const VXLONG kNoMsgToken = 2331;

// Whether a queue can take a message this get refuses (svxiPutAwayDenied:
// the object holds its put-away handle, opened by the first get that asks),
// asked once per get: 0 when one can, else why none can. Asked before any
// take of a message not yet judged, and before the take of a refused one.
VXLONG putAwayDenied(VXHCONN hconn, SvxiObject *object, ConnContext *ctx)
{
    if (!ctx->getPutAwayAsked) {
        ctx->getPutAwayReason = svxiPutAwayDenied(hconn, object, ctx);
        ctx->getPutAwayAsked = 1;
    }
    return ctx->getPutAwayReason;
}

} // namespace

namespace svxiget {

bool takesUnjudged(SvxiGetState *s)
{
    return putAwayDenied(s->hconn, s->object, s->context) == VXRC_NONE;
}

// A get that takes its message when no queue could take it were it
// refused (putAwayDenied) is given no buffer: the queue manager answers
// 2080 and takes nothing, and the after step browses the message, judges it
// and takes only what it hands over. The after step gives the application's
// buffer length back.
void judgeBeforeTaking(VXHCONN hconn, SvxiObject *object, const VXGMO *gmo,
                       PVXLONG pBufferLength, ConnContext *ctx)
{
    if (svxiIsBrowse(gmo) || putAwayDenied(hconn, object, ctx) == VXRC_NONE)
        return;
    TRACE_GET(1, "\nNo queue can take a refused message: the message is judged before it is taken\n");
    ctx->getBufferLength = *pBufferLength;
    *pBufferLength = 0;
}

// A message that cannot be told from the others is refused, and not
// taken: handing over or taking another message with the same identifiers
// would be wrong.
int refuseUntold(SvxiGetState *s)
{
    TRACE_GET(1, "\nThe browsed message cannot be told from the others\n");
    *s->pReason = VXRC_SECURITY_ERROR;
    return SVXI_REGET_STOP;
}

} // namespace svxiget

using namespace svxiget;

namespace {

// What became of a refused message that was to be taken off its queue.
enum Taken { kTaken, kGone, kLeft };

// Takes a refused message that is still on its queue off it (takeBrowsed)
// when a queue can take it then (putAwayDenied): kGone when another party
// took it first; a take that cannot be had, that no queue could follow or
// that fails otherwise writes KLVDM1528E and leaves it.
Taken takeRefused(SvxiGetState *s)
{
    int rc = 2;
    VXLONG cc = VXCC_FAILED, reason = kNoMsgToken;
    SvxiGetState removal = *s;
    removal.pCompCode = &cc;
    removal.pReason = &reason;
    VXLONG dataLength = *s->pDataLength;
    removal.pDataLength = &dataLength;
    if (canTake(s) && (reason = putAwayDenied(s->hconn, s->object, s->context)) == VXRC_NONE)
        rc = takeBrowsed(&removal);
    if (rc == 0) {
        s->mode |= SVXI_MODE_REMOVED;
        return kTaken;
    }
    if (reason == VXRC_NO_MSG_AVAILABLE)
        return kGone;
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1528E, s->object->objectName, (int)cc, (int)reason);
    return kLeft;
}

// A refused message off its queue goes to the error queue, else the
// dead-letter queue, else back on its own queue, in the unit of work of its
// removal (svxiPutAway). When none takes it, the application is told what
// became of its unit of work (2003 when it was backed out to keep the
// message); outside one the refusal stands.
void putAway(SvxiGetState *s, VXLONG failReason)
{
    svxiPutAway(s->hconn, s->object->policy.errorQueueName, s->object->objectName,
                s->exitParms->QMgrName, &s->context->getGotMd, s->getMsgOpts, s->msg.data,
                s->msg.length, *s->pDataLength, failReason, s->context, &s->object->putAway,
                s->pCompCode, s->pReason);
}

} // namespace

namespace svxiget {

// A refused message exists exactly once afterwards: on the error queue, on
// the dead-letter queue, or on its own queue; the application's get fails.
// One order on every path: the message is taken first (in the application's
// unit of work when its get is in one), then put away (putAway); the step
// needs no right beyond the application's own on its queue and a put to the
// error queues. False when another party took the message first: it is not
// this get's to refuse, and the get answers 2033 or goes on with the next.
bool handleFailedMessage(SvxiGetState *s)
{
    const VXLONG failReason = *s->pReason;
    const Taken taken = (s->mode & SVXI_MODE_REMOVED) ? kTaken : takeRefused(s);
    *s->pCompCode = VXCC_FAILED;
    *s->pReason = taken == kGone ? VXRC_NO_MSG_AVAILABLE : failReason;
    if (taken == kTaken)
        putAway(s, failReason);
    return taken != kGone;
}

} // namespace svxiget
