/* The policy queue: the back end of the policy interface. Readers (of one
 * policy and listings alike) browse and wait only for a writer that holds
 * the index; writers serialise
 * through an exclusive open and change the index, the policy messages and
 * the events in one unit of work. */
#ifndef SVXOPQ_H
#define SVXOPQ_H

#include "core/policy/svxop.h"
#include "core/policy/svxopPcf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVXOP_POLICY_QUEUE "SYSTEM.PROTECTION.POLICY.QUEUE"
#define SVXOP_OPEN_ATTEMPTS 10000
#define SVXOP_OPEN_PAUSE_US 5
/* How long a policy read waits for a writer that holds the index: longer
 * than a write's unit of work takes. The read fails when it passes. */
#define SVXOP_WRITER_HOLD_MS 3000

/* Correlation identifiers of the index and of marker messages. */
extern const VXBYTE SvxopIndexCorrelId[VX_CORREL_ID_LENGTH];
extern const VXBYTE SvxopMarkerCorrelId[VX_CORREL_ID_LENGTH];

/* The four operations return a reason, 0 on success. */
VXLONG getPolicy(const char *qmgrName, const char *queueName, PVXHCONN pHconn,
                 const SvxopEventContext *context, SvxopPolicy *policy);
VXLONG svxopqSetPolicy(const char *qmgrName, const char *queueName,
                       PVXHCONN pHconn, const SvxopEventContext *context,
                       SvxopPolicy *policy);
VXLONG deletePolicy(const char *qmgrName, const char *queueName,
                    PVXHCONN pHconn, const SvxopEventContext *context);
VXLONG getAllPolicies(const char *qmgrName, PVXHCONN pHconn,
                      const SvxopEventContext *context, SvxuList *list,
                      SvxuList *unread);
void svxopInitImpl(SvxopGetPolicyFn *getPolicyFn, SvxopSetPolicyFn *setPolicyFn,
                   SvxopDeletePolicyFn *deletePolicyFn,
                   SvxopGetAllPoliciesFn *getAllPoliciesFn,
                   SvxopTranslFn *translFn);

void svxopOpenUntilNotInUse(VXHCONN Hconn, PVXHOBJ pHobj, const char *qmgrName,
                            VXLONG options, PVXLONG pCompCode, PVXLONG pReason);
/* The same open of any object, retried as long as it is in use (2042). */
void svxopOpenObjectUntilNotInUse(VXHCONN Hconn, PVXOD pObjDesc, VXLONG options,
                                  PVXHOBJ pHobj, PVXLONG pCompCode, PVXLONG pReason);
/* 0 and the mapping copied out, or 1 when the queue has none. */
int svxopFindMapping(const char *queueName, const SvxopIndex *index,
                     SvxopMapping *mapping);
SvxopMapping *svxopNewMapping(const char *queueName, const char *hexCorrelId,
                              PVXLONG pReason);
int svxopAddNewPolicyToIndex(SvxopIndex *index, const SvxopPolicy *policy,
                             const VXBYTE *newCorrelId, VXBYTE *oldCorrelId,
                             PVXLONG pReason);
void svxopSleep(long microseconds);

#ifdef __cplusplus
}
#endif

#endif
