/*
 * Builds certificates and CMS tokens directly with OpenSSL, so unprotect can be fed shapes the
 * library never writes. PemIdentity holds a certificate and key that serve both as a CMS signer
 * and as an issuer for issueCert. makeSigned and makeEnveloped both encode through cmsDer, and
 * makeEnveloped usually wraps makeSigned's DER.
 */
#include "token_maker.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>

// Returns null when the file cannot be opened or holds no readable PEM certificate; only the first
// certificate is read.
X509 *readCert(const std::string &pemFile) {
  FILE *f = std::fopen(pemFile.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509 *cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return cert;
}

PemIdentity::PemIdentity(const std::string &certFile, const std::string &keyFile) : cert(readCert(certFile)) {
  // A missing key file leaves key null; the EXPECT lines record the failure without stopping
  // construction, so the caller still gets an object.
  if (FILE *f = std::fopen(keyFile.c_str(), "r")) {
    key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
  }
  EXPECT_NE(cert, nullptr) << certFile;
  EXPECT_NE(key, nullptr) << keyFile;
}

X509 *issueCert(const PemIdentity &issuer, const X509_NAME *subject, EVP_PKEY *key) {
  X509 *cert = X509_new();
  // Static and shared by every call, so each certificate issued in the process gets the next
  // serial.
  static long serial = 0x51000;
  // The && chain stops at the first failing step. Version 2 means X.509 v3 because the field is
  // zero-based. Validity runs from 3600 seconds before now to 86400 seconds after.
  const bool ok = cert != nullptr && X509_set_version(cert, 2) && ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial) &&
                  X509_set_issuer_name(cert, X509_get_subject_name(issuer.cert)) &&
                  X509_set_subject_name(cert, subject) && X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
                  X509_gmtime_adj(X509_getm_notAfter(cert), 86400) && X509_set_pubkey(cert, key) &&
                  X509_sign(cert, issuer.key, EVP_sha256()) > 0;
  EXPECT_TRUE(ok);
  if (!ok) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

PemIdentity::~PemIdentity() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

std::vector<unsigned char> cmsDer(CMS_ContentInfo *cms) {
  unsigned char *der = nullptr;
  // With der null, i2d allocates the buffer itself; a failed encoding gives an empty vector.
  int n = i2d_CMS_ContentInfo(cms, &der);
  std::vector<unsigned char> out;
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  return out;
}

std::vector<unsigned char> makeSigned(const std::vector<const PemIdentity *> &signers, const std::string &data,
                                      const char *md, unsigned int flags) {
  // CMS_PARTIAL keeps CMS_sign from finishing an empty structure, so signers can still be added
  // before CMS_final hashes the data.
  flags |= CMS_BINARY | CMS_PARTIAL;
  BIO *in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
  for (const PemIdentity *s : signers) EXPECT_NE(CMS_add1_signer(cms, s->cert, s->key, EVP_get_digestbyname(md), flags), nullptr);
  EXPECT_EQ(CMS_final(cms, in, nullptr, flags), 1);
  std::vector<unsigned char> der = cmsDer(cms);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  return der;
}

std::vector<unsigned char> makeEnveloped(const std::vector<unsigned char> &der, const std::vector<X509 *> &recipients,
                                         const char *cipher) {
  STACK_OF(X509) *certs = sk_X509_new_null();
  for (X509 *c : recipients) sk_X509_push(certs, c);
  BIO *in = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
  CMS_ContentInfo *cms = CMS_encrypt(certs, in, EVP_get_cipherbyname(cipher), CMS_BINARY | CMS_PARTIAL);
  // Labels the encrypted content as SignedData; the partial flag is what allows this before
  // CMS_final.
  EXPECT_EQ(CMS_set1_eContentType(cms, OBJ_nid2obj(NID_pkcs7_signed)), 1);
  EXPECT_EQ(CMS_final(cms, in, nullptr, CMS_BINARY), 1);
  std::vector<unsigned char> out = cmsDer(cms);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  sk_X509_free(certs);
  return out;
}

std::vector<unsigned char> unsignedSignedData() {
  // ContentInfo { signedData, [0] SignedData { 1, {}, { data, [0] "x" }, {} } }
  return {0x30, 0x28, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02, 0xa0, 0x1b, 0x30,
          0x19, 0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x10, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
          0x01, 0x07, 0x01, 0xa0, 0x03, 0x04, 0x01, 0x78, 0x31, 0x00};
}
