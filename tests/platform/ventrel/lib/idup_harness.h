// Drives the IDUP entry points the way the engine does: credentials, IDUP
// credential and environment, recipient import, protect and unprotect, with
// everything released at scope end.
#ifndef VENTREL_TEST_IDUP_HARNESS_H
#define VENTREL_TEST_IDUP_HARNESS_H

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "pki_env.h"
#include "ventrel_idup.h"

// The test PKI of the fixture (fails the test when missing).
const VtrPkiEnv &pki();

// A buffer over text, without its NUL. The text must outlive the buffer:
// temporaries are refused.
gss_buffer_desc textBuffer(const std::string &text);
gss_buffer_desc textBuffer(std::string &&text) = delete;
gss_buffer_desc textBuffer(const char *text);

// Status and minor code of a call.
struct Outcome {
  OM_uint32 major = 0;
  OM_uint32 minor = 0;
  bool ok() const { return major == 0 && minor == 0; }
};

// A signing identity: toolkit credential, IDUP credential, environment.
struct Identity {
  oxle_cred_id_t cred = nullptr;
  gss_cred_id_t idc = GSS_C_NO_CREDENTIAL;
  idup_env_t env = nullptr;
  Outcome failed;  // of the first step that failed

  Identity() = default;
  Identity(const Identity &) = delete;
  Identity &operator=(const Identity &) = delete;
  ~Identity();
};

// Establishes credentials on key database kdb (stash), acquires label and
// establishes the environment. True when all steps succeed.
bool openIdentity(const std::string &kdb, const std::string &label, Identity *id);

// Acquires an IDUP credential and environment for a name over id->cred.
bool acquire(gss_name_t name, Identity *id);

// Imports the recipient certificate of dn through id's credential; the name
// goes to *name, or is released when name is null. Returns the result code.
int importRecipient(const Identity &id, const std::string &dn, gss_name_t *name = nullptr);

struct Protected {
  Outcome outcome;
  std::vector<unsigned char> token;
};

// Protects data: type 1 (recipients unused) or 3 for the recipient DNs,
// imported through id's credential.
Protected protect(const Identity &id, OM_uint32 type, OM_uint32 signQop, OM_uint32 encQop,
                  const std::vector<std::string> &recipients, const std::string &data);

struct Unprotected {
  Outcome outcome;
  std::string clear;
  OM_uint32 type = 0, signQop = 0, encQop = 0;
  std::string originator;
  struct tm signingTime {};
};

Unprotected unprotect(const Identity &id, const std::vector<unsigned char> &token);

// A credential attribute text of the calling thread ("" for none).
std::string credText(const Identity &id, int attr);

// A test suite (over Base, a GoogleTest fixture class) with the identities of
// alice and bob from their key databases, opened once for the suite.
template <class Base>
class AliceAndBob : public Base {
 protected:
  static void SetUpTestSuite() {
    alice_ = new Identity;
    bob_ = new Identity;
    ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", alice_));
    ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_BOB"), "bob", bob_));
  }
  static void TearDownTestSuite() {
    delete alice_;
    delete bob_;
  }
  static Identity *alice_, *bob_;
};
template <class Base>
Identity *AliceAndBob<Base>::alice_ = nullptr;
template <class Base>
Identity *AliceAndBob<Base>::bob_ = nullptr;

#endif
