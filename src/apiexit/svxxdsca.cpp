// After VXDISC: the interceptor frees the connection context.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

#include "core/intercpt/svxi.h"

extern "C" void svxxDiscAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN *ppHconn,
                              PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXCONN, svxiDiscAfter, pExitParms, pExitContext, ppHconn, pCompCode, pReason);
}
