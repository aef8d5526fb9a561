// Recognising a policy command among the messages the command server gets,
// and reading it into a request through the checked PCF parser.
#include "apiexit/svxxcmd.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "apiexit/svxxTrace.h"
#include "util/dn/svxud.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

// A 32-bit field of a structure that points into a received buffer, which
// gives no alignment guarantee.
VXLONG fieldAt(const void *structure, size_t offset)
{
    VXLONG value;
    memcpy(&value, static_cast<const char *>(structure) + offset, sizeof value);
    return value;
}

const char *stringOf(const void *param)
{
    return static_cast<const char *>(param) + offsetof(VXCFST, String);
}

bool isString(const void *param, VXLONG id)
{
    return svxomGetParamType(param) == VXCFT_STRING &&
           fieldAt(param, offsetof(VXCFST, Parameter)) == id;
}

// The length of a string parameter (a policy name, a signer or recipient)
// without the blanks or zero bytes that pad it: names are used without
// padding everywhere, so that a padded name reaches the same policy (and
// the same exclusions).
size_t unpaddedLength(const void *param)
{
    return svxopUnpaddedLength(stringOf(param),
                               static_cast<size_t>(fieldAt(param, offsetof(VXCFST, StringLength))));
}

// Every parameter a create or change takes (the policy it stores and the
// version it keeps), each from a structure of one type that the header
// counts, with the reason that refuses one anywhere else: in another
// structure type or inside a group. Passed over, it would leave a policy
// other than the one sent: one without the signers it names accepts any
// signer, one without its algorithm protects less, one without its
// toleration of 0 tolerates clear messages after all.
struct StoredParameter {
    VXLONG id;
    VXLONG type;
    VXLONG reason;
};
const StoredParameter kStoredParameters[] = {
    {VXCA_POLICY_NAME, VXCFT_STRING, VXRCCF_PARM_ID_ERROR},
    {VXCA_SIGNER_DN, VXCFT_STRING, VXRCCF_PARM_ID_ERROR},
    {VXCA_RECIPIENT_DN, VXCFT_STRING, VXRCCF_PARM_ID_ERROR},
    {VXIA_SIGNATURE_ALGORITHM, VXCFT_INTEGER, VXRCCF_SIGNATURE_ALG_ERROR},
    {VXIA_ENCRYPTION_ALGORITHM, VXCFT_INTEGER, VXRCCF_ENCRYPTION_ALG_ERROR},
    {VXIA_TOLERATE_FLAG, VXCFT_INTEGER, VXRCCF_PARM_ID_ERROR},
    {VXIA_POLICY_VERSION, VXCFT_INTEGER, VXRCCF_PARM_ID_ERROR},
};

bool isSetting(VXLONG command)
{
    return command == VXCMD_CREATE_PROT_POLICY || command == VXCMD_CHANGE_PROT_POLICY;
}

bool isDN(const void *param)
{
    return isString(param, VXCA_SIGNER_DN) || isString(param, VXCA_RECIPIENT_DN);
}

// What the walk over a request's structures needs: its command, and where
// a refusal's reason goes.
struct Reading {
    VXLONG command;
    PVXLONG pReason;
};

// Visitor of every structure of a request (svxomVisitParams): for a create
// or change, stops at a parameter it takes where it is not taken from,
// with the reason in the reading.
int refuseMisplaced(const void *structure, int inGroup, void *arg)
{
    const Reading *reading = static_cast<const Reading *>(arg);
    if (!isSetting(reading->command))
        return 0;
    const VXLONG type = svxomGetParamType(structure);
    const VXLONG id = fieldAt(structure, offsetof(VXCFIN, Parameter));
    for (const StoredParameter &s : kStoredParameters)
        if (s.id == id && (s.type != type || inGroup)) {
            SVXX_CMD_TRACE(2, "Parameter %d in a structure of type %d%s, where the command "
                              "does not take it.",
                           (int)id, (int)type, inGroup ? " inside a group" : "");
            *reading->pReason = s.reason;
            return 2;
        }
    return 0;
}

// The strings a command takes as text: the policy name, and the DNs of a
// create or change.
bool isTakenText(const void *param, VXLONG command)
{
    return isString(param, VXCA_POLICY_NAME) || (isSetting(command) && isDN(param));
}

// A string structure of parameter id holding the length bytes of text in
// UTF-8, zero-padded to a multiple of four; null without memory.
void *utf8String(VXLONG id, const char *text, VXLONG length)
{
    const size_t padded = (static_cast<size_t>(length) + 3) & ~size_t(3);
    char *s = static_cast<char *>(calloc(1, VXCFST_STRUC_LENGTH_FIXED + padded));
    if (s == nullptr)
        return nullptr;
    const VXLONG fields[] = {VXCFT_STRING, static_cast<VXLONG>(VXCFST_STRUC_LENGTH_FIXED + padded),
                             id, VXCCSI_UTF8, length};
    memcpy(s, fields, sizeof fields);
    memcpy(s + VXCFST_STRUC_LENGTH_FIXED, text, static_cast<size_t>(length));
    return s;
}

// The text of a string the command takes in UTF-8, the code set of names
// and DNs: a string in another CCSID (its own, else the message's) is
// replaced in the message by its exact conversion, kept in converted until
// the request is read. 0, or the reason that refuses the request: 2119
// for a string that does not convert exactly (logged, KLVDM1601E), 2102
// without memory.
VXLONG toUtf8(SvxuListNode *node, const SvxxCodeSet *codeSet, SvxuList *converted)
{
    const void *param = node->element;
    const VXLONG id = fieldAt(param, offsetof(VXCFST, Parameter));
    VXLONG ccsid = fieldAt(param, offsetof(VXCFST, CodedCharSetId));
    if (ccsid == VXCCSI_Q_MGR)
        ccsid = codeSet->ccsid;
    if (ccsid == VXCCSI_UTF8)
        return 0;
    char *text = nullptr;
    VXLONG length = 0;
    const VXLONG reason =
        codeSet->convert == nullptr
            ? VXRC_NOT_CONVERTED
            : codeSet->convert(codeSet->arg, ccsid, stringOf(param),
                               fieldAt(param, offsetof(VXCFST, StringLength)), &text, &length);
    if (reason == VXRC_NOT_CONVERTED)
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXCMD, KLVDM1601E, (int)id, (int)ccsid,
                   (int)VXCCSI_UTF8);
    if (reason != 0)
        return reason;
    void *utf8 = utf8String(id, text, length);
    free(text);
    if (utf8 == nullptr || converted->listPushBack(converted, utf8) == nullptr) {
        free(utf8);
        return VXRC_RESOURCE_PROBLEM;
    }
    node->element = utf8;
    return 0;
}

// Takes the strings of a listed request as text (toUtf8); a DN with a
// zero byte before its padding (cut there it would name another DN)
// refuses a create or change (2063). 0 or the reason.
VXLONG takeTexts(PFCmessage *message, const SvxxCodeSet *codeSet, SvxuList *converted)
{
    const VXLONG command = svxomGetHeader(message)->Command;
    for (SvxuListNode *n = message->params->head; n != nullptr; n = n->next) {
        if (!isTakenText(n->element, command))
            continue;
        const VXLONG reason = toUtf8(n, codeSet, converted);
        if (reason != 0)
            return reason;
        if (isDN(n->element) &&
            memchr(stringOf(n->element), '\0', unpaddedLength(n->element)) != nullptr) {
            SVXX_CMD_TRACE(2, "Parameter %d holds a zero byte inside its DN.",
                           (int)fieldAt(n->element, offsetof(VXCFST, Parameter)));
            return VXRC_SECURITY_ERROR;
        }
    }
    return 0;
}

// The name of a request, taken exactly: a policy name (a queue's name,
// as poledit takes it), or "*" for an inquiry of every policy. Anything
// else (white space inside, characters a queue name cannot hold, more than
// 48 characters) would act on another queue's policy, or on none.
bool isRequestName(const void *param, VXLONG command)
{
    const size_t length = unpaddedLength(param);
    const char *name = stringOf(param);
    if (command == VXCMD_INQUIRE_PROT_POLICY && length == 1 && name[0] == '*')
        return true;
    return svxopIsValidPolicyName(name, length) != 0;
}

// A zero-terminated copy of length bytes; null without memory.
char *copyOf(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

void freeDnArray(char ***pArray)
{
    for (char **dn = *pArray; dn != nullptr && *dn != nullptr; dn++)
        free(*dn);
    free(*pArray);
    *pArray = nullptr;
}

// The DNs of one DN parameter, in message order, as a null-ended array
// (left null when there is none): each without its padding and without the
// white space around it, as poledit takes a DN; false without memory.
bool collectDNs(PFCmessage *message, VXLONG id, char ***pArray)
{
    size_t count = 0;
    for (void *p = svxomGetNextParam(message, nullptr); p != nullptr;
         p = svxomGetNextParam(message, p))
        count += isString(p, id) ? 1 : 0;
    if (count == 0)
        return true;
    char **array = static_cast<char **>(calloc(count + 1, sizeof(char *)));
    if (array == nullptr)
        return false;
    *pArray = array;
    size_t i = 0;
    for (void *p = svxomGetNextParam(message, nullptr); p != nullptr;
         p = svxomGetNextParam(message, p)) {
        if (!isString(p, id))
            continue;
        size_t start = 0;
        const size_t length = svxudTrimmedSpan(stringOf(p), unpaddedLength(p), &start);
        array[i] = copyOf(stringOf(p) + start, length);
        if (array[i++] == nullptr) {
            freeDnArray(pArray);
            return false;
        }
    }
    return true;
}

// The name, the integers and the DNs of the parameters the header counts;
// unknown identifiers, and the command's in other structure types or
// inside groups, are passed over (a create or change that takes them was
// refused before).
bool takeParameters(PFCmessage *message, SvxxCommandRequest *request)
{
    SvxopPolicy *policy = request->policy;
    for (void *p = svxomGetNextParam(message, nullptr); p != nullptr;
         p = svxomGetNextParam(message, p)) {
        if (isString(p, VXCA_POLICY_NAME)) {
            // Checked before (svxxValidatePcfMessage): at most 48 characters
            // once the padding is off.
            size_t length = unpaddedLength(p);
            if (length > SVXOP_NAME_LENGTH)
                length = SVXOP_NAME_LENGTH;
            memset(request->policyName, 0, sizeof request->policyName);
            memcpy(request->policyName, stringOf(p), length);
            continue;
        }
        if (svxomGetParamType(p) != VXCFT_INTEGER)
            continue;
        VXLONG value = fieldAt(p, offsetof(VXCFIN, Value));
        switch (fieldAt(p, offsetof(VXCFIN, Parameter))) {
        case VXIA_SIGNATURE_ALGORITHM: policy->signAlg = value; break;
        case VXIA_ENCRYPTION_ALGORITHM: policy->encAlg = value; break;
        case VXIA_TOLERATE_FLAG: policy->tolerate = value; break;
        case VXIA_POLICY_VERSION: request->policyVersion = value; break;
        default: break;
        }
    }
    if (!collectDNs(message, VXCA_SIGNER_DN, &policy->signerDNs) ||
        !collectDNs(message, VXCA_RECIPIENT_DN, &policy->recipientDNs)) {
        svxopFreePolicy(policy);
        return false;
    }
    return true;
}

} // namespace

extern "C" int svxxIsCommandMessage(VXLONG compCode, VXLONG reason,
                                    const VXAXC *pExitContext, const void *pBuffer,
                                    VXLONG bufferLength, VXLONG dataLength)
{
    if (compCode == VXCC_FAILED ||
        (compCode == VXCC_WARNING && reason != VXRC_TRUNCATED_MSG_ACCEPTED))
        return 0;
    if (pExitContext == nullptr) {
        SVXX_CMD_TRACE(9, " No ExitContext");
        return 0;
    }
    // Only the bytes of this message count: what lies past its data length
    // is left from an earlier one.
    VXLONG length = dataLength < bufferLength ? dataLength : bufferLength;
    if (pBuffer == nullptr || length <= VXCFH_STRUC_LENGTH) {
        SVXX_CMD_TRACE(9, " Message too short for a PCF header: %d", (int)length);
        return 0;
    }
    if (pExitContext->Environment != VXXE_COMMAND_SERVER) {
        SVXX_CMD_TRACE(9, " pExitContext->Environment == %d, which != VXXE_COMMAND_SERVER",
                  (int)pExitContext->Environment);
        return 0;
    }
    VXLONG command = fieldAt(pBuffer, offsetof(VXCFH, Command));
    SVXX_CMD_TRACE(9, " Command = %d", (int)command);
    return command >= VXCMD_INQUIRE_PROT_POLICY && command <= VXCMD_CHANGE_PROT_POLICY;
}

extern "C" void svxxBlankPaddedToNull(char *dest, const char *source, size_t size)
{
    if (size == 0)
        return;
    size_t i = 0;
    for (; i < size - 1 && source[i] != '\0' && !isspace(static_cast<unsigned char>(source[i]));
         i++)
        dest[i] = source[i];
    dest[i] = '\0';
}

extern "C" int svxxIsSignAlgorithmValid(VXLONG code)
{
    switch (code) {
    case SVXOP_SIGN_NONE: case SVXOP_SIGN_MD5: case SVXOP_SIGN_SHA1:
    case SVXOP_SIGN_SHA256: case SVXOP_SIGN_SHA384: case SVXOP_SIGN_SHA512:
        return 0;
    default:
        return 2;
    }
}

extern "C" int svxxIsEncAlgorithmValid(VXLONG code)
{
    return static_cast<uint32_t>(code) <= SVXOP_ENC_AES256 ? 0 : 2;
}

extern "C" VXLONG svxxDeduceQoP(const SvxopPolicy *policy)
{
    if (policy->signAlg == SVXOP_SIGN_NONE)
        return SVXOP_QOP_NONE;
    return policy->encAlg == SVXOP_ENC_NONE ? SVXOP_QOP_INTEGRITY : SVXOP_QOP_PRIVACY;
}

extern "C" void svxxFreeRequest(SvxxCommandRequest *request)
{
    if (request->policy == nullptr)
        return;
    svxopFreePolicy(request->policy);
    free(request->policy);
    request->policy = nullptr;
}

extern "C" int svxxValidatePcfMessage(PFCmessage *message, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCMD, 8);
    if (svxomGetParamCount(message) < 1) {
        SVXX_CMD_TRACE(2, "Not enough parameters for VXZSP Command Server command.");
        *pReason = VXRCCF_POLICY_NAME_MISSING;
        return SVXX_CMD_LEAVE(2);
    }
    // A later name replaces an earlier one: the last one counts.
    const void *name = nullptr;
    for (void *p = svxomGetNextParam(message, nullptr); p != nullptr;
         p = svxomGetNextParam(message, p))
        if (isString(p, VXCA_POLICY_NAME))
            name = p;
    if (name == nullptr) {
        SVXX_CMD_TRACE(2, "No policy name in VXZSP Command Server command.");
        *pReason = VXRCCF_POLICY_NAME_MISSING;
        return SVXX_CMD_LEAVE(2);
    }
    if (!isRequestName(name, svxomGetHeader(message)->Command)) {
        SVXX_CMD_TRACE(2, "Invalid policy name in VXZSP Command Server command.");
        *pReason = VXRC_SECURITY_ERROR;
        return SVXX_CMD_LEAVE(2);
    }
    return SVXX_CMD_LEAVE(0);
}

extern "C" int svxxCopyPcfToQcs(PFCmessage *message, SvxxCommandRequest *request)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCMD, 8);
    svxxFreeRequest(request);
    // The queue-manager name is the connection's, not the message's: it
    // stays.
    char qmgrName[sizeof request->qmgrName];
    memcpy(qmgrName, request->qmgrName, sizeof qmgrName);
    memset(request, 0, sizeof *request);
    memcpy(request->qmgrName, qmgrName, sizeof qmgrName);
    request->command = svxomGetHeader(message)->Command;
    request->policy = static_cast<SvxopPolicy *>(calloc(1, sizeof(SvxopPolicy)));
    if (request->policy == nullptr || !takeParameters(message, request)) {
        SVXX_CMD_TRACE(2, "Error allocating memory.");
        svxxFreeRequest(request);
        return SVXX_CMD_LEAVE(2);
    }
    SvxopPolicy *policy = request->policy;
    policy->version = SVXOP_POLICY_VERSION;
    policy->qop = svxxDeduceQoP(policy);
    memcpy(policy->policyName, request->policyName, sizeof policy->policyName);
    if (request->command == VXCMD_INQUIRE_PROT_POLICY && strcmp(request->policyName, "*") == 0) {
        request->command = SVXX_CMD_INQUIRE_ALL;
        memset(request->policyName, 0, sizeof request->policyName);
    }
    return SVXX_CMD_LEAVE(0);
}

extern "C" int svxxValidateCommand(const SvxxCommandRequest *request, PVXLONG pReason)
{
    *pReason = 0;
    if (!isSetting(request->command))
        return 0;
    const SvxopPolicy *p = request->policy;
    if (svxxIsSignAlgorithmValid(p->signAlg) != 0)
        *pReason = VXRCCF_SIGNATURE_ALG_ERROR;
    else if (svxxIsEncAlgorithmValid(p->encAlg) != 0)
        *pReason = VXRCCF_ENCRYPTION_ALG_ERROR;
    else if (p->encAlg != SVXOP_ENC_NONE && p->signAlg == SVXOP_SIGN_NONE)
        *pReason = VXRCCF_SIGNATURE_ALG_ERROR;
    else if (p->encAlg != SVXOP_ENC_NONE &&
             (p->recipientDNs == nullptr || p->recipientDNs[0] == nullptr))
        *pReason = VXRCCF_RECIPIENT_DN_MISSING;
    return *pReason == 0 ? 0 : 2;
}

extern "C" int svxxParsePcf(const void *buffer, VXLONG length, const SvxxCodeSet *codeSet,
                            SvxxCommandRequest *request, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCMD, 8);
    if (length >= VXCFH_STRUC_LENGTH)
        request->command = fieldAt(buffer, offsetof(VXCFH, Command));
    PFCmessage *message = svxomCreatePcfMessage();
    SvxuList *converted = SvxuListCreate();
    Reading reading = {request->command, pReason};
    int rc = 2;
    *pReason = VXRCCF_COMMAND_FAILED;
    if (message == nullptr || converted == nullptr ||
        svxomVisitParams(buffer, length, message, refuseMisplaced, &reading, pReason) != 0) {
        SVXX_CMD_TRACE(2, "Could not parse the PCF message: %d.", (int)*pReason);
    } else if ((*pReason = takeTexts(message, codeSet, converted)) == 0 &&
               svxxValidatePcfMessage(message, pReason) == 0) {
        *pReason = VXRCCF_COMMAND_FAILED;
        if (svxxCopyPcfToQcs(message, request) == 0)
            rc = svxxValidateCommand(request, pReason);
    }
    svxomFreePcfMessage(message);
    if (converted != nullptr) {
        converted->listDestroyAll(converted, 1, nullptr);
        free(converted);
    }
    return SVXX_CMD_LEAVE(rc);
}
