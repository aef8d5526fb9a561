// Revocation checking of one certificate: OCSP (RFC 6960, POST or GET, nonce
// of RFC 8954) and CRLs from HTTP distribution points (RFC 5280), as the
// credential's attributes configure them. Nothing is checked unless switched
// on: OCSP when OCSP_URL is set or OCSP_ENABLE is true, CRLs when
// URI_CDP_DISABLE is false; a set LDAP_SERVER counts as a CRL mechanism that
// never decides.
#ifndef VENTREL_REVOCATION_H
#define VENTREL_REVOCATION_H

#include <openssl/types.h>

struct VtrAttrs;
struct VtrRevSettings;

enum VtrRevStatus {
  VTR_REV_NOT_CHECKED,   // no mechanism switched on
  VTR_REV_GOOD,          // a current, properly signed answer says good
  VTR_REV_REVOKED,       // a current, properly signed answer says revoked
  VTR_REV_UNDETERMINED   // a mechanism is on but none decided
};

// Status of cert, issued by issuer, at the current time. All OpenSSL work in
// ctx; network only through the configured responder, distribution points and
// proxies, each request bounded by the configured size and timeout.
// Records the calling thread's 248 line "subject: result" for cert and, when
// undetermined, its 224 line (attributes.h). Safe to call from many threads
// on one credential.
VtrRevStatus vtrCheckRevocation(OSSL_LIB_CTX *ctx, VtrAttrs *attrs, X509 *cert, X509 *issuer);

// The same with the credential's settings already read (vtrAttrsRevSettings),
// for checking several certificates of one path.
VtrRevStatus vtrCheckRevocation(OSSL_LIB_CTX *ctx, VtrAttrs *attrs, const VtrRevSettings &settings, X509 *cert,
                                X509 *issuer);

#endif  // VENTREL_REVOCATION_H
