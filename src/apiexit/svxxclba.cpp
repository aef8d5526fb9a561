// Before a consumer callback: the interceptor's callback step, then the
// conversion of the unprotected data for a consumer that asked for it.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"
#include "core/intercpt/svxicb.h"

extern "C" void svxxCallbackBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXMD *ppMsgDesc,
                                   PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer, PVXCBC *ppCallbackContext)
{
    SVXX_API_ENTRY(RK_VXM_VXCALLBACK);
    svxiCallbackBefore(pExitParms, pExitContext, pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, ppCallbackContext);
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx != nullptr) {
        // The conversion of a protected object's delivery goes here: it
        // reads ctx->currentObject and the consumer's registration, which
        // the callback step loaded into ctx->getMd and ctx->getGmo.
        ctx->currentObject = nullptr;
    }
    SVXX_API_EXIT(RK_VXM_VXCALLBACK);
}
