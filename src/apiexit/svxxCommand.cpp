// Policy commands in the command server: authorising, executing against the
// policy interface on the command server's connection, and choosing the
// replies.
#include "apiexit/svxxcmd.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/intercpt/svxi.h"
#include "core/policy/svxopq.h"
#include "core/vx/svxom.h"
#include "apiexit/svxxTrace.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

// Copies the PCF header's Command field out of the buffer, so the buffer need not be aligned for
// VXLONG.
VXLONG commandOf(const void *buffer)
{
    VXLONG command;
    memcpy(&command, static_cast<const char *>(buffer) + offsetof(VXCFH, Command),
           sizeof command);
    return command;
}

// Stores the outcome of a policy call in the response; returns its
// completion code.
VXLONG outcome(SvxxCommandResponse *response, VXLONG compCode, VXLONG reason)
{
    response->compCode = compCode;
    response->reason = reason;
    return compCode;
}

// Reads the one policy the request names and, on success, appends it to the response's list.
VXLONG executeInquiryPolicy(const SvxopEventContext *context, SvxxCommandRequest *request,
                            SvxxCommandResponse *response, PVXHCONN pHconn)
{
    // Zeroed, so its fields are defined before the read fills them.
    SvxopPolicy *policy = static_cast<SvxopPolicy *>(calloc(1, sizeof(SvxopPolicy)));
    if (policy == nullptr)
        return outcome(response, VXCC_FAILED, VXRCCF_COMMAND_FAILED);
    memcpy(policy->policyName, request->policyName, sizeof policy->policyName);
    VXLONG reason = VXRC_NONE;
    VXLONG cc = svxopGetPolicy(request->qmgrName, request->policyName, pHconn, context, policy,
                               &reason);
    // On success the list keeps the policy. It is freed here only when the read fails or the list
    // refuses it.
    if (cc == VXCC_OK && response->policies->listPushBack(response->policies, policy) != nullptr)
        return outcome(response, cc, reason);
    SVXX_CMD_TRACE(2, "Could not get policy for %s(%s) rc=%d.", request->qmgrName,
              request->policyName, (int)reason);
    svxopFreePolicy(policy);
    free(policy);
    // A read that succeeded but could not be listed is reported as a resource problem; otherwise
    // the read's own outcome is kept.
    return cc == VXCC_OK ? outcome(response, VXCC_FAILED, VXRC_RESOURCE_PROBLEM)
                         : outcome(response, cc, reason);
}

// Lists every policy into the response. A policy the index names that
// cannot be read is left out and named in the log (KLVDT3075E); the
// listing then completes with a warning (1, 2063).
VXLONG executeInquiryAllPolicies(const SvxopEventContext *context, SvxxCommandRequest *request,
                                 SvxxCommandResponse *response, PVXHCONN pHconn)
{
    // Collects the policies that could not be read, for logging only.
    SvxuList *unread = SvxuListCreate();
    if (unread == nullptr)
        return outcome(response, VXCC_FAILED, VXRC_RESOURCE_PROBLEM);
    VXLONG reason = VXRC_NONE;
    VXLONG cc = svxopGetAllPolicies(request->qmgrName, pHconn, context, response->policies,
                                    unread, &reason);
    if (cc != VXCC_OK)
        SVXX_CMD_TRACE(2, "Could not get all policies for %s, rc=%d.", request->qmgrName, (int)reason);
    // Each unread policy is logged with its own reason, whatever the listing's outcome.
    for (SvxuListNode *n = unread->head; n != nullptr; n = n->next) {
        const SvxopUnread *u = static_cast<const SvxopUnread *>(n->element);
        RK_MESSAGE(vxt_svc_handle, RK_VXT_VXPOLICYMGM, KLVDT3075E, u->policyName, (int)u->reason);
    }
    unread->listDestroyAll(unread, 1, nullptr);
    // The list's own storage is released separately, after listDestroyAll.
    free(unread);
    SVXX_CMD_TRACE(9, " Read %d policies.", (int)response->policies->count);
    return outcome(response, cc, reason);
}

// Creates or changes the request's parsed policy; create and change share this call.
VXLONG executeSetPolicy(const SvxopEventContext *context, SvxxCommandRequest *request,
                        SvxxCommandResponse *response, PVXHCONN pHconn)
{
    VXLONG reason = VXRC_NONE;
    VXLONG cc = svxopSetPolicy(request->qmgrName, request->policyName, pHconn, context,
                               request->policy, &reason);
    if (cc != VXCC_OK)
        SVXX_CMD_TRACE(2, "Could not set policy for %s(%s), rc=%d.", request->qmgrName,
                  request->policyName, (int)reason);
    return outcome(response, cc, reason);
}

// Deletes the named policy; only the names are needed.
VXLONG executeDeletePolicy(const SvxopEventContext *context, SvxxCommandRequest *request,
                           SvxxCommandResponse *response, PVXHCONN pHconn)
{
    VXLONG reason = VXRC_NONE;
    VXLONG cc = svxopDeletePolicy(request->qmgrName, request->policyName, pHconn, context,
                                  &reason);
    if (cc != VXCC_OK)
        SVXX_CMD_TRACE(2, "Could not get policy for %s(%s) rc=%d.", request->qmgrName,
                  request->policyName, (int)reason);
    return outcome(response, cc, reason);
}

// Converts length bytes of text from ccsid into UTF-8 with the queue
// manager's conversion on the connection (arg), exactly: the result must
// convert back into the same bytes, since a character without a
// counterpart is substituted, not reported. 0 with the text in *pOut, else
// the reason (svxxParsePcf).
int convertToUtf8(void *arg, VXLONG ccsid, const char *text, VXLONG length, char **pOut,
                  VXLONG *pOutLength)
{
    // arg is the connection-handle pointer that svxxProcessCommandMessage places in the
    // SvxxCodeSet.
    const VXHCONN hconn = *static_cast<PVXHCONN>(arg);
    // Four bytes of UTF-8 hold any character a source byte begins.
    if (length < 0 || length > (INT32_MAX - 4) / 4)
        return VXRC_NOT_CONVERTED;
    // Example: 10 source bytes give a room of 44. The bound above keeps this value within
    // INT32_MAX.
    const VXLONG room = 4 * length + 4;
    char *out = static_cast<char *>(malloc(static_cast<size_t>(room)));
    // One byte more than the source, so a back-conversion longer than the source cannot come out
    // with the source's length.
    char *back = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (out == nullptr || back == nullptr) {
        free(out);
        free(back);
        return VXRC_RESOURCE_PROBLEM;
    }
    VXLONG outLength = 0, backLength = 0, cc = VXCC_FAILED, reason = VXRC_NONE;
    svxomVXXCNVC(hconn, VXDCC_DEFAULT_CONVERSION, ccsid, length, const_cast<char *>(text),
                 VXCCSI_UTF8, room, out, &outLength, &cc, &reason);
    // The back-conversion runs only when the forward conversion succeeded, and cc then reflects
    // the back-conversion.
    if (cc == VXCC_OK)
        svxomVXXCNVC(hconn, VXDCC_DEFAULT_CONVERSION, VXCCSI_UTF8, outLength, out, ccsid,
                     length + 1, back, &backLength, &cc, &reason);
    // Exact means the back-conversion succeeded and reproduced the source bytes. Anything else,
    // including a substituted character, is refused.
    const bool exact = cc == VXCC_OK && backLength == length &&
                       memcmp(back, text, static_cast<size_t>(length)) == 0;
    free(back);
    if (!exact) {
        SVXX_CMD_TRACE(2, "Text of CCSID %d not converted exactly to UTF-8: %d, %d.", (int)ccsid,
                       (int)cc, (int)reason);
        free(out);
        return VXRC_NOT_CONVERTED;
    }
    *pOut = out;
    *pOutLength = outLength;
    // On success the caller gets the malloc'd UTF-8 buffer; on failure *pOut and *pOutLength are
    // left untouched.
    return 0;
}

// Ends a command that cannot run: one error reply with the reason.
void refuse(SvxxCommandRequest *request, SvxxCommandResponse *response, VXLONG reason,
            PVXHCONN pHconn)
{
    // The command code is set before sending, so the error reply names the request's command.
    response->compCode = VXCC_FAILED;
    response->reason = reason;
    svxxSetResponseCommand(request, response);
    svxxSendErrorResponse(response, pHconn);
}

} // namespace

extern "C" void svxxSetResponseCommand(const SvxxCommandRequest *request,
                                       SvxxCommandResponse *response)
{
    // The internal inquire-all command is answered as an inquiry of a protection policy.
    response->command = request->command == SVXX_CMD_INQUIRE_ALL ? VXCMD_INQUIRE_PROT_POLICY
                                                                 : request->command;
}

// Prepares the event context for a command message: origin and flags mark it as a command, and
// cmdData holds a private copy of the PCF parameters. Returns 0, or 2 with the reason.
extern "C" int svxxInitCtxtBuffer(VXLONG bufferLength, const void *buffer, VXLONG dataLength,
                                  SvxopEventContext *context, PVXLONG pReason)
{
    context->eventOrigin = SVXOP_ORIGIN_COMMAND_MESSAGE;
    context->eventFlags = SVXOP_EVENT_ALL;
    context->cmdData = nullptr;
    // Only bytes actually in the buffer count.
    VXLONG length = dataLength < bufferLength ? dataLength : bufferLength;
    context->cmdDataLength = length - VXCFH_STRUC_LENGTH;
    // A message with nothing beyond the PCF header is refused as missing command data, and cmdData
    // stays null.
    if (length <= VXCFH_STRUC_LENGTH) {
        context->cmdDataLength = 0;
        *pReason = VXRC_COMMAND_DATA_MISSING;
        return 2;
    }
    // The copy belongs to the context; svxxExecute frees it after the command runs.
    context->cmdData = malloc(static_cast<size_t>(context->cmdDataLength));
    if (context->cmdData == nullptr) {
        *pReason = VXRC_RESOURCE_PROBLEM;
        return 2;
    }
    // Only what follows the header is copied. Example: a message of the header plus 12 bytes gives
    // a 12-byte copy.
    memcpy(context->cmdData, static_cast<const char *>(buffer) + VXCFH_STRUC_LENGTH,
           static_cast<size_t>(context->cmdDataLength));
    return 0;
}

extern "C" int svxxExecute(PVXMD pMsgDesc, VXLONG bufferLength, const void *buffer,
                           VXLONG dataLength, SvxxCommandRequest *request,
                           SvxxCommandResponse *response, PVXHCONN pHconn)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCMD, 8);
    // Set first, so even a rejected command is answered under the right command code.
    svxxSetResponseCommand(request, response);
    VXLONG reason = VXRC_NONE;
    if (svxxValidateCommand(request, &reason) != 0)
        return SVXX_CMD_LEAVE(outcome(response, VXCC_FAILED, reason));
    SvxopEventContext context;
    // Both failure paths of the context leave cmdData null, so an early return here has nothing to
    // free.
    if (svxxInitCtxtBuffer(bufferLength, buffer, dataLength, &context, &reason) != 0)
        return SVXX_CMD_LEAVE(outcome(response, VXCC_FAILED, reason));
    context.cmdMsgDesc = pMsgDesc;
    VXLONG cc;
    switch (request->command) {
    case VXCMD_INQUIRE_PROT_POLICY:
        cc = executeInquiryPolicy(&context, request, response, pHconn);
        break;
    case VXCMD_CREATE_PROT_POLICY:
    case VXCMD_CHANGE_PROT_POLICY:
        cc = executeSetPolicy(&context, request, response, pHconn);
        break;
    case VXCMD_DELETE_PROT_POLICY:
        cc = executeDeletePolicy(&context, request, response, pHconn);
        break;
    case SVXX_CMD_INQUIRE_ALL:
        cc = executeInquiryAllPolicies(&context, request, response, pHconn);
        break;
    default: // not reached: only commands 205-208 are recognised
        cc = outcome(response, VXCC_FAILED, VXRCCF_CFH_COMMAND_ERROR);
        break;
    }
    // Freed whatever the command's outcome.
    free(context.cmdData);
    return SVXX_CMD_LEAVE(static_cast<int>(cc));
}

extern "C" int svxxAuthorizeCommand(PVXHCONN pHconn, const char *qmgrName, const char *userId,
                                    VXLONG command, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCMD, 8);
    VXLONG cc = VXCC_FAILED;
    *pReason = VXRC_NOT_AUTHORIZED;
    if (userId[0] != '\0') {
        VXOD od = VXOD_DEFAULT;
        od.ObjectType = VXOT_Q;
        svxxSetField(od.ObjectName, VX_Q_NAME_LENGTH, SVXOP_POLICY_QUEUE);
        svxxSetField(od.AlternateUserId, VX_USER_ID_LENGTH, userId);
        // The requester's authority is tested by opening the policy queue as that user: browse for
        // an inquiry, input and output for any other command.
        VXLONG options = VXOO_ALTERNATE_USER_AUTHORITY | VXOO_FAIL_IF_QUIESCING |
                         (command == VXCMD_INQUIRE_PROT_POLICY ? VXOO_BROWSE
                                                               : VXOO_INPUT_SHARED | VXOO_OUTPUT);
        VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
        // The open is only a test, and any handle it yields is closed at once.
        svxopOpenObjectUntilNotInUse(*pHconn, &od, options, &hobj, &cc, pReason);
        if (cc != VXCC_FAILED) {
            VXLONG closeCc, closeReason;
            svxomVXCLOSE(*pHconn, &hobj, VXCO_NONE, &closeCc, &closeReason);
        }
    }
    // Any result but failure, warnings included, authorises the command.
    if (cc != VXCC_FAILED)
        return SVXX_CMD_LEAVE(0);
    // Only an authority refusal is logged; other open failures return 2 with their own reason and
    // no message.
    if (*pReason == VXRC_NOT_AUTHORIZED)
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXCMD, KLVDM1600E, userId, (int)command, qmgrName);
    return SVXX_CMD_LEAVE(2);
}

extern "C" int svxxProcessCommandMessage(PVXAXP pExitParms, PVXHCONN pHconn, PVXMD pMsgDesc,
                                         PVXLONG pBufferLength, VXPTR *ppBuffer,
                                         PVXLONG pDataLength)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCMD, 8);
    SvxxCommandRequest request;
    memset(&request, 0, sizeof request);
    SvxxCommandResponse response;
    // Without a response nothing is sent, yet 0 is returned, so the caller still takes the message
    // away from the get.
    if (svxxInitializeResponse(&response, pMsgDesc) != 0) {
        SVXX_CMD_TRACE(2, "Could not initialize response.");
        return SVXX_CMD_LEAVE(0);
    }
    const ConnContext *connection = svxiGetConnContext(pExitParms);
    // The queue manager name comes from the connection context, whose presence
    // svxxServeCommandMessage checks before calling.
    memcpy(request.qmgrName, connection->qmgrName, VX_Q_MGR_NAME_LENGTH);
    // The get's object, set by its before step: the command queue, under
    // whatever name the queue manager gives it.
    if (connection->currentObject != nullptr)
        memcpy(response.commandQ, connection->currentObject->objectName, VX_Q_NAME_LENGTH);
    const void *buffer = *ppBuffer;
    // The parser gets only the bytes in the buffer, while svxxExecute gets both lengths and clamps
    // them itself.
    VXLONG length = *pDataLength < *pBufferLength ? *pDataLength : *pBufferLength;
    VXLONG reason = VXRC_NONE;
    // Strings without a CCSID of their own are in the message's.
    const SvxxCodeSet codeSet = {pMsgDesc->CodedCharSetId == VXCCSI_Q_MGR
                                     ? connection->qmgrCcsid
                                     : pMsgDesc->CodedCharSetId,
                                 convertToUtf8, pHconn};
    // The command runs with the command server's authority: it runs only
    // when the requester may do the same on the policy queue itself.
    request.command = commandOf(buffer);
    // Steps run in order: authority, then parsing, then execution. Each refusal sends one error
    // reply and skips the later steps.
    if (svxxAuthorizeCommand(pHconn, request.qmgrName, response.userId, request.command,
                             &reason) != 0) {
        refuse(&request, &response, reason, pHconn);
    } else if (svxxParsePcf(buffer, length, &codeSet, &request, &reason) != 0) {
        SVXX_CMD_TRACE(2, "Could not parse PFC Message");
        refuse(&request, &response, reason, pHconn);
    } else if (svxxExecute(pMsgDesc, *pBufferLength, buffer, *pDataLength, &request, &response,
                           pHconn) == VXCC_FAILED) {
        SVXX_CMD_TRACE(2, "Could not execute command");
        svxxSendErrorResponse(&response, pHconn);
    } else if (response.policies->count == 0 && response.compCode == VXCC_OK) {
        svxxSendOkResponse(&response, pHconn);
    } else {
        svxxSendPolicyResponse(&response, pHconn);
    }
    // Request and response are freed on every path past initialisation.
    svxxFreeResponse(&response);
    svxxFreeRequest(&request);
    return SVXX_CMD_LEAVE(0);
}

// Runs on a get: when the message is a policy command, the exit answers it itself.
extern "C" void svxxServeCommandMessage(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                                        PVXMD pMsgDesc, PVXLONG pBufferLength, VXPTR *ppBuffer,
                                        PVXLONG pDataLength, PVXLONG pCompCode, PVXLONG pReason)
{
    // If any pointer is missing, the get completes untouched.
    if (pExitParms == nullptr || pHconn == nullptr || pMsgDesc == nullptr ||
        pBufferLength == nullptr || ppBuffer == nullptr || pDataLength == nullptr ||
        pCompCode == nullptr || pReason == nullptr)
        return;
    // Only command messages are handled; any other message passes as the get returned it.
    if (!svxxIsCommandMessage(*pCompCode, *pReason, pExitContext, *ppBuffer, *pBufferLength,
                              *pDataLength))
        return;
    // Without the connection's context (its connect was not seen) there is
    // no queue manager to run the command against: the message passes.
    if (svxiGetConnContext(pExitParms) == nullptr) {
        SVXX_CMD_TRACE(2, "No connection context: the command is left to the command server.");
        return;
    }
    SVXX_CMD_TRACE(4, "Handling QRT Command Server command.\n");
    // Once the exit has handled the command, the get is turned into a failure with no message
    // available, so the caller of the get receives no message.
    if (svxxProcessCommandMessage(pExitParms, pHconn, pMsgDesc, pBufferLength, ppBuffer,
                                  pDataLength) == 0) {
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_NO_MSG_AVAILABLE;
    }
}
