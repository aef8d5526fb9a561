// Certificate path validation against a credential: trust anchors are its
// self-signed CA certificates, every other certificate of its database and
// tokens (and those given with the message) may serve as an intermediate.
#ifndef VENTREL_VALIDATE_H
#define VENTREL_VALIDATE_H

#include <openssl/x509.h>

#include "cred.h"

// Validates cert at the current time for the purpose (X509_PURPOSE_SMIME_SIGN
// or X509_PURPOSE_SMIME_ENCRYPT): path, signatures, dates, key usage, then
// revocation of every path certificate but the anchor. Records the calling
// thread's last-operation attributes; true when valid (an undetermined
// revocation status is no failure).
bool vtrValidate(const vtr_cred_s &cred, X509 *cert, STACK_OF(X509) *extra, int purpose);

// The certificates above cert on its best path (valid or not), leaf excluded.
VtrX509Stack vtrChainOf(const vtr_cred_s &cred, X509 *cert);

#endif
