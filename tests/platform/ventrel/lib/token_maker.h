// Tokens made with bare OpenSSL, to feed unprotect with what the library
// itself never writes.
#ifndef VENTREL_TEST_TOKEN_MAKER_H
#define VENTREL_TEST_TOKEN_MAKER_H

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

struct PemIdentity {
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
  PemIdentity() = default;
  PemIdentity(const std::string &certFile, const std::string &keyFile);
  PemIdentity(const PemIdentity &) = delete;
  PemIdentity &operator=(const PemIdentity &) = delete;
  ~PemIdentity();
};

X509 *readCert(const std::string &pemFile);  // caller frees

// A version-3 certificate without extensions for subject and key, valid from
// an hour ago for a day, issued and signed (SHA-256) by issuer. Caller frees.
X509 *issueCert(const PemIdentity &issuer, const X509_NAME *subject, EVP_PKEY *key);

// A SignedData over data by every signer, digest md, CMS flags added to CMS_BINARY.
std::vector<unsigned char> makeSigned(const std::vector<const PemIdentity *> &signers, const std::string &data,
                                      const char *md, unsigned int flags = 0);

// An EnvelopedData of der (content type id-signedData) for the recipients.
std::vector<unsigned char> makeEnveloped(const std::vector<unsigned char> &der, const std::vector<X509 *> &recipients,
                                         const char *cipher);

// A SignedData with content "x" and no signer.
std::vector<unsigned char> unsignedSignedData();

// The DER of cms.
std::vector<unsigned char> cmsDer(CMS_ContentInfo *cms);

#endif
