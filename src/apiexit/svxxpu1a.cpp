// Before and after VXPUT1: the interceptor's open, put and close steps in
// one call.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

#include "core/intercpt/svxi.h"

// VXPUT1 has no handle of its own, so the object descriptor comes with the message. It is
// forwarded to svxiPut1Before under the RK_VXM_VXPUT trace component, which VXPUT shares.
extern "C" void svxxPut1Before(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXOD *ppObjDesc,
                               PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                               PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXPUT, svxiPut1Before,
                 pExitParms, pExitContext, pHconn, ppObjDesc, ppMsgDesc, ppPutMsgOpts,
                 pBufferLength, ppBuffer, pCompCode, pReason);
}

// Runs after VXPUT1 and forwards the same arguments to svxiPut1After, also under the RK_VXM_VXPUT
// trace component.
extern "C" void svxxPut1After(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXOD *ppObjDesc,
                              PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                              PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXPUT, svxiPut1After,
                 pExitParms, pExitContext, pHconn, ppObjDesc, ppMsgDesc, ppPutMsgOpts,
                 pBufferLength, ppBuffer, pCompCode, pReason);
}
