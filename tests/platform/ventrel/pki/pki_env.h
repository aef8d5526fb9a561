// Reader of the test PKI's pki.env (written by make-test-pki.sh for the CTest
// fixture ventrel_pki): KEY='value' lines, values shell-quoted.
#ifndef VENTREL_TEST_PKI_ENV_H
#define VENTREL_TEST_PKI_ENV_H

#include <openssl/x509.h>

#include <map>
#include <string>

struct VtrPkiEnv {
  std::map<std::string, std::string> values;
  // The value of key; empty when the file has no such key.
  std::string get(const std::string &key) const;
};

// Reads a pki.env file. False when it cannot be read or a line is malformed.
bool vtrPkiEnvParse(const std::string &path, VtrPkiEnv *env);

// Reads <build>/ventrel-test-pki/pki.env, the fixture's output.
bool vtrPkiEnvLoad(VtrPkiEnv *env);

// The PEM certificate at path (the caller frees it), or null.
X509 *vtrPkiLoadCert(const std::string &path);

#endif
