// OCSP requests and responses. Every decoding and signature check runs in the
// library's OSSL_LIB_CTX: the response is taken apart with templates of our
// own so that its certificates are decoded in that context too.
#include "rev_ocsp.h"

#include <openssl/asn1t.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace {

// OCSPResponse ::= SEQUENCE { responseStatus ENUMERATED,
//                             responseBytes [0] EXPLICIT ResponseBytes OPTIONAL }
// ResponseBytes ::= SEQUENCE { responseType OBJECT IDENTIFIER, response OCTET STRING }
typedef struct {
  // The responseType; decodeBasic accepts only the basic response type and rejects every other
  // one.
  ASN1_OBJECT *type;
  // Still-encoded BasicOCSPResponse, decoded separately so that its certificates are built in the
  // library context.
  ASN1_OCTET_STRING *response;
} VTR_RESPBYTES;

typedef struct {
  ASN1_ENUMERATED *status;
  // Null when the optional [0] responseBytes is absent, as it is in a response that was not
  // successful.
  VTR_RESPBYTES *bytes;
} VTR_OCSPRESP;

ASN1_SEQUENCE(VTR_RESPBYTES) = {
    ASN1_SIMPLE(VTR_RESPBYTES, type, ASN1_OBJECT),
    ASN1_SIMPLE(VTR_RESPBYTES, response, ASN1_OCTET_STRING),
} static_ASN1_SEQUENCE_END(VTR_RESPBYTES)

ASN1_SEQUENCE(VTR_OCSPRESP) = {
    ASN1_SIMPLE(VTR_OCSPRESP, status, ASN1_ENUMERATED),
    ASN1_EXP_OPT(VTR_OCSPRESP, bytes, VTR_RESPBYTES, 0),
} static_ASN1_SEQUENCE_END(VTR_OCSPRESP)

const long kLeewaySeconds = 300;

// The caller frees the result with EVP_MD_free. It is null when the context offers no SHA-1, which
// every caller treats as a failure.
EVP_MD *fetchSha1(OSSL_LIB_CTX *ctx) { return EVP_MD_fetch(ctx, "SHA1", nullptr); }

// A copy of cert decoded in ctx, so that its checks run there.
X509 *certInContext(OSSL_LIB_CTX *ctx, X509 *cert) {
  unsigned char *der = nullptr;
  int length = i2d_X509(cert, &der);
  // The certificate is encoded and decoded again so that the copy is bound to ctx. The result is
  // null when encoding, allocation or decoding fails, and the caller frees it.
  X509 *copy = length > 0 ? X509_new_ex(ctx, nullptr) : nullptr;
  const unsigned char *p = der;
  if (copy != nullptr && d2i_X509(&copy, &p, length) == nullptr) copy = nullptr;  // d2i freed it
  OPENSSL_free(der);
  return copy;
}

// A byName responder ID is compared with the subject. A byKey one is compared with the SHA-1
// digest of the certificate's public key bits, lengths first so memcmp never reads past either.
// When both are null, nothing matches.
bool matchesResponderId(OSSL_LIB_CTX *ctx, X509 *cert, const ASN1_OCTET_STRING *keyHash, const X509_NAME *name) {
  if (name != nullptr) return X509_NAME_cmp(X509_get_subject_name(cert), name) == 0;
  if (keyHash == nullptr) return false;
  EVP_MD *sha1 = fetchSha1(ctx);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = sha1 != nullptr && X509_pubkey_digest(cert, sha1, digest, &length) == 1 &&
            static_cast<int>(length) == ASN1_STRING_length(keyHash) &&
            std::memcmp(digest, ASN1_STRING_get0_data(keyHash), length) == 0;
  EVP_MD_free(sha1);
  return ok;
}

// The certificate named by the response's responder ID: the issuer or one of
// the response's certificates; null when none matches.
X509 *findSigner(OSSL_LIB_CTX *ctx, OCSP_BASICRESP *basic, X509 *issuer) {
  const ASN1_OCTET_STRING *keyHash = nullptr;
  const X509_NAME *name = nullptr;
  if (OCSP_resp_get0_id(basic, &keyHash, &name) != 1) return nullptr;
  // The issuer is tried first, so a response signed by the issuer itself needs no certificates
  // inside it. The pointer returned is borrowed from issuer or from basic and is never freed here.
  if (matchesResponderId(ctx, issuer, keyHash, name)) return issuer;
  const STACK_OF(X509) *certs = OCSP_resp_get0_certs(basic);
  for (int i = 0; i < sk_X509_num(certs); ++i)
    if (matchesResponderId(ctx, sk_X509_value(certs, i), keyHash, name)) return sk_X509_value(certs, i);
  return nullptr;
}

bool currentCert(X509 *cert) {
  // Both comparisons are strict, and a failed time comparison (0) also counts as not current.
  return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

// A responder certificate that issuer issued for OCSP signing and that is
// current now.
bool delegatedResponder(OSSL_LIB_CTX *ctx, X509 *responder, X509 *issuer) {
  // The checks run on a copy decoded in ctx, so that signature verification and the extension
  // flags are computed there.
  X509 *copy = certInContext(ctx, responder);
  EVP_PKEY *issuerKey = X509_get0_pubkey(issuer);
  // The copy must be named and issued by issuer, verify under issuer's key, carry an extended key
  // usage extension that allows OCSP signing, and be current.
  bool ok = copy != nullptr && issuerKey != nullptr && X509_check_issued(issuer, copy) == X509_V_OK &&
            X509_verify(copy, issuerKey) == 1 && (X509_get_extension_flags(copy) & EXFLAG_XKUSAGE) != 0 &&
            (X509_get_extended_key_usage(copy) & XKU_OCSP_SIGN) != 0 && currentCert(copy);
  X509_free(copy);
  return ok;
}

bool signedByAuthority(OSSL_LIB_CTX *ctx, OCSP_BASICRESP *basic, X509 *issuer, std::string *why) {
  X509 *signer = findSigner(ctx, basic, issuer);
  if (signer == nullptr) {
    *why = "responder certificate not found";
    return false;
  }
  // The signature over the response data is verified in ctx before the signer's authority is
  // judged, so a bad signature is reported as such whoever the signer is.
  EVP_PKEY *key = X509_get0_pubkey(signer);
  if (key == nullptr ||
      ASN1_item_verify_ex(ASN1_ITEM_rptr(OCSP_RESPDATA), const_cast<X509_ALGOR *>(OCSP_resp_get0_tbs_sigalg(basic)),
                          const_cast<ASN1_OCTET_STRING *>(OCSP_resp_get0_signature(basic)),
                          const_cast<OCSP_RESPDATA *>(OCSP_resp_get0_respdata(basic)), nullptr, key, ctx,
                          nullptr) != 1) {
    *why = "bad response signature";
    return false;
  }
  // The pointer test covers findSigner returning issuer itself, and X509_cmp accepts a copy of the
  // issuer carried in the response. Any other signer must qualify as a delegated responder.
  if (signer != issuer && X509_cmp(signer, issuer) != 0 && !delegatedResponder(ctx, signer, issuer)) {
    *why = "responder not authorised by the issuer";
    return false;
  }
  return true;
}

bool nonceEchoed(const VtrOcspRequest &req, OCSP_BASICRESP *basic, std::string *why) {
  // 1 echoed, 2 none sent, 3 none sent but one answered, -1 sent but not
  // answered, 0 different
  int result = OCSP_check_nonce(req.request, basic);
  // When no nonce was sent (2 or 3), there is nothing to compare, so the response passes this
  // step.
  if (result == 1 || result == 2 || result == 3) return true;
  *why = result == -1 ? "nonce missing in response" : "nonce mismatch";
  return false;
}

VtrRevStatus certStatus(OCSP_BASICRESP *basic, const VtrOcspRequest &req, std::string *why) {
  int status = -1, reason = -1;
  ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
  // The status is looked up by the request's CertID, so a response about other certificates only
  // yields "no status".
  if (OCSP_resp_find_status(basic, req.id, &status, &reason, &revoked, &thisUpdate, &nextUpdate) != 1) {
    *why = "no status for the certificate";
    return VTR_REV_UNDETERMINED;
  }
  // The leeway lets thisUpdate lie up to five minutes ahead and nextUpdate up to five minutes
  // behind the clock. The -1 sets no limit on the age of thisUpdate, and without a nextUpdate only
  // thisUpdate is checked.
  if (OCSP_check_validity(thisUpdate, nextUpdate, kLeewaySeconds, -1) != 1) {
    *why = "response not current";
    return VTR_REV_UNDETERMINED;
  }
  if (status == V_OCSP_CERTSTATUS_GOOD) return VTR_REV_GOOD;
  if (status == V_OCSP_CERTSTATUS_REVOKED) return VTR_REV_REVOKED;
  *why = "certificate unknown to the responder";
  return VTR_REV_UNDETERMINED;
}

OCSP_BASICRESP *decodeBasic(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t length, std::string *why) {
  const unsigned char *p = der;
  // The outer envelope is decoded with the local templates; only the inner bytes go through the
  // OCSP_BASICRESP template with ctx.
  VTR_OCSPRESP *outer = reinterpret_cast<VTR_OCSPRESP *>(
      ASN1_item_d2i(nullptr, &p, static_cast<long>(length), ASN1_ITEM_rptr(VTR_OCSPRESP)));
  OCSP_BASICRESP *basic = nullptr;
  if (outer == nullptr) {
    *why = "malformed response";
  } else if (ASN1_ENUMERATED_get(outer->status) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    *why = "responder status " + std::to_string(ASN1_ENUMERATED_get(outer->status));
  } else if (outer->bytes == nullptr || OBJ_obj2nid(outer->bytes->type) != NID_id_pkix_OCSP_basic) {
    *why = "not a basic response";
  } else {
    const unsigned char *q = ASN1_STRING_get0_data(outer->bytes->response);
    basic = reinterpret_cast<OCSP_BASICRESP *>(ASN1_item_d2i_ex(
        nullptr, &q, ASN1_STRING_length(outer->bytes->response), ASN1_ITEM_rptr(OCSP_BASICRESP), ctx, nullptr));
    if (basic == nullptr) *why = "malformed basic response";
  }
  // outer is freed on every path, null included. basic is a separate decode and outlives it.
  ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(outer), ASN1_ITEM_rptr(VTR_OCSPRESP));
  return basic;
}

void appendUrlEncoded(std::string *out, const char *base64) {
  // In base64 only '+', '/' and '=' fall outside the characters a path can carry as they are. Each
  // becomes '%' and two upper-case hex digits, e.g. '/' (0x2F) picks hex[2] and hex[15], giving
  // "%2F".
  static const char hex[] = "0123456789ABCDEF";
  for (const char *c = base64; *c != '\0'; ++c) {
    if (*c == '+' || *c == '/' || *c == '=') {
      out->push_back('%');
      out->push_back(hex[static_cast<unsigned char>(*c) >> 4]);
      out->push_back(hex[static_cast<unsigned char>(*c) & 15]);
    } else {
      out->push_back(*c);
    }
  }
}

}  // namespace

bool vtrOcspBuildRequest(OSSL_LIB_CTX *ctx, X509 *cert, X509 *issuer, int nonceSize, VtrOcspRequest *out) {
  EVP_MD *sha1 = fetchSha1(ctx);
  out->request = OCSP_REQUEST_new();
  // SHA-1 is needed only while OCSP_cert_to_id hashes the issuer's name and key, so it is freed
  // right after.
  out->id = sha1 != nullptr ? OCSP_cert_to_id(sha1, cert, issuer) : nullptr;
  EVP_MD_free(sha1);
  // On this path the request does not hold the id, because the add failed or never ran. The id is
  // therefore freed here and nulled before vtrOcspRequestClear frees the request.
  if (out->request == nullptr || out->id == nullptr || OCSP_request_add0_id(out->request, out->id) == nullptr) {
    OCSP_CERTID_free(out->id);
    out->id = nullptr;
    vtrOcspRequestClear(out);
    return false;
  }
  // Nonces are capped at the 64 bytes of this buffer: a larger nonceSize fails the whole request
  // rather than being cut short. A nonceSize of 0 or below adds no nonce extension at all.
  unsigned char nonce[64];
  bool ok = nonceSize <= 0 || (nonceSize <= static_cast<int>(sizeof nonce) &&
                               RAND_bytes_ex(ctx, nonce, static_cast<size_t>(nonceSize), 0) == 1 &&
                               OCSP_request_add1_nonce(out->request, nonce, nonceSize) == 1);
  unsigned char *der = nullptr;
  int length = ok ? i2d_OCSP_REQUEST(out->request, &der) : -1;
  if (length > 0) out->der.assign(der, der + length);
  OPENSSL_free(der);
  // On failure out is left cleared, with no request, id or DER.
  if (length <= 0) vtrOcspRequestClear(out);
  return length > 0;
}

void vtrOcspRequestClear(VtrOcspRequest *req) {
  OCSP_REQUEST_free(req->request);  // frees the id added to it
  req->request = nullptr;
  // The id belonged to the request just freed, so it is only nulled.
  req->id = nullptr;
  req->der.clear();
}

std::string vtrOcspGetPath(const std::string &basePath, const std::vector<unsigned char> &der) {
  // EVP_EncodeBlock writes 4 characters per started 3 bytes plus a NUL, e.g. 100 DER bytes take
  // 4*34+1 = 137. The NUL ends appendUrlEncoded's loop.
  std::vector<unsigned char> base64(4 * ((der.size() + 2) / 3) + 1);
  EVP_EncodeBlock(base64.data(), der.data(), static_cast<int>(der.size()));
  std::string path = basePath;
  // Exactly one '/' separates basePath from the encoding, e.g. "/ocsp" and "/ocsp/" both become
  // "/ocsp/" followed by the encoded request.
  if (path.empty() || path.back() != '/') path.push_back('/');
  appendUrlEncoded(&path, reinterpret_cast<const char *>(base64.data()));
  return path;
}

std::vector<std::string> vtrOcspLocations(X509 *cert) {
  std::vector<std::string> locations;
  // The stack holds copies of the OCSP access URIs, and X509_email_free releases that string
  // stack. Without the extension the stack is null, its count is -1 and the result is empty.
  STACK_OF(OPENSSL_STRING) *urls = X509_get1_ocsp(cert);
  for (int i = 0; i < sk_OPENSSL_STRING_num(urls); ++i) locations.push_back(sk_OPENSSL_STRING_value(urls, i));
  X509_email_free(urls);
  return locations;
}

VtrRevStatus vtrOcspJudge(OSSL_LIB_CTX *ctx, const VtrOcspRequest &req, const unsigned char *der, size_t length,
                          X509 *issuer, bool checkNonce, std::string *why) {
  // The steps run in order: decode, nonce, signer authority, certificate status. The first one
  // that fails leaves its reason in *why and the result UNDETERMINED, and basic is freed on every
  // path.
  OCSP_BASICRESP *basic = decodeBasic(ctx, der, length, why);
  VtrRevStatus status = VTR_REV_UNDETERMINED;
  if (basic != nullptr && (!checkNonce || nonceEchoed(req, basic, why)) && signedByAuthority(ctx, basic, issuer, why))
    status = certStatus(basic, req, why);
  OCSP_BASICRESP_free(basic);
  return status;
}
