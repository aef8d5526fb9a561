// Before a consumer callback: the interceptor's callback step, then the
// conversion of the unprotected data for a consumer that asked for it.
#include "apiexit/svxx.h"
#include "apiexit/svxxConvert.h"
#include "apiexit/svxxTrace.h"
#include "core/intercpt/svxicb.h"

namespace {

// The queue manager converted the message while it was protected: the
// clear data is converted now, as the consumer's registration (loaded into
// the get save area by the callback step) asks.
void convertDelivery(ConnContext *ctx, PVXHCONN pHconn, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                     VXPTR *ppBuffer, PVXCBC *ppCallbackContext)
{
    PVXCBC cbc = ppCallbackContext != nullptr ? *ppCallbackContext : nullptr;
    if (cbc == nullptr || ppBuffer == nullptr)
        return;
    VXLONG cc = cbc->CompCode, reason = cbc->Reason;
    svxxConvert(pHconn, ppMsgDesc, ppGetMsgOpts, &ctx->getMd, &ctx->getGmo, *ppBuffer,
                cbc->BufferLength, &cbc->DataLength, &cc, &reason);
    // A conversion that went well keeps the delivery's truncation reason.
    if (cc == VXCC_OK && (cbc->Reason == VXRC_TRUNCATED_MSG_ACCEPTED ||
                          cbc->Reason == VXRC_TRUNCATED_MSG_FAILED))
        return;
    cbc->CompCode = cc;
    cbc->Reason = reason;
}

} // namespace

extern "C" void svxxCallbackBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXMD *ppMsgDesc,
                                   PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer, PVXCBC *ppCallbackContext)
{
    SVXX_API_ENTRY(RK_VXM_VXCALLBACK);
    svxiCallbackBefore(pExitParms, pExitContext, pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, ppCallbackContext);
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx != nullptr) {
        if (ctx->currentObject != nullptr && ctx->currentObject->policy.qop != SVXOP_QOP_NONE)
            convertDelivery(ctx, pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, ppCallbackContext);
        ctx->currentObject = nullptr;
    }
    SVXX_API_EXIT(RK_VXM_VXCALLBACK);
}
