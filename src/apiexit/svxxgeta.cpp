// Before VXGET, before its data conversion, and after it.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"
#include "apiexit/svxxcmd.h"
#include "core/intercpt/svxiGet.h"
#include "core/intercpt/svxiUnprotected.h"

extern "C" void svxxGetBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXHOBJ pHobj,
                              PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                              PVXLONG *ppDataLength, PVXLONG pCompCode, PVXLONG pReason)
{
    if (svxiGetBeforeUnprotected(pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength,
                                ppBuffer, ppDataLength, pCompCode, pReason))
        return;
    SVXX_FORWARD(RK_VXM_VXGET, svxiGetBefore, pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc,
                 ppGetMsgOpts, pBufferLength, ppBuffer, ppDataLength, pCompCode, pReason);
}

extern "C" void svxxGetAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXHOBJ pHobj,
                             PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                             PVXLONG *ppDataLength, PVXLONG pCompCode, PVXLONG pReason)
{
    if (svxiGetAfterUnprotected(pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength,
                               ppBuffer, ppDataLength, pCompCode, pReason))
        return;
    SVXX_FORWARD(RK_VXM_VXGET, svxiGetAfter, pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc,
                 ppGetMsgOpts, pBufferLength, ppBuffer, ppDataLength, pCompCode, pReason);
}

namespace {

// Outside the command server no got message is a policy command: nothing is
// asked, unless the command traces at level 9 are to tell why it is not one.
bool mayBeCommand(const VXAXC *pExitContext)
{
    return (pExitContext != nullptr && pExitContext->Environment == VXXE_COMMAND_SERVER) ||
           !rk_svc_quiet(vxm_svc_handle, RK_VXM_VXCMD, 9);
}

// The conversion exit's work; function: the exit's name, for its traces.
void serveAfterGet(const char *function, PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                   PVXMD *ppMsgDesc, PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG *ppDataLength,
                   PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 4, "\nAPI ENTRY: %s\n", function);
    // In the command server a policy command is run here and hidden.
    if (mayBeCommand(pExitContext))
        svxxServeCommandMessage(pExitParms, pExitContext, pHconn,
                                ppMsgDesc != nullptr ? *ppMsgDesc : nullptr, pBufferLength,
                                ppBuffer, ppDataLength != nullptr ? *ppDataLength : nullptr,
                                pCompCode, pReason);
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 4, "\nAPI EXIT %s\n", function);
}

} // namespace

// Named for the moment it runs in: after the get, when the queue manager's
// data conversion is done (svxxGetAfter runs before it). With nothing to
// trace and no command to look for it returns at once.
extern "C" void svxxGetAfterDataConv(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                                     PVXHOBJ, PVXMD *ppMsgDesc, PVXGMO *, PVXLONG pBufferLength,
                                     VXPTR *ppBuffer, PVXLONG *ppDataLength, PVXLONG pCompCode,
                                     PVXLONG pReason)
{
    if (rk_svc_quiet(vxm_svc_handle, RK_VXM_VXGET, 4) && !mayBeCommand(pExitContext))
        return;
    serveAfterGet(__func__, pExitParms, pExitContext, pHconn, ppMsgDesc, pBufferLength, ppBuffer,
                  ppDataLength, pCompCode, pReason);
}
