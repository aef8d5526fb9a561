// poledit: creates, replaces or removes the protection policy of one queue
// of a queue manager.
#include "cmd/common/svxtSvc.h"
#include "cmd/policy/svxtpCommand.h"
#include "cmd/policy/svxtpParams.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reason codes, each with the message and trailing text svxtpReportFailure prints for it; report
// passes the table and its row count.
const SvxtpReasonOutput failures[] = {
    {2042, KLVDT3017E, "\n"},
    {2152, KLVDT3018E, "\n"},
    {8, KLVDT3002E, ""},
};

int report(VXLONG major, VXLONG minor)
{
    return svxtpReportFailure(failures, sizeof failures / sizeof failures[0], major, minor);
}

void usage(void)
{
    SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3001E);
}

void syntaxError(int errorCode)
{
    // Parser error codes without a message of their own fall back to the usage text.
    switch (errorCode) {
    case SVXTP_ERR_ENC_ALGO: SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3012E); break;
    case SVXTP_ERR_SIGN_ALGO: SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3077E); break;
    case SVXTP_ERR_TOLERATE: SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3067E); break;
    default: usage(); break;
    }
}

// The first DN of the list that svxtpIsValidDN rejects, or null.
const char *firstInvalidDn(SvxuList *list)
{
    for (SvxuListNode *n = list->head; n != nullptr; n = n->next)
        if (!svxtpIsValidDN(static_cast<const char *>(n->element)))
            return static_cast<const char *>(n->element);
    return nullptr;
}

bool given(int32_t algorithm)
{
    // An algorithm counts as given only when it is neither -1 (not on the command line) nor 0.
    return algorithm != -1 && algorithm != 0;
}

int checkRemove(void)
{
    // With -remove any protection option is a usage error. The return is 0 for a refusal and 1 to
    // go on, as in every check here.
    if (svxtpGetErrorQueue() != nullptr || svxtpGetSignAlgo() != -1 ||
        svxtpGetEncAlgo() != -1 || svxtpGetExportFlag() != -1 ||
        svxtpGetRecipientList()->count != 0 || svxtpGetSignerList()->count != 0) {
        usage();
        return 0;
    }
    return 1;
}

int checkRecipients(void)
{
    SvxuList *recipients = svxtpGetRecipientList();
    // Encryption needs a signature algorithm, at least one recipient and only valid recipient DNs.
    // Without encryption no recipient may be named.
    if (given(svxtpGetEncAlgo())) {
        if (!given(svxtpGetSignAlgo())) {
            SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3005E);
            return 0;
        }
        if (recipients->count == 0) {
            SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3006E);
            return 0;
        }
        if (const char *dn = firstInvalidDn(recipients)) {
            SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3007E, svxtpTypedDn(dn));
            return 0;
        }
    } else if (recipients->count != 0) {
        SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3008E);
        return 0;
    }
    return 1;
}

int checkSigners(void)
{
    SvxuList *signers = svxtpGetSignerList();
    // Signers, unlike recipients, may be an empty list; each DN that is named must be valid.
    if (given(svxtpGetSignAlgo())) {
        if (const char *dn = firstInvalidDn(signers)) {
            SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3010E, svxtpTypedDn(dn));
            return 0;
        }
    } else if (signers->count != 0) {
        SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3011E);
        return 0;
    }
    return 1;
}

// A policy is set only from a signature algorithm given on the command
// line (NONE too): a command naming neither it nor -remove is incomplete and
// must not replace the stored policy by one without protection.
int checkSignAlgoGiven(void)
{
    if (svxtpGetSignAlgo() == -1) {
        usage();
        return 0;
    }
    return 1;
}

int check(void)
{
    if (svxtpGetQmgr() == nullptr || svxtpGetPname() == nullptr) {
        usage();
        return 0;
    }
    if (!svxtpCheckNames())
        return 0;
    if (svxtpGetRemoveFlag() == 1)
        return checkRemove();
    // The && chain stops at the first refusal, so only one message is printed.
    return checkRecipients() && checkSigners() && checkSignAlgoGiven();
}

// A new null-terminated array of copies of the list's strings; null when
// memory ran out.
char **copyDns(SvxuList *list)
{
    // count + 1 zeroed slots keep the array null-terminated. Example: count 3 and the second
    // strdup fails; slot 1 stays null, and the clean-up frees slot 0 only.
    char **array = static_cast<char **>(calloc(list->count + 1, sizeof(char *)));
    if (array == nullptr)
        return nullptr;
    size_t i = 0;
    for (SvxuListNode *n = list->head; n != nullptr; n = n->next) {
        array[i] = strdup(static_cast<const char *>(n->element));
        if (array[i++] == nullptr) {
            for (char **dn = array; *dn != nullptr; dn++)
                free(*dn);
            free(array);
            return nullptr;
        }
    }
    return array;
}

// The policy record of the parameters; false when memory ran out.
bool buildPolicy(SvxopPolicy *policy)
{
    svxopCreateCleanPolicy(policy);
    // An algorithm that was not given (-1) is stored as NONE.
    policy->signAlg = svxtpGetSignAlgo() != -1 ? svxtpGetSignAlgo() : SVXOP_SIGN_NONE;
    policy->encAlg = svxtpGetEncAlgo() != -1 ? svxtpGetEncAlgo() : SVXOP_ENC_NONE;
    // QoP follows the algorithms. A signature with no encryption gives INTEGRITY, both give
    // PRIVACY, and no signature gives NONE whatever the encryption.
    policy->qop = policy->signAlg == SVXOP_SIGN_NONE  ? SVXOP_QOP_NONE
                  : policy->encAlg == SVXOP_ENC_NONE ? SVXOP_QOP_INTEGRITY
                                                     : SVXOP_QOP_PRIVACY;
    if (svxtpGetErrorQueue() != nullptr)
        strncpy(policy->errorQueueName, svxtpGetErrorQueue(), SVXOP_NAME_LENGTH);
    policy->auditSetting = 0;
    policy->tolerate = svxtpGetTolerateFlag() == 1 ? 1 : 0;
    policy->signerDNs = copyDns(svxtpGetSignerList());
    policy->recipientDNs = copyDns(svxtpGetRecipientList());
    // Either list may be null here; run frees the partial record all the same.
    return policy->signerDNs != nullptr && policy->recipientDNs != nullptr;
}

int run(PVXHCONN pHconn, const SvxopEventContext *context)
{
    VXLONG reason = 0;
    VXLONG cc = 0;
    if (svxtpGetRemoveFlag() == 1) {
        cc = svxopDeletePolicy(svxtpGetQmgr(), svxtpGetPname(), pHconn, context, &reason);
        return report(cc, reason);
    }
    SvxopPolicy policy;
    if (buildPolicy(&policy)) {
        cc = svxopSetPolicy(svxtpGetQmgr(), svxtpGetPname(), pHconn, context, &policy, &reason);
    } else {
        cc = VXCC_FAILED;
        reason = VXRC_UNEXPECTED_ERROR;
    }
    // Freed on both paths, including after a failed build, since the build always starts from a
    // clean record.
    svxopFreePolicy(&policy);
    return report(cc, reason);
}

const SvxtpCommand poledit = {0, syntaxError, check, run};

} // namespace

int main(int argc, char **argv)
{
    return svxtpRunCommand(&poledit, argc, argv);
}
