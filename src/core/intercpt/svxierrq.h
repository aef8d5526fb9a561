/* Error-queue handling: a protected message that a destructive get took off
 * its queue but that cannot be delivered goes, exactly as got and behind a
 * dead-letter header, to the policy's error queue, else to the queue
 * manager's dead-letter queue, else back on its own queue as got. */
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
 * KLVDM1518I and KLVDM1519E report each put. errorQueueName and queueName
 * are terminated names; qmgrName48 is the exit parameters' 48-character
 * field. */
void svxiHandleGetError(VXHCONN hconn, const char *errorQueueName,
                        const char *queueName, const VXCHAR *qmgrName48,
                        PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                        const void *pBuffer, VXLONG bufferLength,
                        VXLONG dataLength, VXLONG failReason,
                        const ConnContext *pContext, PVXLONG pCompCode,
                        PVXLONG pReason);

/* Puts a refused message that no error queue took back on its own queue
 * (queueName), as got: the first min(dataLength, bufferLength) bytes with
 * its descriptor pMsgDesc; in the unit of work when inUnit, as its removal
 * was. 0 when the message is back. Otherwise 2 and KLVDM1528E with the
 * put's codes: in a unit of work the unit is backed out, which restores the
 * message, and *pReason is 2003 (the backout's reason when that fails);
 * outside one the message is lost and *pReason is the put's reason. */
int svxiPutBack(VXHCONN hconn, const char *queueName, const VXMD *pMsgDesc,
                const void *pBuffer, VXLONG bufferLength, VXLONG dataLength,
                int inUnit, PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
