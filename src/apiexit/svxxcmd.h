/* Policy commands served inside the command server: a PCF command 205-208
 * that the command server gets is authorised, parsed, executed against the
 * policy interface on the command server's connection and answered with
 * PCF replies; the command server's get then reports no message. */
#ifndef SVXXCMD_H
#define SVXXCMD_H

#include <vx/vxc.h>
#include <vx/vxcfc.h>
#include <vx/vxxc.h>

#include "core/policy/svxop.h"
#include "core/vx/svxomPcf.h"
#include "util/collect/svxuList.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Command 205 with the policy name "*": list every policy. */
#define SVXX_CMD_INQUIRE_ALL 99205

/* Reply-to queues that never get a reply: the system's own queues. */
#define SVXX_NO_REPLY_PREFIX_PROTECTION "SYSTEM.PROTECTION."
#define SVXX_NO_REPLY_PREFIX_ADMIN "SYSTEM.ADMIN."

/* One command as parsed. The policy record is owned by the request. */
typedef struct SvxxCommandRequest {
    VXLONG command;
    VXLONG policyVersion; /* parameter 238; kept, not used */
    char qmgrName[VX_Q_MGR_NAME_LENGTH + 1];
    char policyName[SVXOP_NAME_LENGTH + 1];
    SvxopPolicy *policy;
} SvxxCommandRequest;

/* The outcome of one command and where its replies go. The response owns
 * its policy list and the records in it. */
typedef struct SvxxCommandResponse {
    VXLONG compCode;
    VXLONG reason;
    VXLONG command;
    VXBYTE msgId[VX_MSG_ID_LENGTH];
    VXBYTE correlId[VX_CORREL_ID_LENGTH];
    char replyToQMgr[VX_Q_MGR_NAME_LENGTH + 1];
    char replyToQ[VX_Q_NAME_LENGTH + 1];
    SvxuList *policies;
    VXLONG passMsgId;                       /* the request asked for its id */
    char userId[VX_USER_ID_LENGTH + 1];     /* the requester, unpadded */
    char commandQ[VX_Q_NAME_LENGTH + 1];    /* the queue the command came from */
} SvxxCommandResponse;

/* The exit after VXGET in the command server: runs a recognised policy
 * command and turns the get into 2/2033. */
void svxxServeCommandMessage(PVXAXP pExitParms, PVXAXC pExitContext,
                             PVXHCONN pHconn, PVXMD pMsgDesc,
                             PVXLONG pBufferLength, VXPTR *ppBuffer,
                             PVXLONG pDataLength, PVXLONG pCompCode,
                             PVXLONG pReason);

/* 1 for a policy command got by the command server: a completed get (or
 * one truncated with 2079) of more than a PCF header, counted over the
 * smaller of buffer and data length, whose Command is 205-208. */
int svxxIsCommandMessage(VXLONG compCode, VXLONG reason,
                         const VXAXC *pExitContext, const void *pBuffer,
                         VXLONG bufferLength, VXLONG dataLength);
/* Always 0. */
int svxxProcessCommandMessage(PVXAXP pExitParms, PVXHCONN pHconn,
                              PVXMD pMsgDesc, PVXLONG pBufferLength,
                              VXPTR *ppBuffer, PVXLONG pDataLength);

/* The code set of a request's strings: the CCSID of the message (that of
 * a string whose CodedCharSetId is 0), and how a string in another CCSID
 * than UTF-8 (1208), the code set of names and DNs, is converted: convert
 * answers 0 only for an exact conversion, the text in *pOut (C allocator,
 * the caller frees) and its length in *pOutLength; else 2119 (not exactly)
 * or 2102 (no memory). Without convert only strings in UTF-8 are taken. */
typedef struct SvxxCodeSet {
    VXLONG ccsid;
    int (*convert)(void *arg, VXLONG ccsid, const char *text, VXLONG length, char **pOut,
                   VXLONG *pOutLength);
    void *arg;
} SvxxCodeSet;

/* Parsing and checking a request: 0, or 2 with the reason. The request is
 * read exactly (svxomVisitParams): one whose structures do not account for
 * its bytes is refused with the reason that names the fault. A create or
 * change is refused when a parameter it takes stands in another structure
 * type or inside a group (an algorithm with 3330 or 3329, the name, a DN,
 * the toleration or the version with 3203), or a DN holds a zero byte
 * before its padding (2063). The policy name, and a create's or change's
 * DNs, are taken in UTF-8: a string in another CCSID is converted exactly
 * (codeSet) or refused (2119, KLVDM1601E). DNs are taken without their
 * padding and the white space around them. */
int svxxParsePcf(const void *buffer, VXLONG length, const SvxxCodeSet *codeSet,
                 SvxxCommandRequest *request, PVXLONG pReason);
/* 2 with 3334 without a policy name, with 2063 when the last one, without
 * its padding blanks, is no policy name (nor "*" of an inquiry). */
int svxxValidatePcfMessage(PFCmessage *message, PVXLONG pReason);
int svxxCopyPcfToQcs(PFCmessage *message, SvxxCommandRequest *request);
int svxxValidateCommand(const SvxxCommandRequest *request, PVXLONG pReason);
int svxxIsSignAlgorithmValid(VXLONG code);
int svxxIsEncAlgorithmValid(VXLONG code);
VXLONG svxxDeduceQoP(const SvxopPolicy *policy);
void svxxBlankPaddedToNull(char *dest, const char *source, size_t size);
/* Frees the request's policy record. */
void svxxFreeRequest(SvxxCommandRequest *request);

/* Executing: the completion code of the operation (response set). */
int svxxExecute(PVXMD pMsgDesc, VXLONG bufferLength, const void *buffer,
                VXLONG dataLength, SvxxCommandRequest *request,
                SvxxCommandResponse *response, PVXHCONN pHconn);
int svxxInitCtxtBuffer(VXLONG bufferLength, const void *buffer,
                       VXLONG dataLength, SvxopEventContext *context,
                       PVXLONG pReason);
void svxxSetResponseCommand(const SvxxCommandRequest *request,
                            SvxxCommandResponse *response);

/* The requester's right to run the command, checked with alternate-user
 * authority on the policy queue: 0, or 2 with the reason (2035 when
 * refused or when the request names no user). */
int svxxAuthorizeCommand(PVXHCONN pHconn, const char *qmgrName,
                         const char *userId, VXLONG command, PVXLONG pReason);

/* Replies. */
int svxxInitializeResponse(SvxxCommandResponse *response, const VXMD *pMsgDesc);
void svxxFreeResponse(SvxxCommandResponse *response);
void svxxSendErrorResponse(SvxxCommandResponse *response, PVXHCONN pHconn);
void svxxSendOkResponse(SvxxCommandResponse *response, PVXHCONN pHconn);
/* One reply per policy of the response; a response that completed with a
 * warning (an incomplete listing) ends with a reply of only the header
 * carrying it. */
void svxxSendPolicyResponse(SvxxCommandResponse *response, PVXHCONN pHconn);
void svxxSendResponse(const SvxxCommandResponse *response, const void *bytes,
                      VXLONG length, PVXHCONN pHconn);
int svxxBuildPcfFromPolicy(const SvxopPolicy *policy, PFCmessage *message,
                           VXLONG sequence);
void svxxFreePolicy(void *policy);
/* A blank-padded fixed field from text (cut at length). */
void svxxSetField(char *field, size_t length, const char *text);
/* 1 when replies to that queue (blank padded or not) are never sent: the
 * system's own queues and commandQ, the queue the command server reads its
 * commands from (a reply there would be read as a command). */
int svxxIsReplyQueueForbidden(const char *queueName, const char *commandQ);

#ifdef __cplusplus
}
#endif

#endif
