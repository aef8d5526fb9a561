// The generated test PKI: pki.env, validation outcome of every identity,
// subjects, locations, CRLs, responder index and the SoftHSM2 token.
#include "pki_env.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Reads a DER-encoded CRL; null when the file cannot be opened or parsed.
X509_CRL *loadDerCrl(const std::string &path) {
  BIO *b = BIO_new_file(path.c_str(), "rb");
  X509_CRL *c = b != nullptr ? d2i_X509_CRL_bio(b, nullptr) : nullptr;
  BIO_free(b);
  return c;
}

// A missing file gives an empty string, which the find checks then report as absent.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PkiTest : public ::testing::Test {
protected:
  // Runs before every test: a missing pki.env fails the test at once, and both CA certificates are
  // loaded for verify.
  void SetUp() override {
    ASSERT_TRUE(vtrPkiEnvLoad(&env_)) << "run the ventrel_pki fixture first";
    root_ = vtrPkiLoadCert(env_.get("VTR_PKI_ROOT_CERT"));
    issuing_ = vtrPkiLoadCert(env_.get("VTR_PKI_ISSUING_CERT"));
    ASSERT_NE(root_, nullptr);
    ASSERT_NE(issuing_, nullptr);
  }
  void TearDown() override {
    X509_free(root_);
    X509_free(issuing_);
  }

  X509 *cert(const std::string &who) {
    // Reads VTR_PKI_<who>_CERT; the caller frees the result, and a null is recorded as a failure
    // naming who.
    X509 *x = vtrPkiLoadCert(env_.get("VTR_PKI_" + who + "_CERT"));
    EXPECT_NE(x, nullptr) << who;
    return x;
  }

  // Verification result of an identity's certificate against the test root,
  // for S/MIME signing, optionally with the CRLs of both CAs.
  int verify(const std::string &who, bool withCrls) {
    X509 *x = cert(who);
    X509_STORE *store = X509_STORE_new();
    // The root is the only trust anchor and the issuing CA is passed as untrusted, so a
    // certificate from any other CA finds no issuer.
    X509_STORE_add_cert(store, root_);
    if (withCrls) {
      for (const char *crl : {"VTR_PKI_ROOT_CRL", "VTR_PKI_ISSUING_CRL"}) {
        X509_CRL *c = loadDerCrl(env_.get(crl));
        // The store takes its own reference to the CRL, so the local one can be dropped at once.
        X509_STORE_add_crl(store, c);
        X509_CRL_free(c);
      }
      // CRL_CHECK_ALL checks every certificate in the chain, not only the leaf, which is why both
      // CAs' CRLs are added.
      X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, issuing_);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, x, untrusted);
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SMIME_SIGN);
    // Returns X509_V_OK or the error the context recorded, compared directly with the expected
    // codes.
    int rc = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    // Frees only the stack; issuing_ stays owned by the fixture until TearDown.
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    X509_free(x);
    return rc;
  }

  VtrPkiEnv env_;
  X509 *root_ = nullptr, *issuing_ = nullptr;
};

TEST_F(PkiTest, EnvironmentIsPrivateAndComplete) {
  struct stat st;
  ASSERT_EQ(stat(VENTREL_PKI_ENV, &st), 0);
  // No permission bits for group or others, since the file holds the token PINs.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // atoi gives 0 for a missing key, which the next check rejects; the OCSP URL must carry that
  // same port.
  int port = atoi(env_.get("VTR_PKI_PORT").c_str());
  EXPECT_GT(port, 0);
  EXPECT_EQ(env_.get("VTR_PKI_OCSP_URL"), "http://127.0.0.1:" + std::to_string(port) + "/");
  for (const char *who : {"ROOT", "ISSUING", "OCSP", "FOREIGN_CA", "ALICE", "BOB", "CAROL", "SMITH", "SPECIAL",
                          "NONASCII", "MULTI", "LONG", "EXPIRED", "NOTYET", "REVOKED", "UNKNOWN", "FOREIGN"}) {
    // Every identity needs readable PEM and DER certificates, a readable key and a non-empty DN.
    for (const char *what : {"_CERT", "_CERT_DER", "_KEY"}) {
      std::string path = env_.get(std::string("VTR_PKI_") + who + what);
      EXPECT_EQ(access(path.c_str(), R_OK), 0) << who << what;
    }
    EXPECT_FALSE(env_.get(std::string("VTR_PKI_") + who + "_DN").empty()) << who;
  }
  for (const char *db : {"ALICE", "BOB", "CAROL", "SECONDARY", "STASH_MODE", "NO_STASH", "WRONG_PASSWORD"})
    EXPECT_EQ(access((env_.get(std::string("VTR_PKI_KDB_") + db) + ".kdb").c_str(), R_OK), 0) << db;
  for (const char *key : {"VTR_PKI_RESPONDER", "VTR_PKI_VTRKDB"})
    EXPECT_EQ(access(env_.get(key).c_str(), X_OK), 0) << key;
  for (const char *key : {"VTR_PKI_TOKEN_LABEL", "VTR_PKI_TOKEN_PIN", "VTR_PKI_TOKEN_SO_PIN"})
    EXPECT_GE(env_.get(key).size(), 8u) << key;
}

TEST_F(PkiTest, EveryIdentityValidatesAsIntended) {
  struct Case {
    const char *who;
    int plain;     // without revocation data
    int withCrls;  // with both CAs' CRLs
  } cases[] = {
      {"ALICE", X509_V_OK, X509_V_OK},
      {"BOB", X509_V_OK, X509_V_OK},
      {"CAROL", X509_V_OK, X509_V_OK},
      {"SMITH", X509_V_OK, X509_V_OK},
      {"SPECIAL", X509_V_OK, X509_V_OK},
      {"NONASCII", X509_V_OK, X509_V_OK},
      {"MULTI", X509_V_OK, X509_V_OK},
      {"LONG", X509_V_OK, X509_V_OK},
      {"UNKNOWN", X509_V_OK, X509_V_OK},
      {"REVOKED", X509_V_OK, X509_V_ERR_CERT_REVOKED},
      {"EXPIRED", X509_V_ERR_CERT_HAS_EXPIRED, X509_V_ERR_CERT_HAS_EXPIRED},
      {"NOTYET", X509_V_ERR_CERT_NOT_YET_VALID, X509_V_ERR_CERT_NOT_YET_VALID},
      {"FOREIGN", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  // REVOKED passes without CRLs and fails only with them; FOREIGN fails both ways because its CA
  // is not in the store.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(verify(c.who, false), c.plain);
    EXPECT_EQ(verify(c.who, true), c.withCrls);
  }
}

TEST_F(PkiTest, SubjectsHaveTheAwkwardShapesTestsNeed) {
  struct Case {
    const char *who;
    int entries;
    bool multiValued;
    const char *cn;
  } cases[] = {
      {"ALICE", 3, false, "alice"},
      {"SMITH", 3, false, "Smith, John"},
      {"SPECIAL", 3, false, "#odd+name=x;y\"z"},
      {"NONASCII", 3, false, "J\xC3\xBCrgen M\xC3\xBCller-\xC5\x81ukasz"},
      {"MULTI", 4, true, "multi"},
      {"LONG", 43, false, "long"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    X509 *x = cert(c.who);
    const X509_NAME *name = X509_get_subject_name(x);
    // MULTI has 4 entries because its last two share one RDN; LONG has 43, and its DN text is
    // checked against 1023 bytes at the end.
    ASSERT_EQ(X509_NAME_entry_count(name), c.entries);
    // DER order is least specific first: C, O, ..., CN
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 0))), NID_countryName);
    int last = X509_NAME_entry_count(name) - 1;
    // X509_NAME_ENTRY_set gives an entry's RDN index, so equal values for the last two entries
    // mean a multi-valued RDN.
    EXPECT_EQ(X509_NAME_ENTRY_set(X509_NAME_get_entry(name, last)) ==
                  X509_NAME_ENTRY_set(X509_NAME_get_entry(name, last - 1)),
              c.multiValued);
    int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    unsigned char *utf8 = nullptr;
    // Converts whatever string type the CN uses to UTF-8, so the NONASCII case compares raw UTF-8
    // bytes.
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(utf8), static_cast<size_t>(len)), c.cn);
    OPENSSL_free(utf8);
    X509_free(x);
  }
  EXPECT_GT(env_.get("VTR_PKI_LONG_DN").size(), 1023u);
}

TEST_F(PkiTest, LocationsNameTheRunsPort) {
  std::string base = env_.get("VTR_PKI_OCSP_URL");
  struct Case {
    const char *who;
    std::string crl;
  } cases[] = {{"ALICE", base + "issuing.crl"}, {"ISSUING", base + "root.crl"}, {"FOREIGN", base + "foreign.crl"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    X509 *x = cert(c.who);
    STACK_OF(OPENSSL_STRING) *ocsp = X509_get1_ocsp(x);
    // Each certificate must carry exactly one OCSP URL, equal to this run's base.
    ASSERT_EQ(sk_OPENSSL_STRING_num(ocsp), 1);
    EXPECT_EQ(std::string(sk_OPENSSL_STRING_value(ocsp, 0)), base);
    X509_email_free(ocsp);
    CRL_DIST_POINTS *dps = static_cast<CRL_DIST_POINTS *>(X509_get_ext_d2i(x, NID_crl_distribution_points, nullptr, nullptr));
    ASSERT_NE(dps, nullptr);
    // Only the first name of the first distribution point is compared.
    GENERAL_NAME *gn = sk_GENERAL_NAME_value(sk_DIST_POINT_value(dps, 0)->distpoint->name.fullname, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(gn->d.uniformResourceIdentifier))),
              c.crl);
    CRL_DIST_POINTS_free(dps);
    X509_free(x);
  }
  X509 *ocsp = cert("OCSP");
  // The responder certificate must allow OCSP signing and must be issued by the issuing CA.
  EXPECT_NE(X509_get_extended_key_usage(ocsp) & XKU_OCSP_SIGN, 0u);
  EXPECT_EQ(X509_check_issued(issuing_, ocsp), X509_V_OK);
  X509_free(ocsp);
}

TEST_F(PkiTest, CrlsAndResponderIndexAgreeOnRevocation) {
  struct Case {
    const char *crl;
    const char *issuer;
    int revoked;
  } cases[] = {{"VTR_PKI_ROOT_CRL", "ROOT", 0}, {"VTR_PKI_ISSUING_CRL", "ISSUING", 1}, {"VTR_PKI_FOREIGN_CRL", "FOREIGN_CA", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.crl);
    X509_CRL *crl = loadDerCrl(env_.get(c.crl));
    ASSERT_NE(crl, nullptr);
    X509 *issuer = cert(c.issuer);
    // Each CRL must verify under its issuer's public key, and its nextUpdate must still lie in the
    // future.
    EXPECT_EQ(X509_CRL_verify(crl, X509_get0_pubkey(issuer)), 1);
    EXPECT_GT(X509_cmp_current_time(X509_CRL_get0_nextUpdate(crl)), 0);
    // X509_CRL_get_REVOKED gives null for a CRL without entries and the count is then -1, so max
    // turns it into 0; only the issuing CRL lists a certificate.
    EXPECT_EQ(std::max(0, sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl))), c.revoked);
    X509_free(issuer);
    X509_CRL_free(crl);
  }
  // Index fields are tab-separated, so a serial wrapped in tabs matches a whole field only.
  std::string index = readFile(env_.get("VTR_PKI_DIR") + "/ocsp-issuing.txt");
  EXPECT_NE(index.find("\t" + env_.get("VTR_PKI_ALICE_SERIAL") + "\t"), std::string::npos);
  // UNKNOWN's serial must be absent from the index, and some line must start with status R for a
  // revoked entry.
  EXPECT_EQ(index.find("\t" + env_.get("VTR_PKI_UNKNOWN_SERIAL") + "\t"), std::string::npos);
  EXPECT_NE(index.find("R\t"), std::string::npos);
}

TEST_F(PkiTest, TokenHoldsAlicesKeyAndCertificateUnderOneId) {
  std::string conf = env_.get("VTR_PKI_SOFTHSM2_CONF");
  // The SoftHSM2 configuration must keep its token directory inside the PKI directory.
  EXPECT_NE(readFile(conf).find("directories.tokendir = " + env_.get("VTR_PKI_DIR") + "/tokens"), std::string::npos);
  // The module path must be absolute; OpenFailures shows that a relative one is refused.
  EXPECT_EQ(env_.get("VTR_PKI_PKCS11_MODULE")[0], '/');
  // Runs pkcs11-tool with stderr merged into the output; a failed popen gives an empty listing, so
  // no objects are found.
  auto objects = [&](const std::string &pin) {  // pkcs11-tool's object listing
    std::string cmd = "SOFTHSM2_CONF='" + conf + "' pkcs11-tool --module '" + env_.get("VTR_PKI_PKCS11_MODULE") +
                      "' --token-label '" + env_.get("VTR_PKI_TOKEN_LABEL") + "' --login --pin '" + pin +
                      "' --list-objects 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr)
      out += buf;
    if (p != nullptr)
      pclose(p);
    return out;
  };
  // "<Kind> Object; ..." lines, each followed by indented "label:" and "ID:" lines
  std::set<std::string> found;
  std::istringstream in(objects(env_.get("VTR_PKI_TOKEN_PIN")));
  std::string line, kind, label;
  // kind and label carry over from earlier lines until an ID line closes the object; for example
  // kind Private Key, label alice and ID 01 give Private Key|alice|01.
  while (std::getline(in, line)) {
    if (line.find(" Object;") != std::string::npos)
      kind = line.substr(0, line.find(" Object;"));
    else if (line.find("label:") != std::string::npos)
      label = line.substr(line.find_first_not_of(' ', line.find("label:") + 6));
    else if (line.find("ID:") != std::string::npos)
      found.insert(kind + "|" + label + "|" + line.substr(line.find_first_not_of(' ', line.find("ID:") + 3)));
  }
  // Alice's key and certificate must share ID 01, with the root and issuing CA certificates beside
  // them under IDs 02 and 03.
  for (const char *object : {"Private Key|alice|01", "Certificate|alice|01", "Certificate|root-ca|02",
                             "Certificate|issuing-ca|03"})
    EXPECT_EQ(found.count(object), 1u) << object;
}

}  // namespace
