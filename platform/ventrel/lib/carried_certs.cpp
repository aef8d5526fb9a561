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

void putHeader(std::vector<unsigned char> *out, unsigned char tag, size_t len) {
  out->push_back(tag);
  if (len < 0x80) {
    out->push_back(static_cast<unsigned char>(len));
    return;
  }
  unsigned char bytes[sizeof(size_t)];
  int n = 0;
  for (size_t v = len; v != 0; v >>= 8) bytes[n++] = static_cast<unsigned char>(v & 0xff);
  out->push_back(static_cast<unsigned char>(0x80 | n));
  while (n > 0) out->push_back(bytes[--n]);
}

// The size of the header putHeader writes for this length.
size_t headerSize(size_t len) {
  size_t n = 2;
  if (len >= 0x80)
    for (; len != 0; len >>= 8) ++n;
  return n;
}

// For a SignedData ContentInfo carrying certificates: the DER without them
// and the extent of each certificate. False for anything else.
bool split(const unsigned char *der, size_t len, std::vector<unsigned char> *rest,
           std::vector<std::pair<const unsigned char *, size_t>> *certs) {
  static const unsigned char kSignedData[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
  VtrTlv ci, oid, explicit0, sd, version, digests, encap, set;
  if (!vtrDerRead(der, der + len, &ci) || ci.tag != 0x30 || ci.end != der + len) return false;
  if (!vtrDerRead(ci.body, ci.end, &oid) || oid.end - oid.start != sizeof kSignedData ||
      std::memcmp(oid.start, kSignedData, sizeof kSignedData) != 0)
    return false;
  if (!vtrDerRead(oid.end, ci.end, &explicit0) || explicit0.tag != 0xa0 || explicit0.end != ci.end) return false;
  if (!vtrDerRead(explicit0.body, explicit0.end, &sd) || sd.tag != 0x30 || sd.end != explicit0.end) return false;
  if (!vtrDerRead(sd.body, sd.end, &version) || !vtrDerRead(version.end, sd.end, &digests) ||
      !vtrDerRead(digests.end, sd.end, &encap) || !vtrDerRead(encap.end, sd.end, &set) || set.tag != 0xa0)
    return false;
  for (const unsigned char *p = set.body; p < set.end;) {
    VtrTlv cert;
    if (!vtrDerRead(p, set.end, &cert) || cert.tag != 0x30) return false;  // only plain certificates
    certs->emplace_back(cert.start, static_cast<size_t>(cert.end - cert.start));
    p = cert.end;
  }
  // SignedData body without the certificates, re-wrapped.
  const size_t sdBody = static_cast<size_t>((set.start - sd.body) + (sd.end - set.end));
  const size_t sdLen = headerSize(sdBody) + sdBody;
  const size_t ciBody = static_cast<size_t>(oid.end - oid.start) + headerSize(sdLen) + sdLen;
  rest->reserve(headerSize(ciBody) + ciBody);
  putHeader(rest, 0x30, ciBody);
  rest->insert(rest->end(), oid.start, oid.end);
  putHeader(rest, 0xa0, sdLen);
  putHeader(rest, 0x30, sdBody);
  rest->insert(rest->end(), sd.body, set.start);
  rest->insert(rest->end(), set.end, sd.end);
  return true;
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
// for it; emptied (cleansed first when it held clear data) after each use,
// and given back when a very large token made it large.
class Scratch {
 public:
  explicit Scratch(bool secret) : secret_(secret) { bytes().clear(); }
  ~Scratch() {
    std::vector<unsigned char> &b = bytes();
    if (secret_ && !b.empty()) OPENSSL_cleanse(b.data(), b.size());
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
  bool secret_;
};

}  // namespace

CMS_ContentInfo *vtrCmsParseCarrying(const unsigned char *der, size_t len, bool secret, VtrX509Stack *carried) {
  *carried = vtrX509StackNew();
  const Scratch scratch(secret);
  std::vector<unsigned char> &rest = Scratch::bytes();
  std::vector<std::pair<const unsigned char *, size_t>> certs;
  if (len <= LONG_MAX && split(der, len, &rest, &certs)) {
    CMS_ContentInfo *cms = vtrCmsParse(rest.data(), rest.size());
    bool ok = cms != nullptr;
    for (size_t i = 0; ok && i < certs.size(); ++i) {
      X509 *cert = cachedCert(certs[i].first, certs[i].second);
      ok = cert != nullptr && sk_X509_push(carried->get(), cert) > 0;
      if (!ok) X509_free(cert);
    }
    if (ok) return cms;
    CMS_ContentInfo_free(cms);
    *carried = vtrX509StackNew();
  }
  // Anything else is parsed as it is.
  CMS_ContentInfo *cms = vtrCmsParse(der, len);
  STACK_OF(X509) *inToken = cms != nullptr ? CMS_get1_certs(cms) : nullptr;
  if (inToken != nullptr) carried->reset(inToken);
  return cms;
}
