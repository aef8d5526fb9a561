/* Parameters of the policy commands (polshow, poledit): one parser for the
 * options of both, whose values are kept process-wide and read through the
 * getters until they are disposed. Numeric values read -1 while unset. */
#ifndef SVXTP_PARAMS_H
#define SVXTP_PARAMS_H

#include <stdint.h>

#include "util/collect/svxuList.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of a parse: a bad encryption algorithm, signature algorithm
 * or toleration value met during the parse (the last one met), else -1. */
#define SVXTP_ERR_SYNTAX -1
#define SVXTP_ERR_ENC_ALGO -2
#define SVXTP_ERR_SIGN_ALGO -3
#define SVXTP_ERR_TOLERATE -4

/* Longest DN the commands accept, in bytes (the longest DN the policy
 * store keeps). */
#define SVXTP_MAX_DN_LENGTH 1024

/* Parses argv[1..argc-1]; 0, or -1 on a syntax error. *errorCode is set as
 * above. Values of -r and -a are trimmed in argv itself. */
int svxtpProcessParameters(int argc, char **argv, int *errorCode);
/* Frees the lists and names and resets every value to unset. */
void svxtpDisposeParams(void);

const char *svxtpGetQmgr(void);
const char *svxtpGetPname(void);
const char *svxtpGetErrorQueue(void);
int32_t svxtpGetSignAlgo(void);
int32_t svxtpGetEncAlgo(void);
int32_t svxtpGetAudit(void);
int32_t svxtpGetQop(void);
int32_t svxtpGetRemoveFlag(void);
int32_t svxtpGetExportFlag(void);
int32_t svxtpGetTolerateFlag(void);
/* Lists of strings (null before the first parse and after disposal). A DN
 * of the recipient and signer lists is trimmed; svxtpTypedDn gives it as
 * it was typed. */
SvxuList *svxtpGetRecipientList(void);
SvxuList *svxtpGetSignerList(void);
const char *svxtpTypedDn(const char *listedDn);
SvxuList *svxtpGetQueueList(void);

/* 1 when name is at most maxLength characters of A-Z, a-z, 0-9, '_', '.'
 * and '-' (the empty name too), else 0 (also for null). */
int svxtpIsValidVXName(const char *name, int maxLength);
int svxtpIsValidQueueManagerName(const char *name);
int svxtpIsValidPolicyName(const char *name);
/* 1 when the DN has at most SVXTP_MAX_DN_LENGTH bytes and the toolkit's DN
 * check accepts it. */
int svxtpIsValidDN(const char *dn);

#ifdef __cplusplus
}
#endif

#endif
