// ASCII-based converters: single-byte (type 1), double-byte (type 2) and
// multibyte with a byte trie (type 3). Bytes below 0x80 are themselves.
#include "zov/lib/zov_convert.h"
#include "zov/lib/zov_members.h"

namespace zov {
namespace {

struct SbcsDecoder : TableCodec, AsciiFast {
  explicit SbcsDecoder(const zov_cs *h) : TableCodec(h) {}
  // Bytes below 0x80 decode to themselves without the table. Any other byte reads its big-endian
  // 16-bit entry at kToEntries + 2*b. One byte is always consumed.
  int decode(const uint8_t *p, const uint8_t *, Char &c) const {
    unsigned b = *p;
    if (b < 0x80) c.value = b; else setValue(c, be16(t_ + kToEntries + 2 * b));
    return 1;
  }
};

struct SbcsEncoder : TableCodec, AsciiFast {
  explicit SbcsEncoder(const zov_cs *h) : TableCodec(h) {}
  // Values below 0x80 are written as the byte itself. sbcsFromUcs returns a negative value when
  // there is no mapping; then '?' is written and subst is set. The result is always one byte.
  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &subst) const {
    if (v < 0x80) { buf[0] = uint8_t(v); return 1; }
    int b = sbcsFromUcs(t_, map_, v);
    if (b < 0) { subst = true; b = '?'; }
    buf[0] = uint8_t(b);
    return 1;
  }
};

struct DbcsDecoder : TableCodec, AsciiFast {
  explicit DbcsDecoder(const zov_cs *h) : TableCodec(h) {}
  int decode(const uint8_t *p, const uint8_t *end, Char &c) const {
    unsigned b = *p;
    if (b < 0x80) { c.value = b; return 1; }
    // The class byte of the lead decides the length. With class 1 the value is looked up with lead
    // 0. With class 2 a trail byte is needed, and 0 is returned when it is not there yet. Any
    // other class substitutes and consumes one byte.
    switch (t_[kClasses + b]) {
      case 1: setValue(c, dbcsToUcs(t_, map_, 0, b)); return 1;
      case 2:
        if (end - p < 2) return 0;
        setValue(c, dbcsToUcs(t_, map_, b, p[1]));
        return 2;
      default: substitute(c); return 1;
    }
  }
};

struct DbcsEncoder : TableCodec, AsciiFast {
  explicit DbcsEncoder(const zov_cs *h) : TableCodec(h) {}
  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &subst) const {
    if (v < 0x80) { buf[0] = uint8_t(v); return 1; }
    // The result is kNoMap, a one-byte code below 0x100, or a two-byte code written high byte
    // first; for example 0x8140 gives 0x81 then 0x40.
    uint16_t r = dbcsFromUcs(t_, map_, v);
    if (r == kNoMap) { subst = true; buf[0] = '?'; return 1; }
    if (r < 0x100) { buf[0] = uint8_t(r); return 1; }
    buf[0] = uint8_t(r >> 8);
    buf[1] = uint8_t(r);
    return 2;
  }
};

struct MbcsDecoder : TableCodec, AsciiFast {
  explicit MbcsDecoder(const zov_cs *h) : TableCodec(h) {}
  // One step of the trie: the entry of byte c in node n, every read bounded
  // by the image.
  uint16_t step(uint16_t n, unsigned c) const {
    // A node sits at map_ + 4*n: a count word, a first-byte word, then count entries. For example,
    // with cnt 3 and first 0x40, c = 0x41 reads the word at at+6. A byte outside the range, or any
    // read past size_, gives kNoMap.
    uint64_t at = map_ + 4 * uint64_t(n);
    if (at + 4 > size_) return kNoMap;
    unsigned cnt = be16(t_ + at), first = be16(t_ + at + 2);
    if (c < first || c >= first + cnt) return kNoMap;
    uint64_t e = at + 4 + 2 * uint64_t(c - first);
    return e + 2 > size_ ? kNoMap : be16(t_ + e);
  }
  int decode(const uint8_t *p, const uint8_t *end, Char &c) const {
    unsigned b = *p;
    if (b < 0x80) { c.value = b; return 1; }
    // The class is the character's length. With 1 the to-entry is the value itself; with 2 or 3 it
    // is the trie's root node. 0 and 255 substitute one byte, and 0 is returned until n bytes are
    // available.
    unsigned n = t_[kClasses + b];
    uint16_t node = be16(t_ + kToEntries + 2 * b);
    if (n == 1) { setValue(c, node); return 1; }
    if (n < 2 || n == 255) { substitute(c); return 1; }
    if (end - p < long(n)) return 0;
    // The walk takes n-1 steps and stops early once a step gives kNoMap.
    for (unsigned i = 1; i < n && node != kNoMap; ++i) node = step(node, p[i]);
    setValue(c, node);
    return int(n);
  }
};

struct MbcsEncoder : TableCodec, AsciiFast {
  explicit MbcsEncoder(const zov_cs *h) : TableCodec(h) {}
  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &subst) const {
    if (v < 0x80) { buf[0] = uint8_t(v); return 1; }
    // Each from-row entry is 4 bytes: a prefix record index and a tail word. A tail of 0xFF or
    // less is a single byte. Otherwise the 16-byte record at map_ + 16*prefix supplies its bytes,
    // with the count at offset 14, and the tail's two bytes follow. A one-byte prefix therefore
    // gives 3 bytes.
    const unsigned char *e = fromRow(t_, map_, v) + 4 * (v & 0xFF);
    uint16_t prefix = be16(e), tail = be16(e + 2);
    if (tail <= 0xFF) { buf[0] = uint8_t(tail); return 1; }
    if (prefix == kNoMap) { subst = true; buf[0] = '?'; return 1; }
    const unsigned char *rec = t_ + map_ + 16 * uint64_t(prefix);
    unsigned n = be16(rec + 14);  // at most 14, checked when the table was loaded
    memcpy(buf, rec, n);
    buf[n] = uint8_t(tail >> 8);
    buf[n + 1] = uint8_t(tail);
    return int(n + 2);
  }
};

}  // namespace
}  // namespace zov

extern "C" {
ZOV_FAMILY_MEMBERS(ascii_sbcs, zov::SbcsDecoder, zov::SbcsEncoder, zov::Ucs2Unit, zov::Utf8Short)
ZOV_FAMILY_MEMBERS(ascii_dbcs, zov::DbcsDecoder, zov::DbcsEncoder, zov::Ucs2Unit, zov::Utf8Short)
ZOV_FAMILY_MEMBERS(ascii_mbcs, zov::MbcsDecoder, zov::MbcsEncoder, zov::Ucs2Unit, zov::Utf8Short)
}
