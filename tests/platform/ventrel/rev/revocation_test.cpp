// vtrCheckRevocation against a responder and a CRL server in the test: which
// mechanisms run, POST and GET, proxies, limits, and the results the calling
// thread can read back (248, 224).
#include "revocation.h"

#include <gtest/gtest.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "attributes.h"
#include "http_test_server.h"
#include "subject_name.h"
#include "test_pki.h"
#include "ventrel_idup.h"

namespace {

// Where the OCSP URL points: nowhere, straight at the test server, at a port-9 URL reached with
// the server as OCSP proxy, or at a loopback port where nothing listens.
enum Ocsp { OCSP_OFF, OCSP_DIRECT, OCSP_PROXY, OCSP_CLOSED };
// How the test server answers OCSP. ANS_SLOW relies on the one-second timeout and ANS_BIG on the
// 50-byte size limit that configure sets for them.
enum Answer { ANS_GOOD, ANS_REVOKED, ANS_TRYLATER, ANS_SLOW, ANS_BIG };

// Encodes the response as DER and frees it, so the caller hands ownership over; a failed encoding
// gives an empty string.
std::string der(OCSP_RESPONSE *response) {
  unsigned char *out = nullptr;
  int length = i2d_OCSP_RESPONSE(response, &out);
  std::string text(reinterpret_cast<char *>(out), length > 0 ? static_cast<size_t>(length) : 0);
  OPENSSL_free(out);
  OCSP_RESPONSE_free(response);
  return text;
}

// Turns the last path segment of an OCSP GET back into the DER request: first percent-decoding,
// then base64.
std::string urlDecodedBase64(const std::string &text) {
  std::string b64;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      b64.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      b64.push_back(text[i]);
    }
  }
  std::vector<unsigned char> out(b64.size());
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(b64.data()), static_cast<int>(b64.size()));
  // EVP_DecodeBlock also counts the zero bytes that '=' padding stands for, so they are cut off:
  // "AA==" decodes to 3 bytes, 2 of them padding, leaving 1.
  size_t pad = b64.size() - b64.find_last_not_of('=') - 1;
  return n < 0 ? std::string() : std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(n) - pad);
}

// The answer of the CA to an OCSP request: certStatus for its certificate,
// the nonce echoed.
std::string ocspAnswer(const std::string &request, int certStatus) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(request.data());
  OCSP_REQUEST *req = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(request.size()));
  // A request that does not parse gets an OCSP error status instead of a signed answer.
  if (req == nullptr) return der(OCSP_response_create(OCSP_RESPONSE_STATUS_MALFORMEDREQUEST, nullptr));
  OCSP_BASICRESP *basic = OCSP_BASICRESP_new();
  // thisUpdate, and the revocation time when revoked, lie a minute in the past; no nextUpdate is
  // given.
  ASN1_TIME *now = X509_gmtime_adj(nullptr, -60);
  // Only the first certificate ID of the request is answered, copied from the request so it
  // matches what the checker asked about.
  OCSP_basic_add1_status(basic, OCSP_onereq_get0_id(OCSP_request_onereq_get0(req, 0)), certStatus, 0,
                         certStatus == V_OCSP_CERTSTATUS_REVOKED ? now : nullptr, now, nullptr);
  // Echoing the nonce lets the response pass a nonce comparison with the request.
  OCSP_copy_nonce(basic, req);
  // Signed directly with the CA's own key, not by a delegated responder certificate.
  OCSP_basic_sign(basic, testPki().ca.cert, testPki().ca.key, EVP_sha256(), nullptr, 0);
  std::string out = der(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic));
  OCSP_BASICRESP_free(basic);
  ASN1_TIME_free(now);
  OCSP_REQUEST_free(req);
  return out;
}

// A CRL of the test CA, valid from a minute ago for one day. When listsLeaf is set, it lists the
// leaf's serial as revoked.
std::string crlAnswer(bool listsLeaf) {
  X509_CRL *crl = X509_CRL_new();
  // Version value 1 marks a v2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(testPki().ca.cert));
  ASN1_TIME *last = X509_gmtime_adj(nullptr, -60), *next = X509_gmtime_adj(nullptr, 86400);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  if (listsLeaf) {
    X509_REVOKED *entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(testPki().leaf.cert));
    X509_REVOKED_set_revocationDate(entry, last);
    X509_CRL_add0_revoked(crl, entry);
  }
  X509_CRL_sign(crl, testPki().ca.key, EVP_sha256());
  unsigned char *out = nullptr;
  int length = i2d_X509_CRL(crl, &out);
  std::string text(reinterpret_cast<char *>(out), length > 0 ? static_cast<size_t>(length) : 0);
  OPENSSL_free(out);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
  return text;
}

// One row of the table test: how the attributes are set, how the server answers, and what the
// check must return, log and send.
struct Scenario {
  const char *name;
  Ocsp ocsp;
  bool get;
  bool crl;  // CRLs on; the distribution point is reached through the server as proxy
  bool ldap;
  Answer answer;
  bool crlListsLeaf;
  VtrRevStatus expected;
  const char *result;  // start of the 248 result
  const char *method;  // of the first request, "" for none
  const char *target;  // start of the first request's target
};

// In the proxy and CRL rows the port-9 URL is only a request target: the server acts as proxy, so
// the first request's target is that absolute URL. CRL-only rows start with a GET of the CRL. The
// mixed rows start with the OCSP POST, so OCSP is asked before the CRL.
const Scenario kScenarios[] = {
    {"nothing on", OCSP_OFF, false, false, false, ANS_GOOD, false, VTR_REV_NOT_CHECKED, "revocation not checked", "",
     ""},
    {"OCSP POST good", OCSP_DIRECT, false, false, false, ANS_GOOD, false, VTR_REV_GOOD, "good (OCSP)", "POST",
     "/ocsp"},
    {"OCSP POST revoked", OCSP_DIRECT, false, false, false, ANS_REVOKED, false, VTR_REV_REVOKED, "revoked (OCSP)",
     "POST", "/ocsp"},
    {"OCSP GET good", OCSP_DIRECT, true, false, false, ANS_GOOD, false, VTR_REV_GOOD, "good (OCSP)", "GET", "/ocsp/"},
    {"OCSP through proxy", OCSP_PROXY, false, false, false, ANS_REVOKED, false, VTR_REV_REVOKED, "revoked (OCSP)",
     "POST", "http://127.0.0.1:9/ocsp"},
    {"OCSP unreachable", OCSP_CLOSED, false, false, false, ANS_GOOD, false, VTR_REV_UNDETERMINED,
     "undetermined (OCSP: http://127.0.0.1:", "", ""},
    {"OCSP try later", OCSP_DIRECT, false, false, false, ANS_TRYLATER, false, VTR_REV_UNDETERMINED,
     "undetermined (OCSP: ", "POST", "/ocsp"},
    {"OCSP too slow", OCSP_DIRECT, false, false, false, ANS_SLOW, false, VTR_REV_UNDETERMINED, "undetermined (OCSP: ",
     "POST", "/ocsp"},
    {"OCSP answer too big", OCSP_DIRECT, false, false, false, ANS_BIG, false, VTR_REV_UNDETERMINED,
     "undetermined (OCSP: ", "POST", "/ocsp"},
    {"CRL good", OCSP_OFF, false, true, false, ANS_GOOD, false, VTR_REV_GOOD, "good (CRL)", "GET",
     "http://127.0.0.1:9/ca.crl"},
    {"CRL revoked", OCSP_OFF, false, true, false, ANS_GOOD, true, VTR_REV_REVOKED, "revoked (CRL)", "GET",
     "http://127.0.0.1:9/ca.crl"},
    {"OCSP undecided, CRL decides", OCSP_DIRECT, false, true, false, ANS_TRYLATER, true, VTR_REV_REVOKED,
     "revoked (CRL)", "POST", "/ocsp"},
    {"OCSP decides, CRL not asked", OCSP_DIRECT, false, true, false, ANS_GOOD, true, VTR_REV_GOOD, "good (OCSP)",
     "POST", "/ocsp"},
    {"LDAP never decides", OCSP_OFF, false, false, true, ANS_GOOD, false, VTR_REV_UNDETERMINED,
     "undetermined (LDAP: not supported)", "", ""},
};

class RevocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = OSSL_LIB_CTX_new();
    attrs_ = vtrAttrsNew();
    ASSERT_NE(attrs_, nullptr);
  }
  void TearDown() override {
    vtrAttrsFree(attrs_);
    OSSL_LIB_CTX_free(ctx_);
  }
  void setText(int attr, const std::string &text) {
    // The length passed includes the terminating NUL.
    ASSERT_EQ(vtrAttrsSetText(attrs_, attr, text.c_str(), text.size() + 1), 0) << attr << " " << text;
  }
  std::string read(int attr) {
    std::string text;
    EXPECT_EQ(vtrAttrsGetText(attrs_, attr, &text), 0);
    return text;
  }
  VtrRevStatus check() {
    // Clearing the last-operation results first makes the log and subject attributes read
    // afterward belong to this check alone.
    vtrLastOpReset(attrs_);
    return vtrCheckRevocation(ctx_, attrs_, testPki().leaf.cert, testPki().ca.cert);
  }
  void configure(const Scenario &s, int serverPort) {
    std::string server = "127.0.0.1:" + std::to_string(serverPort);
    if (s.ocsp == OCSP_DIRECT) setText(OCSP_URL, "http://" + server + "/ocsp");
    // Nothing listens on that port, so the connection fails and the result stays undetermined.
    if (s.ocsp == OCSP_CLOSED) setText(OCSP_URL, "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/");
    if (s.ocsp == OCSP_PROXY) {
      // Nothing answers at this URL's host and port. The request reaches the test server only
      // because the proxy attributes send it there.
      setText(OCSP_URL, "http://127.0.0.1:9/ocsp");
      setText(OCSP_PROXY_SERVER_NAME, "127.0.0.1");
      ASSERT_EQ(vtrAttrsSetInt(attrs_, OCSP_PROXY_SERVER_PORT, serverPort), 0);
    }
    EXPECT_EQ(vtrAttrsSetBool(attrs_, OCSP_RETRIEVE_VIA_GET, s.get ? 1 : 0), 0);
    // OpenSSL retries a refused connection until the timeout: keep it short.
    EXPECT_EQ(vtrAttrsSetInt(attrs_, OCSP_TIMEOUT, s.answer == ANS_SLOW || s.ocsp == OCSP_CLOSED ? 1 : 10), 0);
    // 50 bytes is smaller than any signed OCSP response, so ANS_BIG rows exceed the limit; the
    // other rows allow 100 KiB.
    EXPECT_EQ(vtrAttrsSetInt(attrs_, OCSP_MAX_RESPONSE_SIZE, s.answer == ANS_BIG ? 50 : 100 * 1024), 0);
    if (s.crl) {
      // Clearing the disable flag turns CRL retrieval on. The leaf's http distribution point is
      // then fetched through the test server as HTTP proxy.
      ASSERT_EQ(vtrAttrsSetBool(attrs_, URI_CDP_DISABLE, 0), 0);
      setText(HTTP_PROXY_SERVER_NAME, "127.0.0.1");
      ASSERT_EQ(vtrAttrsSetInt(attrs_, HTTP_PROXY_SERVER_PORT, serverPort), 0);
    }
    // Only an LDAP server is set. The expected result reports LDAP as not supported, and the
    // server sees no request.
    if (s.ldap) setText(LDAP_SERVER, "127.0.0.1");
  }
  OSSL_LIB_CTX *ctx_ = nullptr;
  VtrAttrs *attrs_ = nullptr;
};

// Routes by target: a path ending in .crl gets the CRL, anything else an OCSP response. For GET
// the OCSP request is the encoded last path segment; for POST it is the body.
HttpReply answer(const Scenario &s, const HttpRequest &req) {
  HttpReply reply;
  if (req.target.size() > 4 && req.target.compare(req.target.size() - 4, 4, ".crl") == 0) {
    reply.contentType = "application/pkix-crl";
    reply.body = crlAnswer(s.crlListsLeaf);
    return reply;
  }
  reply.contentType = "application/ocsp-response";
  std::string request = req.method == "GET" ? urlDecodedBase64(req.target.substr(req.target.rfind('/') + 1)) : req.body;
  if (s.answer == ANS_TRYLATER)
    reply.body = der(OCSP_response_create(OCSP_RESPONSE_STATUS_TRYLATER, nullptr));
  else
    reply.body = ocspAnswer(request, s.answer == ANS_REVOKED ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD);
  // Five seconds is far past the one-second timeout configured for this case.
  if (s.answer == ANS_SLOW) reply.delayMs = 5000;
  return reply;
}

TEST_F(RevocationTest, MechanismsAnswersAndResults) {
  const std::string subject = vtrSubjectName(X509_get_subject_name(testPki().leaf.cert));
  for (const Scenario &s : kScenarios) {
    SCOPED_TRACE(s.name);
    // A fresh attribute set per row keeps settings of an earlier row from carrying into the next.
    vtrAttrsFree(attrs_);
    attrs_ = vtrAttrsNew();
    // The server lives for one row only, so its request list holds only this row's traffic.
    HttpTestServer server([&s](const HttpRequest &req) { return answer(s, req); });
    configure(s, server.port());
    EXPECT_EQ(check(), s.expected);
    std::string log = read(VALIDATION_LOG);
    // rfind at position 0 tests for a prefix: the log must start with the subject and the expected
    // result.
    EXPECT_EQ(log.rfind(subject + ": " + s.result, 0), 0u) << log;
    EXPECT_EQ(log.find('\n'), std::string::npos) << log;
    // The unknown-status subject is filled only for undetermined results, and no row may fill the
    // validation-failure subject.
    EXPECT_EQ(read(UNKNOWNREVOCATIONSTATUS_SUBJECT), s.expected == VTR_REV_UNDETERMINED ? subject : "");
    EXPECT_EQ(read(VALIDATIONFAIL_SUBJECT), "");
    std::vector<HttpRequest> seen = server.requests();
    // An empty method means the server must have seen no request at all.
    if (*s.method == '\0') {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].method, s.method);
    // Prefix match again, since GET targets carry the encoded request after /ocsp/.
    EXPECT_EQ(seen[0].target.rfind(s.target, 0), 0u) << seen[0].target;
  }
}

// Without OCSP_URL the certificate's own responder location is asked; the
// test leaf names one where nothing answers.
TEST_F(RevocationTest, EnabledOcspUsesTheCertificateLocation) {
  ASSERT_EQ(vtrAttrsSetBool(attrs_, OCSP_ENABLE, 1), 0);
  // Nothing answers on the certificate's port 9, so a one-second timeout keeps the test short.
  ASSERT_EQ(vtrAttrsSetInt(attrs_, OCSP_TIMEOUT, 1), 0);
  EXPECT_EQ(check(), VTR_REV_UNDETERMINED);
  EXPECT_NE(read(VALIDATION_LOG).find("OCSP: http://127.0.0.1:9/ocsp: "), std::string::npos);
}

// The environment's proxy variables do not redirect the requests.
TEST_F(RevocationTest, EnvironmentProxyIsIgnored) {
  HttpTestServer server([](const HttpRequest &req) {
    HttpReply reply;
    reply.contentType = "application/ocsp-response";
    reply.body = ocspAnswer(req.body, V_OCSP_CERTSTATUS_GOOD);
    return reply;
  });
  // The proxy variables point at a port where nothing listens. If they were used, the server would
  // never be reached and the result could not be good.
  std::string closed = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
  setenv("http_proxy", closed.c_str(), 1);
  setenv("HTTP_PROXY", closed.c_str(), 1);
  setText(OCSP_URL, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
  VtrRevStatus status = check();
  // The variables are removed right after the check, so they affect only that one call.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  EXPECT_EQ(status, VTR_REV_GOOD) << read(VALIDATION_LOG);
}

TEST_F(RevocationTest, UnknownIssuerIsUndetermined) {
  setText(OCSP_URL, "http://127.0.0.1:9/");
  vtrLastOpReset(attrs_);
  // A null issuer makes the check undetermined and logged as issuer unknown, even with an OCSP URL
  // set.
  EXPECT_EQ(vtrCheckRevocation(ctx_, attrs_, testPki().leaf.cert, nullptr), VTR_REV_UNDETERMINED);
  EXPECT_NE(read(VALIDATION_LOG).find("issuer unknown"), std::string::npos);
}

}  // namespace
