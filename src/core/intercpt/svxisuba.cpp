// The steps around VXSUB: the subscription's object handle and its
// subscription handle each get an object context, never protected, so that
// gets and closes of either find one.
#include "core/intercpt/svxicb.h"

#include <string.h>

#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/trace/rkvx_display.h"

#define TRACE_SUB(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXSUB, level, __VA_ARGS__)

namespace {

// Both steps return at once when this is true, because a missing completion-code or reason pointer
// leaves nowhere to report a result.
bool noCodes(PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode != nullptr && pReason != nullptr)
        return false;
    TRACE_SUB(2, "Illegal parameters: pCompCode or pReason are NULL\n");
    return true;
}

// The arguments both steps need: 0, or 2 with the reason (2195).
int checkSubArguments(const VXAXP *pExitParms, PVXSD *ppSubDesc, PVXLONG pReason)
{
    if (pExitParms == nullptr) {
        TRACE_SUB(1, "Illegal pExitParms value: NULL\n");
        *pReason = VXRC_UNEXPECTED_ERROR;
        return 2;
    }
    if (ppSubDesc == nullptr || *ppSubDesc == nullptr) {
        TRACE_SUB(1, "Illegal ppSubDesc or *ppSubDesc value: NULL\n");
        *pReason = VXRC_UNEXPECTED_ERROR;
        return 2;
    }
    return 0;
}

// This sets only the reason (VXRC_HCONN_ERROR) when no context is found; the caller turns the null
// return into a failure.
ConnContext *subContext(const VXAXP *pExitParms, PVXLONG pReason)
{
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx == nullptr) {
        TRACE_SUB(1, "Illegal state: no connection context found\n");
        *pReason = VXRC_HCONN_ERROR;
    }
    return ctx;
}

// Only the pointers that are given are dereferenced; a missing one is shown as an unusable
// connection handle or a null pointer.
void displaySub(PVXHCONN pHconn, PVXSD *ppSubDesc, PVXHOBJ *ppHobj, PVXHOBJ *ppHsub, PVXLONG pCompCode,
                PVXLONG pReason)
{
    rkvx_display_vxsub_parms(vxm_svc_handle, RK_VXM_VXSUB, 9,
                             pHconn != nullptr ? *pHconn : VXHC_UNUSABLE_HCONN,
                             ppSubDesc != nullptr ? *ppSubDesc : nullptr,
                             ppHobj != nullptr ? *ppHobj : nullptr, ppHsub != nullptr ? *ppHsub : nullptr,
                             pCompCode, pReason);
}

bool handleGiven(PVXHOBJ *ppHandle) { return ppHandle != nullptr && *ppHandle != nullptr; }

// Adds an object for the handle to the connection's list: 0, or 2 (2102).
int listObject(ConnContext *ctx, SvxiObject *object, VXHOBJ hobj, PVXLONG pReason)
{
    // The handle is stored before the node is added, because svxiDeleteNode later finds the object
    // by this handle.
    object->hobj = hobj;
    return svxiAddNewNode(&ctx->objectList, object, pReason);
}

// Unlinks and frees an object made by the steps.
void dropObject(ConnContext *ctx, SvxiObject **ppObject, bool listed)
{
    // The policy is freed first because svxiFreeObject releases only the protection options. The
    // list node is unlinked only when the object was listed, and svxiDeleteNode unlinks the first
    // node holding the same handle.
    if (*ppObject == nullptr)
        return;
    svxopFreePolicy(&(*ppObject)->policy);
    if (listed)
        svxiDeleteNode(&ctx->objectList, (*ppObject)->hobj);
    svxiFreeObject(ppObject);
}

void closeHandle(PVXHCONN pHconn, PVXHOBJ *ppHandle)
{
    if (pHconn == nullptr || !handleGiven(ppHandle))
        return;
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    // The completion code and reason of this close are ignored; it only tidies up after a failed
    // after step.
    svxomVXCLOSE(*pHconn, *ppHandle, VXCO_NONE, &cc, &reason);
}

// The after step's objects: the one made before the call for the object
// handle, and its copy for the subscription handle. 0, or 2 with the reason.
int listSubscription(ConnContext *ctx, const VXSD *sd, PVXHOBJ *ppHobj, PVXHOBJ *ppHsub,
                     SvxiObject **ppFirst, bool *firstListed, SvxiObject **ppSecond,
                     bool *secondListed, PVXLONG pReason)
{
    if (*ppFirst == nullptr) {
        TRACE_SUB(1, "no pObject found, exiting with error\n");
        *pReason = VXRC_HOBJ_ERROR;
        return 2;
    }
    if (!handleGiven(ppHobj) || !handleGiven(ppHsub)) {
        // The trace names ppHobj when it is the missing handle, otherwise ppHsub.
        TRACE_SUB(1, "illegal %s value\n", handleGiven(ppHobj) ? "ppHsub" : "ppHobj");
        *pReason = VXRC_HOBJ_ERROR;
        return 2;
    }
    // The first object is listed before the second is allocated, and each flag is set right after
    // its own step succeeds, so undoSub unlinks exactly what was added.
    if (listObject(ctx, *ppFirst, **ppHobj, pReason) != 0)
        return 2;
    *firstListed = true;
    if (svxiAllocObject(RK_VXM_VXSUB, ppSecond, pReason) != 0)
        return 2;
    **ppSecond = **ppFirst;
    if (listObject(ctx, *ppSecond, **ppHsub, pReason) != 0)
        return 2;
    *secondListed = true;
    // The before step's object now belongs to the list, so it is cleared here and no failure path
    // frees it a second time.
    ctx->currentObject = nullptr;
    svxiSetObjectName((*ppFirst)->objectName, sd->ObjectName);
    svxopCreateCleanPolicy(&(*ppFirst)->policy);
    return 0;
}

} // namespace

extern "C" void svxiSubBefore(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXSD *ppSubDesc,
                              PVXHOBJ *ppHobj, PVXHOBJ *ppHsub, PVXLONG pCompCode, PVXLONG pReason)
{
    if (noCodes(pCompCode, pReason))
        return;
    TRACE_SUB(4, "\nAPI ENTRY: %s\n", __func__);
    displaySub(pHconn, ppSubDesc, ppHobj, ppHsub, pCompCode, pReason);
    VXLONG reason = VXRC_NONE;
    // The context is fetched separately so svxiBeginCall runs even when the argument checks below
    // fail.
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx != nullptr)
        svxiBeginCall(ctx);
    SvxiObject *object = nullptr;
    // These checks stop at the first failure and keep its reason. When subContext succeeds, ctx is
    // also not null, because both look up the same context.
    if (checkSubArguments(pExitParms, ppSubDesc, &reason) == 0 && subContext(pExitParms, &reason) != nullptr &&
        svxiAllocObject(RK_VXM_VXSUB, &object, &reason) == 0) {
        ctx->currentObject = object;
        svxiSetObjectName(object->openName, (*ppSubDesc)->ObjectName);
        // The handle stays unusable until the after step lists the object under the real handles.
        object->hobj = VXHO_UNUSABLE_HOBJ;
    }
    // Only a failed step sets a reason. svxiSkipCall then skips VXSUB, suppresses the after step,
    // marks errorInBefore and reports the reason as failed.
    if (reason != VXRC_NONE)
        svxiSkipCall(pExitParms, ctx, pCompCode, pReason, reason);
    TRACE_SUB(4, "\nAPI EXIT %s\n", __func__);
}

namespace {

// The subscribe failed: the object made before it goes.
void forgetFailedSub(PVXAXP pExitParms, PVXLONG pReason)
{
    TRACE_SUB(1, "Error detected in VXSUB: reason %d\n", (int)*pReason);
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx == nullptr)
        return;
    // svxiFreeObject nulls currentObject, so a later step finds no stale object.
    svxiFreeObject(&ctx->currentObject);
    ctx->errorInBefore = 0;
}

// A failed after step: its objects go and both handles are closed, so the
// application holds no subscription the interceptor does not know.
void undoSub(ConnContext *ctx, SvxiObject *first, bool firstListed, SvxiObject *second, bool secondListed,
             PVXHCONN pHconn, PVXHOBJ *ppHobj, PVXHOBJ *ppHsub, PVXLONG pCompCode, PVXLONG pReason,
             VXLONG reason)
{
    *pCompCode = VXCC_FAILED;
    *pReason = reason;
    // The copy is dropped before the original. Both handles are closed even without a context, so
    // a subscription the interceptor never recorded is not left open.
    if (ctx != nullptr) {
        dropObject(ctx, &second, secondListed);
        dropObject(ctx, &first, firstListed);
        ctx->currentObject = nullptr;
        ctx->errorInBefore = 0;
    }
    closeHandle(pHconn, ppHobj);
    closeHandle(pHconn, ppHsub);
}

} // namespace

extern "C" void svxiSubAfter(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXSD *ppSubDesc,
                             PVXHOBJ *ppHobj, PVXHOBJ *ppHsub, PVXLONG pCompCode, PVXLONG pReason)
{
    if (noCodes(pCompCode, pReason))
        return;
    // A failed subscribe needs only cleanup: the object from the before step is freed and nothing
    // is listed.
    if (*pCompCode == VXCC_FAILED)
        return forgetFailedSub(pExitParms, pReason);
    TRACE_SUB(4, "\nAPI ENTRY: %s\n", __func__);
    VXLONG reason = VXRC_NONE;
    ConnContext *ctx = nullptr;
    // When the argument check fails, ctx stays null, so undoSub only closes the handles.
    if (checkSubArguments(pExitParms, ppSubDesc, &reason) != 0 ||
        (ctx = subContext(pExitParms, &reason)) == nullptr)
        return undoSub(ctx, nullptr, false, nullptr, false, pHconn, ppHobj, ppHsub, pCompCode, pReason,
                       reason);
    // The flag was set by svxiSkipCall in the before step. It is cleared here and nothing is
    // listed.
    if (ctx->errorInBefore) {
        TRACE_SUB(1, "Error detected in svxiSubBefore, skipping svxiSubAfter\n");
        ctx->errorInBefore = 0;
        return;
    }
    SvxiObject *first = ctx->currentObject, *second = nullptr;
    bool firstListed = false, secondListed = false;
    if (listSubscription(ctx, *ppSubDesc, ppHobj, ppHsub, &first, &firstListed, &second, &secondListed,
                         &reason) != 0)
        return undoSub(ctx, first, firstListed, second, secondListed, pHconn, ppHobj, ppHsub, pCompCode,
                       pReason, reason);
    ctx->errorInBefore = 0;
    displaySub(pHconn, ppSubDesc, ppHobj, ppHsub, pCompCode, pReason);
    TRACE_SUB(4, "\nAPI EXIT %s\n", __func__);
}
