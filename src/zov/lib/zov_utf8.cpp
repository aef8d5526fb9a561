// UTF-8 (type 6) and the pass-through of the OS handle (any type without a
// converter of its own).
#include "zov/lib/zov_convert.h"
#include "zov/lib/zov_members.h"

namespace zov {
namespace {

// Validating UTF-8 reader: stops at an overlong form, an encoded surrogate,
// a value above U+10FFFF, a stray or invalid lead byte and a bad following
// byte; looks only at the bytes inside the input.
struct Utf8Decoder : AsciiFast {
  explicit Utf8Decoder(const zov_cs *) {}
  int decode(const uint8_t *p, const uint8_t *end, Char &c) const {
    unsigned b = p[0];
    if (b < 0x80) { c.value = b; return 1; }
    if (b < 0xC2 || b > 0xF4) return -1;
    int n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    int avail = end - p < n ? int(end - p) : n;
    for (int i = 1; i < avail; ++i) {
      unsigned x = p[i];
      if ((x & 0xC0) != 0x80) return -1;
      if (i == 1 && ((b == 0xE0 && x < 0xA0) || (b == 0xED && x >= 0xA0) ||
                     (b == 0xF0 && x < 0x90) || (b == 0xF4 && x >= 0x90)))
        return -1;
    }
    if (avail < n) return 0;
    uint32_t v = b & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) v = v << 6 | (p[i] & 0x3Fu);
    c.value = v;
    return n;
  }
};

struct OsDecoder : AsciiFast {
  explicit OsDecoder(const zov_cs *) {}
  int decode(const uint8_t *p, const uint8_t *, Char &c) const {
    c.value = *p;
    return 1;
  }
};

struct OsEncoder : AsciiFast {
  explicit OsEncoder(const zov_cs *) {}
  int encode(uint32_t v, uint8_t, uint8_t *buf, uint8_t &, bool &subst) const {
    if (v > 0xFF) { subst = true; v = '?'; }
    buf[0] = uint8_t(v);
    return 1;
  }
};

// Bytes copied unchanged as far as they fit.
uint32_t copyBytes(const uint8_t **in, const uint8_t *inEnd, uint8_t **out, uint8_t *outEnd) {
  size_t n = size_t(inEnd - *in), room = size_t(outEnd - *out);
  uint32_t status = n > room ? ZOV_CONV_FULL : ZOV_CONV_DONE;
  if (n > room) n = room;
  if (n) memcpy(*out, *in, n);
  *in += n;
  *out += n;
  return status;
}

}  // namespace
}  // namespace zov

extern "C" {

ZOV_TO_UCS2_MEMBER(utf8_to_ucs2_r) {
  (void)flags;
  return zov::toLoop<zov::Utf8Decoder, zov::Ucs2Out>(h, in, inEnd, out, outEnd);
}

ZOV_FROM_UCS2_MEMBER(utf8_from_ucs2_r) {
  return zov::fromLoop<zov::Ucs2Pairs, zov::Utf8Encoder>(h, in, inEnd, out, outEnd, flags);
}

ZOV_BYTES_MEMBER(utf8_to_utf8_r) {
  return zov::fromLoop<zov::Utf8Full, zov::Utf8Encoder>(h, in, inEnd, out, outEnd, flags);
}

ZOV_TO_UCS2_MEMBER(os_to_ucs2_r) {
  (void)flags;
  return zov::toLoop<zov::OsDecoder, zov::Ucs2Out>(h, in, inEnd, out, outEnd);
}

ZOV_FROM_UCS2_MEMBER(os_from_ucs2_r) {
  return zov::fromLoop<zov::Ucs2Unit, zov::OsEncoder>(h, in, inEnd, out, outEnd, flags);
}

ZOV_BYTES_MEMBER(os_to_utf8_r) {
  (void)h;
  (void)flags;
  return zov::copyBytes(in, inEnd, out, outEnd);
}

ZOV_BYTES_MEMBER(os_from_utf8_r) {
  (void)h;
  (void)flags;
  return zov::copyBytes(in, inEnd, out, outEnd);
}
}
