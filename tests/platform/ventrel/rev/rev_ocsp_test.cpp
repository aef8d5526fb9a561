// Judgement of OCSP responses made with OpenSSL: who signed, currency, nonce,
// status; and the request's nonce and GET form.
#include "rev_ocsp.h"

#include <gtest/gtest.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "test_pki.h"

namespace {

// Which identity signs a built response; each maps to a test PKI identity in signerOf.
enum Signer { BY_ISSUER, BY_RESPONDER, BY_NO_EKU, BY_EXPIRED, BY_FOREIGN };
// Whether the response copies the request's nonce, carries none, or carries a different one.
enum Nonce { NONCE_ECHO, NONCE_NONE, NONCE_WRONG };

// Describes one OCSP response to build and the status vtrOcspJudge must give it.
struct ResponseSpec {
  const char *name;
  int certStatus;     // V_OCSP_CERTSTATUS_*
  Signer signer;
  Nonce nonce;
  long thisUpdate;    // seconds from now
  long nextUpdate;    // seconds from now, 0 = absent
  bool byKey;         // responder ID by key hash
  bool tamper;        // flip a bit of the signature
  bool otherCert;     // status about another certificate
  bool checkNonce;
  VtrRevStatus expected;
};

const TestIdentity &signerOf(Signer signer) {
  const TestPki &pki = testPki();
  switch (signer) {
    case BY_ISSUER: return pki.ca;
    case BY_RESPONDER: return pki.responder;
    case BY_NO_EKU: return pki.noEku;
    case BY_EXPIRED: return pki.expired;
    case BY_FOREIGN: return pki.foreignResp;
  }
  // Reached only for a value outside the enum, since the switch returns for every enumerator.
  return pki.ca;
}

class OcspJudgeTest : public ::testing::Test {
 protected:
  // Every test starts from a request for the test leaf under the test CA, carrying a 16-byte
  // nonce.
  void SetUp() override {
    ctx_ = OSSL_LIB_CTX_new();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_TRUE(vtrOcspBuildRequest(ctx_, testPki().leaf.cert, testPki().ca.cert, 16, &request_));
  }
  void TearDown() override {
    // The request is cleared before the library context it was built in is freed.
    vtrOcspRequestClear(&request_);
    OSSL_LIB_CTX_free(ctx_);
  }

  // DER-encodes a response; an encoding failure yields an empty vector.
  static std::vector<unsigned char> encode(OCSP_RESPONSE *response) {
    unsigned char *der = nullptr;
    int length = i2d_OCSP_RESPONSE(response, &der);
    std::vector<unsigned char> out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return out;
  }

  // Builds and signs a successful response from the spec, holding one status for the request's
  // certificate or, with otherCert, for the responder's certificate.
  std::vector<unsigned char> respond(const ResponseSpec &spec) {
    const TestPki &pki = testPki();
    OCSP_BASICRESP *basic = OCSP_BASICRESP_new();
    OCSP_CERTID *id = spec.otherCert ? OCSP_cert_to_id(nullptr, pki.responder.cert, pki.ca.cert)
                                     : OCSP_CERTID_dup(request_.id);
    ASN1_TIME *thisUpdate = X509_gmtime_adj(nullptr, spec.thisUpdate);
    ASN1_TIME *nextUpdate = spec.nextUpdate != 0 ? X509_gmtime_adj(nullptr, spec.nextUpdate) : nullptr;
    ASN1_TIME *revokedAt = X509_gmtime_adj(nullptr, -3600);
    OCSP_basic_add1_status(basic, id, spec.certStatus, OCSP_REVOKED_STATUS_KEYCOMPROMISE,
                           spec.certStatus == V_OCSP_CERTSTATUS_REVOKED ? revokedAt : nullptr, thisUpdate, nextUpdate);
    if (spec.nonce == NONCE_ECHO) OCSP_copy_nonce(basic, request_.request);
    // The wrong nonce has the same 16-byte length as the one requested, so only its value differs.
    unsigned char wrong[16] = {1, 2, 3};
    if (spec.nonce == NONCE_WRONG) OCSP_basic_add1_nonce(basic, wrong, sizeof wrong);
    const TestIdentity &signer = signerOf(spec.signer);
    // byKey names the responder by key hash instead of by name.
    OCSP_basic_sign(basic, signer.cert, signer.key, EVP_sha256(), nullptr, spec.byKey ? OCSP_RESPID_KEY : 0);
    if (spec.tamper) {
      const ASN1_OCTET_STRING *sig = OCSP_resp_get0_signature(basic);
      // Flipping one bit of the finished signature makes it fail to verify while the rest of the
      // response stays well formed.
      const_cast<unsigned char *>(ASN1_STRING_get0_data(sig))[8] ^= 1;
    }
    // The response holds its own encoding of basic, so both are freed separately below.
    OCSP_RESPONSE *response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    std::vector<unsigned char> der = encode(response);
    OCSP_RESPONSE_free(response);
    OCSP_BASICRESP_free(basic);
    OCSP_CERTID_free(id);
    ASN1_TIME_free(thisUpdate);
    ASN1_TIME_free(nextUpdate);
    ASN1_TIME_free(revokedAt);
    return der;
  }

  VtrRevStatus judge(const std::vector<unsigned char> &der, bool checkNonce, std::string *why) {
    // The CA certificate is always passed as the issuer the response is judged against.
    return vtrOcspJudge(ctx_, request_, der.data(), der.size(), testPki().ca.cert, checkNonce, why);
  }

  OSSL_LIB_CTX *ctx_ = nullptr;
  VtrOcspRequest request_;
};

const long kDay = 86400;
const int GOOD = V_OCSP_CERTSTATUS_GOOD, REVOKED = V_OCSP_CERTSTATUS_REVOKED, UNKNOWN = V_OCSP_CERTSTATUS_UNKNOWN;

// The leeway rows set the bounds: a nextUpdate 120 seconds past still gives good, one a day past
// does not. A missing nextUpdate is good here, unlike for CRLs. Revoked answers from a foreign
// responder or with a tampered signature stay undetermined, so an untrusted answer never revokes.
const ResponseSpec kResponses[] = {
    {"good by issuer", GOOD, BY_ISSUER, NONCE_ECHO, -60, kDay, false, false, false, true, VTR_REV_GOOD},
    {"revoked by issuer", REVOKED, BY_ISSUER, NONCE_ECHO, -60, kDay, false, false, false, true, VTR_REV_REVOKED},
    {"unknown", UNKNOWN, BY_ISSUER, NONCE_ECHO, -60, kDay, false, false, false, true, VTR_REV_UNDETERMINED},
    {"good by responder", GOOD, BY_RESPONDER, NONCE_ECHO, -60, kDay, false, false, false, true, VTR_REV_GOOD},
    {"revoked by responder, key id", REVOKED, BY_RESPONDER, NONCE_ECHO, -60, kDay, true, false, false, true,
     VTR_REV_REVOKED},
    {"good by issuer, key id", GOOD, BY_ISSUER, NONCE_ECHO, -60, kDay, true, false, false, true, VTR_REV_GOOD},
    {"responder without OCSP signing", GOOD, BY_NO_EKU, NONCE_ECHO, -60, kDay, false, false, false, true,
     VTR_REV_UNDETERMINED},
    {"expired responder", GOOD, BY_EXPIRED, NONCE_ECHO, -60, kDay, false, false, false, true, VTR_REV_UNDETERMINED},
    {"responder of another CA, same name", REVOKED, BY_FOREIGN, NONCE_ECHO, -60, kDay, false, false, false, true,
     VTR_REV_UNDETERMINED},
    {"tampered signature", REVOKED, BY_ISSUER, NONCE_ECHO, -60, kDay, false, true, false, true, VTR_REV_UNDETERMINED},
    {"nonce missing, checked", GOOD, BY_ISSUER, NONCE_NONE, -60, kDay, false, false, false, true,
     VTR_REV_UNDETERMINED},
    {"nonce missing, not checked", GOOD, BY_ISSUER, NONCE_NONE, -60, kDay, false, false, false, false, VTR_REV_GOOD},
    {"nonce wrong, checked", GOOD, BY_ISSUER, NONCE_WRONG, -60, kDay, false, false, false, true,
     VTR_REV_UNDETERMINED},
    {"next update passed", GOOD, BY_ISSUER, NONCE_ECHO, -2 * kDay, -kDay, false, false, false, true,
     VTR_REV_UNDETERMINED},
    {"next update passed within leeway", GOOD, BY_ISSUER, NONCE_ECHO, -kDay, -120, false, false, false, true,
     VTR_REV_GOOD},
    {"this update in the future", GOOD, BY_ISSUER, NONCE_ECHO, 3600, kDay, false, false, false, true,
     VTR_REV_UNDETERMINED},
    {"no next update", GOOD, BY_ISSUER, NONCE_ECHO, -60, 0, false, false, false, true, VTR_REV_GOOD},
    {"status of another certificate", GOOD, BY_ISSUER, NONCE_ECHO, -60, kDay, false, false, true, true,
     VTR_REV_UNDETERMINED},
};

TEST_F(OcspJudgeTest, ResponsesCountOnlyWhenAuthorisedCurrentAndEchoed) {
  for (const ResponseSpec &spec : kResponses) {
    std::string why;
    EXPECT_EQ(judge(respond(spec), spec.checkNonce, &why), spec.expected) << spec.name << ": " << why;
    // Any undetermined result must carry a reason.
    if (spec.expected == VTR_REV_UNDETERMINED) {
      EXPECT_FALSE(why.empty()) << spec.name;
    }
  }
}

TEST_F(OcspJudgeTest, UnsuccessfulOrMalformedResponsesAreUndetermined) {
  OCSP_RESPONSE *tryLater = OCSP_response_create(OCSP_RESPONSE_STATUS_TRYLATER, nullptr);
  std::vector<unsigned char> good = respond(kResponses[0]);
  // A try-later response with no body, empty input, a bare successful status, the first half of a
  // good response, and a hundred repeated bytes.
  const std::vector<std::vector<unsigned char>> inputs = {
      encode(tryLater),
      {},
      {0x30, 0x03, 0x0a, 0x01, 0x00},  // successful but no response bytes
      std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
      std::vector<unsigned char>(100, 0xff),
  };
  // encode copied the bytes, so the response can be freed before the inputs are judged.
  OCSP_RESPONSE_free(tryLater);
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string why;
    EXPECT_EQ(judge(inputs[i], true, &why), VTR_REV_UNDETERMINED) << "input " << i;
    EXPECT_FALSE(why.empty()) << "input " << i;
  }
}

// Without a nonce sent there is nothing to check, whatever comes back.
TEST_F(OcspJudgeTest, NoNonceSentNothingToCheck) {
  // Cleared before rebuilding, since the build fills request_ again; size 0 sends no nonce.
  vtrOcspRequestClear(&request_);
  ASSERT_TRUE(vtrOcspBuildRequest(ctx_, testPki().leaf.cert, testPki().ca.cert, 0, &request_));
  for (Nonce nonce : {NONCE_NONE, NONCE_WRONG}) {
    ResponseSpec spec = kResponses[0];
    spec.nonce = nonce;
    std::string why;
    // Nonce checking is on, yet a missing or foreign nonce still gives good.
    EXPECT_EQ(judge(respond(spec), true, &why), VTR_REV_GOOD) << why;
  }
}

// The nonce extension carries an OCTET STRING of exactly the asked size
// (RFC 8954); size 0 sends none.
TEST(OcspRequestTest, NonceOfTheConfiguredSize) {
  OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  for (int size : {0, 1, 16, 32}) {
    VtrOcspRequest req;
    ASSERT_TRUE(vtrOcspBuildRequest(ctx, testPki().leaf.cert, testPki().ca.cert, size, &req));
    EXPECT_FALSE(req.der.empty());
    int at = OCSP_REQUEST_get_ext_by_NID(req.request, NID_id_pkix_OCSP_Nonce, -1);
    if (size == 0) {
      EXPECT_LT(at, 0);
      continue;
    }
    ASSERT_GE(at, 0) << size;
    const ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(OCSP_REQUEST_get_ext(req.request, at));
    const unsigned char *p = ASN1_STRING_get0_data(value);
    // The extension value is itself a DER OCTET STRING, so it is decoded once more to reach the
    // nonce bytes whose length is checked.
    ASN1_OCTET_STRING *inner = d2i_ASN1_OCTET_STRING(nullptr, &p, ASN1_STRING_length(value));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(ASN1_STRING_length(inner), size);
    ASN1_OCTET_STRING_free(inner);
  }
  OSSL_LIB_CTX_free(ctx);
}

TEST(OcspRequestTest, TwoRequestsCarryDifferentNonces) {
  OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  VtrOcspRequest a, b;
  ASSERT_TRUE(vtrOcspBuildRequest(ctx, testPki().leaf.cert, testPki().ca.cert, 16, &a));
  ASSERT_TRUE(vtrOcspBuildRequest(ctx, testPki().leaf.cert, testPki().ca.cert, 16, &b));
  // Both requests name the same certificate, so the encodings can differ only through their
  // nonces.
  EXPECT_NE(a.der, b.der);
  OSSL_LIB_CTX_free(ctx);
}

TEST(OcspRequestTest, GetPathIsUrlEncodedBase64) {
  const std::vector<unsigned char> der = {0xfb, 0xff, 0x01, 0x02};  // base64 "+/8BAg=="
  struct Case {
    const char *base;
    const char *expected;
  } cases[] = {
      {"/", "/%2B%2F8BAg%3D%3D"},
      {"/ocsp", "/ocsp/%2B%2F8BAg%3D%3D"},
      {"/ocsp/", "/ocsp/%2B%2F8BAg%3D%3D"},
  };
  for (const Case &c : cases) EXPECT_EQ(vtrOcspGetPath(c.base, der), c.expected) << c.base;
}

TEST(OcspRequestTest, ResponderLocationsFromTheCertificate) {
  // Taken from the certificate's OCSP access location; the CA names none.
  EXPECT_EQ(vtrOcspLocations(testPki().leaf.cert), std::vector<std::string>{"http://127.0.0.1:9/ocsp"});
  EXPECT_TRUE(vtrOcspLocations(testPki().ca.cert).empty());
}

}  // namespace
