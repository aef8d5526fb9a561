// PKCS#11 token (SoftHSM2 of the test PKI): opening, identity on the token
// with the secondary key database, private-key operations switched on per
// environment, round trips, and release order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "idup_harness.h"

namespace {

// Fixture whose helpers take the module path, token label and PIN from pki() for every test.
class Token : public ::testing::Test {
 protected:
  // Points SoftHSM2 at the test PKI's configuration once, before any test loads the module; the
  // last argument overwrites a value already set.
  static void SetUpTestSuite() { setenv("SOFTHSM2_CONF", pki().get("VTR_PKI_SOFTHSM2_CONF").c_str(), 1); }

  static int open(const std::string &module, const std::string &label, const std::string &pin,
                  vtroxle_token_t *token) {
    gss_buffer_desc m = textBuffer(module), l = textBuffer(label), p = textBuffer(pin);
    return vtroxle_open_pkcs11token(&m, &l, &p, token);
  }
  static std::string module() { return pki().get("VTR_PKI_PKCS11_MODULE"); }
  static std::string label() { return pki().get("VTR_PKI_TOKEN_LABEL"); }
  static std::string pin() { return pki().get("VTR_PKI_TOKEN_PIN"); }
};

// Each case must fail with its own code and leave the output handle null. PKCS#11 labels are fixed
// 32-byte fields, so a longer label that starts with the real one must still find no token.
TEST_F(Token, OpenFailures) {
  struct Case {
    const char *what;
    std::string module, label, pin;
    int result;
  } cases[] = {
      {"relative module path", "libsofthsm2.so", label(), pin(), static_cast<int>(OXLE_PKCS11_NOT_LOADED)},
      {"no such module", "/nonexistent/libpkcs11.so", label(), pin(), static_cast<int>(OXLE_PKCS11_NOT_LOADED)},
      {"not a module", "/bin/sh", label(), pin(), static_cast<int>(OXLE_PKCS11_NOT_LOADED)},
      {"no such token", module(), "no-such-token", pin(), static_cast<int>(OXLE_TOKEN_NOT_PRESENT)},
      {"label over 32 bytes", module(), label() + std::string(40, 'x'), pin(), static_cast<int>(OXLE_TOKEN_NOT_PRESENT)},
      {"wrong PIN", module(), label(), pin() + "0", static_cast<int>(OXLE_TOKEN_PIN_INVALID)},
  };
  for (const Case &c : cases) {
    vtroxle_token_t token = nullptr;
    EXPECT_EQ(open(c.module, c.label, c.pin, &token), c.result) << c.what;
    EXPECT_EQ(token, nullptr) << c.what;
  }
  // Closing a null token is reported as an invalid handle, not ignored.
  EXPECT_EQ(vtroxle_close_pkcs11token(nullptr), static_cast<int>(OXLE_INVALID_HANDLE));
}

TEST_F(Token, IdentityOnTheToken) {
  vtroxle_token_t token = nullptr;
  ASSERT_EQ(open(module(), label(), pin(), &token), 0);
  Identity alice;
  const std::string secondaryName = pki().get("VTR_PKI_KDB_SECONDARY");
  gss_buffer_desc secondary = textBuffer(secondaryName);
  OM_uint32 minor = 0;
  // The credential comes from the secondary key database first; the token is then attached to it
  // so alice's certificate can be found there.
  ASSERT_EQ(oxle_establish_creds(&secondary, GSS_C_NO_BUFFER, OXLEGetOID(1), &minor, &alice.cred), 0u);
  ASSERT_EQ(vtroxle_add_pkcs11token_to_creds(alice.cred, token), 0);
  // Names of certificates that are not there, or lack a key.
  for (const char *missing : {"nobody", "root-ca"}) {
    // nobody has no certificate on the token; root-ca has one but no private key, which gives the
    // distinct minor code checked below.
    Identity none;
    gss_buffer_desc l = textBuffer(missing);
    gss_name_t name = GSS_C_NO_NAME;
    ASSERT_EQ(vtroxle_import_name(&l, nullptr, &name), 0);
    none.cred = alice.cred;
    EXPECT_FALSE(acquire(name, &none)) << missing;
    EXPECT_EQ(none.failed.minor, std::string(missing) == "nobody" ? OXLE_NAME_NOT_FOUND : OXLE_CERT_NO_PRIVATE_KEY);
    // Cleared so that none no longer refers to alice's credential when it is destroyed.
    none.cred = nullptr;
    gss_release_name(&minor, &name);
  }
  const std::string certLabel = pki().get("VTR_PKI_TOKEN_CERT_LABEL");
  gss_buffer_desc l = textBuffer(certLabel);
  gss_name_t name = GSS_C_NO_NAME;
  ASSERT_EQ(vtroxle_import_name(&l, nullptr, &name), 0);
  // Acquiring by the token certificate's label gives alice her identity on the token.
  ASSERT_TRUE(acquire(name, &alice)) << alice.failed.major << "/" << alice.failed.minor;
  gss_release_name(&minor, &name);

  Identity bob;
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_BOB"), "bob", &bob));
  // Made before the token's algorithm is switched on; alice unprotects it both before and after.
  Protected toAlice = protect(bob, VTR_PROTECT_SIGN_ENCRYPT, VTR_QOP_SIGN_SHA1, VTR_QOP_ENC_3DES,
                              {"CN=alice,O=Test,C=XX"}, "to the token");
  ASSERT_TRUE(toAlice.outcome.ok());

  // Before the token's algorithm is switched on, its key is not used.
  Protected early = protect(alice, VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256, 0, {}, "x");
  EXPECT_EQ(early.outcome.minor, OXLE_ENV_CANNOT_SIGN);
  Unprotected earlyIn = unprotect(alice, toAlice.token);
  EXPECT_EQ(earlyIn.outcome.minor, OXLE_ENV_CANNOT_DECRYPT);
  // bob's environment never received the token, so it rejects the token as an invalid handle.
  EXPECT_EQ(vtroxle_add_pkcs11token_algorithm(bob.env, token), static_cast<int>(OXLE_INVALID_HANDLE));
  ASSERT_EQ(vtroxle_add_pkcs11token_algorithm(alice.env, token), 0);

  // The same token that failed as earlyIn now decrypts with the token's key.
  Unprotected in = unprotect(alice, toAlice.token);
  ASSERT_TRUE(in.outcome.ok()) << in.outcome.major << "/" << in.outcome.minor;
  EXPECT_EQ(in.clear, "to the token");
  EXPECT_EQ(in.originator, "CN=bob,O=Test,C=XX");
  // Five digests times six cipher settings give thirty round trips; cipher 0 selects sign only,
  // and encQop must then read back as 0.
  for (OM_uint32 digest : {VTR_QOP_SIGN_MD5, VTR_QOP_SIGN_SHA1, VTR_QOP_SIGN_SHA256, VTR_QOP_SIGN_SHA384,
                           VTR_QOP_SIGN_SHA512}) {
    for (OM_uint32 cipher : {0u, VTR_QOP_ENC_RC2, VTR_QOP_ENC_DES, VTR_QOP_ENC_3DES, VTR_QOP_ENC_AES128,
                             VTR_QOP_ENC_AES256}) {
      Protected p = protect(alice, cipher == 0 ? VTR_PROTECT_SIGN : VTR_PROTECT_SIGN_ENCRYPT, digest, cipher,
                            {"CN=bob,O=Test,C=XX"}, "from the token");
      ASSERT_TRUE(p.outcome.ok()) << digest << "/" << cipher << ": " << p.outcome.minor;
      Unprotected u = unprotect(bob, p.token);
      EXPECT_TRUE(u.outcome.ok()) << digest << "/" << cipher << ": " << u.outcome.minor;
      EXPECT_EQ(u.originator, "CN=alice,O=Test,C=XX");
      EXPECT_EQ(u.signQop, digest);
      EXPECT_EQ(u.encQop, cipher);
    }
  }
  // The engine closes the token before abolishing the credential; what still
  // refers to the token keeps working until released.
  EXPECT_EQ(vtroxle_close_pkcs11token(token), 0);
  // A second close of the same handle is reported as invalid.
  EXPECT_EQ(vtroxle_close_pkcs11token(token), static_cast<int>(OXLE_INVALID_HANDLE));
  EXPECT_TRUE(protect(alice, VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256, 0, {}, "after close").outcome.ok());
}

}  // namespace
