// polshow: displays the protection policy of one queue, or every stored
// policy, of a queue manager; with -export, writes one poledit command line
// per policy that recreates it.
#include "cmd/common/svxtSvc.h"
#include "cmd/policy/svxtpCommand.h"
#include "cmd/policy/svxtpDisplay.h"
#include "cmd/policy/svxtpParams.h"

#include <cstdio>
#include <cstdlib>

namespace {

const SvxtpReasonOutput failures[] = {
    {8, KLVDT3002E, "\n"},
    {2195, KLVDT3002E, "\n"},
};

const char separator[] =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n";

// What show() returns for a policy it left out, its message printed.
const int kLeftOut = 2;
// The exit code of a listing that left a policy out and showed every
// other one.
const int kIncomplete = 3;

int report(VXLONG major, VXLONG minor)
{
    return svxtpReportFailure(failures, sizeof failures / sizeof failures[0], major, minor);
}

// The exit code after showing one policy (result of show()): 0, or 2 when
// it was left out or memory ran out (reported here).
int shown(int result, VXLONG reason)
{
    return result == kLeftOut ? 2 : report(result, reason);
}

void usage(int)
{
    SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3000E);
}

int check(void)
{
    if (svxtpGetQmgr() == nullptr) {
        usage(0);
        return 0;
    }
    if (!svxtpCheckNames())
        return 0;
    if (svxtpGetErrorQueue() != nullptr || svxtpGetSignAlgo() != -1 ||
        svxtpGetEncAlgo() != -1 || svxtpGetRemoveFlag() != -1 ||
        svxtpGetRecipientList()->count != 0 || svxtpGetSignerList()->count != 0) {
        usage(0);
        return 0;
    }
    return 1;
}

// 0, or 1 when memory ran out.
int display(const char *name, const SvxopPolicy *policy)
{
    char *signers = svxtpDnListText(policy->signerDNs);
    char *recipients = svxtpDnListText(policy->recipientDNs);
    int result = 1;
    if (signers != nullptr && recipients != nullptr) {
        SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3070I, name, svxtpQopAsString(policy->qop),
                 svxopSignAsString(policy->signAlg), svxopEncAsString(policy->encAlg), signers,
                 recipients, static_cast<int>(policy->tolerate));
        result = 0;
    }
    free(signers);
    free(recipients);
    return result;
}

// True for a name that poledit takes back as the value of -p: a valid
// policy name that does not begin with a hyphen (the parser would read an
// option).
bool typedBack(const char *name)
{
    return name[0] != '\0' && name[0] != '-' && svxtpIsValidPolicyName(name);
}

// Reports on standard error, with poledit's message for it, the name or DN
// that leaves a policy out of an export.
int leftOut(uint32_t msgid, const char *text)
{
    RK_MESSAGE__(vxt_svc_handle, RK_VXT_VXPOLICYMGM, RK_SVC_ERROR, msgid, KLVDT3004E_ARGS, text);
    rk_fprintf(stderr, msgid, text);
    fflush(stderr);
    return kLeftOut;
}

// 0, 1 when memory ran out, or kLeftOut. A policy whose name or one of
// whose DNs poledit would not take back is reported on standard error and
// left out, so that standard output stays a script of one line per policy.
int exportPolicy(const SvxopPolicy *policy)
{
    char name[SVXOP_NAME_LENGTH + 1];
    svxtpExportName(policy, name);
    if (!typedBack(name))
        return leftOut(KLVDT3004E, name);
    int recipient = 0;
    if (const char *dn = svxtpUntypedDn(policy, &recipient))
        return leftOut(recipient ? KLVDT3007E : KLVDT3010E, dn);
    char *line = svxtpExportLine(svxtpGetQmgr(), name, policy);
    if (line == nullptr) {
        fprintf(stderr, "Failed to allocate memory %s %d\n", "src/cmd/policy/svxtdspa", __LINE__);
        fflush(stderr);
        return 1;
    }
    printf("%s\n", line);
    free(line);
    return 0;
}

int show(const char *name, const SvxopPolicy *policy)
{
    return svxtpGetExportFlag() == 1 ? exportPolicy(policy) : display(name, policy);
}

int showOne(PVXHCONN pHconn, const SvxopEventContext *context)
{
    SvxopPolicy policy;
    svxopCreateCleanPolicy(&policy);
    VXLONG reason = 0;
    VXLONG cc = svxopGetPolicy(svxtpGetQmgr(), svxtpGetPname(), pHconn, context, &policy,
                               &reason);
    int exitCode = cc == 0 ? shown(show(svxtpGetPname(), &policy), reason) : report(cc, reason);
    svxopFreePolicy(&policy);
    return exitCode;
}

void freePolicy(void *element)
{
    svxopFreePolicy(static_cast<SvxopPolicy *>(element));
}

void freeList(SvxuList *list, SvxuListFunc release)
{
    if (list != nullptr)
        list->listDestroyAll(list, 1, release);
    free(list);
}

// Shows every policy the listing read and names each one it could not
// read (KLVDT3075E). Exit code 0; kIncomplete when a policy was left out
// and every other one shown; 2 when the listing failed (nothing shown) or
// a policy could not be shown.
int showAll(PVXHCONN pHconn, const SvxopEventContext *context)
{
    SvxuList *list = SvxuListCreate();
    SvxuList *unread = SvxuListCreate();
    VXLONG reason = VXRC_UNEXPECTED_ERROR;
    VXLONG cc = VXCC_FAILED;
    if (list != nullptr && unread != nullptr)
        cc = svxopGetAllPolicies(svxtpGetQmgr(), pHconn, context, list, unread, &reason);
    bool failed = cc == VXCC_FAILED && report(cc, reason) != 0;
    bool leftOut = false;
    for (SvxuListNode *n = cc != VXCC_FAILED ? list->head : nullptr; n != nullptr; n = n->next) {
        const SvxopPolicy *policy = static_cast<const SvxopPolicy *>(n->element);
        int result = show(policy->policyName, policy);
        if (result == 0 && svxtpGetExportFlag() != 1)
            fputs(separator, stdout);
        leftOut = leftOut || result == kLeftOut;
        failed = failed || (result != kLeftOut && report(result, 0) != 0);
    }
    for (SvxuListNode *n = cc != VXCC_FAILED ? unread->head : nullptr; n != nullptr;
         n = n->next) {
        const SvxopUnread *u = static_cast<const SvxopUnread *>(n->element);
        SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3075E, u->policyName, static_cast<int>(u->reason));
        leftOut = true;
    }
    fflush(svxtMessageStream());
    freeList(list, freePolicy);
    freeList(unread, nullptr);
    return failed ? 2 : leftOut ? kIncomplete : 0;
}

int run(PVXHCONN pHconn, const SvxopEventContext *context)
{
    return svxtpGetPname() != nullptr ? showOne(pHconn, context) : showAll(pHconn, context);
}

const SvxtpCommand polshow = {1, usage, check, run};

} // namespace

int main(int argc, char **argv)
{
    return svxtpRunCommand(&polshow, argc, argv);
}
