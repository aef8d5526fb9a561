// A small PKI made in memory with OpenSSL for the unit tests: a CA, a leaf,
// responder certificates of several kinds and a foreign CA. EC P-256 keys
// keep it fast; validity is relative to now.
#ifndef VENTREL_REV_TEST_PKI_H
#define VENTREL_REV_TEST_PKI_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

struct TestIdentity {
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
};

struct TestPki {
  TestIdentity ca;           // self-signed, "CN=Test CA,O=Test,C=XX"
  TestIdentity foreignCa;    // another self-signed CA
  TestIdentity leaf;         // issued by ca, AIA and CRL locations on http://127.0.0.1:9/
  TestIdentity responder;    // issued by ca for OCSP signing
  TestIdentity noEku;        // issued by ca without the OCSP-signing purpose
  TestIdentity expired;      // issued by ca for OCSP signing, expired
  TestIdentity foreignResp;  // issued by foreignCa for OCSP signing
};

// The shared PKI, made once per test program.
const TestPki &testPki();

#endif
