// vtrtestresponder: answers from the CA index, nonce, switches, CRL files,
// loopback only, bounded life.
#include "pki_env.h"
#include "responder_process.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connects to addr:port; -1 when refused.
int connectTo(const char *addr, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr, &sa.sin_addr);
  // A refused or unreachable address both give -1; ListensOnLoopbackAddressOnly relies on that.
  if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct HttpReply {
  int status = 0;
  std::string body;
};

// One HTTP/1.0 exchange with the responder.
HttpReply http(int port, const std::string &request) {
  HttpReply r;
  int fd = connectTo("127.0.0.1", port);
  if (fd < 0)
    return r;
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a peer that closed early into an error that ends the loop, instead of
    // SIGPIPE.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += static_cast<size_t>(n);
  }
  std::string data;
  char buf[4096];
  ssize_t n;
  // Reads until the responder closes the connection, since an HTTP/1.0 body without keep-alive
  // runs to end of stream.
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
    data.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t end = data.find("\r\n\r\n");
  // Status 0 marks every failure: no connection, a reply not starting with "HTTP/1.0 ", or no
  // blank line after the headers.
  if (data.compare(0, 9, "HTTP/1.0 ") != 0 || end == std::string::npos)
    return r;
  // atoi stops at the space, so "200 OK..." gives 200; for "HTTP/1.0 200 OK\r\n\r\nX" the body is
  // "X".
  r.status = atoi(data.c_str() + 9);
  r.body = data.substr(end + 4);
  return r;
}

std::string post(const std::string &body) {
  // Content-Length counts the raw DER bytes of the request.
  return "POST / HTTP/1.0\r\nContent-Type: application/ocsp-request\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string &path) {
  return "GET " + path + " HTTP/1.0\r\n\r\n";
}

class ResponderTest : public ::testing::Test {
protected:
  // root_ is the only trust anchor and issuing_ goes into the untrusted chain, so
  // OCSP_basic_verify can build a path from the response's signer to the root.
  void SetUp() override {
    ASSERT_TRUE(vtrPkiEnvLoad(&env_)) << "run the ventrel_pki fixture first";
    issuing_ = vtrPkiLoadCert(env_.get("VTR_PKI_ISSUING_CERT"));
    root_ = vtrPkiLoadCert(env_.get("VTR_PKI_ROOT_CERT"));
    ocsp_ = vtrPkiLoadCert(env_.get("VTR_PKI_OCSP_CERT"));
    ASSERT_NE(issuing_, nullptr);
    ASSERT_NE(root_, nullptr);
    store_ = X509_STORE_new();
    X509_STORE_add_cert(store_, root_);
    chain_ = sk_X509_new_null();
    sk_X509_push(chain_, issuing_);
  }
  void TearDown() override {
    // Stopping here ends the responder even when an assertion returned early; it does nothing if
    // the test already stopped it.
    vtrResponderStop(&responder_);
    sk_X509_free(chain_);
    X509_STORE_free(store_);
    X509_free(issuing_);
    X509_free(root_);
    X509_free(ocsp_);
    OCSP_REQUEST_free(req_);
  }

  void start(std::vector<std::string> args) {
    // Every responder started here uses port 0, so tests need no lock on the PKI's fixed port.
    args.insert(args.begin(), {"--port", "0"});
    ASSERT_TRUE(vtrResponderStart(env_, args, &responder_));
  }

  // DER request for the certificate of an identity, with a nonce.
  std::string request(const std::string &name, X509 *issuer) {
    // The env key is built from the name: "ALICE" reads VTR_PKI_ALICE_CERT.
    X509 *cert = vtrPkiLoadCert(env_.get("VTR_PKI_" + name + "_CERT"));
    EXPECT_NE(cert, nullptr);
    // req_ is kept for judge, which checks the nonce against the last request built; building a
    // new one frees the previous.
    OCSP_REQUEST_free(req_);
    req_ = OCSP_REQUEST_new();
    // The issuer passed supplies the name and key hashes in the certificate id, so it must match
    // the certificate's issuer.
    OCSP_request_add0_id(req_, OCSP_cert_to_id(nullptr, cert, issuer));
    // A null value asks OpenSSL for a random 16-byte nonce.
    OCSP_request_add1_nonce(req_, nullptr, 16);
    X509_free(cert);
    unsigned char *der = nullptr;
    int len = i2d_OCSP_REQUEST(req_, &der);
    std::string out(reinterpret_cast<char *>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
  }

  OCSP_RESPONSE *parse(const std::string &body) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(body.data());
    return d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(body.size()));
  }

  struct Outcome {
    // -1 here means never reached: no parsable response or no basic response. nonce starts at -9
    // because OCSP_check_nonce itself returns -1 when the response has no nonce.
    int responseStatus = -1;
    int certStatus = -1;
    int verified = -1;  // OCSP_basic_verify against the test root
    int nonce = -9;     // OCSP_check_nonce
    bool current = false;
  };

  Outcome judge(const std::string &body) {
    Outcome o;
    OCSP_RESPONSE *resp = parse(body);
    if (resp == nullptr)
      return o;
    o.responseStatus = OCSP_response_status(resp);
    OCSP_BASICRESP *bs = OCSP_response_get1_basic(resp);
    if (bs != nullptr) {
      // OCSP_basic_verify gives 1 on success, 0 when a check fails and a negative value on error.
      o.verified = OCSP_basic_verify(bs, chain_, store_, 0);
      o.nonce = OCSP_check_nonce(req_, bs);
      OCSP_SINGLERESP *single = OCSP_resp_get0(bs, 0);
      ASN1_GENERALIZEDTIME *thisUpd = nullptr, *nextUpd = nullptr;
      int reason = 0;
      o.certStatus = OCSP_single_get0_status(single, &reason, nullptr, &thisUpd, &nextUpd);
      // 300 seconds of leeway allow for clock skew and -1 sets no maximum age; a response whose
      // nextUpdate lies in the past fails this check.
      o.current = OCSP_check_validity(thisUpd, nextUpd, 300, -1) == 1;
    }
    OCSP_BASICRESP_free(bs);
    OCSP_RESPONSE_free(resp);
    return o;
  }

  VtrPkiEnv env_;
  VtrResponder responder_;
  X509 *issuing_ = nullptr, *root_ = nullptr, *ocsp_ = nullptr;
  X509_STORE *store_ = nullptr;
  STACK_OF(X509) *chain_ = nullptr;
  OCSP_REQUEST *req_ = nullptr;
};

TEST_F(ResponderTest, AnswersFromTheIndexSignedAndWithNonce) {
  start({});
  struct Case {
    const char *name;
    bool byRoot;
    int status;
  } cases[] = {
      {"ALICE", false, V_OCSP_CERTSTATUS_GOOD},     {"REVOKED", false, V_OCSP_CERTSTATUS_REVOKED},
      {"UNKNOWN", false, V_OCSP_CERTSTATUS_UNKNOWN}, {"EXPIRED", false, V_OCSP_CERTSTATUS_GOOD},
      {"ISSUING", true, V_OCSP_CERTSTATUS_GOOD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // ISSUING is issued by the root, so its request names root_ as issuer; all other cases use the
    // issuing CA.
    HttpReply r = http(responder_.port, post(request(c.name, c.byRoot ? root_ : issuing_)));
    ASSERT_EQ(r.status, 200);
    Outcome o = judge(r.body);
    EXPECT_EQ(o.responseStatus, OCSP_RESPONSE_STATUS_SUCCESSFUL);
    EXPECT_EQ(o.certStatus, c.status);
    EXPECT_EQ(o.verified, 1);
    EXPECT_EQ(o.nonce, 1);
    // EXPIRED still expects GOOD, so the status must come from the CA index, not from the
    // certificate's validity.
    EXPECT_TRUE(o.current);
  }
}

TEST_F(ResponderTest, AnswersByGetWithBase64Path) {
  start({});
  std::string req = request("REVOKED", issuing_);
  // Base64 gives 4 bytes per 3, rounded up, plus a NUL from EVP_EncodeBlock; for 100 bytes that is
  // 136 + 1, and 133 + 8 = 141 leaves room.
  std::vector<unsigned char> b64(4 * req.size() / 3 + 8);
  int n = EVP_EncodeBlock(b64.data(), reinterpret_cast<const unsigned char *>(req.data()), static_cast<int>(req.size()));
  std::string path = "/";
  for (int i = 0; i < n; ++i) {
    char c = static_cast<char>(b64[i]);
    // +, / and = are percent-encoded so the base64 text stays one path segment.
    path += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  }
  HttpReply r = http(responder_.port, get(path));
  ASSERT_EQ(r.status, 200);
  Outcome o = judge(r.body);
  EXPECT_EQ(o.certStatus, V_OCSP_CERTSTATUS_REVOKED);
  EXPECT_EQ(o.nonce, 1);
}

TEST_F(ResponderTest, ForeignIssuerIsUnauthorized) {
  start({});
  X509 *foreignCa = vtrPkiLoadCert(env_.get("VTR_PKI_FOREIGN_CA_CERT"));
  std::string req = request("FOREIGN", foreignCa);
  X509_free(foreignCa);
  // A failed exchange yields an empty body, which judge turns into -1 and fails the check.
  Outcome o = judge(http(responder_.port, post(req)).body);
  EXPECT_EQ(o.responseStatus, OCSP_RESPONSE_STATUS_UNAUTHORIZED);
}

TEST_F(ResponderTest, SwitchesShapeTheAnswer) {
  struct Case {
    std::vector<std::string> args;
    int responseStatus;
    int verified;
    int nonce;
    bool current;
  } cases[] = {
      {{"--no-nonce"}, OCSP_RESPONSE_STATUS_SUCCESSFUL, 1, -1, true},
      {{"--try-later"}, OCSP_RESPONSE_STATUS_TRYLATER, -1, -9, false},
      {{"--stale"}, OCSP_RESPONSE_STATUS_SUCCESSFUL, 1, 1, false},
      {{"--rogue"}, OCSP_RESPONSE_STATUS_SUCCESSFUL, 0, 1, true},
      {{"--malformed"}, -1, -1, -9, false},
      {{"--delay", "200"}, OCSP_RESPONSE_STATUS_SUCCESSFUL, 1, 1, true},
  };
  // Each case starts its own responder and stops it at the end of the round. In the table, -1 and
  // -9 are Outcome's untouched defaults: --try-later has no basic response, --malformed no
  // parsable response; --no-nonce gets OCSP_check_nonce's -1 and --rogue a failed verify (0).
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    start(c.args);
    Outcome o = judge(http(responder_.port, post(request("ALICE", issuing_))).body);
    EXPECT_EQ(o.responseStatus, c.responseStatus);
    // Any positive verify result counts as 1.
    EXPECT_EQ(o.verified > 0 ? 1 : o.verified, c.verified);
    EXPECT_EQ(o.nonce, c.nonce);
    EXPECT_EQ(o.current, c.current);
    vtrResponderStop(&responder_);
  }
}

TEST_F(ResponderTest, OversizedAnswerHasTheRequestedSize) {
  start({"--oversized", "300000"});
  HttpReply r = http(responder_.port, post(request("ALICE", issuing_)));
  EXPECT_EQ(r.status, 200);
  // All 300000 bytes arrive only because http reads to end of stream.
  EXPECT_EQ(r.body.size(), 300000u);
}

TEST_F(ResponderTest, ServesCrlFilesOnly) {
  start({});
  HttpReply r = http(responder_.port, get("/issuing.crl"));
  ASSERT_EQ(r.status, 200);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(r.body.data());
  X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(r.body.size()));
  ASSERT_NE(crl, nullptr);
  // The CRL must carry a valid signature from the issuing CA's key and list exactly one revoked
  // certificate.
  EXPECT_EQ(X509_CRL_verify(crl, X509_get0_pubkey(issuing_)), 1);
  EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl)), 1);
  X509_CRL_free(crl);
  // Paths that miss or climb out of the CRL files, plainly or with an encoded slash, must not
  // return the environment file; a body with "VTR_PKI" in it would show that it was served.
  for (const char *path : {"/nosuch.crl", "/..%2Fpki.env", "/../pki.env"}) {
    SCOPED_TRACE(path);
    HttpReply bad = http(responder_.port, get(path));
    // Status 0 would mean the responder gave no HTTP answer at all.
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(bad.body.find("VTR_PKI"), std::string::npos);
    if (bad.status == 200) {  // taken as a GET OCSP request, never as a file
      EXPECT_EQ(judge(bad.body).responseStatus, OCSP_RESPONSE_STATUS_MALFORMEDREQUEST);
    }
  }
}

TEST_F(ResponderTest, ListensOnLoopbackAddressOnly) {
  start({});
  int fd = connectTo("127.0.0.2", responder_.port);
  EXPECT_LT(fd, 0) << "reachable on 127.0.0.2";
  if (fd >= 0)
    close(fd);
}

TEST_F(ResponderTest, StopsAfterRequestCountOrTime) {
  start({"--max-requests", "1"});
  EXPECT_EQ(http(responder_.port, get("/root.crl")).status, 200);
  // With no timeout, waitpid would block here for good if the responder did not exit after its one
  // request.
  EXPECT_EQ(vtrResponderWait(&responder_), 0);
  // The earlier wait reset pid to -1, so responder_ can take the new process.
  start({"--max-seconds", "1"});
  // With no requests at all, --max-seconds 1 must still end the process with status 0.
  EXPECT_EQ(vtrResponderWait(&responder_), 0);
}

TEST_F(ResponderTest, RefusesBadCommandLines) {
  // Each line must keep the responder from printing its ready line: 70000 is above the port range,
  // --delay lacks its value, --bogus is unknown.
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "70000"},
                                        std::vector<std::string>{"--delay"},
                                        std::vector<std::string>{"--bogus"}}) {
    SCOPED_TRACE(args[0]);
    // Start stops and reaps the process itself when it fails, so the record needs no cleanup here.
    VtrResponder r;
    EXPECT_FALSE(vtrResponderStart(env_, args, &r));
  }
}

}  // namespace
