// GB18030 converter (type 10): one- and two-byte characters and the
// four-byte forms, through the range records of the table's GB18030 area.
#include "zov/lib/zov_convert.h"
#include "zov/lib/zov_members.h"

namespace zov {
namespace {

constexpr int64_t kLastTwoByte = 24066;      // two-byte indexes run from 1
constexpr int64_t kFirstSupplementary = 213067;  // index of U+10000
constexpr int64_t kEndSupplementary = 1261643;

// The range records of one direction of the GB18030 area.
class GbRanges {
 public:
  GbRanges(const zov_cs *h, bool fromUcs)
      : t_(h->table), size_(h->table_size), d_(gbDirection(h->table, fromUcs)),
        records_((size_ - d_.records) / 8) {}

  // Walks the records from the block index entry while their start is at
  // most key. first: the first covering record decides; otherwise the last
  // does. Returns 1 with the record's start, kind and value when one covers.
  bool find(uint32_t key, bool first, uint16_t &start, uint16_t &kind, uint16_t &value) const {
    bool found = false;
    for (uint64_t k = be16(t_ + d_.block + 2 * (key >> 9)); k < records_; ++k) {
      const unsigned char *r = t_ + d_.records + 8 * k;
      if (be16(r) > key) break;
      if (be16(r + 2) < key) continue;
      start = be16(r);
      kind = be16(r + 4);
      value = be16(r + 6);
      found = true;
      if (first) break;
    }
    return found;
  }

  // The data word at index i, 0xFFFF when it lies outside the image.
  uint16_t word(uint64_t i) const {
    uint64_t at = d_.data + 2 * i;
    return at + 2 > size_ ? kNoMap : be16(t_ + at);
  }

 private:
  const unsigned char *t_;
  uint64_t size_;
  GbDirection d_;
  uint64_t records_;
};

struct GbDecoder : AsciiFast {
  explicit GbDecoder(const zov_cs *h) : ranges_(h, false) {}

  uint32_t lookup(uint32_t index) const {
    uint16_t start, kind, value;
    if (!ranges_.find(index, false, start, kind, value)) return kNoMap;
    if (kind == 1) return ranges_.word(uint64_t(value) + index - start);
    if (kind == 2) return uint16_t(index - start + value);
    return kNoMap;
  }

  int decode(const uint8_t *p, const uint8_t *end, Char &c) const {
    unsigned b1 = p[0];
    if (b1 < 0x80) { c.value = b1; return 1; }
    if (b1 == 0x80 || b1 == 0xFF) { substitute(c); return 1; }
    if (end - p < 2) return 0;
    unsigned b2 = p[1];
    int64_t index;
    int n;
    if (b2 >= 0x30 && b2 <= 0x39) {
      if (end - p < 4) return 0;
      unsigned b3 = p[2], b4 = p[3];
      n = 4;
      if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) { substitute(c); return n; }
      index = ((((int64_t(b1) & 0x7F) * 10 + b2) * 126 + b3) * 10 + b4) - 50351;
    } else {
      n = 2;
      if (b2 < 0x40 || b2 == 0x7F || b2 == 0xFF) { substitute(c); return n; }
      index = int64_t(b1) * 191 + b2 - 24702;
    }
    if (index <= 65534) setValue(c, lookup(uint32_t(index)));
    else if (index >= kFirstSupplementary && index < kEndSupplementary)
      c.value = uint32_t(index - kFirstSupplementary + 0x10000);
    else substitute(c);
    return n;
  }

  GbRanges ranges_;
};

// Writes the two- or four-byte form of index r.
inline int gbBytes(uint32_t r, uint8_t *buf) {
  if (r > kLastTwoByte) {
    uint32_t l = r - uint32_t(kLastTwoByte) - 1;
    buf[0] = uint8_t(0x81 + l / 12600);
    buf[1] = uint8_t(0x30 + l / 1260 % 10);
    buf[2] = uint8_t(0x81 + l / 10 % 126);
    buf[3] = uint8_t(0x30 + l % 10);
    return 4;
  }
  buf[0] = uint8_t(0x81 + (r - 1) / 191);
  buf[1] = uint8_t(0x40 + (r - 1) % 191);
  return 2;
}

struct GbEncoder : AsciiFast {
  explicit GbEncoder(const zov_cs *h) : ranges_(h, true) {}

  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &subst) const {
    if (v < 0x80) { buf[0] = uint8_t(v); return 1; }
    if (v > 0xFFFF) {
      if (v > 0x10FFFF) { subst = true; buf[0] = '?'; return 1; }
      return gbBytes(v + 123464 + uint32_t(kLastTwoByte) + 1, buf);
    }
    uint16_t start, kind, value;
    if (!ranges_.find(v, true, start, kind, value)) { subst = true; buf[0] = '?'; return 1; }
    uint32_t linear = uint16_t(v - start + value);
    uint32_t r = kind == 1 ? ranges_.word(uint64_t(value) + v - start) : kind == 2 ? linear : 0;
    if (r == 0) { buf[0] = uint8_t(linear); return 1; }
    return gbBytes(r, buf);
  }

  GbRanges ranges_;
};

}  // namespace
}  // namespace zov

extern "C" {
ZOV_FAMILY_MEMBERS(ascii_gb18030, zov::GbDecoder, zov::GbEncoder, zov::Ucs2Pairs, zov::Utf8Full)
}
