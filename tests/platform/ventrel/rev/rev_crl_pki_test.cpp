// The locations the certificates name themselves (authority information
// access, CRL distribution points), served by the responder on the test PKI's
// own port (these tests hold the ventrel_responder lock).
#include <gtest/gtest.h>

#include <string>

#include "idup_harness.h"
#include "responder_process.h"
#include "ventrel_idup.h"

namespace {

struct CrlCase {
  const char *dnKey;
  bool responderUp;
  int rc;
  const char *result;  // start of the recipient's 248 result
};

TEST(RevCrlPki, DistributionPointsDecide) {
  const CrlCase cases[] = {
      {"VTR_PKI_BOB_DN", true, 0, "good (CRL)"},
      {"VTR_PKI_UNKNOWN_DN", true, 0, "good (CRL)"},  // not revoked, whatever the responder knows
      {"VTR_PKI_REVOKED_DN", true, OXLE_CERT_NOT_VALID, "revoked (CRL)"},
      {"VTR_PKI_BOB_DN", false, 0, "undetermined (CRL: http://127.0.0.1:"},
  };
  for (const CrlCase &c : cases) {
    const std::string dn = pki().get(c.dnKey);
    SCOPED_TRACE(dn);
    VtrResponder responder;
    if (c.responderUp) {
      ASSERT_TRUE(vtrResponderStart(pki(), {}, &responder));
    }
    Identity alice;
    ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &alice));
    ASSERT_EQ(vtroxle_cred_set_bool(alice.cred, URI_CDP_DISABLE, 0), 0);
    ASSERT_EQ(vtroxle_cred_set_int(alice.cred, HTTP_CDP_TIMEOUT, 1), 0);
    EXPECT_EQ(importRecipient(alice, dn), c.rc);
    std::string log = credText(alice, VALIDATION_LOG);
    EXPECT_EQ(log.rfind(dn + ": " + c.result, 0), 0u) << log;
    EXPECT_EQ(credText(alice, UNKNOWNREVOCATIONSTATUS_SUBJECT).rfind(c.responderUp ? "" : dn, 0), 0u);
    vtrResponderStop(&responder);
  }
}

// OCSP_ENABLE without OCSP_URL asks the responder the certificate names.
TEST(RevCrlPki, EnabledOcspAsksTheCertificatesResponder) {
  VtrResponder responder;
  ASSERT_TRUE(vtrResponderStart(pki(), {}, &responder));
  Identity alice;
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &alice));
  ASSERT_EQ(vtroxle_cred_set_bool(alice.cred, OCSP_ENABLE, 1), 0);
  const std::string bob = pki().get("VTR_PKI_BOB_DN"), revoked = pki().get("VTR_PKI_REVOKED_DN");
  EXPECT_EQ(importRecipient(alice, bob), 0);
  EXPECT_EQ(credText(alice, VALIDATION_LOG).rfind(bob + ": good (OCSP)", 0), 0u);
  EXPECT_EQ(importRecipient(alice, revoked), OXLE_CERT_NOT_VALID);
  EXPECT_EQ(credText(alice, VALIDATION_LOG).rfind(revoked + ": revoked (OCSP)", 0), 0u);
  vtrResponderStop(&responder);
}

}  // namespace
