// Before and after VXPUT: the interceptor protects the message of a
// protected queue.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

#include "core/intercpt/svxi.h"
#include "core/intercpt/svxiUnprotected.h"

extern "C" void svxxPutBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXHOBJ pHobj,
                              PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                              PVXLONG pCompCode, PVXLONG pReason)
{
    // A nonzero answer from svxiPutBeforeUnprotected means the call was dealt with there:
    // svxiPutBefore is not reached and no forwarding trace is written.
    if (svxiPutBeforeUnprotected(pExitParms, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts, pBufferLength,
                                ppBuffer, pCompCode, pReason))
        return;
    // Only puts that the unprotected check let through reach the interceptor's protecting step.
    SVXX_FORWARD(RK_VXM_VXPUT, svxiPutBefore, pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc,
                 ppPutMsgOpts, pBufferLength, ppBuffer, pCompCode, pReason);
}

extern "C" void svxxPutAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXHOBJ pHobj,
                             PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                             PVXLONG pCompCode, PVXLONG pReason)
{
    // The same split after the put: svxiPutAfterUnprotected first, and on a nonzero answer
    // svxiPutAfter is skipped.
    if (svxiPutAfterUnprotected(pExitParms, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts, pBufferLength,
                               ppBuffer, pCompCode, pReason))
        return;
    SVXX_FORWARD(RK_VXM_VXPUT, svxiPutAfter, pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc,
                 ppPutMsgOpts, pBufferLength, ppBuffer, pCompCode, pReason);
}
