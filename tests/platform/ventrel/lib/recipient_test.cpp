// Recipient import: DN forms, lookup, validation for encryption, name sets,
// and the failing subject in attribute 235.
#include <gtest/gtest.h>

#include "idup_harness.h"

namespace {

// The fixture takes alice_ from AliceAndBob, and every import here goes through alice's
// credential. Attribute 235 and the validation log are therefore read back from that same
// credential after each import.
class Recipients : public AliceAndBob<::testing::Test> {
 protected:
  // Passes the DN to importRecipient with alice's identity and returns its int result: 0 on
  // success, an OXLE code cast to int otherwise. The name is written through the pointer.
  int import(const std::string &dn, gss_name_t *name) { return importRecipient(*alice_, dn, name); }
};

TEST_F(Recipients, DnFormsAndOutcomes) {
  struct Case {
    const char *what;
    std::string dn;
    // Either 0 or the expected OXLE minor code cast to int, so it compares directly with what
    // import returns.
    int result;
    const char *failing;  // subject expected in 235, or null
  } cases[] = {
      {"engine form", "CN=bob,O=Test,C=XX", 0, nullptr},
      {"types in any case, blanks", " cn = bob , o=Test,c= XX ", 0, nullptr},
      {"dotted OID type", "2.5.4.3=bob,2.5.4.10=Test,2.5.4.6=XX", 0, nullptr},
      {"semicolon separator", "CN=bob;O=Test;C=XX", 0, nullptr},
      {"quoted comma", "CN=\"Smith, John\",O=Test,C=XX", 0, nullptr},
      {"escaped comma", "CN=Smith\\, John,O=Test,C=XX", 0, nullptr},
      {"hex escapes", "CN=Smith\\2C John,O=Test,C=XX", 0, nullptr},
      {"RFC 4514 specials", pki().get("VTR_PKI_SPECIAL_DN"), 0, nullptr},
      {"non-ASCII", pki().get("VTR_PKI_NONASCII_DN"), 0, nullptr},
      {"multi-valued RDN in DER order", "CN=multi+UID=m001,O=Test,C=XX", 0, nullptr},
      {"multi-valued RDN reordered", "UID=m001+CN=multi,O=Test,C=XX", 0, nullptr},
      {"long subject", pki().get("VTR_PKI_LONG_DN"), 0, nullptr},
      {"own certificate", "CN=alice,O=Test,C=XX", 0, nullptr},
      {"revocation not configured", "CN=revoked,O=Test,C=XX", 0, nullptr},
      {"unknown subject", "CN=nobody,O=Test,C=XX", static_cast<int>(OXLE_RECIPIENT_NOT_FOUND), nullptr},
      {"fewer RDNs", "CN=bob,O=Test", static_cast<int>(OXLE_RECIPIENT_NOT_FOUND), nullptr},
      {"RDNs reversed", "C=XX,O=Test,CN=bob", static_cast<int>(OXLE_RECIPIENT_NOT_FOUND), nullptr},
      {"value differs in case", "CN=Bob,O=Test,C=XX", static_cast<int>(OXLE_RECIPIENT_NOT_FOUND), nullptr},
      {"CA is no recipient", "CN=Test Issuing CA,O=Test,C=XX", static_cast<int>(OXLE_RECIPIENT_NOT_FOUND), nullptr},
      {"expired", "CN=expired,O=Test,C=XX", static_cast<int>(OXLE_CERT_NOT_VALID), "CN=expired,O=Test,C=XX"},
      {"not yet valid", "CN=notyet,O=Test,C=XX", static_cast<int>(OXLE_CERT_NOT_VALID), "CN=notyet,O=Test,C=XX"},
      {"foreign CA", "CN=foreign,O=Foreign,C=XX", static_cast<int>(OXLE_CERT_NOT_VALID), "CN=foreign,O=Foreign,C=XX"},
      {"no equals sign", "bob", static_cast<int>(OXLE_INVALID_NAME), nullptr},
      {"unknown type", "CN=bob,XY=1", static_cast<int>(OXLE_INVALID_NAME), nullptr},
      {"trailing separator", "CN=bob,O=Test,C=XX,", static_cast<int>(OXLE_INVALID_NAME), nullptr},
      {"unmatched quote", "CN=\"bob,O=Test,C=XX", static_cast<int>(OXLE_INVALID_NAME), nullptr},
      {"dangling escape", "CN=bob\\", static_cast<int>(OXLE_INVALID_NAME), nullptr},
      {"empty", "", static_cast<int>(OXLE_INVALID_NAME), nullptr},
  };
  // The rows share alice's credential and run in order. Attribute 235 is checked only when a
  // failing subject is expected or the import succeeded, so the not-found and invalid-name rows
  // leave it unchecked.
  for (const Case &c : cases) {
    gss_name_t name = GSS_C_NO_NAME;
    EXPECT_EQ(import(c.dn, &name), c.result) << c.what;
    // A name comes back exactly when the import returns 0. For example, "unknown subject" must
    // return OXLE_RECIPIENT_NOT_FOUND and leave name as GSS_C_NO_NAME.
    EXPECT_EQ(name != GSS_C_NO_NAME, c.result == 0) << c.what;
    const std::string failed = credText(*alice_, VALIDATIONFAIL_SUBJECT);
    if (c.failing != nullptr) {
      // rfind(prefix, 0) returns 0 only when the text starts with prefix, so this is a starts-with
      // test. For "expired", 235 must begin with "CN=expired,O=Test,C=XX", and anything after that
      // is allowed.
      EXPECT_EQ(failed.rfind(c.failing, 0), 0u) << c.what << ": " << failed;
      // The validation log must begin with the same failing subject as 235.
      const std::string log = credText(*alice_, VALIDATION_LOG);
      EXPECT_EQ(log.rfind(c.failing, 0), 0u) << c.what << ": " << log;
    } else if (c.result == 0) {
      EXPECT_EQ(failed, "") << c.what;
    }
    // Runs on every row, including failures where name is still GSS_C_NO_NAME, and status 0 is
    // expected in both cases.
    OM_uint32 minor = 0;
    EXPECT_EQ(gss_release_name(&minor, &name), 0u);
  }
}

// The first two DNs differ only in type case and blanks, and the test expects them to name one
// certificate. Three adds therefore leave two members in the set.
TEST_F(Recipients, NameSetsHoldCertificatesOnce) {
  OM_uint32 minor = 0, count = 0;
  // The target info comes with its own targ_names set. Both asserts stop the test before a null
  // could be dereferenced.
  idup_target_info *target = idup_alloc_target_info(&minor);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->targ_names, nullptr);
  for (const char *dn : {"CN=bob,O=Test,C=XX", "cn=bob, o=Test, c=XX", "CN=carol,O=Test,C=XX"}) {
    gss_name_t name = GSS_C_NO_NAME;
    ASSERT_EQ(import(dn, &name), 0) << dn;
    // Each call writes the set's current size into count, so after the loop count holds the final
    // size.
    EXPECT_EQ(idup_add_name_set_member(target->targ_names, name, &minor, &count), 0u);
    EXPECT_EQ(gss_release_name(&minor, &name), 0u);  // the set keeps its own reference
  }
  EXPECT_EQ(count, 2u);
  // A key-database name is no recipient.
  gss_buffer_desc text = textBuffer("K\nbob");
  gss_name_t label = GSS_C_NO_NAME;
  ASSERT_EQ(gss_import_name(&minor, &text, OXLEGetOID(1), &label), 0u);
  // Refusing a name that is not a recipient certificate reports GSS_S_BAD_NAME, with the minor
  // status set to OXLE_INVALID_NAME.
  EXPECT_EQ(idup_add_name_set_member(target->targ_names, label, &minor, &count), GSS_S_BAD_NAME);
  EXPECT_EQ(minor, OXLE_INVALID_NAME);
  EXPECT_EQ(gss_release_name(&minor, &label), 0u);
  // The release is expected to null the caller's pointer, which the next line checks.
  EXPECT_EQ(idup_release_target_info(&minor, &target), 0u);
  EXPECT_EQ(target, nullptr);
}

// One token is protected for two recipients. Each recipient then opens its own key database and
// must recover the clear text, which shows the token is enveloped for every member.
TEST_F(Recipients, EnvelopedForEveryMember) {
  Protected p = protect(*alice_, VTR_PROTECT_SIGN_ENCRYPT, VTR_QOP_SIGN_SHA256, VTR_QOP_ENC_AES256,
                        {"CN=bob,O=Test,C=XX", "CN=carol,O=Test,C=XX"}, "for both");
  ASSERT_TRUE(p.outcome.ok());
  for (const char *who : {"bob", "carol"}) {
    Identity id;
    // The key database variable comes from the first letter of the name: 'b' gives
    // VTR_PKI_KDB_BOB, and anything else gives VTR_PKI_KDB_CAROL.
    ASSERT_TRUE(openIdentity(pki().get(std::string("VTR_PKI_KDB_") + (who[0] == 'b' ? "BOB" : "CAROL")), who, &id));
    Unprotected u = unprotect(id, p.token);
    EXPECT_TRUE(u.outcome.ok()) << who;
    EXPECT_EQ(u.clear, "for both") << who;
  }
}

// Types 0 and 2, like sign-and-encrypt with an empty recipient list, fail as
// GSS_S_FAILURE/OXLE_BAD_PARAMETER. The last row shows that an encryption QoP of 0x999 is not
// checked with VTR_PROTECT_SIGN and yields 0/0.
TEST_F(Recipients, PrivacyNeedsRecipientsAndKnownQops) {
  struct Case {
    const char *what;
    OM_uint32 type, sign, enc;
    std::vector<std::string> recipients;
    OM_uint32 major, minor;
  } cases[] = {
      {"type 3 without recipients", VTR_PROTECT_SIGN_ENCRYPT, VTR_QOP_SIGN_SHA256, VTR_QOP_ENC_AES256, {},
       GSS_S_FAILURE, OXLE_BAD_PARAMETER},
      {"type 2", 2, VTR_QOP_SIGN_SHA256, 0, {}, GSS_S_FAILURE, OXLE_BAD_PARAMETER},
      {"type 0", 0, VTR_QOP_SIGN_SHA256, 0, {}, GSS_S_FAILURE, OXLE_BAD_PARAMETER},
      {"unknown signature QoP", VTR_PROTECT_SIGN, 0x100, 0, {}, GSS_S_BAD_QOP, OXLE_BAD_SIGN_ALG},
      {"unknown encryption QoP", VTR_PROTECT_SIGN_ENCRYPT, VTR_QOP_SIGN_SHA256, 0x600, {"CN=bob,O=Test,C=XX"},
       GSS_S_BAD_QOP, OXLE_BAD_QOP_ALG},
      {"encryption QoP ignored for type 1", VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA1, 0x999, {}, 0, 0},
  };
  for (const Case &c : cases) {
    Protected p = protect(*alice_, c.type, c.sign, c.enc, c.recipients, "data");
    EXPECT_EQ(p.outcome.major, c.major) << c.what;
    EXPECT_EQ(p.outcome.minor, c.minor) << c.what;
  }
}

}  // namespace
