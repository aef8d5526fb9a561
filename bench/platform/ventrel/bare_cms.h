// The peer of the protection benchmarks: bare OpenSSL CMS signing and
// enveloping, decryption and verification with the test PKI's keys (alice
// signs for bob), done as a careful OpenSSL user would: the same key, the
// same certificates carried in the token as the library carries (signer and
// issuing CA), the signer's certificate parsed once and given to the
// verification (the carried ones are cut from the DER before it is decoded,
// not decoded again), DER read and written in place, buffers reused.
#ifndef BENCH_BARE_CMS_H
#define BENCH_BARE_CMS_H

#include <openssl/cms.h>

#include <string>
#include <vector>

#include "pki_env.h"

struct BareCms {
    X509 *aliceCert = nullptr, *bobCert = nullptr;
    EVP_PKEY *aliceKey = nullptr, *bobKey = nullptr;
    X509_STORE *anchors = nullptr;       // root and issuing CA
    STACK_OF(X509) *bobCerts = nullptr;   // recipients of the enveloping
    STACK_OF(X509) *carried = nullptr;    // issuing CA, carried with alice's
    STACK_OF(X509) *signerCerts = nullptr; // alice's, parsed once
};

// Reads the keys and certificates; exits the program (status 2) naming what
// is missing.
void bareCmsLoad(const VtrPkiEnv &pki, BareCms *cms);

// Alice's SignedData over data; with privacy, enveloped for bob (AES-256).
std::vector<unsigned char> bareCmsProtect(const BareCms &cms, bool privacy, const std::string &data);

// Bob decrypts (with privacy) and verifies; exits the program on failure.
void bareCmsUnprotect(const BareCms &cms, bool privacy, const std::vector<unsigned char> &token);

// Ends the program: "<what> (run ctest -R ventrel_pki.setup first)".
[[noreturn]] void bareCmsDie(const char *what);

#endif
