/* Protection engine: the process credentials (toolkit credential, IDUP
 * credential and environment, PKCS#11 token) and their OCSP and CRL
 * settings. Every toolkit call goes through svxodOxleIdup. */
#ifndef SVXOD_CREDENTIALS_H
#define SVXOD_CREDENTIALS_H

#include <stdint.h>

#include "core/usermap/svxou.h"
#include "ventrel_idup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The handles of one set of credentials. Outside the engine the record is
 * only passed along. */
typedef struct SvxodCredentials {
    oxle_cred_id_t toolkitCredential;
    idup_env_t environment;
    gss_cred_id_t idupCredential;
    vtroxle_token_t token; /* null for a key database alone */
} SvxodCredentials;

/* The keystore argument that selects a PKCS#11 token. */
#define SVXOD_PKCS11_KEYSTORE "pkcs11"

/* Acquires the credentials into a new record stored in *credentials. For a
 * key database: its path without extension and the certificate label, null
 * for the rest. For a token: "pkcs11", the certificate label, the PKCS#11
 * library, the token label, the PIN and the secondary key database (empty
 * when there is none). Returns 0, or 2 with *credentials untouched (the
 * failure is explained by catalogued messages). */
int svxodGetCredentials(const char *keystore, const char *label, const char *library, const char *tokenLabel,
                        const char *pin, const char *secondaryKeystore, SvxodCredentials **credentials);

/* Releases everything, frees the record and sets *credentials to null;
 * null is ignored. After the toolkit was unbound (svxodDestroy) only the
 * record is freed. Returns 0. */
int svxodReleaseCredentials(SvxodCredentials **credentials);

/* 0 when the toolkit has all six credential-attribute operations, else 2. */
int svxodIsOxleCrlSupported(void);

/* Push every value given in the record into the toolkit credential. Return
 * 0 when all were set; 1 (reason 2321) when the mechanism is switched off
 * without a server; 2 on failure with *reason: 2195 no record, 2035 no
 * credentials, 2497 toolkit without the attribute operations, 2063 a value
 * refused (the values before it stay set). */
int svxodInitOcsp(SvxodCredentials *credentials, const SvxouOcspConfig *config, int32_t *reason);
int svxodInitCrl(SvxodCredentials *credentials, const SvxouCrlConfig *config, int32_t *reason);

#ifdef __cplusplus
}
#endif

#endif
