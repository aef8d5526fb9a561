/* Configuration and command event messages of policy operations. */
#ifndef SVXOP_EVENTS_H
#define SVXOP_EVENTS_H

#include "core/policy/svxop.h"
#include "core/vx/svxomPcf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVXOP_CONFIG_EVENT_QUEUE "SYSTEM.ADMIN.CONFIG.EVENT"
#define SVXOP_COMMAND_EVENT_QUEUE "SYSTEM.ADMIN.COMMAND.EVENT"

/* The queue manager's configuration- and command-event attributes; the
 * outputs are written only on success. */
void svxopGetEventRecording(VXHCONN Hconn, PVXLONG pConfigEvents,
                            PVXLONG pCommandEvents, PVXLONG pCompCode,
                            PVXLONG pReason);
/* Create (new only), change (both) or delete (old only) event messages;
 * for a change or delete pCorrelId receives the first message's
 * correlation identifier. */
void svxopCfgEvent(VXHCONN Hconn, const char *qmgrName,
                   const SvxopEventContext *context,
                   const SvxopPolicy *newPolicy, const SvxopPolicy *oldPolicy,
                   VXLONG putOptions, VXBYTE *pCorrelId, PVXLONG pCompCode,
                   PVXLONG pReason);
/* One command event for command 205-208; pCorrelId may be null. */
void svxopCmdEvent(VXHCONN Hconn, const char *qmgrName,
                   const SvxopEventContext *context, const SvxopPolicy *policy,
                   VXLONG command, VXLONG putOptions, const VXBYTE *pCorrelId,
                   PVXLONG pCompCode, PVXLONG pReason);

/* Message bodies in new buffers that the caller frees; 0 or 2. */
int svxopCfgPcf(const char *qmgrName, const SvxopEventContext *context,
                const SvxopPolicy *policy, VXCFH *header, void **ppBuffer,
                PVXLONG pLength, PVXLONG pReason);
int svxopCmdPcf(const char *qmgrName, const SvxopEventContext *context,
                const SvxopPolicy *policy, VXLONG command, void **ppBuffer,
                PVXLONG pLength, PVXLONG pReason);
int svxopFakePcfBuffer(const SvxopPolicy *policy, VXLONG command,
                       void **ppBuffer, PVXLONG pLength, PVXLONG pReason);
int svxopPcfPolicyInq(const SvxopPolicy *policy, void **ppBuffer,
                      PVXLONG pLength, PVXLONG pReason);
int svxopPcfPolicyDelete(const SvxopPolicy *policy, void **ppBuffer,
                         PVXLONG pLength, PVXLONG pReason);
int svxopPcfPolicySet(const SvxopPolicy *policy, void **ppBuffer,
                      PVXLONG pLength, PVXLONG pReason);

/* A new list whose elements are the array's strings (not copied). */
SvxuList *svxopCharPPToList(char *const *dns);
/* Length of the longest DN, 0 for an empty array. */
VXLONG svxopCalculateDnLength(char *const *dns);

#ifdef __cplusplus
}
#endif

#endif
