// After VXCONN and VXCONNX: the interceptor makes the connection context.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

#include "core/intercpt/svxi.h"

extern "C" void svxxConnAfter(PVXAXP pExitParms, PVXAXC pExitContext, VXCHAR *pQMgrName,
                              PVXCNO *ppConnectOpts, PVXHCONN *ppHconn, PVXLONG pCompCode,
                              PVXLONG pReason)
{
    SVXX_FORWARD(RK_VXM_VXCONN, svxiConnAfter,
                 pExitParms, pExitContext, pQMgrName, ppConnectOpts, ppHconn, pCompCode, pReason);
}
