/* The process credentials and their OCSP and CRL settings, made at the first
 * open of a protected queue and kept for the life of the process. */
#ifndef SVXI_CREDENTIALS_H
#define SVXI_CREDENTIALS_H

#include <vx/vxc.h>

#include "core/idup/svxodCredentials.h"
#include "core/idup/svxodProtect.h"
#include "core/intercpt/svxi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The set-up of a protected open, for the opening connection: acquires the
 * credentials when they are not there yet and applies the OCSP and CRL
 * settings of keystore.conf when they are not applied yet, then sets the
 * connection's unprotect flags. Returns 0, or 2 with *pReason 2035 (no
 * credentials; the next protected open tries again) or 2063 (settings not
 * applied; the next protected open applies them again). Serialised by
 * svxiCredsMutex. */
int svxiSetUpProtectedOpen(ConnContext *pConn, PVXLONG pReason);

/* The signer name that getters' toolkits report for this process's
 * messages (the DN, cut mark included), found once with the engine's
 * signature code signAlg and kept. 0, or 2 when there are no credentials or
 * the name could not be found (the engine's messages say why). */
int svxiGetOwnSigner(int32_t signAlg, SvxodProtectionInfo *own);

/* The process credentials, null until acquired. */
SvxodCredentials *svxiGetProcessCredentials(void);

/* Destroys svxiCredsMutex when it was made (process clean-up); the
 * credentials are not released. */
void svxiDestroyCredsMutex(void);

#ifdef __cplusplus
}
#endif

#endif
