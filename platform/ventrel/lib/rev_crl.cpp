// CRL distribution points and the judgement of CRLs.
#include "rev_crl.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace {

// Five minutes of clock skew is allowed on each bound.
const long kLeewaySeconds = 300;

void addUris(GENERAL_NAMES *names, std::vector<std::string> *out) {
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
    if (name->type != GEN_URI) continue;
    const char *text = reinterpret_cast<const char *>(ASN1_STRING_get0_data(name->d.uniformResourceIdentifier));
    int length = ASN1_STRING_length(name->d.uniformResourceIdentifier);
    out->emplace_back(text, static_cast<size_t>(length));
  }
}

bool currentCrl(X509_CRL *crl) {
  // lastUpdate must fall before now plus the leeway and nextUpdate after now minus it; for
  // example, a nextUpdate of 12:00 still counts at 12:04 but not at 12:06.
  time_t late = std::time(nullptr) + kLeewaySeconds;
  time_t early = std::time(nullptr) - kLeewaySeconds;
  const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl);
  return X509_cmp_time(X509_CRL_get0_lastUpdate(crl), &late) < 0 && next != nullptr &&
         X509_cmp_time(next, &early) > 0;
}

X509_CRL *decodeCrl(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t length) {
  X509_CRL *crl = X509_CRL_new_ex(ctx, nullptr);
  const unsigned char *p = der;
  // On failure d2i frees the object it was given, so only the pointer is cleared here.
  if (crl != nullptr && d2i_X509_CRL(&crl, &p, static_cast<long>(length)) == nullptr) crl = nullptr;  // d2i freed it
  return crl;
}

}  // namespace

std::vector<std::string> vtrCrlLocations(X509 *cert) {
  std::vector<std::string> locations;
  // With no extension this is null; sk_DIST_POINT_num then returns -1, so the loop does not run,
  // and pop_free accepts the null.
  STACK_OF(DIST_POINT) *points =
      static_cast<STACK_OF(DIST_POINT) *>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    DIST_POINT_NAME *name = sk_DIST_POINT_value(points, i)->distpoint;
    // Type 0 is fullName; names relative to the CRL issuer are ignored.
    if (name != nullptr && name->type == 0) addUris(name->name.fullname, &locations);
  }
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
  return locations;
}

VtrRevStatus vtrCrlJudge(OSSL_LIB_CTX *ctx, const unsigned char *der, size_t length, X509 *cert, X509 *issuer,
                         std::string *why) {
  X509_CRL *crl = decodeCrl(ctx, der, length);
  EVP_PKEY *issuerKey = X509_get0_pubkey(issuer);
  VtrRevStatus status = VTR_REV_UNDETERMINED;
  X509_REVOKED *entry = nullptr;
  if (crl == nullptr)
    *why = "malformed CRL";
  else if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0)
    *why = "CRL of another issuer";
  else if (issuerKey == nullptr || X509_CRL_verify(crl, issuerKey) != 1)
    *why = "bad CRL signature";
  else if (!currentCrl(crl))
    *why = "CRL not current";
  else
    status = X509_CRL_get0_by_cert(crl, &entry, cert) == 1 ? VTR_REV_REVOKED : VTR_REV_GOOD;
  X509_CRL_free(crl);
  return status;
}
