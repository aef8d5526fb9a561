/* Consumers and subscriptions: the steps around a consumer registration
 * (VXCB), the step before each consumer callback, and the steps around
 * VXSUB. A protected consumer's registration keeps its descriptor, get
 * options and maximum message length in the object context; each callback
 * for it runs the get-after processing on the delivered message with them.
 * A subscription's two handles get object contexts that are never
 * protected. */
#ifndef SVXICB_H
#define SVXICB_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include "core/intercpt/svxi.h"

#ifdef __cplusplus
extern "C" {
#endif

void svxiCbBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                  PVXLONG pOperation, PVXCBD *ppCallbackDesc, PVXHOBJ pHobj,
                  PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pCompCode,
                  PVXLONG pReason);
void svxiCbAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                 PVXLONG pOperation, PVXCBD *ppCallbackDesc, PVXHOBJ pHobj,
                 PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pCompCode,
                 PVXLONG pReason);

/* Before a consumer callback: a delivered protected message is processed
 * as a get; a failure turns the call into an event call (type 5, CC 2,
 * consumer suspended). Leaves currentObject set to a protected object for
 * the exit's conversion. */
void svxiCallbackBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                        PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, VXPTR *ppBuffer,
                        PVXCBC *ppCallbackContext);

void svxiSubBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                   PVXSD *ppSubDesc, PVXHOBJ *ppHobj, PVXHOBJ *ppHsub,
                   PVXLONG pCompCode, PVXLONG pReason);
void svxiSubAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                  PVXSD *ppSubDesc, PVXHOBJ *ppHobj, PVXHOBJ *ppHsub,
                  PVXLONG pCompCode, PVXLONG pReason);

/* 1 when the operation is absent or no registration (0x100). */
int skipVXCBoperation(const VXLONG *pOperation);
/* 1 when the callback descriptor is present and registers an event
 * handler. */
int isEventHandler(const VXCBD *pCallbackDesc);
/* 1 when the callback context is present and delivers a message (call
 * type 6 or 7). */
int isCallbacktypeValid(const VXCBC *pCallbackContext);

/* The registration's saved descriptor and get options into the object:
 * no descriptor leaves the "none" mark (first byte 0, version 1); a coded
 * character set of 0 or -2 becomes the queue manager's. */
void svxiSaveConsumerArguments(SvxiObject *pObject, const VXMD *pMsgDesc,
                               const VXGMO *pGetMsgOpts, VXLONG qmgrCcsid);

#ifdef __cplusplus
}
#endif

#endif
