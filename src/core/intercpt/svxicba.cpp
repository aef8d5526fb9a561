// The steps around a consumer registration: a protected consumer's
// descriptor, get options and maximum message length are kept in its object
// context, and the queue manager is made to deliver protected messages
// whole and as they lie (0x40 and 0x4000 cleared while it registers,
// restored afterwards; the clear data is converted after it is checked).
#include "core/intercpt/svxicb.h"

#include "core/intercpt/svxierrq.h"
#include "core/intercpt/svxiprp.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/trace/rkvx_display.h"

#define TRACE_CB(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXCB, level, __VA_ARGS__)

extern "C" int skipVXCBoperation(const VXLONG *pOperation)
{
    if (pOperation == nullptr) {
        TRACE_CB(9, "pOperation is NULL, skipping\n");
        return 1;
    }
    if ((*pOperation & VXOP_REGISTER) == 0) {
        TRACE_CB(9, "not VXOP_REGISTER, skipping\n");
        return 1;
    }
    return 0;
}

extern "C" int isEventHandler(const VXCBD *pCallbackDesc)
{
    if (pCallbackDesc == nullptr || pCallbackDesc->CallbackType != VXCBT_EVENT_HANDLER)
        return 0;
    TRACE_CB(9, "skipping interception of event handler\n");
    return 1;
}

extern "C" void svxiSaveConsumerArguments(SvxiObject *pObject, const VXMD *pMsgDesc,
                                          const VXGMO *pGetMsgOpts, VXLONG qmgrCcsid)
{
    pObject->cbMd = VXMD_DEFAULT;
    if (pMsgDesc != nullptr) {
        svxiCopyVxmd(&pObject->cbMd, pMsgDesc);
    } else {
        reinterpret_cast<VXBYTE *>(&pObject->cbMd)[0] = 0;
        pObject->cbMd.Version = VXMD_VERSION_1;
    }
    if (pObject->cbMd.CodedCharSetId == VXCCSI_Q_MGR || pObject->cbMd.CodedCharSetId == VXCCSI_INHERIT)
        pObject->cbMd.CodedCharSetId = qmgrCcsid;
    pObject->cbGmo = VXGMO_DEFAULT;
    svxiCopyVxgmo(&pObject->cbGmo, pGetMsgOpts);
}

namespace {

PVXMD descriptorOf(PVXMD *ppMsgDesc) { return ppMsgDesc != nullptr ? *ppMsgDesc : nullptr; }
PVXGMO optionsOf(PVXGMO *ppGetMsgOpts) { return ppGetMsgOpts != nullptr ? *ppGetMsgOpts : nullptr; }

void displayCb(PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
               const VXCBD *cbd, PVXLONG pCompCode, PVXLONG pReason)
{
    rkvx_display_vxcb_parms(vxm_svc_handle, RK_VXM_VXCB, 9,
                            pHconn != nullptr ? *pHconn : VXHC_UNUSABLE_HCONN,
                            pHobj != nullptr ? *pHobj : VXHO_UNUSABLE_HOBJ, descriptorOf(ppMsgDesc),
                            optionsOf(ppGetMsgOpts), cbd->MaxMsgLength, pCompCode, pReason);
}

// The object of the registration's handle, or null (KLVDM1400E).
SvxiObject *registeredObject(ConnContext *ctx, PVXHOBJ pHobj)
{
    SvxiObject *object = nullptr;
    if (pHobj == nullptr || svxiFindNode(&ctx->objectList, *pHobj, &object) != 0 || object == nullptr) {
        TRACE_CB(1, "Could not resolve queue information from Hobj\n");
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1400E, (int)VXRC_HOBJ_ERROR);
        return nullptr;
    }
    return object;
}

// The get options the queue manager must not act on for a protected
// consumer: it would truncate or convert the protected form.
const VXLONG kNotForTheQueueManager = VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_CONVERT;

// A consumer that takes messages is registered as a get is checked
// (svxiPutAwayDenied): the object's put-away handle is held from now on, so
// that a delivery refused later can be kept; when no queue could take a
// refused one, the consumer registers with the queue manager for deliveries
// of no length: it answers 2080 and takes nothing, and the callback step
// judges each message before it takes it, as the get step does.
void judgeFirst(VXHCONN hconn, ConnContext *ctx, SvxiObject *object, PVXCBD cbd)
{
    object->cbJudgeFirst =
        !svxiIsBrowse(&object->cbGmo) && svxiPutAwayDenied(hconn, object, ctx) != VXRC_NONE;
    if (object->cbJudgeFirst) {
        TRACE_CB(1, "No queue can take a refused message: deliveries are judged before they are taken\n");
        cbd->MaxMsgLength = 0;
    }
}

// A protected consumer registered with no descriptor, or one of version 1,
// is registered with one of version 2 of the step's own (holding the
// application's fields, else the defaults, as the queue manager takes
// none), so that every delivery brings every field of its message, the
// group and segment fields included, should it be refused; the consumer is
// shown the version it registered with (the callback step).
void lendDescriptor(ConnContext *ctx, PVXMD *ppMsgDesc)
{
    static const VXMD kDefault = VXMD_DEFAULT;
    // A descriptor of any other version the queue manager reads as it is,
    // or refuses (2026) as it would without the exit.
    if (ppMsgDesc == nullptr || (*ppMsgDesc != nullptr && (*ppMsgDesc)->Version != VXMD_VERSION_1))
        return;
    ctx->cbLentMd = kDefault;
    svxiCopyVxmd(&ctx->cbLentMd, *ppMsgDesc);
    ctx->cbLentMd.Version = VXMD_VERSION_2;
    ctx->cbAppMd = *ppMsgDesc;
    *ppMsgDesc = &ctx->cbLentMd;
}

// The registration's after step gives the application's descriptor back.
void giveDescriptorBack(PVXAXP pExitParms, PVXMD *ppMsgDesc)
{
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx != nullptr && ppMsgDesc != nullptr && *ppMsgDesc == &ctx->cbLentMd)
        *ppMsgDesc = ctx->cbAppMd;
}

// The application's registration back as it gave it for a protected
// object: 0x40 and 0x4000 in its get options when it asked for them, and
// its maximum length.
void restoreOptions(const SvxiObject *object, PVXCBD cbd, PVXGMO *ppGetMsgOpts)
{
    if (object->policy.qop == SVXOP_QOP_NONE)
        return;
    PVXGMO gmo = optionsOf(ppGetMsgOpts);
    if (gmo != nullptr)
        gmo->Options |= object->cbGmo.Options & kNotForTheQueueManager;
    if (object->cbJudgeFirst)
        cbd->MaxMsgLength = object->cbMaxMsgLength;
}

// A refused registration leaves the handle's earlier consumer registered:
// its arguments are kept over the call and put back if the queue manager
// refuses.
void keepPreviousArguments(ConnContext *ctx, const SvxiObject *object)
{
    ctx->cbPrevMaxMsgLength = object->cbMaxMsgLength;
    ctx->cbPrevMd = object->cbMd;
    ctx->cbPrevGmo = object->cbGmo;
    ctx->cbPrevCallbackCount = object->callbackCount;
    ctx->cbPrevJudgeFirst = object->cbJudgeFirst;
}

void restorePreviousArguments(const ConnContext *ctx, SvxiObject *object)
{
    object->cbMaxMsgLength = ctx->cbPrevMaxMsgLength;
    object->cbMd = ctx->cbPrevMd;
    object->cbGmo = ctx->cbPrevGmo;
    object->callbackCount = ctx->cbPrevCallbackCount;
    object->cbJudgeFirst = ctx->cbPrevJudgeFirst;
}

bool noCodes(PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode != nullptr && pReason != nullptr)
        return false;
    TRACE_CB(2, "Illegal parameters: pCompCode or pReason are NULL\n");
    return true;
}

bool noDescriptor(PVXCBD *ppCallbackDesc)
{
    if (ppCallbackDesc != nullptr && *ppCallbackDesc != nullptr)
        return false;
    TRACE_CB(1, "Illegal callback descriptor: NULL\n");
    return true;
}

} // namespace

extern "C" void svxiCbBefore(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXLONG pOperation,
                             PVXCBD *ppCallbackDesc, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                             PVXGMO *ppGetMsgOpts, PVXLONG pCompCode, PVXLONG pReason)
{
    if (noCodes(pCompCode, pReason))
        return;
    TRACE_CB(4, "\nAPI ENTRY: %s\n", __func__);
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx != nullptr)
        svxiBeginCall(ctx);
    if (skipVXCBoperation(pOperation)) {
        TRACE_CB(4, "\nAPI EXIT %s\n", __func__);
        return;
    }
    if (noDescriptor(ppCallbackDesc)) {
        svxiSkipCall(pExitParms, ctx, pCompCode, pReason, VXRC_CBD_ERROR);
        TRACE_CB(4, "\nAPI EXIT %s\n", __func__);
        return;
    }
    PVXCBD cbd = *ppCallbackDesc;
    displayCb(pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, cbd, pCompCode, pReason);
    if (!isEventHandler(cbd)) {
        SvxiObject *object = nullptr;
        if (ctx == nullptr) {
            TRACE_CB(1, "Illegal state: no connection context found\n");
            svxiSkipCall(pExitParms, ctx, pCompCode, pReason, VXRC_HCONN_ERROR);
        } else if ((object = registeredObject(ctx, pHobj)) == nullptr) {
            svxiSkipCall(pExitParms, ctx, pCompCode, pReason, VXRC_HOBJ_ERROR);
        } else {
            keepPreviousArguments(ctx, object);
            if (object->policy.qop != SVXOP_QOP_NONE) {
                object->cbMaxMsgLength = cbd->MaxMsgLength;
                // a new registration browses from the first message again
                object->callbackCount = 0;
                svxiSaveConsumerArguments(object, descriptorOf(ppMsgDesc), optionsOf(ppGetMsgOpts),
                                          ctx->qmgrCcsid);
                lendDescriptor(ctx, ppMsgDesc);
                if (optionsOf(ppGetMsgOpts) != nullptr)
                    (*ppGetMsgOpts)->Options &= ~kNotForTheQueueManager;
                judgeFirst(pHconn != nullptr ? *pHconn : VXHC_UNUSABLE_HCONN, ctx, object, cbd);
            }
        }
        displayCb(pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, cbd, pCompCode, pReason);
    }
    TRACE_CB(4, "\nAPI EXIT %s\n", __func__);
}

namespace {

// The after step of a consumer's registration whose before step ran.
void afterRegistration(PVXAXP pExitParms, PVXHOBJ pHobj, PVXCBD cbd, PVXGMO *ppGetMsgOpts,
                       PVXLONG pCompCode, PVXLONG pReason)
{
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (*pCompCode == VXCC_FAILED) {
        TRACE_CB(1, "Error in VXCB detected: reason code %d\n", (int)*pReason);
        SvxiObject *object = nullptr;
        // The application's own get options come back as it gave them,
        // whatever became of the registration.
        if (ctx != nullptr && !ctx->errorInBefore && pHobj != nullptr &&
            svxiFindNode(&ctx->objectList, *pHobj, &object) == 0 && object != nullptr) {
            restoreOptions(object, cbd, ppGetMsgOpts);
            restorePreviousArguments(ctx, object);
        }
    } else if (ctx == nullptr) {
        TRACE_CB(1, "Illegal state: no connection context found\n");
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_HCONN_ERROR;
    } else if (ctx->errorInBefore) {
        TRACE_CB(1, "Error detected in svxiCbBefore, skipping svxiCbAfter\n");
        *pCompCode = VXCC_FAILED;
    } else {
        SvxiObject *object = registeredObject(ctx, pHobj);
        if (object == nullptr) {
            *pCompCode = VXCC_FAILED;
            *pReason = VXRC_HOBJ_ERROR;
        } else {
            restoreOptions(object, cbd, ppGetMsgOpts);
        }
        ctx->currentObject = nullptr;
    }
    if (ctx != nullptr)
        ctx->errorInBefore = 0;
}

} // namespace

extern "C" void svxiCbAfter(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXLONG pOperation,
                            PVXCBD *ppCallbackDesc, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                            PVXGMO *ppGetMsgOpts, PVXLONG pCompCode, PVXLONG pReason)
{
    if (noCodes(pCompCode, pReason))
        return;
    TRACE_CB(4, "\nAPI ENTRY: %s\n", __func__);
    if (skipVXCBoperation(pOperation)) {
        TRACE_CB(4, "\nAPI EXIT %s\n", __func__);
        return;
    }
    if (noDescriptor(ppCallbackDesc)) {
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_CBD_ERROR;
        ConnContext *ctx = svxiGetConnContext(pExitParms);
        if (ctx != nullptr)
            ctx->errorInBefore = 0;
    } else if (!isEventHandler(*ppCallbackDesc)) {
        giveDescriptorBack(pExitParms, ppMsgDesc);
        afterRegistration(pExitParms, pHobj, *ppCallbackDesc, ppGetMsgOpts, pCompCode, pReason);
        displayCb(pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, *ppCallbackDesc, pCompCode, pReason);
    }
    TRACE_CB(4, "\nAPI EXIT %s\n", __func__);
}
