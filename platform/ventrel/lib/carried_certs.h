// Parsing of tokens whose certificates come from a process-wide cache.
// Decoding a certificate in the library's OpenSSL context is costly and
// serialises threads (OpenSSL 3.0 decoders); a SignedData's certificates are
// therefore split off its DER before it is parsed, and each is decoded once
// per process, keyed by its exact DER.
#ifndef VENTREL_CARRIED_CERTS_H
#define VENTREL_CARRIED_CERTS_H

#include <openssl/cms.h>

#include <cstddef>

#include "ossl_ptr.h"

// Parses exactly len bytes of DER as a ContentInfo (null when they are not
// one). *carried receives new references to the certificates the token
// carries.
CMS_ContentInfo *vtrCmsParseCarrying(const unsigned char *der, size_t len, VtrX509Stack *carried);

// The same for DER in a buffer of the caller's that holds clear data (a
// decrypted token): the certificates are cut out where the DER lies, so that
// no copy of it is made, and its bytes are left changed.
CMS_ContentInfo *vtrCmsParseCarryingInPlace(unsigned char *der, size_t len, VtrX509Stack *carried);

#endif
