/* Protection policies: the policy record, the event context of a policy
 * request, the fixed list of system queues that never get a policy, and the
 * policy interface, which forwards every operation to its back end (the
 * policy queue). */
#ifndef SVXOP_H
#define SVXOP_H

#include <stddef.h>

#include <vx/vxc.h>

#include "util/collect/svxuList.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVXOP_NAME_LENGTH 48
#define SVXOP_POLICY_VERSION 1
#define SVXOP_DEFAULT_ERROR_QUEUE "SYSTEM.PROTECTION.ERROR.QUEUE"

/* Quality of protection */
#define SVXOP_QOP_NONE 0
#define SVXOP_QOP_INTEGRITY 1
#define SVXOP_QOP_PRIVACY 2

/* Signature algorithms (3 is not assigned) */
#define SVXOP_SIGN_NONE 0
#define SVXOP_SIGN_MD5 1
#define SVXOP_SIGN_SHA1 2
#define SVXOP_SIGN_SHA256 4
#define SVXOP_SIGN_SHA384 5
#define SVXOP_SIGN_SHA512 6

/* Encryption algorithms */
#define SVXOP_ENC_NONE 0
#define SVXOP_ENC_RC2 1
#define SVXOP_ENC_DES 2
#define SVXOP_ENC_3DES 3
#define SVXOP_ENC_AES128 4
#define SVXOP_ENC_AES256 5

/* The policy of one queue. The DN arrays (zero-terminated strings, ended by
 * a null entry; null when there is no list) belong to the record and are
 * released by svxopFreePolicy. */
typedef struct SvxopPolicy {
    VXLONG version;
    char policyName[SVXOP_NAME_LENGTH + 1];
    VXLONG qop;
    char errorQueueName[SVXOP_NAME_LENGTH + 1];
    VXLONG signAlg;
    VXLONG encAlg;
    char **signerDNs;
    char **recipientDNs;
    VXLONG auditSetting;
    VXLONG tolerate;
} SvxopPolicy;

/* A policy that a listing found named in the index but could not read:
 * its name without padding, and the reason. */
typedef struct SvxopUnread {
    char policyName[SVXOP_NAME_LENGTH + 1];
    VXLONG reason;
} SvxopUnread;

/* Event origins and flags of a request */
#define SVXOP_ORIGIN_COMMAND_LINE 1
#define SVXOP_ORIGIN_COMMAND_MESSAGE 3
#define SVXOP_EVENT_CONFIG 1
#define SVXOP_EVENT_COMMAND 2
#define SVXOP_EVENT_ALL 65535

/* Who asks and which events the caller wants; read only. */
typedef struct SvxopEventContext {
    VXLONG eventOrigin;
    VXLONG eventFlags;
    PVXMD cmdMsgDesc;
    VXLONG cmdDataLength;
    void *cmdData; /* the command message after its PCF header */
} SvxopEventContext;

/* The back end's operations: each returns a reason, 0 on success. */
typedef VXLONG (*SvxopGetPolicyFn)(const char *qmgrName, const char *queueName,
                                   PVXHCONN pHconn,
                                   const SvxopEventContext *context,
                                   SvxopPolicy *policy);
typedef VXLONG (*SvxopSetPolicyFn)(const char *qmgrName, const char *queueName,
                                   PVXHCONN pHconn,
                                   const SvxopEventContext *context,
                                   SvxopPolicy *policy);
typedef VXLONG (*SvxopDeletePolicyFn)(const char *qmgrName,
                                      const char *queueName, PVXHCONN pHconn,
                                      const SvxopEventContext *context);
typedef VXLONG (*SvxopGetAllPoliciesFn)(const char *qmgrName, PVXHCONN pHconn,
                                        const SvxopEventContext *context,
                                        SvxuList *list, SvxuList *unread);
typedef VXLONG (*SvxopTranslFn)(VXLONG reason);
typedef void (*SvxopInitImplFn)(SvxopGetPolicyFn *getPolicy,
                                SvxopSetPolicyFn *setPolicy,
                                SvxopDeletePolicyFn *deletePolicy,
                                SvxopGetAllPoliciesFn *getAllPolicies,
                                SvxopTranslFn *transl);

/* The back-end table and its set-up routine (empty: the policy queue's). */
extern SvxopGetPolicyFn getPolicyImpl;
extern SvxopSetPolicyFn setPolicyImpl;
extern SvxopDeletePolicyFn deletePolicyImpl;
extern SvxopGetAllPoliciesFn getAllPoliciesImpl;
extern SvxopTranslFn transl;
extern SvxopInitImplFn initFunctionImpl;
extern const SvxopInitImplFn svxopInitQueuePolicyImpl;

/* System queues that never get a policy. */
#define SvxopBlacklistSize 36
#define SvxopBlacklistCommonPrefix "SYSTEM."
extern const char *const SvxopBlacklist[SvxopBlacklistSize];

void svxopInit(void);
/* The operations return the completion code (2 exactly when the reason is
 * not 0); a reason output may be null. */
VXLONG svxopGetPolicy(const char *qmgrName, const char *queueName,
                      PVXHCONN pHconn, const SvxopEventContext *context,
                      SvxopPolicy *policy, PVXLONG pReason);
VXLONG svxopSetPolicy(const char *qmgrName, const char *queueName,
                      PVXHCONN pHconn, const SvxopEventContext *context,
                      SvxopPolicy *policy, PVXLONG pReason);
VXLONG svxopDeletePolicy(const char *qmgrName, const char *queueName,
                         PVXHCONN pHconn, const SvxopEventContext *context,
                         PVXLONG pReason);
/* Appends one new SvxopPolicy per stored policy, in queue-name order, to
 * list, and one new SvxopUnread (freed with free) per policy the index
 * names that could not be read to unread. Returns 0 when every policy was
 * read; 1 with reason 2063 when some could not be (the listing is
 * incomplete); 2 when the listing failed, nothing appended (2033: the store
 * never held a policy). */
VXLONG svxopGetAllPolicies(const char *qmgrName, PVXHCONN pHconn,
                           const SvxopEventContext *context, SvxuList *list,
                           SvxuList *unread, PVXLONG pReason);
VXLONG svxopErrorCodeTransl(VXLONG reason);

void svxopFreePolicy(SvxopPolicy *policy);
SvxopPolicy *svxopCreateCleanPolicy(SvxopPolicy *policy);
void svxopSetDefaultPolicy(const char *queueName, SvxopPolicy *policy);
int svxopIsQueueBlacklisted(const char *queueName);
/* 1 for a character a queue name may hold (A-Z, a-z, 0-9, '_', '.', '-'). */
int svxopIsNameCharacter(char c);
/* 1 when the length characters of name are a policy name: 1 to 48 of the
 * characters a queue name may hold (no white space, no padding). */
int svxopIsValidPolicyName(const char *name, size_t length);
/* The length of a name field of length bytes without the blanks and zero
 * bytes that end it: padding, no part of the name. */
size_t svxopUnpaddedLength(const char *name, size_t length);
const char *svxopSignAsString(VXLONG code);
const char *svxopEncAsString(VXLONG code);
/* Quality of protection derived from the algorithms. */
VXLONG svxopDeriveQop(VXLONG signAlg, VXLONG encAlg);

#ifdef __cplusplus
}
#endif

#endif
