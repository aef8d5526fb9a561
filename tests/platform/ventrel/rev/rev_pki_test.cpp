// Revocation through the version-8 library with the test PKI and its
// responder: recipient import and unprotect with OCSP (POST, GET, every kind
// of unusable answer), and the per-thread results under many threads on one
// credential. The responder listens on a port of its own per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "idup_harness.h"
#include "responder_process.h"
#include "ventrel_idup.h"

namespace {

int setText(oxle_cred_id_t cred, int attr, const std::string &text) {
  std::string field(1024, '\0');
  field.replace(0, text.size(), text);
  gss_buffer_desc buf{field.size(), &field[0]};
  return vtroxle_cred_set_buf(cred, attr, &buf);
}

size_t lines(const std::string &text) {
  return text.empty() ? 0 : 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class RevPkiTest : public ::testing::Test {
 protected:
  void TearDown() override { vtrResponderStop(&responder_); }
  // Starts the responder on a free port and points bob's credential at it.
  void start(const std::vector<std::string> &switches) {
    std::vector<std::string> args = {"--port", "0"};
    args.insert(args.end(), switches.begin(), switches.end());
    ASSERT_TRUE(vtrResponderStart(pki(), args, &responder_));
    ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_BOB"), "bob", &bob_));
    ASSERT_EQ(setText(bob_.cred, OCSP_URL, responder_.url()), 0);
  }
  VtrResponder responder_;
  Identity bob_;
};

struct RecipientCase {
  const char *dnKey;  // pki.env key of the recipient's DN
  int rc;
  bool undetermined;  // the recipient listed in 224
  const char *failed; // 235, "" for none
  size_t checked;     // 248 lines: the recipient, then its issuing CA unless it failed
};

// What the responder says about each recipient decides the import.
TEST_F(RevPkiTest, RecipientImportFollowsTheResponder) {
  start({});
  const RecipientCase cases[] = {
      {"VTR_PKI_BOB_DN", 0, false, "", 2},
      {"VTR_PKI_CAROL_DN", 0, false, "", 2},
      {"VTR_PKI_REVOKED_DN", OXLE_CERT_NOT_VALID, false, " (certificate revoked)", 1},
      {"VTR_PKI_UNKNOWN_DN", 0, true, "", 2},
  };
  for (const RecipientCase &c : cases) {
    const std::string dn = pki().get(c.dnKey);
    SCOPED_TRACE(dn);
    EXPECT_EQ(importRecipient(bob_, dn), c.rc);
    std::string log = credText(bob_, VALIDATION_LOG);
    EXPECT_EQ(lines(log), c.checked) << log;
    EXPECT_EQ(log.rfind(dn + ": ", 0), 0u) << log;
    EXPECT_EQ(credText(bob_, UNKNOWNREVOCATIONSTATUS_SUBJECT), c.undetermined ? dn : "");
    EXPECT_EQ(credText(bob_, VALIDATIONFAIL_SUBJECT), *c.failed != '\0' ? dn + c.failed : "");
  }
}

struct AnswerCase {
  const char *name;
  std::vector<std::string> switches;
  bool get;
  bool nonceCheck;
  int timeout;
  bool decided;  // else undetermined
};

// Each kind of answer the responder can give, by POST or GET: only a current,
// authorised answer echoing the nonce decides.
TEST(RevPkiAnswers, OnlyUsableAnswersDecide) {
  const AnswerCase cases[] = {
      {"POST", {}, false, true, 10, true},
      {"GET", {}, true, true, 10, true},
      {"no nonce, checked", {"--no-nonce"}, false, true, 10, false},
      {"no nonce, not checked", {"--no-nonce"}, false, false, 10, true},
      {"try later", {"--try-later"}, false, true, 10, false},
      {"stale", {"--stale"}, false, true, 10, false},
      {"signed by a stranger", {"--rogue"}, false, true, 10, false},
      {"malformed", {"--malformed"}, true, true, 10, false},
      {"oversized", {"--oversized", "200000"}, false, true, 10, false},
      {"slow", {"--delay", "3000"}, false, true, 1, false},
  };
  const std::string dn = pki().get("VTR_PKI_BOB_DN");
  for (const AnswerCase &c : cases) {
    SCOPED_TRACE(c.name);
    VtrResponder responder;
    std::vector<std::string> args = {"--port", "0"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    ASSERT_TRUE(vtrResponderStart(pki(), args, &responder));
    Identity alice;
    ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &alice));
    ASSERT_EQ(setText(alice.cred, OCSP_URL, responder.url()), 0);
    ASSERT_EQ(vtroxle_cred_set_bool(alice.cred, OCSP_RETRIEVE_VIA_GET, c.get), 0);
    ASSERT_EQ(vtroxle_cred_set_bool(alice.cred, OCSP_NONCE_CHECK_ENABLE, c.nonceCheck), 0);
    ASSERT_EQ(vtroxle_cred_set_int(alice.cred, OCSP_TIMEOUT, c.timeout), 0);
    EXPECT_EQ(importRecipient(alice, dn), 0);  // undetermined is no failure
    std::string log = credText(alice, VALIDATION_LOG);
    EXPECT_EQ(log.rfind(dn + (c.decided ? ": good (OCSP)" : ": undetermined (OCSP: "), 0), 0u) << log;
    std::string undetermined = credText(alice, UNKNOWNREVOCATIONSTATUS_SUBJECT);
    EXPECT_EQ(c.decided ? undetermined.empty() : undetermined.rfind(dn, 0) == 0, true) << undetermined;
    vtrResponderStop(&responder);
  }
}

// Unprotect checks the signer and its issuing CA; the results belong to the
// unprotecting thread's credential.
TEST_F(RevPkiTest, UnprotectChecksTheSignerPath) {
  start({});
  Identity alice;
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &alice));
  Protected p = protect(alice, VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256, 0, {}, "hello");
  ASSERT_TRUE(p.outcome.ok());
  Unprotected u = unprotect(bob_, p.token);
  ASSERT_TRUE(u.outcome.ok()) << u.outcome.major << "/" << u.outcome.minor;
  std::string log = credText(bob_, VALIDATION_LOG);
  EXPECT_EQ(lines(log), 2u) << log;
  EXPECT_EQ(log.rfind(pki().get("VTR_PKI_ALICE_DN") + ": good (OCSP)", 0), 0u) << log;
  EXPECT_NE(log.find("\n"), std::string::npos);
  EXPECT_EQ(credText(bob_, UNKNOWNREVOCATIONSTATUS_SUBJECT), "");
  EXPECT_EQ(credText(alice, VALIDATION_LOG), "");  // another credential
}

// Threads importing recipients of different status on one credential each
// read back exactly their own undetermined subjects, as the engine does
// right after its call without a lock.
TEST_F(RevPkiTest, ResultsArePerThread) {
  start({});
  const std::string good = pki().get("VTR_PKI_BOB_DN"), unknown = pki().get("VTR_PKI_UNKNOWN_DN");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < 10; ++r) {
        const bool pickUnknown = (t + r) % 2 == 0;
        if (importRecipient(bob_, pickUnknown ? unknown : good) != 0 ||
            credText(bob_, UNKNOWNREVOCATIONSTATUS_SUBJECT) != (pickUnknown ? unknown : ""))
          ++wrong;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Nothing configured: nothing is asked and nothing is undetermined.
TEST(RevPkiDefaults, NoCheckingUnlessSwitchedOn) {
  Identity alice;
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &alice));
  const std::string dn = pki().get("VTR_PKI_REVOKED_DN");
  EXPECT_EQ(importRecipient(alice, dn), 0);
  EXPECT_EQ(credText(alice, VALIDATION_LOG).rfind(dn + ": revocation not checked", 0), 0u);
  EXPECT_EQ(credText(alice, UNKNOWNREVOCATIONSTATUS_SUBJECT), "");
}

}  // namespace
