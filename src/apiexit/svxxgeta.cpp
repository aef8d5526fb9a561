// Before VXGET, before its data conversion, and after it.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"
#include "apiexit/svxxcmd.h"
#include "core/intercpt/svxiGet.h"

extern "C" void svxxGetBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXHOBJ pHobj,
                              PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                              PVXLONG *ppDataLength, PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_API_ENTRY(RK_VXM_VXGET);
    svxiGetBefore(pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength, ppBuffer,
                  ppDataLength, pCompCode, pReason);
    SVXX_API_EXIT(RK_VXM_VXGET);
}

extern "C" void svxxGetAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXHOBJ pHobj,
                             PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                             PVXLONG *ppDataLength, PVXLONG pCompCode, PVXLONG pReason)
{
    SVXX_API_ENTRY(RK_VXM_VXGET);
    svxiGetAfter(pExitParms, pExitContext, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength, ppBuffer,
                 ppDataLength, pCompCode, pReason);
    SVXX_API_EXIT(RK_VXM_VXGET);
}

// Named for the moment it runs in: after the get, when the queue manager's
// data conversion is done (svxxGetAfter runs before it).
extern "C" void svxxGetAfterDataConv(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                                     PVXHOBJ, PVXMD *ppMsgDesc, PVXGMO *, PVXLONG pBufferLength,
                                     VXPTR *ppBuffer, PVXLONG *ppDataLength, PVXLONG pCompCode,
                                     PVXLONG pReason)
{
    SVXX_API_ENTRY(RK_VXM_VXGET);
    // In the command server a policy command is run here and hidden.
    svxxServeCommandMessage(pExitParms, pExitContext, pHconn,
                            ppMsgDesc != nullptr ? *ppMsgDesc : nullptr, pBufferLength,
                            ppBuffer, ppDataLength != nullptr ? *ppDataLength : nullptr,
                            pCompCode, pReason);
    SVXX_API_EXIT(RK_VXM_VXGET);
}
