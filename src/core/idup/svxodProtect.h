/* Protection engine: per-object protection options, protect and unprotect
 * of one buffer, and the engine's algorithm codes. */
#ifndef SVXOD_PROTECT_H
#define SVXOD_PROTECT_H

#include <stdint.h>
#include <time.h>

#include "core/idup/svxod.h"
#include "core/idup/svxodCodes.h"
#include "core/idup/svxodCredentials.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unprotect flags. WARN and REJECT decide what an undetermined revocation
 * status of a certificate does; LOG switches the validation-log traces on. */
#define SVXOD_UNPROTECT_WARN   1
#define SVXOD_UNPROTECT_REJECT 2
#define SVXOD_UNPROTECT_LOG    16

/* Longest signer name kept, in bytes (the field holds it and a NUL). */
#define SVXOD_DN_MAX 1023

/* A policy's protection going into the engine, or what an unprotected
 * message says about its protection. Callers clear it before filling it. */
typedef struct SvxodProtectionInfo {
    char originatorDN[SVXOD_DN_MAX + 1]; /* unprotect: the signer            */
    char **recipients;                   /* protect: DNs, ended by null      */
    int32_t qop;                         /* SVXOD_QOP_*                      */
    int32_t signAlg;                     /* SVXOD_SIGN_*                     */
    int32_t encAlg;                      /* SVXOD_ENC_*                      */
    struct tm signingTime;               /* unprotect: UTC                   */
    int32_t originatorCut;               /* unprotect: 1 when the signer's
                                            name was longer than the field
                                            or went on after a zero byte:
                                            the field holds part of it      */
} SvxodProtectionInfo;

/* The toolkit objects of one protected object: the recipients (only for an
 * open for output under privacy, else null) and the protect options. */
typedef struct SvxodProtectionOptions {
    idup_target_info *target;
    idup_se_protect_options *options;
} SvxodProtectionOptions;

/* Makes the protection options of an object from info (quality of
 * protection, algorithms and, when output is non-zero under privacy, the
 * recipients, whose certificates are imported). Returns 0, or 2 with
 * *options null. */
int svxodInitializeProtectionSettings(const SvxodProtectionInfo *info, SvxodCredentials *credentials,
                                      SvxodProtectionOptions **options, int output);

/* Releases both toolkit objects and the block; *options becomes null. Null
 * and a pointer to null are ignored. */
void svxodReleaseOptions(SvxodProtectionOptions **options);

/* Protects length bytes of data into a new token (*token, *tokenLength; the
 * caller frees it). Returns 0 with *compCode 0, or 2 with *compCode 2 and
 * *reason 2063 (not protected) or 2102 (no memory). */
int svxodProtectMessage(SvxodCredentials *credentials, const SvxodProtectionInfo *info,
                        const SvxodProtectionOptions *options, const void *data, int32_t length,
                        unsigned char **token, int32_t *tokenLength, int32_t *compCode, int32_t *reason);

/* Verifies and, when encrypted, decrypts a token into new clear data
 * (*clear, *clearLength; the caller frees it) and fills info (when not null)
 * with the signer, quality of protection, algorithms and signing time.
 * flags: SVXOD_UNPROTECT_*. Returns 0 with *compCode 0, or 2 with *compCode
 * 2 and *reason 2063 (fails verification) or 2102 (no memory). */
int svxodUnProtectMessage(SvxodCredentials *credentials, const void *token, int32_t tokenLength,
                          unsigned char **clear, int32_t *clearLength, int32_t flags, SvxodProtectionInfo *info,
                          int32_t *compCode, int32_t *reason);

/* Names of engine algorithm codes ("NOT DEFINED" for any other code). */
const char *svxodSignAsString(int32_t code);
const char *svxodEncAsString(int32_t code);

/* Writes dn in the text form the toolkit reads: no blanks, attributes of an
 * RDN joined with "+", RDNs with ","; a value that would change the
 * structure (holding , + = ; < > " \, beginning with # or a blank, or ending
 * with a blank) is written in double quotes with " and \ escaped. Returns 0,
 * or -1 when dn does not parse or the text does not fit in size bytes. */
int normaliseDNString(char *out, const char *dn, size_t size);

#ifdef __cplusplus
}
#endif

#endif
