// Replies to policy commands: PCF response messages put to the request's
// reply-to queue, correlated as its report options ask, with the
// requester's authority.
#include "apiexit/svxxcmd.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/policy/svxopPcf.h"
#include "core/vx/svxom.h"
#include "apiexit/svxxTrace.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

// The first size of the serialisation buffer in svxxSendPolicyResponse. serialise grows it to the
// length a larger reply needs, and the grown size carries over to the later policies of the same
// listing.
const VXLONG kFirstReplyBuffer = 1024;
// A listing of this many policies or more sends nothing at all. Sequence numbers count from 1 up
// to the number of policies, so with this check every sequence number stays below this value.
const VXLONG kMaxReplies = 2147483647;

// A fixed field without its trailing blanks, zero-terminated.
void unpadded(char *dest, const char *field, size_t length)
{
    // strnlen stops at a zero byte within the field, so a zero-terminated field that is shorter
    // than its width also works. dest must hold length + 1 bytes. For example, "Q1  " with a
    // length of 4 gives n = 2 and dest "Q1".
    size_t n = strnlen(field, length);
    while (n > 0 && field[n - 1] == ' ')
        n--;
    memcpy(dest, field, n);
    dest[n] = '\0';
}

// strncmp compares strlen(prefix) bytes and stops at the end of text, so a text shorter than the
// prefix never matches, and an empty prefix matches any text.
bool startsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Puts the last reply, of only the header: error, warning or OK, with its
// sequence number.
void sendHeaderOnly(SvxxCommandResponse *response, PVXHCONN pHconn, VXLONG compCode,
                    VXLONG sequence)
{
    // The reply is a bare header with no parameters and Control set to last, so it always ends a
    // reply sequence.
    PFCmessage *message = svxomCreatePcfMessage();
    if (message == nullptr) {
        SVXX_CMD_TRACE(2, "Failed to allocate memory.");
        return;
    }
    VXCFH *h = svxomGetHeader(message);
    h->Type = VXCFT_RESPONSE;
    h->Command = response->command;
    h->MsgSeqNumber = sequence;
    h->Control = VXCFC_LAST;
    h->CompCode = compCode;
    // An OK reply carries VXRC_NONE, whatever response->reason holds.
    h->Reason = compCode == VXCC_OK ? VXRC_NONE : response->reason;
    h->ParameterCount = 0;
    // A header-only message is serialised into a VXCFH on the stack. Any nonzero result, including
    // the too-small result that serialise handles by growing its buffer, puts nothing.
    VXCFH bytes;
    VXLONG length = 0;
    if (svxomPcfToBuffer(&bytes, sizeof bytes, message, 1, &length) == 0)
        svxxSendResponse(response, &bytes, length, pHconn);
    // The message is released on every path once it has been created.
    svxomFreePcfMessage(message);
}

// Serialises the message into *pBuffer, growing it when too small; false
// on failure (traced).
bool serialise(PFCmessage *message, char **pBuffer, VXLONG *pSize, VXLONG *pLength)
{
    // A result of 1 means the buffer was too small and *pLength holds the length needed. The
    // buffer is then grown to exactly that length and the message is serialised once more.
    int rc = svxomPcfToBuffer(*pBuffer, *pSize, message, 1, pLength);
    if (rc == 1) {
        // When realloc fails it leaves *pBuffer allocated, so the caller's free still releases it.
        char *grown = static_cast<char *>(realloc(*pBuffer, static_cast<size_t>(*pLength)));
        if (grown == nullptr) {
            SVXX_CMD_TRACE(2, "Failed to allocate memory buffer.");
            return false;
        }
        *pBuffer = grown;
        *pSize = *pLength;
        rc = svxomPcfToBuffer(*pBuffer, *pSize, message, 1, pLength);
    }
    // Any other nonzero result, or a failure of the second try, is traced and gives false.
    if (rc != 0)
        SVXX_CMD_TRACE(2, "Error serializing PCF command.");
    return rc == 0;
}

} // namespace

// Copies at most length bytes of text and fills the rest of the field with blanks, writing no
// terminator. For example, "Q1" into 48 bytes gives "Q1" followed by 46 blanks, and a longer text
// is cut at length.
extern "C" void svxxSetField(char *field, size_t length, const char *text)
{
    size_t n = strnlen(text, length);
    memcpy(field, text, n);
    memset(field + n, ' ', length - n);
}

// Both names are compared without their trailing blanks. The result is nonzero when the reply
// queue starts with either reserved prefix or is the command queue itself.
extern "C" int svxxIsReplyQueueForbidden(const char *queueName, const char *commandQ)
{
    char name[VX_Q_NAME_LENGTH + 1], command[VX_Q_NAME_LENGTH + 1];
    unpadded(name, queueName, VX_Q_NAME_LENGTH);
    unpadded(command, commandQ, VX_Q_NAME_LENGTH);
    return startsWith(name, SVXX_NO_REPLY_PREFIX_PROTECTION) ||
           startsWith(name, SVXX_NO_REPLY_PREFIX_ADMIN) || strcmp(name, command) == 0;
}

// The void * signature lets the list's destroy call free each policy element.
extern "C" void svxxFreePolicy(void *policy)
{
    svxopFreePolicy(static_cast<SvxopPolicy *>(policy));
}

// The response is zeroed first, so svxxFreeResponse can run on it even when creating the list
// failed. The result is 2 when the list could not be created and 0 otherwise.
extern "C" int svxxInitializeResponse(SvxxCommandResponse *response, const VXMD *pMsgDesc)
{
    memset(response, 0, sizeof *response);
    response->policies = SvxuListCreate();
    if (response->policies == nullptr)
        return 2;
    svxxBlankPaddedToNull(response->replyToQMgr, pMsgDesc->ReplyToQMgr,
                          sizeof response->replyToQMgr);
    svxxBlankPaddedToNull(response->replyToQ, pMsgDesc->ReplyToQ, sizeof response->replyToQ);
    // Trailing blanks only: a user name is never cut short.
    unpadded(response->userId, pMsgDesc->UserIdentifier, VX_USER_ID_LENGTH);
    // With VXRO_PASS_MSG_ID, the request's MsgId is kept for the reply. Without it,
    // svxxSendResponse asks for a new message ID.
    response->passMsgId = (pMsgDesc->Report & VXRO_PASS_MSG_ID) != 0;
    if (response->passMsgId)
        memcpy(response->msgId, pMsgDesc->MsgId, sizeof response->msgId);
    // The reply's CorrelId is the request's CorrelId when VXRO_PASS_CORREL_ID is set, and the
    // request's MsgId otherwise.
    memcpy(response->correlId,
           (pMsgDesc->Report & VXRO_PASS_CORREL_ID) ? pMsgDesc->CorrelId : pMsgDesc->MsgId,
           sizeof response->correlId);
    return 0;
}

// Frees each policy with svxxFreePolicy and then the list. Setting the pointer to null afterwards
// makes a second call do nothing.
extern "C" void svxxFreeResponse(SvxxCommandResponse *response)
{
    SvxuList *list = response->policies;
    if (list == nullptr)
        return;
    list->listDestroyAll(list, 1, svxxFreePolicy);
    free(list);
    response->policies = nullptr;
}

extern "C" void svxxSendResponse(const SvxxCommandResponse *response, const void *bytes,
                                 VXLONG length, PVXHCONN pHconn)
{
    // The system's own queues never take a reply, whoever asks.
    if (svxxIsReplyQueueForbidden(response->replyToQ, response->commandQ)) {
        SVXX_CMD_TRACE(2, "Error sending PCF reply to ReplyQ: %d.", (int)VXRC_NOT_AUTHORIZED);
        return;
    }
    VXMD md = VXMD_DEFAULT;
    md.MsgType = VXMT_REPLY;
    memcpy(md.Format, VXFMT_ADMIN, VX_FORMAT_LENGTH);
    memcpy(md.CorrelId, response->correlId, sizeof md.CorrelId);
    VXPMO pmo = VXPMO_DEFAULT;
    // The reply is put as the requester would put it.
    pmo.Options = VXPMO_ALTERNATE_USER_AUTHORITY;
    // The message ID is passed only when the request asked for it; otherwise the queue manager
    // makes a new one.
    if (response->passMsgId)
        memcpy(md.MsgId, response->msgId, sizeof md.MsgId);
    else
        pmo.Options |= VXPMO_NEW_MSG_ID;
    VXOD od = VXOD_DEFAULT;
    od.ObjectType = VXOT_Q;
    // The saved names are zero-terminated and are blank-padded back into the fixed fields of the
    // object descriptor.
    svxxSetField(od.ObjectName, VX_Q_NAME_LENGTH, response->replyToQ);
    svxxSetField(od.ObjectQMgrName, VX_Q_MGR_NAME_LENGTH, response->replyToQMgr);
    svxxSetField(od.AlternateUserId, VX_USER_ID_LENGTH, response->userId);
    SVXX_CMD_TRACE(9, "Sending %d bytes of PCF response.", (int)length);
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    // A failed put is only traced and is not reported to the caller.
    svxomVXPUT1(*pHconn, &od, &md, &pmo, length, const_cast<void *>(bytes), &cc, &reason);
    if (cc == VXCC_FAILED)
        SVXX_CMD_TRACE(2, "Error sending PCF reply to ReplyQ: %d.", (int)reason);
}

extern "C" void svxxSendErrorResponse(SvxxCommandResponse *response, PVXHCONN pHconn)
{
    // A reply made of a single message has sequence number 1.
    sendHeaderOnly(response, pHconn, VXCC_FAILED, 1);
}

extern "C" void svxxSendOkResponse(SvxxCommandResponse *response, PVXHCONN pHconn)
{
    sendHeaderOnly(response, pHconn, VXCC_OK, 1);
}

// Sets the sequence number before the policy's parameters are added. The caller reads a nonzero
// result as failure.
extern "C" int svxxBuildPcfFromPolicy(const SvxopPolicy *policy, PFCmessage *message,
                                      VXLONG sequence)
{
    svxomGetHeader(message)->MsgSeqNumber = sequence;
    return svxopBuildPcfFromPolicy(policy, message);
}

// Sends one PCF message per policy, numbered from 1. If there are no policies and the completion
// code is OK, nothing is sent.
extern "C" void svxxSendPolicyResponse(SvxxCommandResponse *response, PVXHCONN pHconn)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCMD, 8);
    const int64_t n = response->policies->count;
    if (n >= kMaxReplies) {
        SVXX_CMD_TRACE(2, "Number of parameters exceeds max value.");
        return;
    }
    PFCmessage *message = svxomCreatePcfMessage();
    VXLONG size = kFirstReplyBuffer;
    char *buffer = static_cast<char *>(malloc(static_cast<size_t>(size)));
    // Both the message and the buffer must exist before anything is sent; if either is missing, no
    // reply goes out.
    if (message == nullptr || buffer == nullptr) {
        if (message == nullptr)
            SVXX_CMD_TRACE(2, "Failed to allocate memory.");
        else
            SVXX_CMD_TRACE(2, "Failed to allocate memory buffer.");
        svxomFreePcfMessage(message);
        free(buffer);
        return;
    }
    VXLONG i = 1;
    SvxuListNode *node = response->policies->head;
    for (; node != nullptr; node = node->next, i++) {
        const SvxopPolicy *policy = static_cast<const SvxopPolicy *>(node->element);
        SVXX_CMD_TRACE(9, "Sending policy %48s.", policy->policyName);
        // The buffer is zeroed and the message reinitialised for each policy, so nothing of the
        // previous policy carries over.
        memset(buffer, 0, static_cast<size_t>(size));
        svxomInitializePcfMessage(message);
        VXCFH *h = svxomGetHeader(message);
        h->Type = VXCFT_RESPONSE;
        h->Command = response->command;
        // Only the last policy of a complete listing is marked last. For example, with n = 3 and
        // completion code OK, policies 1 and 2 are not last and policy 3 is last. With a warning,
        // all three are not last, and a header-only reply with sequence 4 ends the listing.
        h->Control = i == n && response->compCode == VXCC_OK ? VXCFC_LAST : VXCFC_NOT_LAST;
        if (svxxBuildPcfFromPolicy(policy, message, i) != 0) {
            SVXX_CMD_TRACE(2, "Failed to build PCF Response.");
            // A failure to build or serialise stops the listing. node then stays non-null, so no
            // closing header is sent.
            break;
        }
        VXLONG length = 0;
        if (!serialise(message, &buffer, &size, &length))
            break;
        svxxSendResponse(response, buffer, length, pHconn);
    }
    // A listing that left policies out ends with its warning.
    if (node == nullptr && response->compCode != VXCC_OK)
        sendHeaderOnly(response, pHconn, response->compCode, i);
    free(buffer);
    svxomInitializePcfMessage(message);
    svxomFreePcfMessage(message);
}
