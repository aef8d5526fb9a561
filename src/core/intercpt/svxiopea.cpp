// The open steps: every handle gets an object context holding its queue's
// policy, fetched at each open; a protected queue also gets the process
// credentials and the object's protection options.
#include "core/intercpt/svxi.h"

#include "core/idup/svxodProtect.h"
#include "core/intercpt/svxiCredentials.h"
#include "core/intercpt/svxiProcess.h"
#include "core/intercpt/svxialg.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

#include <cstdlib>
#include <cstring>

namespace {

#define TRACE_OPEN(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXOPEN, level, __VA_ARGS__)

bool svxiIsInterceptedVxObjectType(const VXOD *pObjDesc)
{
    switch (pObjDesc->ObjectType) {
    case VXOT_Q:
    case VXOT_ALIAS_Q:
    case VXOT_MODEL_Q:
    case VXOT_LOCAL_Q:
    case VXOT_REMOTE_Q:
        return true;
    default:
        TRACE_OPEN(9, "Object type not relevant: %d.\n", (int)pObjDesc->ObjectType);
        return false;
    }
}

bool svxiIsInterceptedVxOperation(VXLONG options)
{
    const VXLONG relevant = VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE |
                            VXOO_BROWSE | VXOO_OUTPUT;
    if ((options & relevant) != 0)
        return true;
    TRACE_OPEN(9, "Open operation not relevant: %x.\n", (unsigned)options);
    return false;
}

// The protection options of a protected object: 0, or 2 (reason 2063).
int svxiInitializeProtectionSettings(SvxiObject *pObject, VXLONG openOptions, PVXLONG pReason)
{
    SvxodProtectionInfo info;
    memset(&info, 0, sizeof info);
    const SvxopPolicy &policy = pObject->policy;
    info.qop = policy.qop == SVXOP_QOP_INTEGRITY || policy.qop == SVXOP_QOP_PRIVACY ? policy.qop : 0;
    if (svxiSignAlgToIdup(policy.signAlg, &info.signAlg) != 0 ||
        svxiEncAlgToIdup(policy.encAlg, &info.encAlg) != 0) {
        *pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    info.recipients = policy.recipientDNs;
    if (svxodInitializeProtectionSettings(&info, svxiGetProcessCredentials(), &pObject->protectionOptions,
                                          openOptions & VXOO_OUTPUT) != 0) {
        TRACE_OPEN(9, "Error importing certificates\n");
        *pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    return 0;
}

// The object's policy: 0, or 2 (reason 2063). The store answers success
// for a queue it knows to have no policy (no policy queue, an empty one, no
// index entry) and fails every read it could not finish: a queue manager
// stopping, attempts used up or any other failure fails the open, never
// gives an unprotected queue.
int lookUpPolicy(const ConnContext *context, SvxiObject *pObject, PVXHCONN pHconn, PVXLONG pReason)
{
    SvxopEventContext noEvents;
    memset(&noEvents, 0, sizeof noEvents);
    VXLONG reason = 0;
    VXLONG cc = svxopGetPolicy(context->qmgrName, pObject->objectName, pHconn, &noEvents,
                               &pObject->policy, &reason);
    if (cc == VXCC_OK)
        return 0;
    TRACE_OPEN(1, "Failed to get policy for %s/%s %d\n", context->qmgrName, pObject->objectName,
               (int)reason);
    if (reason == VXRC_NOT_AUTHORIZED)
        RK_MESSAGE(vxt_svc_handle, RK_VXT_VXPOLICYMGM, KLVDT3078E, (int)cc, (int)reason);
    else
        RK_MESSAGE(vxt_svc_handle, RK_VXT_VXPOLICYMGM, KLVDT3018E, (int)cc, (int)reason);
    *pReason = VXRC_SECURITY_ERROR;
    return 2;
}

// Open options that get or browse.
const VXLONG kGetOptions = VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE | VXOO_BROWSE;

// Whether this process is among the signers the policy lists (a getter
// refuses every message of a signer its policy does not list): an
// SVXI_PUTTER_* value.
VXLONG ownSignerStatus(const SvxopPolicy &policy)
{
    if (policy.signerDNs == nullptr || policy.signerDNs[0] == nullptr)
        return SVXI_PUTTER_SIGNER;
    int32_t signAlg = 0;
    SvxodProtectionInfo own;
    memset(&own, 0, sizeof own);
    if (svxiSignAlgToIdup(policy.signAlg, &signAlg) != 0 || svxiGetOwnSigner(signAlg, &own) != 0)
        return SVXI_PUTTER_UNKNOWN;
    if (isValidSigner(&policy, &own))
        return SVXI_PUTTER_SIGNER;
    TRACE_OPEN(1, "Own DN not in signer DNs' list: %s\n", own.originatorDN);
    return SVXI_PUTTER_UNLISTED;
}

// An open for output: whether this process may put to the queue. An open
// for output alone fails when it may not (2063); one that also gets or
// browses goes on for those, and its puts are refused.
int checkOwnSigner(SvxiObject *pObject, PVXLONG pReason)
{
    if ((pObject->openOptions & VXOO_OUTPUT) == 0)
        return 0;
    pObject->putRefused = ownSignerStatus(pObject->policy);
    if ((pObject->openOptions & kGetOptions) != 0)
        return 0;
    return svxiCheckPutter(pObject, RK_VXM_VXOPEN, pReason);
}

// The policy and, for a protected queue, what its puts and gets need.
int protectObject(ConnContext *context, SvxiObject *pObject, const VXOD *pObjDesc, PVXHCONN pHconn,
                  PVXLONG pReason)
{
    if (!svxiIsInterceptedVxObjectType(pObjDesc) || !svxiIsInterceptedVxOperation(pObject->openOptions)) {
        svxopCreateCleanPolicy(&pObject->policy);
        return 0;
    }
    if (lookUpPolicy(context, pObject, pHconn, pReason) != 0)
        return 2;
    if (pObject->policy.qop == SVXOP_QOP_NONE)
        return 0;
    if (svxiSetUpProtectedOpen(context, pReason) != 0 || checkOwnSigner(pObject, pReason) != 0)
        return 2;
    return svxiInitializeProtectionSettings(pObject, pObject->openOptions, pReason);
}

// A failed open-after step: the object goes and the application's new
// handle is closed again (not the pseudo handle of a put-one, which the
// queue manager never opened).
void undoOpen(ConnContext *context, SvxiObject *pObject, bool listed, PVXHCONN pHconn, PVXHOBJ *ppHobj,
              PVXLONG pCompCode, PVXLONG pReason, VXLONG reason)
{
    *pCompCode = VXCC_FAILED;
    *pReason = reason;
    if (context == nullptr)
        return;
    if (pObject != nullptr) {
        svxopFreePolicy(&pObject->policy);
        if (listed)
            svxiDeleteNode(&context->objectList, pObject->hobj);
        svxiFreeObject(&pObject);
    }
    context->currentObject = nullptr;
    context->errorInBefore = 0;
    if (pHconn != nullptr && ppHobj != nullptr && *ppHobj != nullptr && *ppHobj != &context->put1Hobj) {
        VXLONG cc = VXCC_OK, closeReason = VXRC_NONE;
        svxomVXCLOSE(*pHconn, *ppHobj, VXCO_NONE, &cc, &closeReason);
    }
}

// The open failed: the object made before it is in no list.
void forgetFailedOpen(PVXAXP pExitParms, PVXLONG pReason)
{
    TRACE_OPEN(1, "Error detected in VXOPEN: reason %d\n", (int)*pReason);
    ConnContext *context = svxiGetConnContext(pExitParms);
    if (context == nullptr)
        return;
    svxiFreeObject(&context->currentObject);
    context->errorInBefore = 0;
}

bool validParms(const VXAXP *pExitParms, PVXOD *ppObjDesc)
{
    if (pExitParms == nullptr) {
        TRACE_OPEN(1, "Illegal pExitParms value: NULL\n");
        return false;
    }
    if (ppObjDesc == nullptr || *ppObjDesc == nullptr) {
        TRACE_OPEN(1, "Illegal ppObjDesc or *ppObjDesc value: NULL\n");
        return false;
    }
    return true;
}

} // namespace

extern "C" int svxiCheckPutter(const SvxiObject *pObject, uint32_t subcomp, PVXLONG pReason)
{
    if (pObject->putRefused == SVXI_PUTTER_SIGNER)
        return 0;
    if (pObject->putRefused == SVXI_PUTTER_UNLISTED)
        RK_MESSAGE(vxm_svc_handle, subcomp, KLVDM1527E);
    else
        RK_TRACE(vxm_svc_handle, subcomp, 1, "Own signer name unknown: no put to %s\n", pObject->objectName);
    *pReason = VXRC_SECURITY_ERROR;
    return 2;
}

extern "C" void svxiOpenBefore(PVXAXP pExitParms, PVXAXC, PVXHCONN, PVXOD *ppObjDesc, PVXLONG pOptions,
                               PVXHOBJ *, PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_OPEN(2, "Illegal parameters: pCompCode or pReason are NULL\n");
        return;
    }
    TRACE_OPEN(4, "\nAPI ENTRY: %s\n", __func__);
    ConnContext *context = svxiGetConnContext(pExitParms);
    if (context != nullptr)
        svxiBeginCall(context);
    SvxiObject *object = nullptr;
    VXLONG reason = VXRC_NONE;
    if (!validParms(pExitParms, ppObjDesc)) {
        reason = VXRC_UNEXPECTED_ERROR;
    } else if (context == nullptr) {
        TRACE_OPEN(1, "Illegal state: no connection context found\n");
        reason = VXRC_HCONN_ERROR;
    } else if (svxiAllocObject(RK_VXM_VXOPEN, &object, &reason) == 0) {
        context->currentObject = object;
        svxiSetObjectName(object->openName, (*ppObjDesc)->ObjectName);
        object->hobj = VXHO_UNUSABLE_HOBJ;
        object->openOptions = pOptions != nullptr ? *pOptions : 0;
    }
    if (reason != VXRC_NONE)
        svxiSkipCall(pExitParms, context, pCompCode, pReason, reason);
    TRACE_OPEN(4, "\nAPI EXIT %s\n", __func__);
}

extern "C" void svxiOpenAfter(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXOD *ppObjDesc, PVXLONG,
                              PVXHOBJ *ppHobj, PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_OPEN(2, "Illegal parameters: pCompCode or pReason are NULL\n");
        return;
    }
    if (*pCompCode == VXCC_FAILED)
        return forgetFailedOpen(pExitParms, pReason);
    TRACE_OPEN(4, "\nAPI ENTRY: %s\n", __func__);
    ConnContext *context = svxiGetConnContext(pExitParms);
    if (!validParms(pExitParms, ppObjDesc))
        return undoOpen(context, nullptr, false, pHconn, ppHobj, pCompCode, pReason, VXRC_UNEXPECTED_ERROR);
    if (context == nullptr) {
        TRACE_OPEN(1, "Illegal state: no connection context found\n");
        return undoOpen(context, nullptr, false, pHconn, ppHobj, pCompCode, pReason, VXRC_HCONN_ERROR);
    }
    if (context->errorInBefore) {
        TRACE_OPEN(1, "Error detected in svxiOpenBefore, skipping svxiOpenAfter\n");
        context->errorInBefore = 0;
        return;
    }
    SvxiObject *object = context->currentObject;
    if (object == nullptr) {
        TRACE_OPEN(1, "no pObject found, exiting with error\n");
        return undoOpen(context, nullptr, false, pHconn, ppHobj, pCompCode, pReason, VXRC_HOBJ_ERROR);
    }
    if (ppHobj == nullptr || *ppHobj == nullptr) {
        TRACE_OPEN(1, "illegal ppHobj value\n");
        return undoOpen(context, object, false, pHconn, ppHobj, pCompCode, pReason, VXRC_HOBJ_ERROR);
    }
    object->hobj = **ppHobj;
    VXLONG reason = VXRC_NONE;
    if (svxiAddNewNode(&context->objectList, object, &reason) != 0)
        return undoOpen(context, object, false, pHconn, ppHobj, pCompCode, pReason, reason);
    context->currentObject = nullptr;
    svxiSetObjectName(object->objectName, (*ppObjDesc)->ObjectName);
    if (protectObject(context, object, *ppObjDesc, pHconn, &reason) != 0)
        return undoOpen(context, object, true, pHconn, ppHobj, pCompCode, pReason, reason);
    context->errorInBefore = 0;
    TRACE_OPEN(4, "\nAPI EXIT %s\n", __func__);
}
