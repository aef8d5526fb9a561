#include "carried_certs.h"

#include <openssl/crypto.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cms_der.h"
#include "libctx.h"

namespace {

constexpr size_t kCacheLimit = 256;

// Writes the header of an element of this tag and contents length at out;
// its size (at most 2 + sizeof(size_t) bytes).
size_t putHeader(unsigned char *out, unsigned char tag, size_t len) {
  out[0] = tag;
  if (len < 0x80) {
    out[1] = static_cast<unsigned char>(len);
    return 2;
  }
  size_t n = 0;
  for (size_t v = len; v != 0; v >>= 8) ++n;
  out[1] = static_cast<unsigned char>(0x80 | n);
  for (size_t i = 0; i < n; ++i) out[2 + i] = static_cast<unsigned char>(len >> (8 * (n - 1 - i)));
  return 2 + n;
}

// The size of the header putHeader writes for this length.
size_t headerSize(size_t len) {
  size_t n = 2;
  if (len >= 0x80)
    for (; len != 0; len >>= 8) ++n;
  return n;
}

const unsigned char kSignedData[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};

// Room for the head of a SignedData ContentInfo: three headers and the
// content type.
constexpr size_t kHeadRoom = 3 * (2 + sizeof(size_t)) + sizeof kSignedData;

// A SignedData ContentInfo that carries certificates: its content type, its
// SignedData, the certificates' [0] and the extent of each certificate.
struct Carrying {
  VtrTlv oid, sd, set;
  std::vector<std::pair<const unsigned char *, size_t>> certs;
  // The SignedData's contents before and after the certificates.
  size_t before() const { return static_cast<size_t>(set.start - sd.body); }
  size_t after() const { return static_cast<size_t>(sd.end - set.end); }
};

// Finds the parts of a SignedData ContentInfo carrying plain certificates;
// false for anything else.
bool locate(const unsigned char *der, size_t len, Carrying *c) {
  VtrTlv ci, explicit0, version, digests, encap;
  if (!vtrDerRead(der, der + len, &ci) || ci.tag != 0x30 || ci.end != der + len) return false;
  if (!vtrDerRead(ci.body, ci.end, &c->oid) || c->oid.end - c->oid.start != sizeof kSignedData ||
      std::memcmp(c->oid.start, kSignedData, sizeof kSignedData) != 0)
    return false;
  if (!vtrDerRead(c->oid.end, ci.end, &explicit0) || explicit0.tag != 0xa0 || explicit0.end != ci.end) return false;
  if (!vtrDerRead(explicit0.body, explicit0.end, &c->sd) || c->sd.tag != 0x30 || c->sd.end != explicit0.end)
    return false;
  if (!vtrDerRead(c->sd.body, c->sd.end, &version) || !vtrDerRead(version.end, c->sd.end, &digests) ||
      !vtrDerRead(digests.end, c->sd.end, &encap) || !vtrDerRead(encap.end, c->sd.end, &c->set) ||
      c->set.tag != 0xa0)
    return false;
  for (const unsigned char *p = c->set.body; p < c->set.end;) {
    VtrTlv cert;
    if (!vtrDerRead(p, c->set.end, &cert) || cert.tag != 0x30) return false;  // only plain certificates
    c->certs.emplace_back(cert.start, static_cast<size_t>(cert.end - cert.start));
    p = cert.end;
  }
  return true;
}

// Writes into head (kHeadRoom bytes) what comes before the SignedData's
// contents once the certificates are gone: the ContentInfo's header, the
// content type, the [0] and SignedData headers with their new lengths; its
// size.
size_t headWithout(const Carrying &c, unsigned char *head) {
  const size_t sdBody = c.before() + c.after();
  const size_t sdLen = headerSize(sdBody) + sdBody;
  const size_t oidLen = sizeof kSignedData;
  size_t n = putHeader(head, 0x30, oidLen + headerSize(sdLen) + sdLen);
  std::memcpy(head + n, c.oid.start, oidLen);
  n += oidLen;
  n += putHeader(head + n, 0xa0, sdLen);
  return n + putHeader(head + n, 0x30, sdBody);
}

// The DER without the certificates, copied into rest.
void copyWithout(const Carrying &c, std::vector<unsigned char> *rest) {
  unsigned char head[kHeadRoom];
  const size_t headLen = headWithout(c, head);
  rest->reserve(headLen + c.before() + c.after());
  rest->insert(rest->end(), head, head + headLen);
  rest->insert(rest->end(), c.sd.body, c.set.start);
  rest->insert(rest->end(), c.set.end, c.sd.end);
}

// Cuts the certificates out of the DER at der (which c describes) where it
// lies: the new head ends where the SignedData's contents begin and what
// follows the certificates moves up over them, so the bulk of the contents
// stays in place. The new head fits: each of its lengths is smaller than
// the one it replaces, so none of its headers is longer. Where the DER now
// begins; its length goes to *len.
unsigned char *cutWithout(unsigned char *der, const Carrying &c, size_t *len) {
  unsigned char head[kHeadRoom];
  const size_t headLen = headWithout(c, head);
  unsigned char *start = der + (c.sd.body - der) - headLen;
  std::memcpy(start, head, headLen);
  std::memmove(der + (c.set.start - der), c.set.end, c.after());
  *len = headLen + c.before() + c.after();
  return start;
}

// Parsed certificates by their DER; each key views the bytes its entry owns.
struct CacheEntry {
  std::unique_ptr<unsigned char[]> der;
  X509 *cert;
};

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string_view, CacheEntry> certs;
};

Cache &cache() {
  static Cache *const c = new Cache;  // lives as long as the process
  return *c;
}

// A new reference to the parsed certificate of this DER, or null.
X509 *cachedCert(const unsigned char *der, size_t len) {
  const std::string_view key(reinterpret_cast<const char *>(der), len);
  Cache &c = cache();
  {
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.certs.find(key);
    if (it != c.certs.end()) return X509_up_ref(it->second.cert) ? it->second.cert : nullptr;
  }
  CacheEntry entry{std::unique_ptr<unsigned char[]>(new unsigned char[len]), nullptr};
  std::memcpy(entry.der.get(), der, len);
  X509 *cert = X509_new_ex(vtrLibCtx(), nullptr);
  const unsigned char *p = der;
  if (cert == nullptr || d2i_X509(&cert, &p, static_cast<long>(len)) == nullptr || p != der + len) {
    X509_free(cert);
    return nullptr;
  }
  entry.cert = cert;
  const std::string_view owned(reinterpret_cast<const char *>(entry.der.get()), len);
  std::lock_guard<std::mutex> g(c.lock);
  if (c.certs.size() >= kCacheLimit) {
    for (auto &e : c.certs) X509_free(e.second.cert);
    c.certs.clear();
  }
  auto ins = c.certs.emplace(owned, std::move(entry));
  if (!ins.second) {  // another thread was quicker
    X509_free(cert);
    cert = ins.first->second.cert;
  }
  return X509_up_ref(cert) ? cert : nullptr;
}

// The calling thread's room for a token's DER without its certificates, kept
// between calls so that parsing a token allocates and touches no new memory
// for it; emptied after each use, and given back when a very large token
// made it large.
class Scratch {
 public:
  Scratch() { bytes().clear(); }
  ~Scratch() {
    std::vector<unsigned char> &b = bytes();
    b.clear();
    if (b.capacity() > kKeptRoom) std::vector<unsigned char>().swap(b);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  static std::vector<unsigned char> &bytes() {
    thread_local std::vector<unsigned char> room;
    return room;
  }

 private:
  static constexpr size_t kKeptRoom = 4u << 20;
};

// New references to the certificates c lists, each from the cache, onto
// carried; false (carried emptied) when one is not a certificate.
bool takeCarried(const Carrying &c, VtrX509Stack *carried) {
  for (const auto &der : c.certs) {
    X509 *cert = cachedCert(der.first, der.second);
    if (cert == nullptr || sk_X509_push(carried->get(), cert) <= 0) {
      X509_free(cert);
      *carried = vtrX509StackNew();
      return false;
    }
  }
  return true;
}

// Parses a SignedData that carries certificates without decoding them again
// (parseRest parses the DER without them), anything else as it is.
template <class ParseRest>
CMS_ContentInfo *parseCarrying(const unsigned char *der, size_t len, VtrX509Stack *carried,
                               const ParseRest &parseRest) {
  *carried = vtrX509StackNew();
  Carrying c;
  if (len <= LONG_MAX && locate(der, len, &c) && takeCarried(c, carried)) {
    CMS_ContentInfo *cms = parseRest(c);
    if (cms == nullptr) *carried = vtrX509StackNew();
    return cms;
  }
  CMS_ContentInfo *cms = vtrCmsParse(der, len);
  STACK_OF(X509) *inToken = cms != nullptr ? CMS_get1_certs(cms) : nullptr;
  if (inToken != nullptr) carried->reset(inToken);
  return cms;
}

}  // namespace

CMS_ContentInfo *vtrCmsParseCarrying(const unsigned char *der, size_t len, VtrX509Stack *carried) {
  return parseCarrying(der, len, carried, [](const Carrying &c) {
    const Scratch scratch;
    std::vector<unsigned char> &rest = Scratch::bytes();
    copyWithout(c, &rest);
    return vtrCmsParse(rest.data(), rest.size());
  });
}

CMS_ContentInfo *vtrCmsParseCarryingInPlace(unsigned char *der, size_t len, VtrX509Stack *carried) {
  return parseCarrying(der, len, carried, [der](const Carrying &c) {
    size_t restLen = 0;
    const unsigned char *rest = cutWithout(der, c, &restLen);
    return vtrCmsParse(rest, restLen);
  });
}
