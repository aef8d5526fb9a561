// The object list of a connection, and what every before step does when it
// fails.
#include "core/intercpt/svxi.h"

#include "core/idup/svxodProtect.h"
#include "util/rkvxsvc/rk_svc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// calloc starts every field at zero; only cbMaxMsgLength is then given a non-zero start value.
extern "C" int svxiAllocObject(uint32_t subcomp, SvxiObject **ppObject, PVXLONG pReason)
{
    *ppObject = static_cast<SvxiObject *>(calloc(1, sizeof(SvxiObject)));
    if (*ppObject == nullptr) {
        RK_TRACE(vxm_svc_handle, subcomp, 1, "Failed to malloc SvxiObject\n");
        RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1000E);
        *pReason = VXRC_RESOURCE_PROBLEM;
        return 2;
    }
    (*ppObject)->cbMaxMsgLength = -2;
    return 0;
}

// Exactly 48 bytes are copied, so target must hold 49. The name is then cut at its first white
// space; for example, "Q1" followed by 46 blanks becomes "Q1".
extern "C" void svxiSetObjectName(char *target, const VXCHAR *name48)
{
    memcpy(target, name48, VX_Q_NAME_LENGTH);
    target[VX_Q_NAME_LENGTH] = '\0';
    for (char *c = target; *c != '\0'; c++)
        if (isspace(static_cast<unsigned char>(*c))) {
            *c = '\0';
            break;
        }
}

// The pointer is nulled so a repeated call does nothing. The policy is not freed here; callers
// free it first.
extern "C" void svxiFreeObject(SvxiObject **ppObject)
{
    if (ppObject == nullptr || *ppObject == nullptr)
        return;
    svxodReleaseOptions(&(*ppObject)->protectionOptions);
    free(*ppObject);
    *ppObject = nullptr;
}

// Nodes are taken from the head, and each one's policy, object and node are freed; the list ends
// up null.
extern "C" void svxiDeleteList(SvxiObjectNode **ppList)
{
    if (ppList == nullptr)
        return;
    while (*ppList != nullptr) {
        SvxiObjectNode *node = *ppList;
        *ppList = node->next;
        if (node->object != nullptr)
            svxopFreePolicy(&node->object->policy);
        svxiFreeObject(&node->object);
        free(node);
    }
}

// New nodes go at the head, so the newest object comes first and a duplicate handle is not
// rejected. A null list returns 2 without setting the reason.
extern "C" int svxiAddNewNode(SvxiObjectNode **ppList, SvxiObject *pObject, PVXLONG pReason)
{
    if (ppList == nullptr)
        return 2;
    auto *node = static_cast<SvxiObjectNode *>(malloc(sizeof(SvxiObjectNode)));
    if (node == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1000E);
        *pReason = VXRC_RESOURCE_PROBLEM;
        return 2;
    }
    node->object = pObject;
    node->next = *ppList;
    *ppList = node;
    return 0;
}

// The output is written only when an object is found; otherwise the function returns 2 and leaves
// *ppObject as it was.
extern "C" int svxiFindNode(SvxiObjectNode **ppList, VXHOBJ hobj, SvxiObject **ppObject)
{
    SvxiObject *object = ppList != nullptr ? svxiObjectOf(*ppList, hobj) : nullptr;
    if (object == nullptr)
        return 2;
    *ppObject = object;
    return 0;
}

extern "C" int svxiDeleteNode(SvxiObjectNode **ppList, VXHOBJ hobj)
{
    if (ppList == nullptr)
        return 2;
    // Walking the links lets the first matching node be unlinked without a separate previous
    // pointer; only the node is freed, not its object.
    for (SvxiObjectNode **link = ppList; *link != nullptr; link = &(*link)->next) {
        SvxiObjectNode *node = *link;
        if (node->object != nullptr && node->object->hobj == hobj) {
            *link = node->next;
            free(node);
            return 0;
        }
    }
    return 2;
}

extern "C" void svxiSkipCall(PVXAXP pExitParms, ConnContext *pContext, PVXLONG pCompCode,
                             PVXLONG pReason, VXLONG reason)
{
    if (pExitParms != nullptr) {
        pExitParms->ExitResponse = VXXCC_SKIP_FUNCTION;
        pExitParms->ExitResponse2 = VXXR2_SUPPRESS_EXIT;
    }
    if (pContext != nullptr)
        pContext->errorInBefore = 1;
    *pCompCode = VXCC_FAILED;
    *pReason = reason;
}
