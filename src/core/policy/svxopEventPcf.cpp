// Bodies of the configuration and command event messages.
#include "core/policy/svxopEvents.h"

#include <stdlib.h>
#include <string.h>

#include "core/policy/svxopBuild.h"
#include "core/policy/svxopPcf.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/sys/svxusys.h"

namespace {

// Traces under the policy component of the shared service handle, as the macro of the same name in
// svxopEvents.cpp does.
#define SVXOP_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, level, format, ##__VA_ARGS__)

const VXLONG kUserIdLength = VX_USER_ID_LENGTH;
const VXLONG kAccountingTokenSidType = 11;

// The event user identifier: the command message's, else the login name of
// the process's real user (a name cut to the field is not a failure).
int eventUser(const SvxopEventContext *ctx, char user[VX_USER_ID_LENGTH + 1],
              PVXLONG pReason)
{
    // Zeroing first keeps a copied identifier terminated, since the descriptor field is fixed
    // width with no terminator.
    memset(user, 0, VX_USER_ID_LENGTH + 1);
    if (ctx->cmdMsgDesc != nullptr) {
        memcpy(user, ctx->cmdMsgDesc->UserIdentifier, VX_USER_ID_LENGTH);
        return 0;
    }
    uint32_t length = kUserIdLength;
    // Only return code 2 counts as failure; any other code keeps whatever name was written.
    if (svxuGetUserName(user, &length) == 2) {
        *pReason = VXRC_UNKNOWN_ENTITY;
        return 2;
    }
    // Forces a terminator in case the name filled all VX_USER_ID_LENGTH bytes.
    user[VX_USER_ID_LENGTH] = '\0';
    return 0;
}

// The 40-byte security identifier from the descriptor's accounting token,
// or of the process's user without a descriptor.
int securityId(const SvxopEventContext *ctx, VXBYTE sid[VX_SECURITY_ID_LENGTH],
               PVXLONG pReason)
{
    memset(sid, 0, VX_SECURITY_ID_LENGTH);
    if (ctx->cmdMsgDesc == nullptr) {
        if (svxuLookUpSID(reinterpret_cast<char *>(sid), VX_SECURITY_ID_LENGTH) != 0) {
            *pReason = VXRC_UNKNOWN_ENTITY;
            return 2;
        }
        return 0;
    }
    const VXBYTE *token = ctx->cmdMsgDesc->AccountingToken;
    // The token's first byte gives a length l and its last byte must equal
    // kAccountingTokenSidType; an l outside 3..30 or another last byte leaves sid all zero without
    // failing.
    const int l = token[0];
    if (token[VX_ACCOUNTING_TOKEN_LENGTH - 1] == kAccountingTokenSidType &&
        l > 2 && l <= 30) {
        // For example l = 10 gives sid[0] = 17, copies token[1] and token[2] into sid[2] and
        // sid[3], and copies the 8 bytes from token[3] into sid[10..17]; sid[4] to sid[8] stay
        // zero.
        sid[0] = static_cast<VXBYTE>(l + 7);
        sid[1] = 1;
        sid[2] = token[1];
        sid[3] = token[2];
        sid[9] = 5;
        memcpy(sid + 10, token + 3, static_cast<size_t>(l - 2));
    }
    return 0;
}

int checkOrigin(const SvxopEventContext *ctx, PVXLONG pReason)
{
    // Origin SVXOP_ORIGIN_COMMAND_MESSAGE needs the descriptor, because the user, security
    // identifier and requester fields are read from it.
    if (ctx->eventOrigin == SVXOP_ORIGIN_COMMAND_MESSAGE &&
        ctx->cmdMsgDesc == nullptr) {
        SVXOP_TRACE(2, "\nmissing VXMD\n");
        *pReason = VXRC_MD_ERROR;
        return 2;
    }
    return 0;
}

int addByteString(PFCmessage *m, const void *bytes, VXLONG length,
                  VXLONG parameter, PVXLONG pReason)
{
    PVXCFBS s = nullptr;
    if (svxomPcfByteString(bytes, length, parameter, &s, pReason) != 0)
        return 2;
    return svxopAddBuilt(m, s, pReason);
}

// A string list of every DN, each entry as long as the longest DN.
int addDNList(PFCmessage *m, char *const *dns, VXLONG parameter, PVXLONG pReason)
{
    SvxuList *list = svxopCharPPToList(dns);
    if (list == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    PVXCFSL s = nullptr;
    // Every entry is padded to the longest DN: DNs of 5 and 12 characters give two 12-character
    // entries.
    int rc = svxomPcfList(list, 0, svxopCalculateDnLength(dns), parameter,
                          nullptr, &s, pReason);
    // The list holds the policy's own strings and is only needed while svxomPcfList builds the
    // structure, so it is destroyed and freed here whatever the result.
    list->listDestroyAll(list, 0, nullptr);
    free(list);
    if (rc != 0) {
        // On failure the structure, if one was built, is freed here since it never reached the
        // message.
        free(s);
        return 2;
    }
    return svxopAddBuilt(m, s, pReason);
}

int addGroup(PFCmessage *m, VXLONG parameter, VXLONG count, PVXLONG pReason)
{
    VXCFGR *g = static_cast<VXCFGR *>(malloc(sizeof(VXCFGR)));
    if (g == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    *g = VXCFGR_DEFAULT;
    g->Parameter = parameter;
    // count says how many of the parameters added after the group belong to it; svxopCmdPcf passes
    // 4 or 9 to match what it adds.
    g->ParameterCount = count;
    return svxopAddBuilt(m, g, pReason);
}

// The parameters every event starts with: user, origin, queue manager.
bool addOriginParams(PFCmessage *m, const char *qmgrName,
                     const SvxopEventContext *ctx, const char *user,
                     const VXBYTE *sid, PVXLONG pReason)
{
    // The && chain stops at the first failed add, leaving that add's reason; parameters added
    // before it stay in the message, which withMessage frees. A null sid omits the security
    // identifier, as command events do.
    return svxopAddString(m, user, kUserIdLength, VXCACF_EVENT_USER_ID, pReason) == 0 &&
           (sid == nullptr ||
            addByteString(m, sid, VX_SECURITY_ID_LENGTH, VXBACF_EVENT_SECURITY_ID,
                          pReason) == 0) &&
           svxopAddInt(m, VXIACF_EVENT_ORIGIN, ctx->eventOrigin, pReason) == 0 &&
           svxopAddString(m, qmgrName, VX_Q_MGR_NAME_LENGTH, VXCACF_EVENT_Q_MGR,
                          pReason) == 0;
}

// The command message's own context fields (origin 3).
bool addRequesterParams(PFCmessage *m, const VXMD *md, PVXLONG pReason)
{
    // The one-byte-longer zeroed copies end the fixed-width descriptor fields with a terminator
    // before they are passed as strings.
    char name[VX_PUT_APPL_NAME_LENGTH + 1] = {0};
    char identity[VX_APPL_IDENTITY_DATA_LENGTH + 1] = {0};
    char origin[VX_APPL_ORIGIN_DATA_LENGTH + 1] = {0};
    memcpy(name, md->PutApplName, VX_PUT_APPL_NAME_LENGTH);
    memcpy(identity, md->ApplIdentityData, VX_APPL_IDENTITY_DATA_LENGTH);
    memcpy(origin, md->ApplOriginData, VX_APPL_ORIGIN_DATA_LENGTH);
    return addByteString(m, md->AccountingToken, VX_ACCOUNTING_TOKEN_LENGTH,
                         VXBACF_EVENT_ACCOUNTING_TOKEN, pReason) == 0 &&
           svxopAddString(m, identity, VX_APPL_IDENTITY_DATA_LENGTH,
                          VXCACF_EVENT_APPL_IDENTITY, pReason) == 0 &&
           svxopAddInt(m, VXIACF_EVENT_APPL_TYPE, md->PutApplType, pReason) == 0 &&
           svxopAddString(m, name, VX_PUT_APPL_NAME_LENGTH, VXCACF_EVENT_APPL_NAME,
                          pReason) == 0 &&
           svxopAddString(m, origin, VX_APPL_ORIGIN_DATA_LENGTH,
                          VXCACF_EVENT_APPL_ORIGIN, pReason) == 0;
}

// Runs body over a new message and frees what it built.
template <typename Body>
int withMessage(PVXLONG pReason, Body body)
{
    PFCmessage *m = svxomCreatePcfMessage();
    if (m == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    // body must serialise anything it needs before returning, because the message is reset and
    // freed right after whatever body returns; buffers from svxopMessageToBuffer are separate
    // allocations and outlive it.
    int rc = body(m);
    svxomInitializePcfMessage(m);
    svxomFreePcfMessage(m);
    return rc;
}

} // namespace

extern "C" SvxuList *svxopCharPPToList(char *const *dns)
{
    SvxuList *list = SvxuListCreate();
    // A null array or a null first element gives an empty list; the loop also stops if list
    // creation failed, returning null.
    for (char *const *dn = dns; list != nullptr && dn != nullptr && *dn != nullptr;
         dn++)
        if (list->listPushBack(list, *dn) == nullptr) {
            // A failed push discards the partial list, so the caller sees either null or a
            // complete list.
            list->listDestroyAll(list, 0, nullptr);
            free(list);
            return nullptr;
        }
    return list;
}

extern "C" VXLONG svxopCalculateDnLength(char *const *dns)
{
    size_t longest = 0;
    // A null array gives 0 just as an empty one does.
    for (char *const *dn = dns; dn != nullptr && *dn != nullptr; dn++)
        if (strlen(*dn) > longest)
            longest = strlen(*dn);
    return static_cast<VXLONG>(longest);
}

extern "C" int svxopCfgPcf(const char *qmgrName, const SvxopEventContext *ctx,
                           const SvxopPolicy *p, VXCFH *header,
                           void **ppBuffer, PVXLONG pLength, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    char user[VX_USER_ID_LENGTH + 1];
    VXBYTE sid[VX_SECURITY_ID_LENGTH];
    // The user and security identifier are fixed before any message is built, so a failure here
    // allocates nothing.
    if (checkOrigin(ctx, pReason) != 0 || eventUser(ctx, user, pReason) != 0 ||
        securityId(ctx, sid, pReason) != 0) {
        RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_POLICY, 1, *pReason);
        return 2;
    }
    int rc = withMessage(pReason, [&](PFCmessage *m) {
        // Algorithms are added only when nonzero, and a DN list only when its algorithm is set and
        // the array has entries, so a policy without signing writes no signer DNs even if it lists
        // some; tolerate is reduced to 0 or 1.
        bool ok =
            addOriginParams(m, qmgrName, ctx, user, sid, pReason) &&
            svxopAddInt(m, VXIACF_OBJECT_TYPE, VXOT_PROT_POLICY, pReason) == 0 &&
            svxopAddString(m, p->policyName, SVXOP_NAME_LENGTH, VXCA_POLICY_NAME,
                           pReason) == 0 &&
            svxopAddInt(m, VXIA_POLICY_VERSION, p->version, pReason) == 0 &&
            svxopAddInt(m, VXIA_TOLERATE_FLAG, p->tolerate != 0 ? 1 : 0,
                        pReason) == 0 &&
            (p->signAlg == 0 ||
             svxopAddInt(m, VXIA_SIGNATURE_ALGORITHM, p->signAlg, pReason) == 0) &&
            (p->encAlg == 0 ||
             svxopAddInt(m, VXIA_ENCRYPTION_ALGORITHM, p->encAlg, pReason) == 0) &&
            (p->signAlg == 0 || svxopGetArraySize(p->signerDNs) == 0 ||
             addDNList(m, p->signerDNs, VXCA_SIGNER_DN, pReason) == 0) &&
            (p->encAlg == 0 || svxopGetArraySize(p->recipientDNs) == 0 ||
             addDNList(m, p->recipientDNs, VXCA_RECIPIENT_DN, pReason) == 0);
        if (!ok)
            return 2;
        // The caller's header supplies type, sequence and control; only ParameterCount is taken
        // from the message after the adds, and the result is written into the message for
        // serialising and back to the caller.
        VXCFH h = *header;
        h.ParameterCount = m->header->ParameterCount;
        *m->header = h;
        *header = h;
        // 1 puts the header into the buffer, unlike the command bodies below, which pass 0.
        return svxopMessageToBuffer(m, 1, nullptr, 0, ppBuffer, pLength, pReason);
    });
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_POLICY, rc ? 1 : 8,
                         rc ? *pReason : 0);
    return rc;
}

extern "C" int svxopPcfPolicyInq(const SvxopPolicy *p, void **ppBuffer,
                                 PVXLONG pLength, PVXLONG pReason)
{
    return withMessage(pReason, [&](PFCmessage *m) {
        // An inquire body carries only the policy name.
        if (svxopAddString(m, p->policyName, SVXOP_NAME_LENGTH, VXCA_POLICY_NAME,
                           pReason) != 0)
            return 2;
        return svxopMessageToBuffer(m, 0, nullptr, 0, ppBuffer, pLength, pReason);
    });
}

extern "C" int svxopPcfPolicyDelete(const SvxopPolicy *p, void **ppBuffer,
                                    PVXLONG pLength, PVXLONG pReason)
{
    return withMessage(pReason, [&](PFCmessage *m) {
        // A delete body carries the name and version 1, not the policy's own version.
        if (svxopAddString(m, p->policyName, SVXOP_NAME_LENGTH, VXCA_POLICY_NAME,
                           pReason) != 0 ||
            svxopAddInt(m, VXIA_POLICY_VERSION, 1, pReason) != 0)
            return 2;
        return svxopMessageToBuffer(m, 0, nullptr, 0, ppBuffer, pLength, pReason);
    });
}

extern "C" int svxopPcfPolicySet(const SvxopPolicy *p, void **ppBuffer,
                                 PVXLONG pLength, PVXLONG pReason)
{
    return withMessage(pReason, [&](PFCmessage *m) {
        // The header is made a last response with no command before the policy's own parameters
        // are added.
        m->header->Type = VXCFT_RESPONSE;
        m->header->Command = VXCMD_NONE;
        m->header->Control = VXCFC_LAST;
        // Any build failure is reported as a resource problem, whatever caused it.
        if (svxopBuildPcfFromPolicy(p, m) != 0) {
            SVXOP_TRACE(2, "\nFailed to build PCF Response.\n");
            *pReason = VXRC_RESOURCE_PROBLEM;
            return 2;
        }
        if (svxopMessageToBuffer(m, 0, nullptr, 0, ppBuffer, pLength, pReason) != 0) {
            SVXOP_TRACE(2, "\nError serializing PCF command.\n");
            return 2;
        }
        return 0;
    });
}

extern "C" int svxopFakePcfBuffer(const SvxopPolicy *p, VXLONG command,
                                  void **ppBuffer, PVXLONG pLength,
                                  PVXLONG pReason)
{
    // Builds a body when the event context carries no command data; any command other than these
    // four fails with command data missing.
    switch (command) {
    case VXCMD_INQUIRE_PROT_POLICY:
        return svxopPcfPolicyInq(p, ppBuffer, pLength, pReason);
    case VXCMD_DELETE_PROT_POLICY:
        return svxopPcfPolicyDelete(p, ppBuffer, pLength, pReason);
    case VXCMD_CREATE_PROT_POLICY:
    case VXCMD_CHANGE_PROT_POLICY:
        return svxopPcfPolicySet(p, ppBuffer, pLength, pReason);
    default:
        *pReason = VXRC_COMMAND_DATA_MISSING;
        return 2;
    }
}

extern "C" int svxopCmdPcf(const char *qmgrName, const SvxopEventContext *ctx,
                           const SvxopPolicy *p, VXLONG command,
                           void **ppBuffer, PVXLONG pLength, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    char user[VX_USER_ID_LENGTH + 1];
    if (checkOrigin(ctx, pReason) != 0 || eventUser(ctx, user, pReason) != 0) {
        RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_POLICY, 1, *pReason);
        return 2;
    }
    const bool fromMessage = ctx->eventOrigin == SVXOP_ORIGIN_COMMAND_MESSAGE;
    const void *data = ctx->cmdData;
    VXLONG dataLength = ctx->cmdDataLength;
    void *built = nullptr;
    // Missing or empty command data is replaced by a body built from the policy; built holds it so
    // it can be freed after the event is serialised.
    if (data == nullptr || dataLength <= 0) {
        VXLONG builtLength = 0;
        if (p == nullptr ||
            svxopFakePcfBuffer(p, command, &built, &builtLength, pReason) != 0) {
            SVXOP_TRACE(2, "\nmissing command buffer\n");
            // A resource problem from building is kept; any other failure, including a null
            // policy, becomes command data missing.
            if (*pReason != VXRC_RESOURCE_PROBLEM)
                *pReason = VXRC_COMMAND_DATA_MISSING;
            RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_POLICY, 1, *pReason);
            return 2;
        }
        data = built;
        dataLength = builtLength;
    }
    int rc = withMessage(pReason, [&](PFCmessage *m) {
        // The context group counts 4 parameters (user, origin, queue manager, command), or 9 when
        // the five requester fields are added; the data group counts 1, the command body appended
        // raw after the message.
        bool ok = addGroup(m, VXGACF_COMMAND_CONTEXT, fromMessage ? 9 : 4, pReason) == 0 &&
                  addOriginParams(m, qmgrName, ctx, user, nullptr, pReason) &&
                  (!fromMessage || addRequesterParams(m, ctx->cmdMsgDesc, pReason)) &&
                  svxopAddInt(m, VXIACF_COMMAND, command, pReason) == 0 &&
                  addGroup(m, VXGACF_COMMAND_DATA, 1, pReason) == 0;
        if (!ok)
            return 2;
        // The header is filled after the adds because svxopEventHeader overwrites the whole
        // header; the top level then holds just the two groups, hence 2.
        svxopEventHeader(m->header, VXCMD_COMMAND_EVENT, 1, VXCFC_LAST,
                         VXRC_COMMAND_PCF);
        m->header->ParameterCount = 2;
        return svxopMessageToBuffer(m, 1, data, dataLength, ppBuffer, pLength,
                                    pReason);
    });
    // Frees the built body, if any, once svxopMessageToBuffer has copied it; free of null does
    // nothing.
    free(built);
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_POLICY, rc ? 1 : 8,
                         rc ? *pReason : 0);
    return rc;
}
