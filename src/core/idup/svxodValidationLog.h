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

#endif
