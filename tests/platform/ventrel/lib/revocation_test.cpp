// Validation with OCSP switched on (the test responder, given as OCSP_URL):
// revoked fails, unknown is undetermined and passes, and the thread's
// last-operation attributes tell which certificates were checked.
#include <gtest/gtest.h>

#include "idup_harness.h"
#include "responder_process.h"
#include "token_maker.h"

namespace {

// Each test starts its own responder and points bob's credential at it through OCSP_URL. gtest
// still runs TearDown after a failed assertion in SetUp, so the responder is stopped either way.
class Revocation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vtrResponderStart(pki(), {"--port", "0"}, &responder_));
    ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_BOB"), "bob", &bob_));
    // The URL is read back from the started responder, so it carries whatever port it was given.
    const std::string url = responder_.url();
    gss_buffer_desc value = textBuffer(url);
    // The OCSP URL is set only on bob's credential, so the revocation check applies to unprotect
    // operations done with bob.
    ASSERT_EQ(vtroxle_cred_set_buf(bob_.cred, OCSP_URL, &value), 0);
  }
  void TearDown() override { vtrResponderStop(&responder_); }

  VtrResponder responder_;
  Identity bob_;
};

TEST_F(Revocation, SignerOutcomesAndAttributes) {
  struct Case {
    const char *who;
    OM_uint32 minor;
    const char *failed;        // start of 235, or "" for none
    const char *undetermined;  // 224
  } cases[] = {
      {"ALICE", 0, "", ""},
      {"REVOKED", OXLE_SIGNER_NOT_VALID, "CN=revoked,O=Test,C=XX", ""},
      {"UNKNOWN", 0, "", "CN=unknown,O=Test,C=XX"},
  };
  // For each row, a PEM identity is built from that signer's certificate and key variables, and a
  // SHA256 token it signs is unprotected with bob's credential.
  for (const Case &c : cases) {
    PemIdentity signer(pki().get(std::string("VTR_PKI_") + c.who + "_CERT"),
                       pki().get(std::string("VTR_PKI_") + c.who + "_KEY"));
    Unprotected u = unprotect(bob_, makeSigned({&signer}, "data", "SHA256"));
    EXPECT_EQ(u.outcome.minor, c.minor) << c.who;
    // The two checks work as a pair. A starts-with test on "" always passes, so the next line
    // makes 235 empty exactly when failed is "". ALICE needs an empty 235; REVOKED needs one
    // starting with its subject.
    EXPECT_EQ(credText(bob_, VALIDATIONFAIL_SUBJECT).rfind(c.failed, 0), 0u) << c.who;
    EXPECT_EQ(credText(bob_, VALIDATIONFAIL_SUBJECT).empty(), std::string(c.failed).empty()) << c.who;
    EXPECT_EQ(credText(bob_, UNKNOWNREVOCATIONSTATUS_SUBJECT).rfind(c.undetermined, 0), 0u) << c.who;
    EXPECT_EQ(credText(bob_, UNKNOWNREVOCATIONSTATUS_SUBJECT).empty(), std::string(c.undetermined).empty()) << c.who;
    // The signer is listed among the checked certificates.
    const std::string log = credText(bob_, VALIDATION_LOG);
    // Maps the first letter of the name to a CN: 'A' gives alice, 'R' gives revoked, and anything
    // else gives unknown.
    EXPECT_NE(log.find(std::string("CN=") + (c.who[0] == 'A' ? "alice" : c.who[0] == 'R' ? "revoked" : "unknown")),
              std::string::npos)
        << c.who << ": " << log;
  }
}

// Importing the revoked recipient fails with OXLE_CERT_NOT_VALID and sets 235. The next successful
// import on the same credential must leave 235 empty again.
TEST_F(Revocation, RevokedRecipientIsRefused) {
  const std::string revoked = "CN=revoked,O=Test,C=XX", carol = "CN=carol,O=Test,C=XX";
  gss_name_t name = GSS_C_NO_NAME;
  gss_buffer_desc dn = textBuffer(revoked);
  EXPECT_EQ(vtroxle_import_recipient_cert(bob_.cred, &dn, nullptr, nullptr, nullptr, nullptr, &name),
            static_cast<int>(OXLE_CERT_NOT_VALID));
  EXPECT_EQ(credText(bob_, VALIDATIONFAIL_SUBJECT).rfind(revoked, 0), 0u);
  dn = textBuffer(carol);
  EXPECT_EQ(vtroxle_import_recipient_cert(bob_.cred, &dn, nullptr, nullptr, nullptr, nullptr, &name), 0);
  EXPECT_EQ(credText(bob_, VALIDATIONFAIL_SUBJECT), "");
  OM_uint32 minor = 0;
  // The name comes from carol's successful import, and the release status is not checked.
  gss_release_name(&minor, &name);
}

}  // namespace
