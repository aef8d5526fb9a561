// Character-level calls: one character to or from a code set, character
// lengths and string conversion.
#include <cstring>

#include "zov/lib/zov_internal.h"

namespace {

// Lists the code set types whose bytes below 0x80 each stand for that ASCII character alone, so
// zov_mbtowc can return such a byte without converting it.
bool asciiCompatible(unsigned type) {
  return type == ZOV_CS_ASCII_SBCS || type == ZOV_CS_ASCII_DBCS || type == ZOV_CS_ASCII_MBCS ||
         type == ZOV_CS_UTF8 || type == ZOV_CS_GB18030;
}

// Converts the first character of [source, source + n) into at most room
// units; returns the units produced and the bytes consumed.
int convertOne(zov_cs_handle h, const char *source, size_t n, zov_ucs2 *wide, int room,
               uint32_t *status, size_t *used) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(source);
  zov_ucs2 *o = wide;
  *status = zov_member_to_ucs2(h, &p, p + n, &o, wide + room);
  *used = size_t(p - reinterpret_cast<const uint8_t *>(source));
  // The units written; 0 when the character needs more than room units, as with a surrogate pair
  // and room 1.
  return int(o - wide);
}

// Puts the to direction back to its initial shift state; the result is nonzero only for EBCDIC
// DBCS, the one type here whose bytes depend on a shift state.
int resetTo(zov_cs_handle h) {
  zov_set_shift(&h->to_shift, 0);
  return h->type == ZOV_CS_EBCDIC_DBCS;
}

}  // namespace

extern "C" {

int zov_mbtowc(zov_cs_handle h, zov_ucs2 *wide, const char *source, size_t n) {
  h = zov_handle_or_default(h);
  if (!source) return resetTo(h);
  if (n == 0) return -1;
  unsigned char b = static_cast<unsigned char>(*source);
  if (asciiCompatible(h->type) && b < 0x80) {
    if (wide) *wide = b;
    return b ? 1 : 0;
  }
  zov_ucs2 u;
  uint32_t status;
  size_t used;
  // Anything other than exactly one unit fails, so a character beyond 0xFFFF is -1 here;
  // zov_mbtowc32 handles those.
  if (convertOne(h, source, n, &u, 1, &status, &used) != 1) return -1;
  if (wide) *wide = u;
  return u ? int(used) : 0;
}

int zov_mbtowc32(zov_cs_handle h, uint32_t *wide, const char *source, size_t n) {
  h = zov_handle_or_default(h);
  if (!source) return resetTo(h);
  if (n == 0) return -1;
  zov_ucs2 u[2];
  uint32_t status;
  size_t used;
  // Saved because the first try can change the shift state without producing a unit; the retry
  // must start from the same state.
  uint8_t state = h->to_shift;
  int got = convertOne(h, source, n, u, 1, &status, &used);
  if (got == 0 && status == ZOV_CONV_FULL) {
    zov_set_shift(&h->to_shift, state);
    got = convertOne(h, source, n, u, 2, &status, &used);
    if (got == 2) {
      bool pair = u[0] >= 0xD800 && u[0] < 0xDC00 && u[1] >= 0xDC00 && u[1] < 0xE000;
      zov_count_subs(h, !pair);
      // Example: units D83D and DE00 give 0x10000 + (0x3D << 10 | 0x200) = 0x1F600; two units that
      // are not a high and low pair become '?' and count as a substitution.
      uint32_t v = pair ? 0x10000 + ((u[0] & 0x3FFu) << 10 | (u[1] & 0x3FFu)) : '?';
      if (wide) *wide = v;
      return int(used);
    }
  }
  if (got != 1) return -1;
  if (wide) *wide = u[0];
  return u[0] ? int(used) : 0;
}

int zov_mblen(zov_cs_handle h, const char *source, size_t n) {
  h = zov_handle_or_default(h);
  if (source && n > 0 && *source == '\0') return 0;
  if (source && n > 0 && (h->type == ZOV_CS_ASCII_SBCS || h->type == ZOV_CS_EBCDIC_SBCS))
    return 1;
  // A null source also resets the to shift state through zov_mbtowc32.
  return zov_mbtowc32(h, nullptr, source, n);
}

int zov_wctomb(zov_cs_handle h, char *destination, zov_ucs2 wide) {
  h = zov_handle_or_default(h);
  if (!destination) {
    zov_set_shift(&h->from_shift, 0);
    return h->type == ZOV_CS_EBCDIC_DBCS;
  }
  const zov_ucs2 *p = &wide;
  uint8_t *o = reinterpret_cast<uint8_t *>(destination);
  zov_member_from_ucs2(h, &p, p + 1, &o, o + 4, 0);
  // The character was not consumed, so it did not fit in the four bytes or could not be written.
  if (p != &wide + 1) return -1;
  return int(o - reinterpret_cast<uint8_t *>(destination));
}

int zov_wcstombs(zov_cs_handle h, char *destination, const zov_ucs2 *wide, size_t n) {
  h = zov_handle_or_default(h);
  if (!destination) {
    zov_cs scratch = zov_scratch_of(h);  // measuring leaves the caller's handle alone
    scratch.from_shift = 0;
    char buf[4];
    long total = 0;
    for (const zov_ucs2 *w = wide;; ++w) {
      int k = zov_wctomb(&scratch, buf, *w);
      if (k < 0) return -1;
      total += k;
      if (*w == 0) break;
    }
    // The total includes one byte for the terminating 0, which is taken off here.
    return int(total - 1);
  }
  zov_set_shift(&h->from_shift, 0);
  const zov_ucs2 *end = wide;
  while (*end) ++end;
  const zov_ucs2 *p = wide;
  uint8_t *o = reinterpret_cast<uint8_t *>(destination), *oEnd = o + n;
  uint32_t status = zov_member_from_ucs2(h, &p, end, &o, oEnd, ZOV_RESERVE_SHIFT_IN);
  // The input ended inside a character; the shift state is reset so the next call starts clean.
  if (status == ZOV_CONV_PARTIAL) {
    zov_set_shift(&h->from_shift, 0);
    return -1;
  }
  zov_flush_from(h, &o, oEnd);
  int written = int(o - reinterpret_cast<uint8_t *>(destination));
  // The 0 is written only when room is left, and it is not counted in the result.
  if (o < oEnd) *o = 0;
  return written;
}

int zov_mbstowcs(zov_cs_handle h, zov_ucs2 *destination, const char *source, size_t n) {
  h = zov_handle_or_default(h);
  size_t units = 0;
  while (!destination || units < n) {
    // A character never takes the terminator as one of its bytes.
    size_t avail = strnlen(source, 4);
    zov_ucs2 u;
    // At the terminator one byte is passed so zov_mbtowc sees the 0 and returns 0, which ends the
    // loop after storing the 0 when there is room.
    int k = zov_mbtowc(h, &u, source, avail ? avail : 1);
    if (k < 0) return -1;
    if (destination) destination[units] = u;
    if (k == 0) break;
    ++units;
    source += k;
  }
  return int(units);
}
}
