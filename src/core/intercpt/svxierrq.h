/* Error-queue handling: a protected message that a destructive get took off
 * its queue but that cannot be delivered goes, exactly as got and behind a
 * dead-letter header, to the policy's error queue, else to the queue
 * manager's dead-letter queue. */
#ifndef SVXIERRQ_H
#define SVXIERRQ_H

#include <vx/vxc.h>

#include "core/intercpt/svxi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the get options are present and ask for browse first, browse next
 * or browse under the cursor. */
int svxiIsBrowse(const VXGMO *pGetMsgOpts);

/* Where a dead-letter message went: the queue that took it (a terminated
 * name, empty when none did) and the message identifier it was given. */
typedef struct SvxiCopy {
    char queueName[VX_Q_NAME_LENGTH + 1];
    VXBYTE msgId[VX_MSG_ID_LENGTH];
} SvxiCopy;

/* 1 when a destructive get with these options takes its message in a unit
 * of work: under syncpoint, or syncpoint-if-persistent with a persistent
 * message (the descriptor says, else the get options' message handle; a
 * persistence that cannot be read counts as not persistent). */
int svxiInUnitOfWork(VXHCONN hconn, PVXMD pMsgDesc, PVXGMO pGetMsgOpts);

/* Puts the first min(dataLength, bufferLength) bytes of the got message
 * behind a dead-letter header (reason failReason, destination the queue and
 * queue manager, the message's own descriptor fields) to errorQueueName,
 * else to the connection's dead-letter queue; nothing on a browse. The put
 * joins the application's unit of work when its get did (svxiInUnitOfWork).
 * The codes describe the last put (2/2102 without memory); messages
 * KLVDM1518I and KLVDM1519E report each put. pCopy (may be null) is told
 * where the message went. errorQueueName and queueName are terminated names;
 * qmgrName48 is the exit parameters' 48-character field. */
void svxiHandleGetError(VXHCONN hconn, const char *errorQueueName,
                        const char *queueName, const VXCHAR *qmgrName48,
                        PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                        const void *pBuffer, VXLONG bufferLength,
                        VXLONG dataLength, VXLONG failReason,
                        const ConnContext *pContext, SvxiCopy *pCopy,
                        PVXLONG pCompCode, PVXLONG pReason);

/* Puts a refused message that no queue took back on its own queue
 * (queueName), as got: the first min(dataLength, bufferLength) bytes with
 * its descriptor, else the descriptor fields of the get options' message
 * handle; in the unit of work when inUnit, as its removal was. When that put
 * fails and the removal was in a unit of work, the unit is backed out, which
 * restores the message. 0 when the message is back; 2 when it is lost
 * (KLVDM1528E with the last call's codes). */
int svxiPutBack(VXHCONN hconn, const char *queueName, PVXMD pMsgDesc,
                PVXGMO pGetMsgOpts, const void *pBuffer, VXLONG bufferLength,
                VXLONG dataLength, int inUnit);

/* Takes a dead-letter message put outside any unit of work back off the
 * queue that took it (it is not needed: its message stays, or another party
 * took it). One that cannot be had stays; a trace says so. */
void svxiWithdrawCopy(VXHCONN hconn, const SvxiCopy *pCopy);

#ifdef __cplusplus
}
#endif

#endif
