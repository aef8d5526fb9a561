// The put-one steps: an open, a put and a close in one call, run through
// the interceptor's own open, put and close steps on the pseudo handle -1.
#include "core/intercpt/svxi.h"

#include "util/rkvxsvc/rk_svc.h"

namespace {

#define TRACE_PUT1(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXPUT, level, __VA_ARGS__)

// Stored in put1State; 0 means both the open part and the put part went through.
const VXLONG kOpenPartFailed = 1;
const VXLONG kPutPartFailed = 2;

// True when the step asks for the queue manager's call to be skipped or its completion code is
// failed.
bool skipped(const VXAXP *pExitParms, VXLONG compCode)
{
    return pExitParms->ExitResponse != VXXCC_OK || compCode == VXCC_FAILED;
}

// The object context of the put-one, under the pseudo handle.
void openPart(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXOD *ppObjDesc, ConnContext *context,
              PVXLONG pCompCode, PVXLONG pReason)
{
    // A put-one is always an output open, whatever options the application meant.
    VXLONG options = VXOO_OUTPUT;
    PVXHOBJ pHobj = &context->put1Hobj;
    // The pseudo handle is written before each open step, so no value from an earlier put-one is
    // carried over.
    context->put1Hobj = VXHO_UNUSABLE_HOBJ;
    svxiOpenBefore(pExitParms, pExitContext, pHconn, ppObjDesc, &options, &pHobj, pCompCode, pReason);
    // Set again before the after step, which stores *pHobj as the object's handle; the put and
    // close parts then find the object under this pseudo handle.
    context->put1Hobj = VXHO_UNUSABLE_HOBJ;
    svxiOpenAfter(pExitParms, pExitContext, pHconn, ppObjDesc, &options, &pHobj, pCompCode, pReason);
}

// The pseudo handle's object context goes, whatever the put gave.
void closePart(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, ConnContext *context)
{
    // The close works on its own codes, so the put's completion code and reason are what the
    // application receives.
    VXLONG options = VXCO_NONE, cc = VXCC_OK, reason = VXRC_NONE;
    PVXHOBJ pHobj = &context->put1Hobj;
    svxiCloseBefore(pExitParms, pExitContext, pHconn, &pHobj, &options, &cc, &reason);
    svxiCloseAfter(pExitParms, pExitContext, pHconn, &pHobj, &options, &cc, &reason);
}

// The codes and the exit parameters are there: the entry is traced.
// Without exit parameters the call fails with 2195.
bool entered(const VXAXP *pExitParms, PVXLONG pCompCode, PVXLONG pReason, const char *function)
{
    // Without the codes nothing can be reported, so the step returns without doing anything.
    if (pCompCode == nullptr || pReason == nullptr)
        return false;
    TRACE_PUT1(4, "\nAPI ENTRY: %s\n", function);
    if (pExitParms != nullptr)
        return true;
    TRACE_PUT1(2, "Illegal pExitParms value: NULL\n");
    *pCompCode = VXCC_FAILED;
    *pReason = VXRC_UNEXPECTED_ERROR;
    return false;
}

} // namespace

extern "C" void svxiPut1Before(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXOD *ppObjDesc,
                               PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                               PVXLONG pCompCode, PVXLONG pReason)
{
    if (!entered(pExitParms, pCompCode, pReason, __func__))
        return;
    ConnContext *context = svxiGetConnContext(pExitParms);
    if (context == nullptr) {
        TRACE_PUT1(2, "Illegal state: no connection context found\n");
        return svxiSkipCall(pExitParms, context, pCompCode, pReason, VXRC_HCONN_ERROR);
    }
    openPart(pExitParms, pExitContext, pHconn, ppObjDesc, context, pCompCode, pReason);
    if (skipped(pExitParms, *pCompCode)) {
        context->put1State = kOpenPartFailed;
        // The call is skipped with the reason the open part put in pReason.
        return svxiSkipCall(pExitParms, context, pCompCode, pReason, *pReason);
    }
    // The put part is given the pseudo handle, so its object lookup finds the context that the
    // open part listed.
    svxiPutBefore(pExitParms, pExitContext, pHconn, &context->put1Hobj, ppMsgDesc, ppPutMsgOpts, pBufferLength,
                  ppBuffer, pCompCode, pReason);
    // A failed put part still leaves an object context under the pseudo handle, so the after step
    // runs the put-after and close parts for it.
    context->put1State = skipped(pExitParms, *pCompCode) ? kPutPartFailed : 0;
    TRACE_PUT1(4, "\nAPI EXIT %s\n", __func__);
}

extern "C" void svxiPut1After(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXOD *,
                              PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                              PVXLONG pCompCode, PVXLONG pReason)
{
    if (!entered(pExitParms, pCompCode, pReason, __func__))
        return;
    ConnContext *context = svxiGetConnContext(pExitParms);
    if (context == nullptr)
        return;
    // After a failed open part there is no object context under the pseudo handle, so there is
    // nothing to put or close.
    if (context->put1State != kOpenPartFailed) {
        svxiPutAfter(pExitParms, pExitContext, pHconn, &context->put1Hobj, ppMsgDesc, ppPutMsgOpts,
                     pBufferLength, ppBuffer, pCompCode, pReason);
        closePart(pExitParms, pExitContext, pHconn, context);
    } else {
        context->errorInBefore = 0;
    }
    // Reset so that the next put-one starts from a clean state.
    context->put1State = 0;
    TRACE_PUT1(4, "\nAPI EXIT %s\n", __func__);
}
