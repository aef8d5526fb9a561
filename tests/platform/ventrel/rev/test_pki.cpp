/*
 * Builds the shared test certificates once, on the first call of testPki. Each identity gets a
 * fresh P-256 key and a certificate named C=XX, O=Test plus its own CN. It is signed by its
 * issuer's key or, with no issuer, by its own. The Spec passed to make chooses the validity, CA
 * flag, extended key usage and whether revocation locations are added.
 */
#include "test_pki.h"

#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

EVP_PKEY *newKey() {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("key generation failed");
  return key;
}

void addExt(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX v3;
  // The issuer and subject certificates in the context are where issuer-dependent extension values
  // are read from; no configuration database is passed.
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (ext == nullptr || !X509_add_ext(cert, ext, -1)) throw std::runtime_error("extension failed");
  X509_EXTENSION_free(ext);
}

struct Spec {
  const char *cn;
  long notBefore;  // seconds from now
  long notAfter;
  bool ca;
  const char *eku;
  bool locations;
};

TestIdentity make(const Spec &spec, const TestIdentity *issuer, long serial) {
  TestIdentity id;
  id.key = newKey();
  id.cert = X509_new();
  // Version value 2 means an X.509 v3 certificate, which extensions need.
  X509_set_version(id.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(id.cert), serial);
  X509_NAME *name = X509_get_subject_name(id.cert);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("XX"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(spec.cn), -1, -1, 0);
  // With no issuer, the certificate names itself as issuer and is signed with its own key.
  X509 *issuerCert = issuer != nullptr ? issuer->cert : id.cert;
  EVP_PKEY *issuerKey = issuer != nullptr ? issuer->key : id.key;
  X509_set_issuer_name(id.cert, X509_get_subject_name(issuerCert));
  X509_gmtime_adj(X509_getm_notBefore(id.cert), spec.notBefore);
  X509_gmtime_adj(X509_getm_notAfter(id.cert), spec.notAfter);
  // The public key must be in place before the subject key identifier, which the "hash" setting
  // derives from it.
  X509_set_pubkey(id.cert, id.key);
  addExt(id.cert, issuerCert, NID_subject_key_identifier, "hash");
  addExt(id.cert, issuerCert, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (spec.eku != nullptr) addExt(id.cert, issuerCert, NID_ext_key_usage, spec.eku);
  if (spec.locations) {
    // Both locations are on loopback port 9, where nothing answers directly.
    addExt(id.cert, issuerCert, NID_info_access, "OCSP;URI:http://127.0.0.1:9/ocsp");
    addExt(id.cert, issuerCert, NID_crl_distribution_points,
           "URI:ldap://127.0.0.1/cn=crl,URI:http://127.0.0.1:9/ca.crl");
  }
  if (!X509_sign(id.cert, issuerKey, EVP_sha256())) throw std::runtime_error("sign failed");
  return id;
}

TestPki makePki() {
  const long day = 86400;
  TestPki pki;
  pki.ca = make({"Test CA", -day, 30 * day, true, nullptr, false}, nullptr, 1);
  // The foreign CA has the same serial as the test CA. foreignResp below reuses the responder's CN
  // but chains to this CA.
  pki.foreignCa = make({"Foreign CA", -day, 30 * day, true, nullptr, false}, nullptr, 1);
  pki.leaf = make({"alice", -day, 30 * day, false, nullptr, true}, &pki.ca, 100);
  pki.responder = make({"responder", -day, 30 * day, false, "OCSPSigning", false}, &pki.ca, 101);
  pki.noEku = make({"no eku", -day, 30 * day, false, "emailProtection", false}, &pki.ca, 102);
  // Valid from thirty days ago until one day ago, so already expired.
  pki.expired = make({"expired responder", -30 * day, -day, false, "OCSPSigning", false}, &pki.ca, 103);
  pki.foreignResp = make({"responder", -day, 30 * day, false, "OCSPSigning", false}, &pki.foreignCa, 104);
  return pki;
}

}  // namespace

const TestPki &testPki() {
  // A function-local static is built once, even when first called from several threads, and is
  // kept until the program ends.
  static const TestPki pki = makePki();
  return pki;
}
