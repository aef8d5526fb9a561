/*
 * Provides minimal DER reading and CMS encode/decode helpers. vtrDerRead splits off one
 * tag-length-value without decoding its contents, and enter and skip walk nested elements with it.
 * The CMS functions wrap OpenSSL's encoder and decoder in the library's context and refuse partial
 * parses. vtrEnvelopedCipherNid uses the walkers to reach an EnvelopedData's content-encryption
 * algorithm without a full parse.
 */
#include "cms_der.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <climits>

#include "libctx.h"
#include "ossl_ptr.h"

namespace {

// Enters the element at p, which must have this tag.
bool enter(const unsigned char *&p, const unsigned char *&end, unsigned char tag) {
  VtrTlv t;
  if (!vtrDerRead(p, end, &t) || t.tag != tag) return false;
  p = t.body;
  end = t.end;
  return true;
}

// Steps over the element at p when it has this tag.
bool skip(const unsigned char *&p, const unsigned char *end, unsigned char tag) {
  VtrTlv t;
  if (!vtrDerRead(p, end, &t) || t.tag != tag) return false;
  p = t.end;
  return true;
}

}  // namespace

bool vtrDerRead(const unsigned char *p, const unsigned char *end, VtrTlv *t) {
  // Only single-byte tags are read. The second byte is the length or, with bit 0x80 set, the count
  // of length bytes that follow; for example, 0x82 0x01 0x00 gives 256.
  if (end - p < 2) return false;
  t->start = p;
  t->tag = *p++;
  size_t len = *p++;
  if (len & 0x80) {
    size_t n = len & 0x7f;
    // n == 0 (indefinite length) is refused, as is a count of more bytes than size_t holds.
    if (n == 0 || n > sizeof(size_t) || static_cast<size_t>(end - p) < n) return false;
    len = 0;
    while (n-- > 0) len = (len << 8) | *p++;
  }
  if (static_cast<size_t>(end - p) < len) return false;
  t->body = p;
  t->end = p + len;
  return true;
}

size_t vtrCmsDerLength(CMS_ContentInfo *cms) {
  const int n = i2d_CMS_ContentInfo(cms, nullptr);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool vtrCmsDerWrite(CMS_ContentInfo *cms, unsigned char *room, size_t len) {
  unsigned char *p = room;
  // This succeeds only when the encoder writes exactly len bytes, the count vtrCmsDerLength
  // reports.
  return len <= INT_MAX && i2d_CMS_ContentInfo(cms, &p) == static_cast<int>(len);
}

std::vector<unsigned char> vtrCmsDer(CMS_ContentInfo *cms) {
  std::vector<unsigned char> der(vtrCmsDerLength(cms));
  if (der.empty() || !vtrCmsDerWrite(cms, der.data(), der.size())) return {};
  return der;
}

CMS_ContentInfo *vtrCmsParse(const unsigned char *der, size_t len) {
  // LONG_MAX bounds the length because d2i takes a long.
  if (len == 0 || len > LONG_MAX) return nullptr;
  VtrCms cms(CMS_ContentInfo_new_ex(vtrLibCtx(), nullptr), CMS_ContentInfo_free);
  if (!cms) return nullptr;
  CMS_ContentInfo *raw = cms.get();
  const unsigned char *p = der;
  if (d2i_CMS_ContentInfo(&raw, &p, static_cast<long>(len)) == nullptr) {
    cms.release();  // d2i freed it
    return nullptr;
  }
  cms.release();
  VtrCms parsed(raw, CMS_ContentInfo_free);
  // The decoder may stop before len; any leftover bytes make the input invalid.
  if (p != der + len) return nullptr;  // trailing bytes
  return parsed.release();
}

int vtrEnvelopedCipherNid(const unsigned char *der, size_t len) {
  // ContentInfo { contentType, [0] EnvelopedData { version, [0] originatorInfo
  // OPTIONAL, recipientInfos SET, encryptedContentInfo { contentType,
  // contentEncryptionAlgorithm { algorithm, ... } ... } ... } }
  const unsigned char *p = der, *end = der + len;
  if (!enter(p, end, 0x30) || !skip(p, end, 0x06) || !enter(p, end, 0xa0) || !enter(p, end, 0x30) ||
      !skip(p, end, 0x02))
    return NID_undef;
  // originatorInfo is optional, so a failed skip here is not an error.
  skip(p, end, 0xa0);
  if (!skip(p, end, 0x31) || !enter(p, end, 0x30) || !skip(p, end, 0x06) || !enter(p, end, 0x30)) return NID_undef;
  VtrTlv oid;
  if (!vtrDerRead(p, end, &oid) || oid.tag != 0x06) return NID_undef;
  const unsigned char *o = oid.start;
  // The decoder is given the whole TLV, header included, from oid.start.
  ASN1_OBJECT *obj = d2i_ASN1_OBJECT(nullptr, &o, static_cast<long>(oid.end - oid.start));
  if (obj == nullptr) return NID_undef;
  int nid = OBJ_obj2nid(obj);
  ASN1_OBJECT_free(obj);
  return nid;
}

void vtrCleanse(std::vector<unsigned char> *v) {
  // Zeroes the bytes and then empties the vector; the capacity stays allocated.
  if (!v->empty()) OPENSSL_cleanse(v->data(), v->size());
  v->clear();
}
