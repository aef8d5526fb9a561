// The close steps: a handle the interceptor does not know is not closed;
// a successful close frees the handle's object context and closes the
// put-away handle it held.
#include "core/intercpt/svxi.h"
#include "core/intercpt/svxierrq.h"

#include "util/rkvxsvc/rk_svc.h"

namespace {

// Close traces are written under the open subcomponent's trace channel, not a close-specific one.
#define TRACE_CLOSE(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXOPEN, level, __VA_ARGS__)

// The context of a close: 0, or 2 with the reason (2195, 2019, 2018).
int checkClose(const VXAXP *pExitParms, PVXHOBJ *ppHobj, ConnContext **ppContext, PVXLONG pReason)
{
    // The checks run in a fixed order and the first failure decides the reason. *ppContext is
    // written only after the first two pass, so callers must preset it.
    if (pExitParms == nullptr) {
        TRACE_CLOSE(1, "Illegal pExitParms value: NULL\n");
        *pReason = VXRC_UNEXPECTED_ERROR;
        return 2;
    }
    // Both levels must be non-null, because the before step dereferences **ppHobj to look the
    // handle up.
    if (ppHobj == nullptr || *ppHobj == nullptr) {
        TRACE_CLOSE(1, "Illegal ppHobj or *ppHobj value: NULL\n");
        *pReason = VXRC_HOBJ_ERROR;
        return 2;
    }
    *ppContext = svxiGetConnContext(pExitParms);
    if (*ppContext == nullptr) {
        TRACE_CLOSE(1, "Illegal state: no connection context found\n");
        *pReason = VXRC_HCONN_ERROR;
        return 2;
    }
    return 0;
}

} // namespace

// Runs ahead of the application's close. It resolves the handle to its object in the connection's
// object list and leaves that object in context->currentObject for svxiCloseAfter. Any failure
// skips the close with the reason. Without both code pointers nothing can be reported, so it only
// traces and returns.
extern "C" void svxiCloseBefore(PVXAXP pExitParms, PVXAXC, PVXHCONN, PVXHOBJ *ppHobj, PVXLONG,
                                PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_CLOSE(2, "Illegal parameters: pCompCode or pReason are NULL\n");
        return;
    }
    TRACE_CLOSE(4, "\nAPI ENTRY: %s\n", __func__);
    ConnContext *context = nullptr;
    VXLONG reason = VXRC_NONE;
    if (checkClose(pExitParms, ppHobj, &context, &reason) == 0) {
        svxiBeginCall(context);
        SvxiObject *object = nullptr;
        // A nonzero status means the handle is not in the list; the message carries that status.
        int status = svxiFindNode(&context->objectList, **ppHobj, &object);
        if (status == 0) {
            context->currentObject = object;
        } else {
            TRACE_CLOSE(1, "Could not resolve queue information from Hobj\n");
            RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1400E, status);
            reason = VXRC_HOBJ_ERROR;
        }
    }
    // reason is still VXRC_NONE only when the checks and the lookup all succeeded. context is null
    // here when checkClose failed before finding one.
    if (reason != VXRC_NONE)
        svxiSkipCall(pExitParms, context, pCompCode, pReason, reason);
    TRACE_CLOSE(4, "\nAPI EXIT %s\n", __func__);
}

extern "C" void svxiCloseAfter(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXHOBJ *ppHobj, PVXLONG,
                               PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_CLOSE(2, "Illegal parameters: pCompCode or pReason are NULL\n");
        return;
    }
    ConnContext *context = svxiGetConnContext(pExitParms);
    // After a failed close the object, its policy and its put-away handle are all kept, so the
    // handle can still be closed. Only the per-call state is reset.
    if (*pCompCode == VXCC_FAILED) {
        TRACE_CLOSE(1, "Error in VXCLOSE detected: reason code %d\n", (int)*pReason);
        if (context != nullptr) {
            context->errorInBefore = 0;
            context->currentObject = nullptr;
        }
        return;
    }
    TRACE_CLOSE(4, "\nAPI ENTRY: %s\n", __func__);
    VXLONG reason = VXRC_NONE;
    // A check that fails after a successful close turns the application's result into a failure
    // with the check's reason.
    if (checkClose(pExitParms, ppHobj, &context, &reason) != 0) {
        *pCompCode = VXCC_FAILED;
        *pReason = reason;
        return;
    }
    if (context->errorInBefore) {
        TRACE_CLOSE(1, "Error detected in svxiCloseBefore, skipping svxiCloseAfter\n");
        context->errorInBefore = 0;
        return;
    }
    // currentObject is cleared before anything is freed, so no later call can reach a freed
    // object.
    SvxiObject *object = context->currentObject;
    context->currentObject = nullptr;
    // The release runs even when object is null, because it also retries the connection's earlier
    // failed put-away closes. A null pHconn passes the unusable handle instead.
    svxiReleasePutAway(pHconn != nullptr ? *pHconn : VXHC_UNUSABLE_HCONN, object, context);
    if (object != nullptr) {
        // The policy is freed and the list node removed by object->hobj before svxiFreeObject,
        // which is given &object.
        svxopFreePolicy(&object->policy);
        svxiDeleteNode(&context->objectList, object->hobj);
        svxiFreeObject(&object);
    }
    context->errorInBefore = 0;
    TRACE_CLOSE(4, "\nAPI EXIT %s\n", __func__);
}
