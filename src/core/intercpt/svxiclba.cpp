// The step before a consumer callback: a message delivered for a protected
// object is processed as a get would process it, with the consumer's own
// registration; a failure reaches the consumer as an event call.
#include "core/intercpt/svxicb.h"

#include <stdlib.h>
#include <string.h>

#include "core/intercpt/svxiGet.h"
#include "core/intercpt/svxierrq.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/trace/rkvx_display.h"

#define TRACE_CALLBACK(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXCALLBACK, level, __VA_ARGS__)

extern "C" int isCallbacktypeValid(const VXCBC *pCallbackContext)
{
    if (pCallbackContext == nullptr)
        return 0;
    if (pCallbackContext->CallType == VXCBCT_MSG_REMOVED ||
        pCallbackContext->CallType == VXCBCT_MSG_NOT_REMOVED)
        return 1;
    TRACE_CALLBACK(9, "CallType not interesting: %ld\n", (long)pCallbackContext->CallType);
    return 0;
}

namespace {

void displayCallback(PVXHCONN pHconn, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer,
                     PVXCBC cbc)
{
    rkvx_display_vxcallback_parms(vxm_svc_handle, RK_VXM_VXCALLBACK, 9,
                                  pHconn != nullptr ? *pHconn : VXHC_UNUSABLE_HCONN, cbc->Hobj,
                                  ppMsgDesc != nullptr ? *ppMsgDesc : nullptr,
                                  ppGetMsgOpts != nullptr ? *ppGetMsgOpts : nullptr,
                                  cbc->BufferLength, ppBuffer != nullptr ? *ppBuffer : nullptr,
                                  &cbc->DataLength, &cbc->CompCode, &cbc->Reason);
}

// The get save area for this delivery: the registration of the consumer
// whose handle it is; without one seen, the descriptor and get options the
// queue manager delivered with.
void loadRegistration(ConnContext *ctx, SvxiObject *object, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts)
{
    if (object->cbMaxMsgLength == -2) {
        TRACE_CALLBACK(2, "No registration seen for Hobj %d\n", (int)object->hobj);
        svxiSaveConsumerArguments(object, ppMsgDesc != nullptr ? *ppMsgDesc : nullptr,
                                  ppGetMsgOpts != nullptr ? *ppGetMsgOpts : nullptr, ctx->qmgrCcsid);
    }
    ctx->getMd = object->cbMd;
    ctx->getGmo = object->cbGmo;
}

// The processed delivery goes to the consumer: whole, or truncated as its
// registration allows. Anything else (a message whose clear form was lost
// to the error queue included) reaches it as an event.
bool delivered(VXLONG cc, VXLONG reason)
{
    return cc == VXCC_OK ||
           (cc == VXCC_WARNING &&
            (reason == VXRC_TRUNCATED_MSG_FAILED || reason == VXRC_TRUNCATED_MSG_ACCEPTED));
}

// The buffer of the exit's own that deliveries of a consumer registered
// with no length (cbJudgeFirst) are handed over in: one per delivery
// thread, so that it outlives the consumer's call whatever the consumer
// does in it (a disconnect included); wiped before each delivery and when
// the thread ends.
struct DeliveryBuffer {
    VXBYTE *data = nullptr;
    VXLONG length = 0;
    void wipe()
    {
        if (data != nullptr)
            memset(data, 0, (size_t)length);
    }
    ~DeliveryBuffer()
    {
        wipe();
        free(data);
    }
};

thread_local DeliveryBuffer t_delivery;

// The delivery goes into the thread's buffer, as long as the registration
// asked (for whole messages, the message as stored, which its clear form
// does not exceed): false, the delivery failed with 2102, without memory.
bool lendBuffer(const SvxiObject *object, VXPTR *ppBuffer, PVXCBC cbc)
{
    VXLONG length = object->cbMaxMsgLength >= 0 ? object->cbMaxMsgLength : cbc->DataLength;
    t_delivery.wipe();
    if (length > t_delivery.length) {
        free(t_delivery.data);
        t_delivery.length = 0;
        t_delivery.data = static_cast<VXBYTE *>(malloc((size_t)length));
        if (t_delivery.data == nullptr) {
            RK_MESSAGE(vxm_svc_handle, RK_VXM_VXCALLBACK, KLVDM1000E);
            cbc->CompCode = VXCC_FAILED;
            cbc->Reason = VXRC_RESOURCE_PROBLEM;
            return false;
        }
        t_delivery.length = length;
        t_delivery.wipe();
    }
    *ppBuffer = t_delivery.data;
    cbc->BufferLength = length;
    return true;
}

// The delivered message through the get-after processing: true when the
// consumer gets it.
bool processDelivery(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXMD *ppMsgDesc,
                     PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer, PVXCBC cbc, SvxiObject *object)
{
    if (object->cbJudgeFirst && ppBuffer != nullptr && !lendBuffer(object, ppBuffer, cbc))
        return false;
    VXLONG bufferLength = cbc->BufferLength;
    if (object->cbMaxMsgLength >= 0 && object->cbMaxMsgLength < bufferLength)
        bufferLength = object->cbMaxMsgLength;
    VXHOBJ hobj = cbc->Hobj;
    PVXLONG pDataLength = &cbc->DataLength;
    svxiGetAfter(pExitParms, pExitContext, pHconn, &hobj, ppMsgDesc, ppGetMsgOpts, &bufferLength,
                 ppBuffer, &pDataLength, &cbc->CompCode, &cbc->Reason);
    if (!delivered(cbc->CompCode, cbc->Reason))
        return false;
    // The queue manager reuses the buffer of a consumer for its deliveries:
    // behind this message's data, to the buffer's length, lie the bytes of
    // its protected form and of any longer message delivered before (a
    // refused one's included).
    svxiWipeBeyondData(ppBuffer != nullptr ? *ppBuffer : nullptr, cbc->BufferLength, cbc->DataLength,
                       cbc->BufferLength);
    if (cbc->Reason != VXRC_TRUNCATED_MSG_FAILED && !svxiIsBrowse(*ppGetMsgOpts))
        cbc->CallType = VXCBCT_MSG_REMOVED;
    return true;
}

// None of the delivered bytes stay in the consumer's buffer.
void clearDelivery(VXPTR *ppBuffer, PVXCBC cbc)
{
    if (ppBuffer != nullptr && *ppBuffer != nullptr && cbc->BufferLength > 0)
        memset(*ppBuffer, 0, (size_t)cbc->BufferLength);
    cbc->DataLength = 0;
}

// A delivery whose message another party took before the step had it
// whole (the re-done get or browse found no message left) is no failure:
// the consumer is not called and stays started; its next delivery brings
// the next message.
bool gone(const VXCBC *cbc)
{
    return cbc->CompCode == VXCC_FAILED && cbc->Reason == VXRC_NO_MSG_AVAILABLE;
}

void dropDelivery(PVXAXP pExitParms, VXPTR *ppBuffer, PVXCBC cbc)
{
    TRACE_CALLBACK(2, "The delivered message has been taken; the consumer is not called\n");
    clearDelivery(ppBuffer, cbc);
    if (pExitParms != nullptr)
        pExitParms->ExitResponse = VXXCC_SKIP_FUNCTION;
}

// The consumer gets an event instead of the message, without any of its
// bytes, and is suspended.
void failDelivery(PVXAXP pExitParms, VXPTR *ppBuffer, PVXCBC cbc)
{
    clearDelivery(ppBuffer, cbc);
    if (pExitParms != nullptr) {
        pExitParms->ExitResponse = VXXCC_OK;
        pExitParms->ExitResponse2 = VXXR2_DEFAULT_CONTINUATION;
    }
    if (cbc->CompCode == VXCC_OK)
        cbc->CompCode = VXCC_FAILED;
    cbc->CallType = VXCBCT_EVENT_CALL;
    cbc->State = VXCS_SUSPENDED;
}

// The consumer of a protected object is shown the descriptor of the
// version it registered with (1 when it gave none), as the queue manager
// would have delivered it, whatever became of the delivery: its
// registration was given one of version 2 (svxiCbBefore), whose later
// fields go back to their defaults.
void showRegisteredVersion(PVXAXP pExitParms, const VXCBC *cbc, PVXMD *ppMsgDesc)
{
    static const VXMD kDefault = VXMD_DEFAULT;
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    SvxiObject *object = nullptr;
    PVXMD md = ppMsgDesc != nullptr ? *ppMsgDesc : nullptr;
    if (md == nullptr || ctx == nullptr || svxiFindNode(&ctx->objectList, cbc->Hobj, &object) != 0 ||
        object == nullptr || object->policy.qop == SVXOP_QOP_NONE || md->Version <= object->cbMd.Version)
        return;
    const VXLONG registered = object->cbMd.Version;
    memcpy(reinterpret_cast<VXBYTE *>(md) + VXMD_LENGTH_1,
           reinterpret_cast<const VXBYTE *>(&kDefault) + VXMD_LENGTH_1, VXMD_LENGTH_2 - VXMD_LENGTH_1);
    md->Version = registered;
}

// 0 when the delivery goes to the consumer (processed or not protected),
// else 2 with the callback context's reason set.
int unprotectDelivery(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXMD *ppMsgDesc,
                      PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer, PVXCBC cbc)
{
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    SvxiObject *object = nullptr;
    if (ctx == nullptr) {
        TRACE_CALLBACK(1, "Illegal state: no connection context found\n");
        cbc->Reason = VXRC_HCONN_ERROR;
    } else if (svxiFindNode(&ctx->objectList, cbc->Hobj, &object) != 0 || object == nullptr) {
        TRACE_CALLBACK(1, "Could not resolve object information from Hobj\n");
        cbc->Reason = VXRC_HOBJ_ERROR;
    }
    if (object == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1400E, (int)cbc->Reason);
        return 2;
    }
    if (object->policy.qop == SVXOP_QOP_NONE)
        return 0;
    if (object->callbackCount < 2)
        object->callbackCount++;
    ctx->currentObject = object;
    loadRegistration(ctx, object, ppMsgDesc, ppGetMsgOpts);
    if (!processDelivery(pExitParms, pExitContext, pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, cbc,
                         object))
        return 2;
    return 0;
}

// A delivered message: an already failed delivery is reported and left as
// it is; any other is unprotected, dropped when its message has gone, or
// turned into an event.
void handleDelivery(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn, PVXMD *ppMsgDesc,
                    PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer, PVXCBC cbc)
{
    if (cbc->CompCode == VXCC_FAILED)
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXCALLBACK, KLVDM3500W, (int)VXCC_FAILED, (int)cbc->Reason);
    else if (unprotectDelivery(pExitParms, pExitContext, pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, cbc) != 0) {
        if (gone(cbc))
            dropDelivery(pExitParms, ppBuffer, cbc);
        else
            failDelivery(pExitParms, ppBuffer, cbc);
    }
    showRegisteredVersion(pExitParms, cbc, ppMsgDesc);
}

} // namespace

extern "C" void svxiCallbackBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                                   PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer,
                                   PVXCBC *ppCallbackContext)
{
    TRACE_CALLBACK(4, "\nAPI ENTRY: %s\n", __func__);
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx != nullptr)
        svxiBeginCall(ctx);
    PVXCBC cbc = ppCallbackContext != nullptr ? *ppCallbackContext : nullptr;
    if (cbc == nullptr) {
        TRACE_CALLBACK(2, "Illegal parameters: no callback context\n");
    } else {
        displayCallback(pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, cbc);
        if (isCallbacktypeValid(cbc))
            handleDelivery(pExitParms, pExitContext, pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, cbc);
        displayCallback(pHconn, ppMsgDesc, ppGetMsgOpts, ppBuffer, cbc);
    }
    TRACE_CALLBACK(4, "\nAPI EXIT %s\n", __func__);
}
