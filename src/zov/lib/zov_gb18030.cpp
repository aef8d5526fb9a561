// GB18030 converter (type 10): one- and two-byte characters and the
// four-byte forms, through the range records of the table's GB18030 area.
#include "zov/lib/zov_convert.h"
#include "zov/lib/zov_members.h"

#include <cstdlib>

namespace zov {
namespace {

constexpr int64_t kLastTwoByte = 24066;      // two-byte indexes run from 1
constexpr int64_t kFirstSupplementary = 213067;  // index of U+10000
constexpr int64_t kEndSupplementary = 1261643;

// One range record: keys start..end map by kind with value.
struct GbRecord {
  uint16_t start, end, kind, value;
};

// The range records of one direction of the GB18030 area.
class GbRanges {
 public:
  GbRanges(const zov_cs *h, bool fromUcs)
      : t_(h->table), size_(h->table_size), d_(gbDirection(h->table, fromUcs)),
        records_((size_ - d_.records) / 8) {}

  // Walks the records from the block index entry while their start is at
  // most key. first: the first covering record decides; otherwise the last
  // does. Returns 1 with that record when one covers.
  bool find(uint32_t key, bool first, GbRecord &found) const {
    bool any = false;
    for (uint64_t k = blockEntry(key >> 9); k < records_; ++k) {
      const unsigned char *r = t_ + d_.records + 8 * k;
      if (be16(r) > key) break;
      if (be16(r + 2) < key) continue;
      found = record(k);
      any = true;
      if (first) break;
    }
    return any;
  }

  // What find decides for each of the 512 keys of block b, in one pass over
  // the records its walks reach: choice[i] is the record's number plus 1
  // for key b * 512 + i, 0 when none covers it. A record is reached by the
  // keys from the largest start of the records up to it (reach: room for
  // one entry per record); each key is taken by the first record of the
  // deciding order (forward when first, else backward) that covers it.
  void choose(uint32_t b, bool first, uint32_t *choice, uint16_t *reach) const {
    const uint32_t lo = b << 9, hi = lo + 511;
    const uint64_t from = blockEntry(b);
    uint64_t n = 0;
    for (uint32_t most = lo; from + n < records_; ++n) {
      uint16_t start = record(from + n).start;
      if (start > hi) break;
      most = start > most ? start : most;
      reach[n] = uint16_t(most - lo);
    }
    uint16_t open[513];  // the first key not yet taken at or after each one
    for (uint32_t i = 0; i <= 512; ++i) open[i] = uint16_t(i);
    for (uint32_t i = 0; i < 512; ++i) choice[i] = 0;
    for (uint64_t step = 0; step < n; ++step) {
      uint64_t j = first ? step : n - 1 - step;
      uint32_t end = record(from + j).end;
      if (end < lo + reach[j]) continue;
      uint32_t last = (end < hi ? end : hi) - lo;
      for (uint32_t i = next(open, reach[j]); i <= last; i = next(open, i)) {
        choice[i] = uint32_t(from + j + 1);
        open[i] = uint16_t(i + 1);
      }
    }
  }

  GbRecord record(uint64_t k) const {
    const unsigned char *r = t_ + d_.records + 8 * k;
    return GbRecord{be16(r), be16(r + 2), be16(r + 4), be16(r + 6)};
  }

  uint64_t records() const { return records_; }

  // The data word at index i, 0xFFFF when it lies outside the image.
  uint16_t word(uint64_t i) const {
    uint64_t at = d_.data + 2 * i;
    return at + 2 > size_ ? kNoMap : be16(t_ + at);
  }

 private:
  uint64_t blockEntry(uint32_t b) const { return be16(t_ + d_.block + 2 * b); }

  // The first key not yet taken at or after i, shortening the way there.
  static uint32_t next(uint16_t *open, uint32_t i) {
    while (open[i] != i) {
      open[i] = open[open[i]];
      i = open[i];
    }
    return i;
  }

  const unsigned char *t_;
  uint64_t size_;
  GbDirection d_;
  uint64_t records_;
};

// Both directions' results for every 16-bit key: to UCS-2 by index, from
// UCS-2 the index of the two- or four-byte form (kFromWalk: the records
// decide, for a value they give no such index).
constexpr uint16_t kFromWalk = 0xFFFF;
struct GbLookups {
  uint16_t to[65535];
  uint16_t from[65536];
};

struct GbDecoder : AsciiFast {
  explicit GbDecoder(const zov_cs *h)
      : ranges_(h, false), lookups_(static_cast<const GbLookups *>(h->gb_lookups)) {}

  uint32_t lookup(uint32_t index) const {
    return lookups_ ? lookups_->to[index] : walk(index);
  }

  // Only a handle without lookups walks: kept out of line so that decode
  // stays small enough to inline into the conversion loop.
  __attribute__((noinline)) uint32_t walk(uint32_t index) const {
    GbRecord r;
    return ranges_.find(index, false, r) ? mapped(index, r) : kNoMap;
  }

  // The value of index in the record that covers it.
  uint32_t mapped(uint32_t index, const GbRecord &r) const {
    if (r.kind == 1) return ranges_.word(uint64_t(r.value) + index - r.start);
    if (r.kind == 2) return uint16_t(index - r.start + r.value);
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
  const GbLookups *lookups_;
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
  explicit GbEncoder(const zov_cs *h)
      : ranges_(h, true), lookups_(static_cast<const GbLookups *>(h->gb_lookups)) {}

  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &subst) const {
    if (v < 0x80) { buf[0] = uint8_t(v); return 1; }
    if (v > 0xFFFF) {
      if (v > 0x10FFFF) { subst = true; buf[0] = '?'; return 1; }
      return gbBytes(v + 123464 + uint32_t(kLastTwoByte) + 1, buf);
    }
    if (lookups_ && lookups_->from[v] != kFromWalk) return gbBytes(lookups_->from[v], buf);
    return walked(v, buf, subst);
  }

  // A value the lookups leave to the records: rare, kept out of line so
  // that the common path above stays small enough to inline.
  __attribute__((noinline)) int walked(uint32_t v, uint8_t *buf, bool &subst) const {
    uint32_t r;
    uint8_t low;
    if (!walk(v, r, low)) { subst = true; buf[0] = '?'; return 1; }
    if (r == 0) { buf[0] = low; return 1; }
    return gbBytes(r, buf);
  }

  // The record covering v: the index of its form (0: one byte, low).
  bool walk(uint32_t v, uint32_t &r, uint8_t &low) const {
    GbRecord found;
    if (!ranges_.find(v, true, found)) return false;
    form(v, found, r, low);
    return true;
  }

  // The index of v's form in the record that covers it (0: one byte, low).
  void form(uint32_t v, const GbRecord &g, uint32_t &r, uint8_t &low) const {
    uint32_t linear = uint16_t(v - g.start + g.value);
    r = g.kind == 1 ? ranges_.word(uint64_t(g.value) + v - g.start) : g.kind == 2 ? linear : 0;
    low = uint8_t(linear);
  }

  GbRanges ranges_;
  const GbLookups *lookups_;
};

}  // namespace
}  // namespace zov

extern "C" {

void *zov_gb18030_lookups(const zov_cs *h) {
  zov_cs walker = zov_scratch_of(h);
  walker.gb_lookups = nullptr;
  const zov::GbDecoder to(&walker);
  const zov::GbEncoder from(&walker);
  // Room for the records a block's walks reach: at most all of a direction's.
  uint64_t room = to.ranges_.records() > from.ranges_.records() ? to.ranges_.records() : from.ranges_.records();
  zov::GbLookups *l = static_cast<zov::GbLookups *>(malloc(sizeof(zov::GbLookups)));
  uint16_t *reach = static_cast<uint16_t *>(malloc(room ? 2 * room : 1));
  bool made = l && reach;
  uint32_t choice[512];
  for (uint32_t b = 0; made && b < 128; ++b) {
    to.ranges_.choose(b, false, choice, reach);
    for (uint32_t i = 0; i < 512 && (b << 9) + i < 65535; ++i) {
      uint32_t key = (b << 9) + i;
      l->to[key] = uint16_t(choice[i] ? to.mapped(key, to.ranges_.record(choice[i] - 1)) : zov::kNoMap);
    }
    from.ranges_.choose(b, true, choice, reach);
    for (uint32_t i = 0; i < 512; ++i) {
      uint32_t v = (b << 9) + i, r = 0;
      uint8_t low;
      if (choice[i]) from.form(v, from.ranges_.record(choice[i] - 1), r, low);
      l->from[v] = r != 0 && r < zov::kFromWalk ? uint16_t(r) : zov::kFromWalk;
    }
  }
  free(reach);
  if (!made) {
    free(l);
    return nullptr;
  }
  return l;
}

ZOV_FAMILY_MEMBERS(ascii_gb18030, zov::GbDecoder, zov::GbEncoder, zov::Ucs2Pairs, zov::Utf8Full)
}
