// Judgement of CRLs made with OpenSSL, and distribution-point locations.
#include "rev_crl.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "test_pki.h"

namespace {

// Describes one CRL to build and the status vtrCrlJudge must give the test leaf checked against
// the test CA.
struct CrlSpec {
  const char *name;
  bool listsLeaf;
  bool issuedByForeign;  // issuer name and key of the foreign CA
  // Together with issuedByForeign this gives three cases: issuer and key both of the CA, the CA's
  // name with the foreign key, or both of the foreign CA.
  bool signedByForeign;  // issuer name of the CA, key of the foreign CA
  long lastUpdate;       // seconds from now
  long nextUpdate;       // seconds from now, 0 = absent
  VtrRevStatus expected;
};

// Builds and signs a DER CRL from the spec; an encoding failure yields an empty vector.
std::vector<unsigned char> makeCrl(const CrlSpec &spec) {
  const TestPki &pki = testPki();
  const TestIdentity &named = spec.issuedByForeign ? pki.foreignCa : pki.ca;
  EVP_PKEY *key = spec.issuedByForeign || spec.signedByForeign ? pki.foreignCa.key : pki.ca.key;
  X509_CRL *crl = X509_CRL_new();
  // Version values count from 0, so 1 marks a version 2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(named.cert));
  ASN1_TIME *last = X509_gmtime_adj(nullptr, spec.lastUpdate);
  X509_CRL_set1_lastUpdate(crl, last);
  ASN1_TIME *next = spec.nextUpdate != 0 ? X509_gmtime_adj(nullptr, spec.nextUpdate) : nullptr;
  if (next != nullptr) X509_CRL_set1_nextUpdate(crl, next);
  if (spec.listsLeaf) {
    X509_REVOKED *entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(pki.leaf.cert));
    // The leaf's revocation date is the CRL's lastUpdate.
    X509_REVOKED_set_revocationDate(entry, last);
    // add0 hands the entry to the CRL, so it is freed with the CRL; the set1 calls copied the
    // times, which are therefore freed here.
    X509_CRL_add0_revoked(crl, entry);
  }
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, key, EVP_sha256());
  unsigned char *der = nullptr;
  int length = i2d_X509_CRL(crl, &der);
  std::vector<unsigned char> out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  return out;
}

const long kDay = 86400;

// The leeway cases set the bounds: a nextUpdate 120 seconds past still counts and revokes the
// leaf, one a day past does not. Unlike the OCSP table, a CRL without nextUpdate is undetermined.
const CrlSpec kCrls[] = {
    {"empty", false, false, false, -60, kDay, VTR_REV_GOOD},
    {"lists the leaf", true, false, false, -60, kDay, VTR_REV_REVOKED},
    {"another issuer's", true, true, false, -60, kDay, VTR_REV_UNDETERMINED},
    {"signed with another key", true, false, true, -60, kDay, VTR_REV_UNDETERMINED},
    {"next update passed", true, false, false, -2 * kDay, -kDay, VTR_REV_UNDETERMINED},
    {"next update passed within leeway", true, false, false, -kDay, -120, VTR_REV_REVOKED},
    {"no next update", false, false, false, -60, 0, VTR_REV_UNDETERMINED},
    {"last update in the future", false, false, false, 3600, kDay, VTR_REV_UNDETERMINED},
};

// On a mismatch the reason vtrCrlJudge wrote is printed next to the case name.
TEST(CrlJudgeTest, CrlsCountOnlyWhenFromTheIssuerAndCurrent) {
  OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  for (const CrlSpec &spec : kCrls) {
    std::vector<unsigned char> der = makeCrl(spec);
    std::string why;
    EXPECT_EQ(vtrCrlJudge(ctx, der.data(), der.size(), testPki().leaf.cert, testPki().ca.cert, &why), spec.expected)
        << spec.name << ": " << why;
  }
  OSSL_LIB_CTX_free(ctx);
}

TEST(CrlJudgeTest, MalformedInputIsUndetermined) {
  OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  std::vector<unsigned char> good = makeCrl(kCrls[1]);
  // Empty input, a two-byte input, the revoking CRL with its last five bytes cut off, and fifty
  // repeated bytes; none may decide a status.
  const std::vector<std::vector<unsigned char>> inputs = {
      {}, {0x30, 0x00}, std::vector<unsigned char>(good.begin(), good.end() - 5), std::vector<unsigned char>(50, 0x30)};
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string why;
    EXPECT_EQ(vtrCrlJudge(ctx, inputs[i].data(), inputs[i].size(), testPki().leaf.cert, testPki().ca.cert, &why),
              VTR_REV_UNDETERMINED)
        << "input " << i;
  }
  OSSL_LIB_CTX_free(ctx);
}

TEST(CrlLocationsTest, AllUrisOfTheDistributionPointsInOrder) {
  // Every URI is returned in certificate order, the LDAP one included, not only the HTTP ones; the
  // CA names no distribution point.
  EXPECT_EQ(vtrCrlLocations(testPki().leaf.cert),
            (std::vector<std::string>{"ldap://127.0.0.1/cn=crl", "http://127.0.0.1:9/ca.crl"}));
  EXPECT_TRUE(vtrCrlLocations(testPki().ca.cert).empty());
}

}  // namespace
