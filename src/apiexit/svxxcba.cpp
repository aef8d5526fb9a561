// Before and after VXCB.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"
#include "core/intercpt/svxicb.h"

// Hands every argument unchanged to the interceptor's step before VXCB, traced under RK_VXM_VXCB.
// When the level is below 4, the step is called directly.
extern "C" void svxxCbBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXLONG pOperation,
                             PVXCBD *ppCallbackDesc, PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                             PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXCB, svxiCbBefore,
                 pExitParms, pExitContext, pHconn, pOperation, ppCallbackDesc, pHobj, ppMsgDesc,
                 ppGetMsgOpts, pCompCode, pReason);
}

// Hands every argument unchanged to the interceptor's step after VXCB, traced under RK_VXM_VXCB;
// only a level of 4 or more adds the entry and exit traces.
extern "C" void svxxCbAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXLONG pOperation,
                            PVXCBD *ppCallbackDesc, PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                            PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXCB, svxiCbAfter,
                 pExitParms, pExitContext, pHconn, pOperation, ppCallbackDesc, pHobj, ppMsgDesc,
                 ppGetMsgOpts, pCompCode, pReason);
}
