/* Validation logging of an unprotect: what the toolkit recorded for the
 * calling thread's last operation. Each does nothing unless the toolkit has
 * its credential-attribute operations. */
#ifndef SVXOD_VALIDATION_LOG_H
#define SVXOD_VALIDATION_LOG_H

#include <stdint.h>

#include "ventrel_idup.h"

/* Traces the validation log. */
void svxodLogRevocation(oxle_cred_id_t credential);

/* With WARN or REJECT in flags: sets *unknown when a certificate's
 * revocation status could not be determined, with a warning (WARN) or an
 * error (REJECT) naming the subjects; with REJECT also when the statuses
 * cannot be read. */
void svxodLogUnknown(oxle_cred_id_t credential, int32_t flags, int *unknown);

/* After a failed validation (minor status 62): the failing subject. */
void svxodLogCertValidationError(oxle_cred_id_t credential, OM_uint32 minor);

/* After KLVDO2010E: why the toolkit refused a token, in one message. A
 * signer whose certificate failed validation (minor status 62): KLVDO2031E,
 * or with validation logging (log true) the failing subject. Any other
 * minor status: KLVDO2037E with the toolkit's reason text. Minor status 0
 * (an undetermined revocation status refused) was told before. */
void svxodLogUnprotectReason(oxle_cred_id_t credential, OM_uint32 minor, bool log);

#endif
