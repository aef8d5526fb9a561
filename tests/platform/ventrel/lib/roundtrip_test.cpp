// Protect/unprotect round trips for every algorithm pair and both protection
// types, alice (key database) to bob; version 7 refuses SHA-2 both ways.
#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <memory>
#include <tuple>
#include <vector>

#include "idup_harness.h"
#include "token_maker.h"

namespace {

struct Algorithm {
  OM_uint32 qop;
  const char *name;  // OpenSSL name
  bool sha2;
};

const Algorithm kDigests[] = {{VTR_QOP_SIGN_MD5, "MD5", false},
                              {VTR_QOP_SIGN_SHA1, "SHA1", false},
                              {VTR_QOP_SIGN_SHA256, "SHA256", true},
                              {VTR_QOP_SIGN_SHA384, "SHA384", true},
                              {VTR_QOP_SIGN_SHA512, "SHA512", true}};
const Algorithm kCiphers[] = {{0, "none", false},  // integrity only
                              {VTR_QOP_ENC_RC2, "RC2-CBC", false},
                              {VTR_QOP_ENC_DES, "DES-CBC", false},
                              {VTR_QOP_ENC_3DES, "DES-EDE3-CBC", false},
                              {VTR_QOP_ENC_AES128, "AES-128-CBC", false},
                              {VTR_QOP_ENC_AES256, "AES-256-CBC", false}};

void PrintTo(const Algorithm &a, std::ostream *os) { *os << a.name; }

// Binary content: line ends and bytes that text mode would change.
const char kRaw[] = "line 1\r\nline 2\n\0\xff\xfe tail \r";
const std::string kData(kRaw, sizeof kRaw - 1);

class RoundTrip : public AliceAndBob<::testing::TestWithParam<std::tuple<Algorithm, Algorithm>>> {};
class RoundTripSizes : public AliceAndBob<::testing::Test> {};

TEST_P(RoundTrip, ProtectThenUnprotect) {
  const Algorithm &digest = std::get<0>(GetParam());
  const Algorithm &cipher = std::get<1>(GetParam());
  const OM_uint32 type = cipher.qop == 0 ? VTR_PROTECT_SIGN : VTR_PROTECT_SIGN_ENCRYPT;
  const time_t before = time(nullptr);
  Protected p = protect(*alice_, type, digest.qop, cipher.qop, {pki().get("VTR_PKI_BOB_DN")}, kData);
  if (VTR_TEST_VERSION == 7 && digest.sha2) {
    EXPECT_EQ(p.outcome.major, GSS_S_BAD_QOP);
    EXPECT_EQ(p.outcome.minor, OXLE_BAD_QOP_ALG);
    return;
  }
  ASSERT_TRUE(p.outcome.ok()) << p.outcome.major << "/" << p.outcome.minor;
  Unprotected u = unprotect(*bob_, p.token);
  ASSERT_TRUE(u.outcome.ok()) << u.outcome.major << "/" << u.outcome.minor;
  EXPECT_EQ(u.clear, kData);
  EXPECT_EQ(u.type, type);
  EXPECT_EQ(u.signQop, digest.qop);
  EXPECT_EQ(u.encQop, cipher.qop);
  EXPECT_EQ(u.originator, "CN=alice,O=Test,C=XX");
  struct tm t = u.signingTime;
  EXPECT_EQ(t.tm_isdst, 0);
  const time_t signedAt = timegm(&t);
  EXPECT_GE(signedAt, before - 1);
  EXPECT_LE(signedAt, time(nullptr) + 1);
  if (type == VTR_PROTECT_SIGN_ENCRYPT) {
    // Only the recipients can read it: not the sender.
    Unprotected own = unprotect(*alice_, p.token);
    EXPECT_EQ(own.outcome.major, GSS_S_NO_CRED);
    EXPECT_EQ(own.outcome.minor, OXLE_NO_DECRYPT_CERT);
  }
}

std::string caseName(const ::testing::TestParamInfo<RoundTrip::ParamType> &info) {
  std::string n = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
  for (char &c : n) {
    if (c == '-') c = '_';
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(AllPairs, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kDigests), ::testing::ValuesIn(kCiphers)), caseName);

// Data of many sizes comes back whole, signed only and enveloped. The
// certificates a token carries are cut out of it before it is parsed, which
// shortens the lengths in its headers: the sizes step through the range where
// the SignedData is 64 KiB or longer with them and shorter without them (in
// steps smaller than the certificates), so that some header loses a byte.
TEST_F(RoundTripSizes, DataComesBackWhole) {
  std::vector<size_t> sizes = {1, 127, 128, 255, 256, 4096, (1u << 20) + 1};
  for (size_t size = 60000; size <= 66000; size += 400) sizes.push_back(size);
  for (const OM_uint32 type : {VTR_PROTECT_SIGN, VTR_PROTECT_SIGN_ENCRYPT}) {
    for (const size_t size : sizes) {
      std::string data(size, '\0');
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) % 251);
      const OM_uint32 encQop = type == VTR_PROTECT_SIGN ? 0u : VTR_QOP_ENC_AES256;
      Protected p = protect(*alice_, type, VTR_QOP_SIGN_SHA1, encQop, {pki().get("VTR_PKI_BOB_DN")}, data);
      ASSERT_TRUE(p.outcome.ok()) << type << "/" << size << ": " << p.outcome.minor;
      Unprotected u = unprotect(*bob_, p.token);
      ASSERT_TRUE(u.outcome.ok()) << type << "/" << size << ": " << u.outcome.major << "/" << u.outcome.minor;
      EXPECT_TRUE(u.clear == data) << type << "/" << size;
      EXPECT_EQ(u.type, type) << size;
      EXPECT_EQ(u.originator, "CN=alice,O=Test,C=XX") << type << "/" << size;
    }
  }
}

// Tokens from elsewhere with every digest: version 7 refuses SHA-2 (28).
class ForeignDigest : public ::testing::TestWithParam<Algorithm> {};

TEST_P(ForeignDigest, UnprotectReportsQopOrRefusesSha2) {
  Identity bob;
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_BOB"), "bob", &bob));
  PemIdentity alice(pki().get("VTR_PKI_ALICE_CERT"), pki().get("VTR_PKI_ALICE_KEY"));
  Unprotected u = unprotect(bob, makeSigned({&alice}, kData, GetParam().name));
  if (VTR_TEST_VERSION == 7 && GetParam().sha2) {
    EXPECT_EQ(u.outcome.major, GSS_S_FAILURE);
    EXPECT_EQ(u.outcome.minor, OXLE_BAD_DIGEST_ALG);
  } else {
    ASSERT_TRUE(u.outcome.ok()) << u.outcome.major << "/" << u.outcome.minor;
    EXPECT_EQ(u.signQop, GetParam().qop);
    EXPECT_EQ(u.clear, kData);
  }
}

INSTANTIATE_TEST_SUITE_P(Digests, ForeignDigest,
                         ::testing::Values(kDigests[0], kDigests[1], kDigests[2], kDigests[3], kDigests[4],
                                           Algorithm{0, "SHA224", true}),
                         [](const ::testing::TestParamInfo<Algorithm> &i) { return std::string(i.param.name); });

}  // namespace
