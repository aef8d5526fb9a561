// The common frame of the converters: one character at a time, written only
// when all of its output fits; readers and writers of UTF-8 and UCS-2.
//
// A decoder (code set -> character) provides
//   int decode(const uint8_t *p, const uint8_t *end, Char &c)
// returning the bytes consumed (> 0), 0 when the input ends inside the
// character, or -1 to stop there (status 0). An encoder (character -> code
// set) provides
//   int encode(uint32_t v, uint8_t state, uint8_t *buf, uint8_t &state2, bool &subst)
// returning the bytes in buf.
#ifndef ZOV_CONVERT_H
#define ZOV_CONVERT_H

#include <cstdint>
#include <cstring>

#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_table.h"

namespace zov {

// One decoded character; none marks a byte that only changes the shift state.
struct Char {
  uint32_t value;
  uint8_t state;
  bool none;
  bool subst;
};

inline void substitute(Char &c) {
  c.value = '?';
  c.subst = true;
}

// A table value; 0xFFFF (no mapping) is replaced.
inline void setValue(Char &c, uint32_t v) {
  if (v == kNoMap) substitute(c); else c.value = v;
}

// Base of the table-driven decoders and encoders. Each also has
//   int fast(uint32_t byteOrValue, uint8_t state)
// giving, for a value below 0x80 or a byte, the one unit or byte it becomes
// without a table and without a shift, else -1.
class TableCodec {
 protected:
  explicit TableCodec(const zov_cs *h) : t_(h->table), map_(be32(h->table)), size_(h->table_size) {}
  const unsigned char *t_;
  uint64_t map_;
  uint64_t size_;
};



// UTF-8 writing: 1 to 4 bytes.
inline int utf8Encode(uint32_t v, uint8_t *b) {
  if (v < 0x80) { b[0] = uint8_t(v); return 1; }
  if (v < 0x800) { b[0] = uint8_t(0xC0 | v >> 6); b[1] = uint8_t(0x80 | (v & 0x3F)); return 2; }
  if (v < 0x10000) {
    b[0] = uint8_t(0xE0 | v >> 12); b[1] = uint8_t(0x80 | (v >> 6 & 0x3F));
    b[2] = uint8_t(0x80 | (v & 0x3F));
    return 3;
  }
  b[0] = uint8_t(0xF0 | v >> 18); b[1] = uint8_t(0x80 | (v >> 12 & 0x3F));
  b[2] = uint8_t(0x80 | (v >> 6 & 0x3F)); b[3] = uint8_t(0x80 | (v & 0x3F));
  return 4;
}

struct Utf8Out {
  static int put(uint8_t *o, uint8_t *end, uint32_t v) {
    if (v < 0x80 && o < end) { *o = uint8_t(v); return 1; }
    uint8_t b[4];
    int n = utf8Encode(v, b);
    if (end - o < n) return -1;
    memcpy(o, b, size_t(n));
    return n;
  }
};

struct Ucs2Out {
  static int put(zov_ucs2 *o, zov_ucs2 *end, uint32_t v) {
    if (v < 0x10000) {
      if (o >= end) return -1;
      *o = zov_ucs2(v);
      return 1;
    }
    if (end - o < 2) return -1;
    o[0] = zov_ucs2(0xD800 | (v - 0x10000) >> 10);
    o[1] = zov_ucs2(0xDC00 | (v & 0x3FF));
    return 2;
  }
};

// Readers of the from direction: units consumed, 0 when the input ends
// inside a character.
struct Ucs2Unit {  // one unit, no pairing (code sets of 16-bit characters)
  static int read(const zov_ucs2 *p, const zov_ucs2 *, uint32_t &v, bool &) {
    v = *p;
    return 1;
  }
};

struct Ucs2Pairs {  // surrogate pairs combined
  static int read(const zov_ucs2 *p, const zov_ucs2 *end, uint32_t &v, bool &subst) {
    uint32_t u = *p;
    if (u < 0xD800 || u > 0xDFFF) { v = u; return 1; }
    if (u >= 0xDC00) { v = '?'; subst = true; return 1; }
    if (end - p < 2) return 0;
    uint32_t l = p[1];
    if (l < 0xDC00 || l > 0xDFFF) { v = '?'; subst = true; return 2; }
    v = 0x10000 + ((u & 0x3FF) << 10 | (l & 0x3FF));
    return 2;
  }
};

// Short UTF-8 reading: 16-bit characters only; every lead from 0xE0 up is
// read as three bytes.
struct Utf8Short {
  static int read(const uint8_t *p, const uint8_t *end, uint32_t &v, bool &subst) {
    uint32_t b = *p;
    if (b < 0x80) { v = b; return 1; }
    if (b < 0xC0) { v = '?'; subst = true; return 1; }
    if (b < 0xE0) {
      if (end - p < 2) return 0;
      v = (b & 0x1F) << 6 | (p[1] & 0x3Fu);
      return 2;
    }
    if (end - p < 3) return 0;
    v = (b & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    return 3;
  }
};

// Full UTF-8 reading without validation of the following bytes.
struct Utf8Full {
  static int read(const uint8_t *p, const uint8_t *end, uint32_t &v, bool &subst) {
    uint32_t b = *p;
    if (b < 0x80) { v = b; return 1; }
    int n = b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF8 ? 4 : 0;
    if (n == 0) { v = '?'; subst = true; return 1; }
    if (end - p < n) return 0;
    v = b & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) v = v << 6 | (p[i] & 0x3Fu);
    return n;
  }
};

// UTF-8 as an encoder (UTF-8 output of the from direction).
// The fast path of ASCII-compatible code sets: a byte or value below 0x80
// is itself.
struct AsciiFast {
  static int fast(uint32_t v, uint8_t) { return v < 0x80 ? int(v) : -1; }
};

struct Utf8Encoder : AsciiFast {
  explicit Utf8Encoder(const zov_cs *) {}
  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &) const {
    return utf8Encode(v, buf);
  }
};

// Code set to UCS-2 or UTF-8.
template <class D, class W, class O>
uint32_t toLoop(zov_cs *h, const uint8_t **in, const uint8_t *inEnd, O **out, O *outEnd) {
  D d(h);
  const uint8_t *p = *in;
  O *o = *out;
  uint32_t status = ZOV_CONV_DONE;
  uint8_t state = h->to_shift;
  unsigned subs = 0;
  while (p < inEnd) {
    int f = d.fast(*p, state);  // a byte that is a character below 0x80 by itself
    if (f >= 0 && o < outEnd) {
      *o++ = O(f);
      ++p;
      continue;
    }
    Char c{0, state, false, false};
    int n = d.decode(p, inEnd, c);
    if (n == 0) { status = ZOV_CONV_PARTIAL; break; }
    if (n < 0) break;
    if (!c.none) {
      int k = W::put(o, outEnd, c.value);
      if (k < 0) { status = ZOV_CONV_FULL; break; }
      o += k;
      subs += c.subst;
    }
    state = c.state;
    p += n;
  }
  zov_set_shift(&h->to_shift, state);
  zov_count_subs(h, subs);
  *in = p;
  *out = o;
  return status;
}

// The most bytes an encoder writes for one character (a multibyte prefix of
// up to 14 bytes and its two-byte tail).
constexpr long kLongestChar = 16;

// UCS-2 or UTF-8 to a code set. With ZOV_RESERVE_SHIFT_IN a character that
// leaves the output in shift-out is written only with room for the 0x0F.
template <class R, class E, class I>
uint32_t fromLoop(zov_cs *h, const I **in, const I *inEnd, uint8_t **out, uint8_t *outEnd,
                  unsigned flags) {
  E e(h);
  const I *p = *in;
  uint8_t *o = *out;
  uint32_t status = ZOV_CONV_DONE;
  uint8_t state = h->from_shift;
  const bool reserve = (flags & ZOV_RESERVE_SHIFT_IN) != 0;
  unsigned subs = 0;
  while (p < inEnd) {
    int f = *p < 0x80 ? e.fast(uint32_t(*p), state) : -1;  // one byte, no shift
    if (f >= 0 && o < outEnd) {
      *o++ = uint8_t(f);
      ++p;
      continue;
    }
    uint32_t v;
    bool subst = false;
    int n = R::read(p, inEnd, v, subst);
    if (n == 0) { status = ZOV_CONV_PARTIAL; break; }
    // With room for the longest character and a shift-in the encoder
    // writes straight into the output; near its end, into buf first.
    uint8_t buf[kLongestChar];
    uint8_t state2 = state;
    const bool direct = outEnd - o > kLongestChar;
    int k = e.encode(v, state, direct ? o : buf, state2, subst);
    if (!direct) {
      if (outEnd - o < k + (reserve && state2 ? 1 : 0)) { status = ZOV_CONV_FULL; break; }
      memcpy(o, buf, size_t(k));
    }
    o += k;
    subs += subst;
    state = state2;
    p += n;
  }
  zov_set_shift(&h->from_shift, state);
  zov_count_subs(h, subs);
  *in = p;
  *out = o;
  return status;
}

}  // namespace zov

#endif
