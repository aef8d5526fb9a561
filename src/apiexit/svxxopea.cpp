// Before and after VXOPEN: the interceptor keeps an object context per handle.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

#include "core/intercpt/svxi.h"

// Runs before VXOPEN. It hands the object descriptor, options and handle pointer to svxiOpenBefore
// under the RK_VXM_VXOPEN trace component.
extern "C" void svxxOpenBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                               PVXOD *ppObjDesc, PVXLONG pOptions, PVXHOBJ *ppHobj,
                               PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXOPEN, svxiOpenBefore,
                 pExitParms, pExitContext, pHconn, ppObjDesc, pOptions, ppHobj, pCompCode, pReason);
}

// Runs after VXOPEN, when *ppHobj holds the handle the queue manager gave out. It goes to
// svxiOpenAfter with the same arguments.
extern "C" void svxxOpenAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                              PVXOD *ppObjDesc, PVXLONG pOptions, PVXHOBJ *ppHobj,
                              PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXOPEN, svxiOpenAfter,
                 pExitParms, pExitContext, pHconn, ppObjDesc, pOptions, ppHobj, pCompCode, pReason);
}
