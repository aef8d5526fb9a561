// Checks of a conversion-table image before use: every offset and index the
// converters of its type follow without a bounds check of their own must
// stay inside the image. 64-bit arithmetic throughout.
#include <initializer_list>

#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_table.h"

namespace zov {
namespace {

class Image {
 public:
  Image(const unsigned char *t, uint64_t size) : t_(t), size_(size), map_(be32(t)) {}

  bool inside(uint64_t at, uint64_t len) const { return at <= size_ && len <= size_ - at; }
  bool rowInside(uint16_t r, uint64_t len) const { return inside(map_ + 4 * uint64_t(r), len); }

  // Every from-UCS row holds rowLen bytes.
  bool fromRows(uint64_t rowLen) const {
    for (unsigned h = 0; h < 256; ++h)
      if (!rowInside(be16(t_ + kFromRows + 2 * h), rowLen)) return false;
    return true;
  }

  // The to-UCS rows (512 bytes) of byte 0 and of each byte the filter picks.
  template <class Pick>
  bool toRows(Pick pick) const {
    for (unsigned b = 0; b < 256; ++b)
      if ((b == 0 || pick(b)) && !rowInside(be16(t_ + kToEntries + 2 * b), 512)) return false;
    return true;
  }

  // Multibyte from-UCS entries: each prefix record they name lies inside
  // and uses at most 14 bytes.
  bool prefixRecords() const {
    for (unsigned h = 0; h < 256; ++h) {
      const unsigned char *r = t_ + map_ + 4 * uint64_t(be16(t_ + kFromRows + 2 * h));
      for (unsigned l = 0; l < 256; ++l) {
        uint16_t prefix = be16(r + 4 * l), tail = be16(r + 4 * l + 2);
        if (tail <= 0xFF || prefix == kNoMap) continue;
        uint64_t at = map_ + 16 * uint64_t(prefix);
        if (!inside(at, 16) || be16(t_ + at + 14) > 14) return false;
      }
    }
    return true;
  }

  // GB18030 area: header, both block indexes and the record each block
  // entry names.
  bool gbArea() const {
    uint64_t area = be16(t_ + kGbArea);
    if (!inside(area, 32)) return false;
    for (bool from : {true, false}) {
      GbDirection d = gbDirection(t_, from);
      if (!inside(d.records, 0) || !inside(d.data, 0) || !inside(d.block, 256)) return false;
      for (unsigned k = 0; k < 128; ++k)
        if (!inside(d.records + 8 * uint64_t(be16(t_ + d.block + 2 * k)), 8)) return false;
    }
    return true;
  }

  const unsigned char *t_;
  uint64_t size_;
  uint64_t map_;
};

}  // namespace
}  // namespace zov

extern "C" {

unsigned zov_table_type(const unsigned char *t) {
  if (zov::be16(t + zov::kEbcdicMark) == zov::kEbcdicSbcsMark) return ZOV_CS_EBCDIC_SBCS;
  return zov::be16(t + zov::kType);
}

int zov_table_valid(const unsigned char *t, size_t size, unsigned type) {
  using namespace zov;
  if (size < kMinTable) return 0;
  Image im(t, size);
  if (!im.inside(im.map_, 0)) return 0;
  switch (type) {
    case ZOV_CS_ASCII_SBCS:
    case ZOV_CS_EBCDIC_SBCS:
      return im.fromRows(256);
    case ZOV_CS_ASCII_DBCS:
      return im.fromRows(512) && im.toRows([t](unsigned b) { return t[kClasses + b] == 2; });
    case ZOV_CS_EBCDIC_DBCS:
      return im.fromRows(512) && im.toRows([](unsigned b) { return b >= 0x40 && b <= 0xFE; });
    case ZOV_CS_ASCII_MBCS:
      // Trie nodes are checked at each step of the walk.
      return im.fromRows(1024) && im.prefixRecords();
    case ZOV_CS_GB18030:
      return im.gbArea();
    default:
      return 1;
  }
}
}
