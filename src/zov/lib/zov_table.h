// Layout of a conversion-table image (big-endian fields) and its readers.
#ifndef ZOV_TABLE_H
#define ZOV_TABLE_H

#include <cstddef>
#include <cstdint>

namespace zov {

constexpr size_t kMapOffset = 0;       // u32: offset of the mapping area
constexpr size_t kMagic = 8;           // "ucv"
constexpr size_t kName = 16;           // 22-byte code-set name
constexpr size_t kNameField = 22;
constexpr size_t kGbArea = 38;         // u16: offset of the GB18030 area
constexpr size_t kType = 48;           // u16: converter type
constexpr size_t kEbcdicMark = 50;     // u16 0x1100: EBCDIC single-byte table
constexpr size_t kSubstChar = 58;      // u16: the table's own substitution character
constexpr size_t kSubstByte = 60;      // u8: byte of unmappable characters
constexpr size_t kFromRows = 224;      // u16 x 256: from-UCS row per high byte
constexpr size_t kToEntries = 736;     // u16 x 256: to-UCS entry per byte
constexpr size_t kClasses = 1248;      // u8 x 256: byte class
constexpr size_t kMinTable = 1760;     // smallest file taken as a table
constexpr uint16_t kNoMap = 0xFFFF;
constexpr uint16_t kEbcdicSbcsMark = 0x1100;

inline uint16_t be16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Offsets of one GB18030 direction inside the image.
struct GbDirection {
  uint64_t records;    // first range record
  uint64_t block;      // block index (128 u16)
  uint64_t data;       // data words
};

// The GB18030 area: header of eight u32 word offsets from the word array.
inline GbDirection gbDirection(const unsigned char *t, bool fromUcs) {
  uint64_t area = be16(t + kGbArea);
  const unsigned char *h = t + area + (fromUcs ? 0 : 16);
  uint64_t words = area + 32;
  return GbDirection{words + 2 * uint64_t(be32(h)), words + 2 * uint64_t(be32(h + 4)),
                     words + 2 * uint64_t(be32(h + 8))};
}

// Row r of the mapping area starts at map + 4 * r.
inline const unsigned char *row(const unsigned char *t, uint64_t map, uint16_t r) {
  return t + map + 4 * uint64_t(r);
}

// From-UCS row of the high byte of v.
inline const unsigned char *fromRow(const unsigned char *t, uint64_t map, uint32_t v) {
  return row(t, map, be16(t + kFromRows + 2 * (v >> 8 & 0xFF)));
}

// Single-byte from-UCS lookup (types 1 and 8): the byte, or -1 when the table
// holds its substitution byte for a character other than its own
// substitution character.
inline int sbcsFromUcs(const unsigned char *t, uint64_t map, uint32_t v) {
  uint8_t b = fromRow(t, map, v)[v & 0xFF];
  if (b == t[kSubstByte] && (v != be16(t + kSubstChar) || v == kNoMap)) return -1;
  return b;
}

// Double-byte from-UCS lookup (types 2 and 4): the row value.
inline uint16_t dbcsFromUcs(const unsigned char *t, uint64_t map, uint32_t v) {
  return be16(fromRow(t, map, v) + 2 * (v & 0xFF));
}

// Double-byte to-UCS lookup: the row of entry b at byte c.
inline uint16_t dbcsToUcs(const unsigned char *t, uint64_t map, unsigned b, unsigned c) {
  return be16(row(t, map, be16(t + kToEntries + 2 * b)) + 2 * c);
}

}  // namespace zov

#endif
