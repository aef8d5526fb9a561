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
 * else to the connection's dead-letter queue; nothing on a browse. The
 * message keeps the identity pMsgDesc gives it (identifiers, reply-to queue
 * and queue manager, type, report, feedback, priority, and of a version-2
 * descriptor the group and segment fields) in a descriptor of version 2,
 * and is put persistent and never expiring. The put
 * joins the application's unit of work when its get did (svxiInUnitOfWork).
 * The codes describe the last put (2/2102 without memory); messages
 * KLVDM1518I and KLVDM1519E report each put. errorQueueName and queueName
 * are terminated names; qmgrName48 is the exit parameters' 48-character
 * field. A put to the queue that pHeld (may be null) is open on goes
 * through that handle, any other is a put-one. */
void svxiHandleGetError(VXHCONN hconn, const char *errorQueueName,
                        const char *queueName, const VXCHAR *qmgrName48,
                        PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                        const void *pBuffer, VXLONG bufferLength,
                        VXLONG dataLength, VXLONG failReason,
                        const ConnContext *pContext,
                        const SvxiPutAwayHandle *pHeld, PVXLONG pCompCode,
                        PVXLONG pReason);

/* Whether a queue of the put-away rule (svxiPutAway) can take a message
 * refused on the object: 0 when the object holds its put-away handle
 * (pObject->putAway), which is opened when it holds none: the object's
 * error queue, the connection's dead-letter queue and the object's own
 * queue are opened for output in that order until one opens, and the
 * handle stays open until svxiReleasePutAway. Else the reason of the last
 * open (2035 without the right to put); each failed open is traced, and the
 * next call tries again. Asked before any take of a message that may be
 * refused: when none opens, the message is not taken; once one is held, a
 * right withdrawn later cannot make a refused message unkeepable. */
VXLONG svxiPutAwayDenied(VXHCONN hconn, SvxiObject *pObject,
                         const ConnContext *pContext);

/* Closes the object's put-away handle, when it holds one (pObject may be
 * null), with the application's handle, and the put-away handles of the
 * connection whose close failed earlier; a handle whose close fails is kept
 * in the connection context (pContext->putAwayUnclosed) and closed again at
 * the connection's next close, so that it does not hold its queue open (a deleteq of the
 * error queue is refused while it is open) until the disconnect. */
void svxiReleasePutAway(VXHCONN hconn, SvxiObject *pObject,
                        ConnContext *pContext);

/* The one rule for a refused message that a destructive get took off its
 * queue: svxiHandleGetError, else back on its own queue (queueName) as got
 * (the first min(dataLength, bufferLength) bytes with its descriptor
 * pMsgDesc), in the unit of work of its removal (svxiInUnitOfWork). When
 * the error queues refused it, KLVDM1528E is written once, with the codes
 * of the last put that failed. Each put goes through pHeld when it is open
 * on that queue (svxiHandleGetError). 0 when a queue took the message, or none did
 * outside a unit of work (the message is then lost). 2 when none took it
 * inside a unit of work: the unit is backed out, which restores the
 * message, and the application's codes *pCompCode and *pReason become 2 and
 * 2003 (the backout's reason when that fails); they are left alone
 * otherwise. */
int svxiPutAway(VXHCONN hconn, const char *errorQueueName,
                const char *queueName, const VXCHAR *qmgrName48,
                PVXMD pMsgDesc, PVXGMO pGetMsgOpts, const void *pBuffer,
                VXLONG bufferLength, VXLONG dataLength, VXLONG failReason,
                const ConnContext *pContext, const SvxiPutAwayHandle *pHeld,
                PVXLONG pCompCode, PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
