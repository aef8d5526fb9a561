// Before and after VXSUB.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"
#include "core/intercpt/svxicb.h"

// Optional in the registration table. Before VXSUB, it hands the subscription descriptor and both
// handle pointers to svxiSubBefore.
extern "C" void svxxSubBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXSD *ppSubDesc,
                              PVXHOBJ *ppHobj, PVXHOBJ *ppHsub, PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXSUB, svxiSubBefore,
                 pExitParms, pExitContext, pHconn, ppSubDesc, ppHobj, ppHsub, pCompCode, pReason);
}

// After VXSUB, the same arguments go to svxiSubAfter under the RK_VXM_VXSUB trace component.
extern "C" void svxxSubAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXSD *ppSubDesc,
                             PVXHOBJ *ppHobj, PVXHOBJ *ppHsub, PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXSUB, svxiSubAfter,
                 pExitParms, pExitContext, pHconn, ppSubDesc, ppHobj, ppHsub, pCompCode, pReason);
}
