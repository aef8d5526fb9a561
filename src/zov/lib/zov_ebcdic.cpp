// EBCDIC converters: single-byte (type 8) and double-byte with shift-out
// 0x0E and shift-in 0x0F (type 4). Invariant characters take their fixed
// values whatever the table says.
#include "zov/lib/zov_convert.h"
#include "zov/lib/zov_ebcdic_invariants.h"
#include "zov/lib/zov_members.h"

namespace zov {
namespace {

// Entries of this fixed table override the code set's table for the invariant characters in both
// directions.
const EbcdicFixed &fixed = kEbcdicFixed;

// Code points of 0x100 and above never count as invariant and give -1. invariantValue gives -1
// wherever the fixed table holds kNoMap.
inline int invariantByte(uint32_t v) { return v < 0x100 ? fixed.fromUcs[v] : -1; }
inline int invariantValue(unsigned b) { return fixed.toUcs[b] == kNoMap ? -1 : fixed.toUcs[b]; }

struct EbcdicSbcsDecoder : TableCodec {
  explicit EbcdicSbcsDecoder(const zov_cs *h) : TableCodec(h) {}
  static int fast(unsigned b, uint8_t) { return invariantValue(b); }
  // Always consumes one byte. A fixed value wins; otherwise the big-endian entry at kToEntries +
  // 2*b is read. For b = 0x81 that is the entry at kToEntries + 0x102.
  int decode(const uint8_t *p, const uint8_t *, Char &c) const {
    unsigned b = *p;
    uint16_t u = fixed.toUcs[b];
    setValue(c, u != kNoMap ? u : be16(t_ + kToEntries + 2 * b));
    return 1;
  }
};

struct EbcdicSbcsEncoder : TableCodec {
  explicit EbcdicSbcsEncoder(const zov_cs *h) : TableCodec(h) {}
  static int fast(uint32_t v, uint8_t) { return invariantByte(v); }
  // An unmappable value becomes kEbcdicSubst, and subst is set so that it is counted.
  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &subst) const {
    int b = invariantByte(v);
    if (b < 0) b = sbcsFromUcs(t_, map_, v);
    if (b < 0) { subst = true; b = kEbcdicSubst; }
    buf[0] = uint8_t(b);
    return 1;
  }
};

struct EbcdicDbcsDecoder : TableCodec {
  explicit EbcdicDbcsDecoder(const zov_cs *h) : TableCodec(h) {}
  // The fast path is taken only outside shift-out and never for the shift-out byte itself, because
  // decode must see that byte to change state.
  static int fast(unsigned b, uint8_t state) { return state || b == kShiftOut ? -1 : invariantValue(b); }
  // A shift-out byte only switches to state 1 and yields no character. In state 1, bytes below
  // 0x40 and 0xFF are single-byte controls, and shift-in returns to state 0. Any other lead byte
  // needs a trail byte; returning 0 when the input ends after the lead byte leaves it unconsumed.
  int decode(const uint8_t *p, const uint8_t *end, Char &c) const {
    unsigned b = *p;
    if (!c.state) {
      if (b == kShiftOut) { c.none = true; c.state = 1; return 1; }
      uint16_t u = fixed.toUcs[b];
      setValue(c, u != kNoMap ? u : dbcsToUcs(t_, map_, 0, b));
      return 1;
    }
    if (b < 0x40 || b == 0xFF) {
      if (b == kShiftIn) { c.none = true; c.state = 0; return 1; }
      setValue(c, fixed.shiftOutUcs[b]);
      return 1;
    }
    if (end - p < 2) return 0;
    setValue(c, dbcsToUcs(t_, map_, b, p[1]));
    return 2;
  }
};

struct EbcdicDbcsEncoder : TableCodec {
  explicit EbcdicDbcsEncoder(const zov_cs *h) : TableCodec(h) {}
  static int fast(uint32_t v, uint8_t state) { return state || v == kShiftOut ? -1 : invariantByte(v); }
  // Values under 0x100 take one byte, preceded by shift-in when in shift-out; larger values take
  // two bytes, preceded by shift-out when not. For example, state 0 and r = 0x4281 write 0E 42 81
  // and set state2 to 1. U+000E in shift-out writes shift-in and then shift-out.
  int encode(uint32_t v, uint8_t state, uint8_t *buf, uint8_t &state2, bool &subst) const {
    int b = invariantByte(v);
    uint32_t r;
    if (b >= 0) {
      r = uint32_t(b);
      if (v == kShiftOut) {  // U+000E enters (or stays in) shift-out
        if (!state) { buf[0] = kShiftOut; state2 = 1; return 1; }
        buf[0] = kShiftIn; buf[1] = kShiftOut; state2 = 1;
        return 2;
      }
    } else {
      r = dbcsFromUcs(t_, map_, v);
      if (r == kNoMap) { subst = true; r = kEbcdicSubst; }
    }
    int n = 0;
    if (r < 0x100) {
      if (state) buf[n++] = kShiftIn;
      buf[n++] = uint8_t(r);
      state2 = 0;
      return n;
    }
    if (!state) buf[n++] = kShiftOut;
    buf[n++] = uint8_t(r >> 8);
    buf[n++] = uint8_t(r);
    state2 = 1;
    return n;
  }
};

}  // namespace
}  // namespace zov

extern "C" {
ZOV_FAMILY_MEMBERS(ebcdic_sbcs, zov::EbcdicSbcsDecoder, zov::EbcdicSbcsEncoder, zov::Ucs2Unit,
                   zov::Utf8Short)
ZOV_FAMILY_MEMBERS(ebcdic_dbcs, zov::EbcdicDbcsDecoder, zov::EbcdicDbcsEncoder, zov::Ucs2Unit,
                   zov::Utf8Short)
}
