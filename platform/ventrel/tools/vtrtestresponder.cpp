// vtrtestresponder: OCSP responder and CRL server for tests, on 127.0.0.1 only.
//
//   vtrtestresponder --config FILE [--port N] [--delay MS] [--no-nonce]
//                    [--try-later] [--malformed] [--oversized BYTES] [--stale]
//                    [--rogue] [--max-requests N] [--max-seconds S]
//
// The configuration (written by make-test-pki.sh) has tab-separated lines:
//   port <N>
//   crl-dir <directory whose *.crl files are served by GET /<name>.crl>
//   ca <CA certificate> <responder certificate> <responder key> <index>
//   rogue <certificate> <key>          (signs instead with --rogue)
// An index is an `openssl ca` database: V good, R revoked, absent unknown.
// OCSP requests come by POST or by GET /<base64 of the DER request>; the
// nonce is echoed. --port 0 takes any free port. Once listening, the line
// "listening on 127.0.0.1:<port>" goes to standard output. The responder
// stops after --max-requests requests or --max-seconds seconds (default 120).
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Limits on the request head and on a declared body; a request beyond either is answered 400.
constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = 64 * 1024;

// One row of a CA index; serial is compared as text with serialHex output, so both are upper case.
struct IndexEntry {
  char status;          // 'V', 'R' or 'E'
  std::string serial;   // upper-case hexadecimal
  std::string revoked;  // revocation time YYMMDDHHMMSSZ
  // OCSP revocation reason code, or OCSP_REVOKED_STATUS_NOSTATUS when the row carries no reason.
  int reason;
};

// A CA that requests are answered for: ca identifies the issuer in requests, and signer with key
// signs the responses.
struct Authority {
  X509 *ca = nullptr;
  X509 *signer = nullptr;
  EVP_PKEY *key = nullptr;
  std::vector<IndexEntry> index;
};

// Command-line switches; port -1 means the configuration's port is used, and maxRequests 0 means
// no request limit.
struct Switches {
  long port = -1;
  long delayMs = 0;
  bool noNonce = false;
  bool tryLater = false;
  bool malformed = false;
  long oversized = 0;
  bool stale = false;
  bool rogue = false;
  long maxRequests = 0;
  long maxSeconds = 120;
};

struct Config {
  long port = -1;
  std::string crlDir;
  std::vector<Authority> authorities;
  X509 *rogueCert = nullptr;
  EVP_PKEY *rogueKey = nullptr;
};

// Frees whatever was loaded, including a partly loaded authority, since loadConfig stores an
// authority before checking it.
void freeConfig(Config *cfg) {
  for (Authority &a : cfg->authorities) {
    X509_free(a.ca);
    X509_free(a.signer);
    EVP_PKEY_free(a.key);
  }
  cfg->authorities.clear();
  X509_free(cfg->rogueCert);
  EVP_PKEY_free(cfg->rogueKey);
}

// Exit status 2 with a message; usage errors return 1 instead.
int die(Config *cfg, const std::string &why) {
  freeConfig(cfg);
  fprintf(stderr, "vtrtestresponder: %s\n", why.c_str());
  return 2;
}

std::vector<std::string> splitTabs(const std::string &line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  // An empty line gives no fields, and a trailing tab gives no empty last field.
  while (std::getline(in, field, '\t'))
    out.push_back(field);
  return out;
}

// The tab-separated fields of every line of a file; false when it cannot be read.
bool readTabFile(const std::string &path, std::vector<std::vector<std::string>> *rows) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line))
    rows->push_back(splitTabs(line));
  return true;
}

X509 *loadCert(const std::string &path) {
  BIO *b = BIO_new_file(path.c_str(), "r");
  // Only the first PEM certificate is read; a missing or non-PEM file yields null.
  X509 *x = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  return x;
}

EVP_PKEY *loadKey(const std::string &path) {
  BIO *b = BIO_new_file(path.c_str(), "r");
  EVP_PKEY *k = b != nullptr ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  return k;
}

// CRL reason names as `openssl ca` writes them, by reason code.
const char *const kReasons[] = {"unspecified",          "keyCompromise",   "CACompromise",
                                "affiliationChanged",   "superseded",      "cessationOfOperation",
                                "certificateHold",      nullptr,           "removeFromCRL"};

int reasonCode(const std::string &name) {
  // The array index is the reason code; slot 7 has no name and never matches.
  for (size_t i = 0; i < sizeof kReasons / sizeof kReasons[0]; ++i) {
    if (kReasons[i] != nullptr && name == kReasons[i])
      return static_cast<int>(i);
  }
  // An unrecognised name falls back to no reason.
  return OCSP_REVOKED_STATUS_NOSTATUS;
}

std::string upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads an `openssl ca` index: status, expiry, revocation[,reason], serial, file, subject.
bool loadIndex(const std::string &path, std::vector<IndexEntry> *out) {
  std::vector<std::vector<std::string>> rows;
  if (!readTabFile(path, &rows))
    return false;
  for (const std::vector<std::string> &f : rows) {
    // Rows with fewer than four fields, or with a status longer than one character, are skipped.
    if (f.size() < 4 || f[0].size() != 1)
      continue;
    // The serial (fourth field) is upper-cased to match serialHex.
    IndexEntry e{f[0][0], upper(f[3]), std::string(), OCSP_REVOKED_STATUS_NOSTATUS};
    // The third field is the revocation time, optionally followed by ",reason"; for example
    // "T,keyCompromise" gives time T and reason 1.
    size_t comma = f[2].find(',');
    e.revoked = f[2].substr(0, comma);
    if (comma != std::string::npos)
      e.reason = reasonCode(f[2].substr(comma + 1));
    out->push_back(e);
  }
  return true;
}

bool loadConfig(const std::string &path, Config *cfg) {
  std::vector<std::vector<std::string>> rows;
  if (!readTabFile(path, &rows))
    return false;
  for (const std::vector<std::string> &f : rows) {
    // Empty lines and lines starting with '#' are ignored; any other unknown keyword or wrong
    // field count fails the whole load.
    if (f.empty() || f[0].empty() || f[0][0] == '#')
      continue;
    if (f[0] == "port" && f.size() == 2) {
      cfg->port = strtol(f[1].c_str(), nullptr, 10);
    } else if (f[0] == "crl-dir" && f.size() == 2) {
      cfg->crlDir = f[1];
    } else if (f[0] == "ca" && f.size() == 5) {
      Authority a;
      a.ca = loadCert(f[1]);
      a.signer = loadCert(f[2]);
      a.key = loadKey(f[3]);
      // Stored before the check so that freeConfig frees whatever did load; the index is read
      // straight into the stored copy.
      cfg->authorities.push_back(a);
      if (a.ca == nullptr || a.signer == nullptr || a.key == nullptr || !loadIndex(f[4], &cfg->authorities.back().index))
        return false;
    } else if (f[0] == "rogue" && f.size() == 3) {
      // A later rogue line would replace these pointers without freeing the earlier ones.
      cfg->rogueCert = loadCert(f[1]);
      cfg->rogueKey = loadKey(f[2]);
      if (cfg->rogueCert == nullptr || cfg->rogueKey == nullptr)
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool parseNumber(const char *text, long min, long *out) {
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  // Rejects out-of-range values, empty text, trailing characters and values below min; for example
  // "10x", or "0" for --oversized.
  if (errno != 0 || end == text || *end != '\0' || v < min)
    return false;
  *out = v;
  return true;
}

// Command line; false for a usage error.
bool parseArgs(int argc, char **argv, std::string *config, Switches *sw) {
  struct Flag {
    const char *name;
    bool *value;
  } flags[] = {{"--no-nonce", &sw->noNonce}, {"--try-later", &sw->tryLater}, {"--malformed", &sw->malformed},
               {"--stale", &sw->stale},      {"--rogue", &sw->rogue}};
  struct Number {
    const char *name;
    long min;
    long *value;
  } numbers[] = {{"--port", 0, &sw->port},          {"--delay", 0, &sw->delayMs},
                 {"--oversized", 1, &sw->oversized}, {"--max-requests", 1, &sw->maxRequests},
                 {"--max-seconds", 1, &sw->maxSeconds}};
  // Each argument is tried as a flag, then as a numeric option taking the next argument, then as
  // --config; anything else is a usage error.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool done = false;
    for (Flag &f : flags) {
      if (a == f.name) {
        *f.value = true;
        done = true;
      }
    }
    for (Number &n : numbers) {
      if (!done && a == n.name) {
        if (i + 1 >= argc || !parseNumber(argv[++i], n.min, n.value))
          return false;
        done = true;
      }
    }
    if (!done && a == "--config" && i + 1 < argc) {
      *config = argv[++i];
      done = true;
    }
    if (!done)
      return false;
  }
  // --config is required and a --port above 65535 is refused; the -1 default passes and later
  // selects the configuration's port.
  return !config->empty() && sw->port <= 65535;
}

// ------------------------------------------------------------------ OCSP

const Authority *findAuthority(const Config &cfg, const OCSP_CERTID *id) {
  // The issuer is matched by hashing each CA with the request's own digest and comparing issuer
  // name and key hashes; an unknown digest matches no authority.
  ASN1_OBJECT *mdObj = nullptr;
  if (!OCSP_id_get0_info(nullptr, &mdObj, nullptr, nullptr, const_cast<OCSP_CERTID *>(id)))
    return nullptr;
  const EVP_MD *md = EVP_get_digestbyobj(mdObj);
  for (const Authority &a : cfg.authorities) {
    OCSP_CERTID *mine = md != nullptr ? OCSP_cert_to_id(md, nullptr, a.ca) : nullptr;
    bool same = mine != nullptr && OCSP_id_issuer_cmp(mine, id) == 0;
    OCSP_CERTID_free(mine);
    if (same)
      return &a;
  }
  return nullptr;
}

std::string serialHex(const OCSP_CERTID *id) {
  ASN1_INTEGER *serial = nullptr;
  OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial, const_cast<OCSP_CERTID *>(id));
  BIGNUM *bn = serial != nullptr ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr;
  char *hex = bn != nullptr ? BN_bn2hex(bn) : nullptr;
  std::string out = hex != nullptr ? upper(hex) : std::string();
  OPENSSL_free(hex);
  BN_free(bn);
  // `openssl ca` writes an even number of digits; BN_bn2hex may drop a 0.
  if (out.size() % 2 != 0)
    out.insert(out.begin(), '0');
  return out;
}

const IndexEntry *findEntry(const Authority &a, const std::string &serial) {
  for (const IndexEntry &e : a.index) {
    if (e.serial == serial)
      return &e;
  }
  return nullptr;
}

bool addStatus(OCSP_BASICRESP *bs, OCSP_CERTID *id, const Authority &a, const Switches &sw) {
  // A serial missing from the index, or with a status other than V or R (for example E), is
  // answered unknown.
  const IndexEntry *e = findEntry(a, serialHex(id));
  int status = V_OCSP_CERTSTATUS_UNKNOWN;
  int reason = OCSP_REVOKED_STATUS_NOSTATUS;
  ASN1_TIME *revtime = nullptr;
  if (e != nullptr && e->status == 'V') {
    status = V_OCSP_CERTSTATUS_GOOD;
  } else if (e != nullptr && e->status == 'R') {
    status = V_OCSP_CERTSTATUS_REVOKED;
    reason = e->reason;
    revtime = ASN1_UTCTIME_new();
    if (revtime == nullptr || !ASN1_UTCTIME_set_string(revtime, e->revoked.c_str())) {
      ASN1_TIME_free(revtime);
      return false;
    }
  }
  // Normally valid from now for an hour; with --stale, thisUpdate is two days ago and nextUpdate
  // one day ago, so the response is already out of date.
  const long day = 24 * 3600;
  ASN1_TIME *thisUpd = X509_gmtime_adj(nullptr, sw.stale ? -2 * day : 0);
  ASN1_TIME *nextUpd = X509_gmtime_adj(nullptr, sw.stale ? -day : 3600);
  bool ok = thisUpd != nullptr && nextUpd != nullptr &&
            OCSP_basic_add1_status(bs, id, status, reason, revtime, thisUpd, nextUpd) != nullptr;
  ASN1_TIME_free(revtime);
  ASN1_TIME_free(thisUpd);
  ASN1_TIME_free(nextUpd);
  return ok;
}

OCSP_RESPONSE *answer(const Config &cfg, const Switches &sw, const unsigned char *der, size_t len) {
  if (sw.tryLater)
    return OCSP_response_create(OCSP_RESPONSE_STATUS_TRYLATER, nullptr);
  const unsigned char *p = der;
  // A request that does not parse, or has no single requests, gets a malformedRequest response.
  OCSP_REQUEST *req = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(len));
  int n = req != nullptr ? OCSP_request_onereq_count(req) : 0;
  if (n <= 0) {
    OCSP_REQUEST_free(req);
    return OCSP_response_create(OCSP_RESPONSE_STATUS_MALFORMEDREQUEST, nullptr);
  }
  // The issuer of the first single request picks the signing authority; every other single request
  // must have that same issuer, or the whole answer becomes unauthorized.
  const Authority *signer = findAuthority(cfg, OCSP_onereq_get0_id(OCSP_request_onereq_get0(req, 0)));
  OCSP_BASICRESP *bs = signer != nullptr ? OCSP_BASICRESP_new() : nullptr;
  bool ok = bs != nullptr;
  for (int i = 0; ok && i < n; ++i) {
    OCSP_CERTID *id = OCSP_onereq_get0_id(OCSP_request_onereq_get0(req, i));
    const Authority *a = findAuthority(cfg, id);
    ok = a == signer && addStatus(bs, id, *a, sw);
  }
  if (ok && !sw.noNonce)
    ok = OCSP_copy_nonce(bs, req) > 0;
  // With --rogue the rogue pair signs when it is configured; otherwise the authority's own
  // responder certificate and key sign.
  X509 *cert = sw.rogue && cfg.rogueCert != nullptr ? cfg.rogueCert : signer != nullptr ? signer->signer : nullptr;
  EVP_PKEY *key = sw.rogue && cfg.rogueKey != nullptr ? cfg.rogueKey : signer != nullptr ? signer->key : nullptr;
  if (ok)
    ok = OCSP_basic_sign(bs, cert, key, EVP_sha256(), nullptr, 0) == 1;
  // Any failure, including an unknown issuer, gives an unauthorized response with no body.
  OCSP_RESPONSE *resp = ok ? OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs)
                           : OCSP_response_create(OCSP_RESPONSE_STATUS_UNAUTHORIZED, nullptr);
  OCSP_BASICRESP_free(bs);
  OCSP_REQUEST_free(req);
  return resp;
}

// ------------------------------------------------------------------ HTTP

bool sendAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; interrupted sends are retried.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void reply(int fd, const char *status, const char *type, const std::string &body) {
  std::string head = std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // Send errors are ignored, since the connection is closed afterwards in any case.
  sendAll(fd, head + body);
}

// The OCSP answer to a DER request, shaped by the switches.
std::string ocspBody(const Config &cfg, const Switches &sw, const std::string &der) {
  // --malformed answers with text that is not DER at all, whatever the request.
  if (sw.malformed)
    return "this is no OCSP response";
  OCSP_RESPONSE *resp = answer(cfg, sw, reinterpret_cast<const unsigned char *>(der.data()), der.size());
  unsigned char *out = nullptr;
  int len = resp != nullptr ? i2d_OCSP_RESPONSE(resp, &out) : 0;
  std::string body = len > 0 ? std::string(reinterpret_cast<char *>(out), static_cast<size_t>(len)) : std::string();
  OPENSSL_free(out);
  OCSP_RESPONSE_free(resp);
  // --oversized pads the DER with zero bytes up to the given size; a body already that large is
  // left as it is.
  if (sw.oversized > 0 && body.size() < static_cast<size_t>(sw.oversized))
    body.resize(static_cast<size_t>(sw.oversized), '\0');
  return body;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string urlDecode(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' not followed by two hex digits is copied as it is.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string base64Decode(const std::string &text) {
  // EVP_DecodeBlock writes 3 bytes for every 4 characters, so the text size plus 3 is always
  // enough room.
  std::vector<unsigned char> out(text.size() + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0)
    return std::string();
  size_t len = static_cast<size_t>(n);
  // Each trailing '=' takes one byte off the count; for example "QQ==" decodes to a count of 3,
  // which becomes 1.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && len > 0; --i)
    --len;  // EVP_DecodeBlock counts the padding
  return std::string(reinterpret_cast<char *>(out.data()), len);
}

// A CRL file name: letters, digits, '.', '-', '_', ending in ".crl", no leading dot.
bool crlName(const std::string &name) {
  // Names like "ca.crl" pass; a leading dot, a '/' or any other character fails, so the name
  // always refers to a file directly inside crl-dir.
  if (name.size() <= 4 || name[0] == '.' || name.compare(name.size() - 4, 4, ".crl") != 0)
    return false;
  for (char c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      return false;
  }
  return true;
}

void serveCrl(int fd, const Config &cfg, const std::string &name) {
  std::ifstream in(cfg.crlDir + "/" + name, std::ios::binary);
  if (!in) {
    reply(fd, "404 Not Found", "text/plain", "no such CRL\n");
    return;
  }
  std::stringstream data;
  data << in.rdbuf();
  reply(fd, "200 OK", "application/pkix-crl", data.str());
}

// Reads one request: its head, and for POST a body of Content-Length bytes.
bool readRequest(int fd, std::string *head, std::string *body) {
  std::string data;
  char buf[4096];
  size_t end;
  // Reads until the blank line that ends the head; any bytes after it are the start of the body.
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each read, so the head can exceed kMaxHeader by up to one buffer before it is
    // refused.
    if (data.size() > kMaxHeader)
      return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data.append(buf, static_cast<size_t>(n));
  }
  *head = data.substr(0, end);
  *body = data.substr(end + 4);
  std::string lower = *head;
  for (char &c : lower)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Header names are matched on a lower-cased copy; 17 is the length of "\r\ncontent-length:".
  size_t cl = lower.find("\r\ncontent-length:");
  size_t want = cl == std::string::npos ? 0 : strtoul(lower.c_str() + cl + 17, nullptr, 10);
  if (want > kMaxBody)
    return false;
  while (body->size() < want) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    body->append(buf, static_cast<size_t>(n));
  }
  // Bytes beyond Content-Length are dropped; without a Content-Length the body is empty.
  body->resize(want);
  return true;
}

void handle(int fd, const Config &cfg, const Switches &sw) {
  std::string head, body;
  if (!readRequest(fd, &head, &body)) {
    reply(fd, "400 Bad Request", "text/plain", "bad request\n");
    return;
  }
  if (sw.delayMs > 0) {
    // The delay starts once the request is read and is split into seconds and nanoseconds; for
    // example 1500 ms gives 1 s and 500000000 ns. An interrupted sleep resumes with the time left.
    struct timespec ts = {sw.delayMs / 1000, (sw.delayMs % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  const char *ocspType = "application/ocsp-response";
  // Any POST is taken as an OCSP request, whatever its target.
  if (method == "POST") {
    reply(fd, "200 OK", ocspType, ocspBody(cfg, sw, body));
  } else if (method == "GET" && target.size() > 1 && target[0] == '/') {
    std::string rest = target.substr(1);
    // A GET target that is a valid CRL name is served as a CRL; any other GET target is read as a
    // URL-encoded base64 OCSP request.
    if (crlName(rest))
      serveCrl(fd, cfg, rest);
    else
      reply(fd, "200 OK", ocspType, ocspBody(cfg, sw, base64Decode(urlDecode(rest))));
  } else {
    reply(fd, "400 Bad Request", "text/plain", "bad request\n");
  }
}

int listenLoopback(long port, int *bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int one = 1;
  // SO_REUSEADDR lets a restarted responder bind a port still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  // getsockname reports the port actually bound, which differs from the request with --port 0.
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(addr.sin_port);
  return fd;
}

void serve(int lfd, const Config &cfg, const Switches &sw) {
  // The deadline covers the whole run, and poll waits at most the time left in milliseconds, so an
  // idle responder still stops on time.
  time_t deadline = time(nullptr) + sw.maxSeconds;
  long served = 0;
  while (sw.maxRequests == 0 || served < sw.maxRequests) {
    time_t now = time(nullptr);
    if (now >= deadline)
      return;
    struct pollfd p = {lfd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>((deadline - now) * 1000));
    if (r < 0 && errno == EINTR)
      continue;
    // A poll error or timeout ends serving.
    if (r <= 0)
      return;
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept does not count as a request.
    if (fd < 0)
      continue;
    // A five-second receive timeout keeps a silent client from holding up this single-threaded
    // loop for long.
    struct timeval tv = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    handle(fd, cfg, sw);
    // Shutting down the write side before close marks the end of the HTTP/1.0 response for the
    // client.
    shutdown(fd, SHUT_WR);
    close(fd);
    // Every accepted connection counts toward --max-requests, bad requests included.
    ++served;
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string configPath;
  Switches sw;
  if (!parseArgs(argc, argv, &configPath, &sw)) {
    fputs("usage: vtrtestresponder --config FILE [--port N] [--delay MS] [--no-nonce] [--try-later]\n"
          "       [--malformed] [--oversized BYTES] [--stale] [--rogue] [--max-requests N] [--max-seconds S]\n",
          stderr);
    return 1;
  }
  Config cfg;
  if (!loadConfig(configPath, &cfg))
    return die(&cfg, "cannot load configuration " + configPath);
  // A port given on the command line wins over the configuration's.
  long port = sw.port >= 0 ? sw.port : cfg.port;
  if (port < 0 || port > 65535)
    return die(&cfg, "no port");
  // SIGPIPE is also ignored here, so a client hanging up cannot end the process.
  signal(SIGPIPE, SIG_IGN);
  int bound = 0;
  int lfd = listenLoopback(port, &bound);
  if (lfd < 0)
    return die(&cfg, "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno));
  // The bound port is printed and flushed at once, so a test reading standard output can connect.
  printf("listening on 127.0.0.1:%d\n", bound);
  fflush(stdout);
  serve(lfd, cfg, sw);
  close(lfd);
  freeConfig(&cfg);
  return 0;
}
