// CRLs (RFC 5280) from HTTP distribution points.
#ifndef VENTREL_REV_CRL_H
#define VENTREL_REV_CRL_H

#include <openssl/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "revocation.h"

// The URIs among the full names of cert's CRL distribution points, in their
// order (any scheme; the caller uses the plain-HTTP ones).
std::vector<std::string> vtrCrlLocations(X509 *cert);

// Judges a DER CRL for cert. It counts only when issued and signed by issuer
// and current (this update not after now, next update given and not passed,
// five minutes' leeway each). GOOD or REVOKED; UNDETERMINED with the reason
// in *why.
VtrRevStatus vtrCrlJudge(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t length, X509 *cert, X509 *issuer,
                         std::string *why);

#endif  // VENTREL_REV_CRL_H
