// The policy record, the excluded system queues, validation of a policy
// before it is stored, and the interface over the back-end table.
#include "core/policy/svxop.h"
#include "core/policy/svxopq.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "util/dn/svxud.h"
#include "util/rkvxsvc/rk_svc.h"

// The back-end pointers start null and are filled only by svxopInit; the public entry points below
// call them without a null check, so svxopInit must run before any get, set, delete or list.
SvxopGetPolicyFn getPolicyImpl = nullptr;
SvxopSetPolicyFn setPolicyImpl = nullptr;
SvxopDeletePolicyFn deletePolicyImpl = nullptr;
SvxopGetAllPoliciesFn getAllPoliciesImpl = nullptr;
// While this stays null, svxopErrorCodeTransl uses its own fallback mapping instead.
SvxopTranslFn transl = nullptr;
// If set before svxopInit runs, another back end can be plugged in; if still null, svxopInit falls
// back to svxopInitQueuePolicyImpl.
SvxopInitImplFn initFunctionImpl = nullptr;

const SvxopInitImplFn svxopInitQueuePolicyImpl = svxopInitImpl;

// Entries are matched by exact length and bytes. svxopIsQueueBlacklisted also rejects any name
// that lacks SvxopBlacklistCommonPrefix before it scans this table, so an entry without that
// prefix could never match.
const char *const SvxopBlacklist[SvxopBlacklistSize] = {
    "SYSTEM.ADMIN.ACCOUNTING.QUEUE",
    "SYSTEM.ADMIN.ACTIVITY.QUEUE",
    "SYSTEM.ADMIN.CHANNEL.EVENT",
    "SYSTEM.ADMIN.COMMAND.EVENT",
    "SYSTEM.ADMIN.CONFIG.EVENT",
    "SYSTEM.ADMIN.LOGGER.EVENT",
    "SYSTEM.ADMIN.PERFM.EVENT",
    "SYSTEM.ADMIN.PUBSUB.EVENT",
    "SYSTEM.ADMIN.QMGR.EVENT",
    "SYSTEM.ADMIN.STATISTICS.QUEUE",
    "SYSTEM.ADMIN.TRACE.ROUTE.QUEUE",
    "SYSTEM.AUTH.DATA.QUEUE",
    "SYSTEM.BROKER.ADMIN.STREAM",
    "SYSTEM.BROKER.CONTROL.QUEUE",
    "SYSTEM.BROKER.DEFAULT.STREAM",
    "SYSTEM.BROKER.INTER.BROKER.COMMUNICATIONS",
    "SYSTEM.CHANNEL.INITQ",
    "SYSTEM.CHANNEL.SYNCQ",
    "SYSTEM.KOLM.INITIATION.QUEUE",
    "SYSTEM.CLUSTER.COMMAND.QUEUE",
    "SYSTEM.CLUSTER.HISTORY.QUEUE",
    "SYSTEM.CLUSTER.REPOSITORY.QUEUE",
    "SYSTEM.CLUSTER.TRANSMIT.QUEUE",
    "SYSTEM.DEAD.LETTER.QUEUE",
    "SYSTEM.DURABLE.SUBSCRIBER.QUEUE",
    "SYSTEM.HIERARCHY.STATE",
    "SYSTEM.INTER.QMGR.CONTROL",
    "SYSTEM.INTER.QMGR.FANREQ",
    "SYSTEM.INTER.QMGR.PUBS",
    "SYSTEM.INTERNAL.REPLY.QUEUE",
    "SYSTEM.PENDING.DATA.QUEUE",
    "SYSTEM.PROTECTION.ERROR.QUEUE",
    "SYSTEM.PROTECTION.POLICY.QUEUE",
    "SYSTEM.RETAINED.PUB.QUEUE",
    "SYSTEM.SELECTION.EVALUATION.QUEUE",
    "SYSTEM.SELECTION.VALIDATION.QUEUE",
};

namespace {

#define SVXOP_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, level, format, ##__VA_ARGS__)

// Takes the address of the list so it can null it after freeing each string and the array. A later
// call on the same record then frees nothing.
void freeDNs(char ***dns)
{
    if (*dns == nullptr)
        return;
    for (char **dn = *dns; *dn != nullptr; dn++)
        free(*dn);
    free(*dns);
    *dns = nullptr;
}

// Treats a null list and a list whose first slot is the null terminator alike, as no DNs.
bool nonEmpty(char *const *dns)
{
    return dns != nullptr && dns[0] != nullptr;
}

bool isValidName(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        SVXOP_TRACE(8, "\nImproper (empty) policy name: %s\n",
                    name != nullptr ? name : "");
        return false;
    }
    int i = 0;
    bool blank = false;
    // The loop increments i after the character that set blank, so the trailing check starts just
    // past the first blank. For "Q1 X", the blank is at index 2, i ends at 3, and 'X' there
    // rejects the name. For "Q1  ", only blanks follow, so it passes.
    for (; name[i] != '\0' && i < SVXOP_NAME_LENGTH && !blank; i++) {
        blank = name[i] == ' ';
        if (!blank && !svxopIsNameCharacter(name[i])) {
            SVXOP_TRACE(8, "\nImproper policy name: %s\n", name);
            return false;
        }
    }
    // Characters after the 48th are not looked at, unless the scan ended
    // at a blank: then only blanks may follow.
    if (blank) {
        for (const char *p = name + i; *p != '\0'; p++)
            if (*p != ' ') {
                SVXOP_TRACE(8, "\nImproper policy name (found char after "
                               "space: %s\n",
                            name);
                return false;
            }
    }
    return true;
}

// Each known qop fixes which algorithms may be nonzero: NONE needs both zero, INTEGRITY needs only
// signing, and PRIVACY needs both. For example, INTEGRITY with a nonzero encAlg fails. A qop
// outside these three is not rejected here.
bool qopMatches(const SvxopPolicy *p)
{
    switch (p->qop) {
    case SVXOP_QOP_NONE:
        return p->signAlg == 0 && p->encAlg == 0;
    case SVXOP_QOP_INTEGRITY:
        return p->signAlg != 0 && p->encAlg == 0;
    case SVXOP_QOP_PRIVACY:
        return p->signAlg != 0 && p->encAlg != 0;
    default:
        return true;
    }
}

// A null list counts as valid. The format text only labels the trace line for the first DN that
// fails.
bool validDNs(char *const *dns, const char *format)
{
    for (char *const *dn = dns; dn != nullptr && *dn != nullptr; dn++)
        if (!svxudIsValidVentrelDNString(*dn)) {
            SVXOP_TRACE(8, "\n%s: %s\n", format, *dn);
            return false;
        }
    return true;
}

// Checks run in a fixed order: name, qop against algorithms, signer DNs, recipient DNs, then DN
// syntax. The first failure stops the rest. Recipient DNs must be present exactly when qop is
// PRIVACY, so PRIVACY without recipients fails, and so does INTEGRITY with them.
bool isValidPolicy(const char *queueName, const SvxopPolicy *p)
{
    if (!isValidName(queueName))
        return false;
    if (!qopMatches(p)) {
        SVXOP_TRACE(8, "\nQuality of protection (%d)does not match sign "
                       "(%d)/protect(%d) algorithms\n",
                    p->qop, p->signAlg, p->encAlg);
        return false;
    }
    if (nonEmpty(p->signerDNs) && p->qop == SVXOP_QOP_NONE) {
        SVXOP_TRACE(8, "\nNon-empty signer DN list for qop none,\n");
        return false;
    }
    if (nonEmpty(p->recipientDNs) != (p->qop == SVXOP_QOP_PRIVACY)) {
        SVXOP_TRACE(8, "\nNo recipient DNs for privacy or recipient DNs for "
                       "non-privacy provided\n");
        return false;
    }
    return validDNs(p->signerDNs, "Improper signer DN") &&
           validDNs(p->recipientDNs, "Improper recipient DN");
}

// A listed policy of an excluded queue becomes that queue's NONE policy.
void svxopOverwriteWithDefault(void *element)
{
    SvxopPolicy *p = static_cast<SvxopPolicy *>(element);
    char name[SVXOP_NAME_LENGTH + 1] = {0};
    size_t n = 0;
    // Stored names may be padded with blanks, so the name is cut at the first whitespace before
    // the exact-length lookup. For example, "SYSTEM.DEAD.LETTER.QUEUE" followed by 24 blanks
    // becomes the 24-character name.
    while (n < SVXOP_NAME_LENGTH && p->policyName[n] != '\0' &&
           !isspace(static_cast<unsigned char>(p->policyName[n])))
        n++;
    memcpy(name, p->policyName, n);
    if (!svxopIsQueueBlacklisted(name))
        return;
    // The DN lists are freed first because svxopSetDefaultPolicy overwrites the pointers without
    // freeing them.
    svxopFreePolicy(p);
    memset(p->errorQueueName, 0, sizeof p->errorQueueName);
    svxopSetDefaultPolicy(name, p);
}

// The raw reason goes to the caller when asked for; the return value is the translated completion
// code.
VXLONG storeReason(PVXLONG pReason, VXLONG reason)
{
    if (pReason != nullptr)
        *pReason = reason;
    return svxopErrorCodeTransl(reason);
}

} // namespace

extern "C" VXLONG svxopDeriveQop(VXLONG signAlg, VXLONG encAlg)
{
    // Any encryption algorithm gives PRIVACY even with signAlg 0, a pair that qopMatches would
    // refuse for PRIVACY.
    if (encAlg != 0)
        return SVXOP_QOP_PRIVACY;
    return signAlg != 0 ? SVXOP_QOP_INTEGRITY : SVXOP_QOP_NONE;
}

extern "C" void svxopInit(void)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (initFunctionImpl == nullptr)
        initFunctionImpl = svxopInitQueuePolicyImpl;
    initFunctionImpl(&getPolicyImpl, &setPolicyImpl, &deletePolicyImpl,
                     &getAllPoliciesImpl, &transl);
    RK_TRACE_EXIT(vxo_svc_handle, RK_VXO_POLICY, 8);
}

extern "C" VXLONG svxopErrorCodeTransl(VXLONG reason)
{
    // Without a translator, 0 maps to 0 and any nonzero reason maps to 2.
    return transl != nullptr ? transl(reason) : (reason != 0 ? 2 : 0);
}

extern "C" VXLONG svxopGetPolicy(const char *qmgrName, const char *queueName,
                                 PVXHCONN pHconn,
                                 const SvxopEventContext *context,
                                 SvxopPolicy *policy, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    SVXOP_TRACE(8, "\nsvxopGetPolicy parameters '%s' '%s'\n",
                qmgrName ? qmgrName : "", queueName ? queueName : "");
    VXLONG cc = 0;
    // Excluded queues never reach the back end. The record gets the NONE default, cc stays 0, and
    // pReason is left unwritten.
    if (svxopIsQueueBlacklisted(queueName)) {
        SVXOP_TRACE(2, "\nDetected a SYSTEM queue that cannot be protected. "
                       "Imposing NONE policy for %s queue.\n",
                    queueName);
        svxopSetDefaultPolicy(queueName, policy);
    } else {
        VXLONG reason =
            getPolicyImpl(qmgrName, queueName, pHconn, context, policy);
        SVXOP_TRACE(8, "\nsvxopGetPolicy result %d\n", reason);
        cc = storeReason(pReason, reason);
    }
    RK_TRACE_EXIT(vxo_svc_handle, RK_VXO_POLICY, 8);
    return cc;
}

extern "C" VXLONG svxopSetPolicy(const char *qmgrName, const char *queueName,
                                 PVXHCONN pHconn,
                                 const SvxopEventContext *context,
                                 SvxopPolicy *policy, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    // A null or invalid policy never reaches the back end and reports VXRC_SECURITY_ERROR through
    // storeReason.
    VXLONG reason = VXRC_SECURITY_ERROR;
    if (policy != nullptr && isValidPolicy(queueName, policy))
        reason = setPolicyImpl(qmgrName, queueName, pHconn, context, policy);
    VXLONG cc = storeReason(pReason, reason);
    RK_TRACE_EXIT(vxo_svc_handle, RK_VXO_POLICY, 8);
    return cc;
}

extern "C" VXLONG svxopDeletePolicy(const char *qmgrName, const char *queueName,
                                    PVXHCONN pHconn,
                                    const SvxopEventContext *context,
                                    PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    // The queue name is not checked here; whether it exists is up to the back end.
    VXLONG cc = storeReason(
        pReason, deletePolicyImpl(qmgrName, queueName, pHconn, context));
    RK_TRACE_EXIT(vxo_svc_handle, RK_VXO_POLICY, 8);
    return cc;
}

extern "C" VXLONG svxopGetAllPolicies(const char *qmgrName, PVXHCONN pHconn,
                                      const SvxopEventContext *context,
                                      SvxuList *list, SvxuList *unread,
                                      PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    // The count is taken first so that only entries added by this listing are detected, not ones
    // the caller already held.
    const uint32_t unreadBefore = unread != nullptr ? unread->count : 0;
    VXLONG reason = getAllPoliciesImpl(qmgrName, pHconn, context, list, unread);
    // Only a successful listing is rewritten: every excluded queue's entry is replaced by its NONE
    // default.
    if (reason == 0)
        list->listForEach(list, svxopOverwriteWithDefault);
    VXLONG cc = storeReason(pReason, reason);
    // Policies the index names but the listing could not read: incomplete.
    if (reason == 0 && unread != nullptr && unread->count > unreadBefore) {
        if (pReason != nullptr)
            *pReason = VXRC_SECURITY_ERROR;
        cc = VXCC_WARNING;
    }
    RK_TRACE_EXIT(vxo_svc_handle, RK_VXO_POLICY, 8);
    return cc;
}

// Only the DN lists are released; the record itself stays with the caller.
extern "C" void svxopFreePolicy(SvxopPolicy *policy)
{
    if (policy == nullptr)
        return;
    freeDNs(&policy->signerDNs);
    freeDNs(&policy->recipientDNs);
}

extern "C" SvxopPolicy *svxopCreateCleanPolicy(SvxopPolicy *policy)
{
    // Zeroing leaves both DN pointers null and all names empty, so a later svxopFreePolicy on the
    // record frees nothing.
    memset(policy, 0, sizeof *policy);
    policy->version = SVXOP_POLICY_VERSION;
    return policy;
}

extern "C" void svxopSetDefaultPolicy(const char *queueName,
                                      SvxopPolicy *policy)
{
    if (policy == nullptr)
        return;
    // Only the first SVXOP_NAME_LENGTH bytes are cleared and copied, and the name is not padded
    // with blanks. The DN pointers are overwritten below, so any lists they held must be freed
    // beforehand.
    memset(policy->policyName, 0, SVXOP_NAME_LENGTH);
    if (queueName != nullptr)
        strncpy(policy->policyName, queueName, SVXOP_NAME_LENGTH);
    policy->qop = SVXOP_QOP_NONE;
    policy->signAlg = SVXOP_SIGN_NONE;
    policy->encAlg = SVXOP_ENC_NONE;
    strncpy(policy->errorQueueName, SVXOP_DEFAULT_ERROR_QUEUE,
            SVXOP_NAME_LENGTH);
    policy->signerDNs = nullptr;
    policy->recipientDNs = nullptr;
    policy->auditSetting = 0;
    policy->version = SVXOP_POLICY_VERSION;
}

extern "C" int svxopIsQueueBlacklisted(const char *queueName)
{
    // Bounding strnlen at SVXOP_NAME_LENGTH + 1 detects over-long names without reading further. A
    // null name, an empty name, or one longer than 48 characters returns 0.
    size_t len = queueName != nullptr ? strnlen(queueName, SVXOP_NAME_LENGTH + 1)
                                      : 0;
    if (len == 0 || len > SVXOP_NAME_LENGTH) {
        SVXOP_TRACE(9, "\nError - incorrect function parameter.\n");
        return 0;
    }
    const size_t prefix = sizeof(SvxopBlacklistCommonPrefix) - 1;
    if (strncmp(queueName, SvxopBlacklistCommonPrefix, prefix) != 0)
        return 0;
    // Length must match exactly, so a padded or longer name such as "SYSTEM.DEAD.LETTER.QUEUE2" is
    // not excluded.
    for (const char *entry : SvxopBlacklist)
        if (strlen(entry) == len && memcmp(entry, queueName, len) == 0) {
            SVXOP_TRACE(9, "\n%s queue is one of the blacklisted SYSTEM "
                           "queues.\n",
                        queueName);
            return 1;
        }
    return 0;
}

extern "C" const char *svxopSignAsString(VXLONG code)
{
    // An unknown code yields "NOT DEFINED", so the result is never null.
    switch (code) {
    case SVXOP_SIGN_NONE: return "NONE";
    case SVXOP_SIGN_MD5: return "MD5";
    case SVXOP_SIGN_SHA1: return "SHA1";
    case SVXOP_SIGN_SHA256: return "SHA256";
    case SVXOP_SIGN_SHA384: return "SHA384";
    case SVXOP_SIGN_SHA512: return "SHA512";
    default: return "NOT DEFINED";
    }
}

extern "C" const char *svxopEncAsString(VXLONG code)
{
    // An unknown code likewise yields "NOT DEFINED" rather than null.
    switch (code) {
    case SVXOP_ENC_NONE: return "NONE";
    case SVXOP_ENC_RC2: return "RC2";
    case SVXOP_ENC_DES: return "DES";
    case SVXOP_ENC_3DES: return "3DES";
    case SVXOP_ENC_AES128: return "AES128";
    case SVXOP_ENC_AES256: return "AES256";
    default: return "NOT DEFINED";
    }
}
