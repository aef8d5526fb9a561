/* The PCF layouts of the policy queue: the index message, which maps queue
 * names to policy messages and names the error queue, and one policy
 * message per protected queue; their writers and readers; the
 * command-format policy parameters; hexadecimal text of identifiers. */
#ifndef SVXOP_PCF_H
#define SVXOP_PCF_H

#include "core/policy/svxop.h"
#include "core/vx/svxomPcf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVXOP_INDEX_VERSION 1
#define SVXOP_MAPPING_LENGTH 96
#define SVXOP_MAX_MAPPINGS 44739242
#define SVXOP_MAX_DN_LENGTH 1024

/* Parameter identifiers of the index message */
#define SVXOP_INDEX_PARM_MAPPING 2
#define SVXOP_INDEX_PARM_VERSION 3
#define SVXOP_INDEX_PARM_ERROR_QUEUE 4
/* Parameter identifiers of the policy message */
#define SVXOP_PARM_VERSION 5
#define SVXOP_PARM_POLICY_NAME 6
#define SVXOP_PARM_SIGN_ALGORITHM 7
#define SVXOP_PARM_ENCRYPTION_ALGORITHM 8
#define SVXOP_PARM_AUDIT_SETTINGS 9
#define SVXOP_PARM_SIGNER_DN_COUNT 10
#define SVXOP_PARM_SIGNER_DN 11
#define SVXOP_PARM_RECIPIENT_DN_COUNT 12
#define SVXOP_PARM_RECIPIENT_DN 13
#define SVXOP_PARM_TOLERATE_FLAG 14

/* One index entry: blank-padded queue name and the policy message's
 * correlation identifier as 48 lowercase hexadecimal characters. */
typedef struct SvxopMapping {
    char queueName[SVXOP_NAME_LENGTH + 1];
    char hexCorrelId[2 * VX_CORREL_ID_LENGTH + 1];
} SvxopMapping;

/* The index; it owns its mapping list and the mappings in it. */
typedef struct SvxopIndex {
    VXLONG version;
    SvxuList *mappingList;
    char errorQueueName[SVXOP_NAME_LENGTH + 1];
} SvxopIndex;

/* A fresh index: version 1, no list, a blank error queue name. */
void svxopInitIndex(SvxopIndex *index);
/* Frees the mapping list and its mappings; the index keeps no list. */
void svxopFreeIndexMappings(SvxopIndex *index);

/* Writers and readers: 0 done, 2 failed with the reason set. A writer's
 * buffer is the caller's to free; a reader's record or index owns what it
 * was given (also after a failure). */
int svxopIndexToPcf(const SvxopIndex *index, void **ppBuffer,
                    PVXLONG pLength, PVXLONG pReason);
int svxopIndexFromPcf(const void *buffer, VXLONG length, SvxopIndex *index,
                      PVXLONG pReason);
int svxopPolicyToPcf(const SvxopPolicy *policy, void **ppBuffer,
                     PVXLONG pLength, PVXLONG pReason);
int svxopPolicyFromPcf(const void *buffer, VXLONG length, SvxopPolicy *policy,
                       PVXLONG pReason);

/* Expected numbers of 0 or less are not compared. */
int svxopValidatePolicy(const SvxopPolicy *policy, VXLONG expectedRecipients,
                        VXLONG expectedSigners, PVXLONG pReason);
/* 0, 1 (header reports a warning) or 2. */
int svxopValidatePcfHeader(const VXCFH *header, VXLONG expectedCount,
                           PVXLONG pReason);
int svxopValidateIndex(const SvxopIndex *index, PVXLONG pReason);

/* Appends the command-format policy parameters; 0 or 2. */
int svxopBuildPcfFromPolicy(const SvxopPolicy *policy, PFCmessage *message);

int svxopStringToHex(const unsigned char *bytes, char *text, size_t n);
int svxopHexToString(const char *text, unsigned char *bytes, size_t n);

void svxopInitPcfHeader(VXCFH *header, VXLONG count);
void svxopCopyMappingToBuffer(void *element, void *context);
VXLONG svxopGetArraySize(char *const *array);

#ifdef __cplusplus
}
#endif

#endif
