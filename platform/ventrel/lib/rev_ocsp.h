// OCSP (RFC 6960) requests and the judgement of responses, with the nonce
// extension of RFC 8954.
#ifndef VENTREL_REV_OCSP_H
#define VENTREL_REV_OCSP_H

#include <openssl/ocsp.h>

#include <cstddef>
#include <string>
#include <vector>

#include "revocation.h"

struct VtrOcspRequest;
void vtrOcspRequestClear(VtrOcspRequest *req);

struct VtrOcspRequest {
  OCSP_REQUEST *request = nullptr;  // owns id
  OCSP_CERTID *id = nullptr;        // the certificate asked about
  std::vector<unsigned char> der;   // the encoded request

  VtrOcspRequest() = default;
  VtrOcspRequest(const VtrOcspRequest &) = delete;
  VtrOcspRequest &operator=(const VtrOcspRequest &) = delete;
  ~VtrOcspRequest() { vtrOcspRequestClear(this); }
};

// Builds the request for cert (SHA-1 CertID, as responders expect) with a
// random nonce of nonceSize bytes, none when nonceSize is 0. False on failure.
bool vtrOcspBuildRequest(OSSL_LIB_CTX *ctx, X509 *cert, X509 *issuer, int nonceSize, VtrOcspRequest *out);

// The path of a GET request (RFC 6960 appendix A.1): basePath, '/', and the
// URL-encoded base64 of the DER request.
std::string vtrOcspGetPath(const std::string &basePath, const std::vector<unsigned char> &der);

// The responder locations of cert's authority information access extension.
std::vector<std::string> vtrOcspLocations(X509 *cert);

// Judges a DER response to req about a certificate issued by issuer. It counts
// only when successful, signed by issuer or by a current responder
// certificate that issuer issued for OCSP signing, current within five
// minutes, and, with checkNonce and a nonce sent, echoing that nonce.
// GOOD or REVOKED as the response says; UNDETERMINED with the reason in *why.
VtrRevStatus vtrOcspJudge(OSSL_LIB_CTX *ctx, const VtrOcspRequest &req, const unsigned char *der, size_t length,
                          X509 *issuer, bool checkNonce, std::string *why);

#endif  // VENTREL_REV_OCSP_H
