// Before and after VXCLOSE: the interceptor frees the handle's object context.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

#include "core/intercpt/svxi.h"

// Hands the close to svxiCloseBefore under the RK_VXM_VXOPEN trace component, the same one the
// open exits use.
extern "C" void svxxCloseBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                                PVXHOBJ *ppHobj, PVXLONG pOptions, PVXLONG pCompCode,
                                PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXOPEN, svxiCloseBefore,
                 pExitParms, pExitContext, pHconn, ppHobj, pOptions, pCompCode, pReason);
}

// Runs once VXCLOSE has returned. It hands the same arguments to svxiCloseAfter, again under the
// RK_VXM_VXOPEN trace component.
extern "C" void svxxCloseAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                               PVXHOBJ *ppHobj, PVXLONG pOptions, PVXLONG pCompCode,
                               PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXOPEN, svxiCloseAfter,
                 pExitParms, pExitContext, pHconn, ppHobj, pOptions, pCompCode, pReason);
}
