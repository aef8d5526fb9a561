// One-shot conversions of whole strings and the allocating helpers.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zov/lib/zov_internal.h"

namespace {

size_t ucs2Length(const zov_ucs2 *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

size_t sourceLength(const char *s) { return strlen(s); }
size_t sourceLength(const zov_ucs2 *s) { return ucs2Length(s); }

// The frame of the one-shot calls: a size of 0 writes nothing; a negative
// length converts a terminated source into size - 1 units and terminates.
// Writing a code set, the output is flushed, and with room kept for the
// closing shift-in.
template <class I, class O, class Convert>
int oneShot(zov_cs_handle h, bool toCodeSet, const I *source, int length, O *destination,
            uint32_t size, Convert convert) {
  // A size of 0 returns before the handle is resolved or any shift state is reset, and it keeps
  // the size - 1 below from wrapping.
  if (size == 0) return 0;
  h = zov_handle_or_default(h);
  // Each call starts from the initial shift state of the direction it converts: from_shift when
  // writing a code set, to_shift when reading one.
  zov_set_shift(toCodeSet ? &h->from_shift : &h->to_shift, 0);
  const bool terminated = length < 0;
  size_t n = terminated ? sourceLength(source) : size_t(length);
  // For a terminated call, one unit is held back for the terminator. For example, size 10 sets end
  // to destination + 9, so at most 9 converted units are followed by the 0.
  O *o = destination, *end = destination + (terminated ? size - 1 : size);
  const I *p = source;
  // The member advances p and o in place and never writes past end. Source that does not fit is
  // dropped, and the return value counts only what was written.
  convert(h, &p, p + n, &o, end);
  // The member was asked to reserve room for the shift-in (ZOV_RESERVE_SHIFT_IN), so the flush can
  // close the output within end.
  if (toCodeSet) zov_flush_from(h, reinterpret_cast<uint8_t **>(&o), reinterpret_cast<uint8_t *>(end));
  else zov_set_shift(&h->to_shift, 0);
  // o is at most destination + size - 1 here, so the terminator stays inside the buffer.
  if (terminated) *o++ = 0;
  // For a terminated source the count includes the terminator: three converted units give 4.
  return int(o - destination);
}

// Lets the byte-based members advance the caller's char pointer through a const uint8_t ** view of
// the same pointer.
template <class T>
const uint8_t **bytes(T **p) { return reinterpret_cast<const uint8_t **>(p); }

// The caller's buffer when it holds one, else a new one stored there.
char *callerOrNew(char **buffer, size_t length, size_t factor, uint32_t *size) {
  // Rejects lengths for which factor * length + 1 would not fit in 32 bits. With factor 3 the
  // largest accepted length is 1431655764, giving a size of 4294967293.
  if (length > (UINT32_MAX - 1) / factor) return nullptr;
  *size = uint32_t(factor * length + 1);
  if (buffer && *buffer) return *buffer;
  char *b = static_cast<char *>(malloc(*size));
  // A new buffer is stored back through buffer (null if malloc failed), and the caller then owns
  // it and releases it with zov_free.
  if (buffer) *buffer = b;
  return b;
}

typedef int (*OneShotFn)(zov_cs_handle, const char *, int, char *, uint32_t);

char *allocConvert(OneShotFn fn, size_t factor, zov_cs_handle h, const char *source, int length,
                   int *count) {
  // Only the allocation is sized from n. The original length is passed on, so a negative length
  // still makes oneShot terminate.
  size_t n = length < 0 ? strlen(source) : size_t(length);
  uint32_t size;
  char *b = callerOrNew(nullptr, n, factor, &size);
  if (!b) return nullptr;
  int c = fn(h, source, length, b, size);
  // oneShot terminates only for negative lengths, so an explicit length is terminated here. The
  // count then excludes the terminator, while for a negative length it includes it.
  if (length >= 0) b[c] = '\0';
  if (count) *count = c;
  return b;
}

char *stringConvert(OneShotFn fn, size_t factor, zov_cs_handle h, const char *source,
                    char **buffer) {
  // A null source converts as the empty string.
  if (!source) source = "";
  uint32_t size;
  char *b = callerOrNew(buffer, strlen(source), factor, &size);
  // The converted count is discarded. If allocation fails, null is returned and nothing is
  // converted.
  if (b) fn(h, source, -1, b, size);
  return b;
}

}  // namespace

extern "C" {

int zov_to_utf8(zov_cs_handle h, const char *source, int length, char *destination,
                uint32_t size) {
  return oneShot(h, false, source, length, destination, size,
                 [](zov_cs_handle c, const char **p, const char *e, char **o, char *oe) {
                   zov_member_to_utf8(c, bytes(p), reinterpret_cast<const uint8_t *>(e),
                                      reinterpret_cast<uint8_t **>(o),
                                      reinterpret_cast<uint8_t *>(oe));
                 });
}

// The member keeps room for the shift-in, and oneShot then flushes the closing shift into it.
int zov_from_utf8(zov_cs_handle h, const char *source, int length, char *destination,
                  uint32_t size) {
  return oneShot(h, true, source, length, destination, size,
                 [](zov_cs_handle c, const char **p, const char *e, char **o, char *oe) {
                   zov_member_from_utf8(c, bytes(p), reinterpret_cast<const uint8_t *>(e),
                                        reinterpret_cast<uint8_t **>(o),
                                        reinterpret_cast<uint8_t *>(oe), ZOV_RESERVE_SHIFT_IN);
                 });
}

// Here destination and size count UCS-2 units, not bytes.
int zov_to_ucs2(zov_cs_handle h, const char *source, int length, zov_ucs2 *destination,
                uint32_t size) {
  return oneShot(h, false, source, length, destination, size,
                 [](zov_cs_handle c, const char **p, const char *e, zov_ucs2 **o, zov_ucs2 *oe) {
                   zov_member_to_ucs2(c, bytes(p), reinterpret_cast<const uint8_t *>(e), o, oe);
                 });
}

int zov_from_ucs2(zov_cs_handle h, const zov_ucs2 *source, int length, char *destination,
                  uint32_t size) {
  return oneShot(h, true, source, length, destination, size,
                 [](zov_cs_handle c, const zov_ucs2 **p, const zov_ucs2 *e, char **o, char *oe) {
                   zov_member_from_ucs2(c, p, e, reinterpret_cast<uint8_t **>(o),
                                        reinterpret_cast<uint8_t *>(oe), ZOV_RESERVE_SHIFT_IN);
                 });
}

char *zov_tou_alloc(zov_cs_handle h, const char *source, int length, int *count) {
  // The budget is 3 output bytes per source byte, plus 1.
  return allocConvert(zov_to_utf8, 3, h, source, length, count);
}

char *zov_fromu_alloc(zov_cs_handle h, const char *source, int length, int *count) {
  // The budget is 2 output bytes per source byte, plus 1.
  return allocConvert(zov_from_utf8, 2, h, source, length, count);
}

char *zov_s2u(zov_cs_handle h, const char *source, char **buffer) {
  return stringConvert(zov_to_utf8, 3, h, source, buffer);
}

char *zov_u2s(zov_cs_handle h, const char *source, char **buffer) {
  return stringConvert(zov_from_utf8, 2, h, source, buffer);
}

char *zov_strconv(zov_cs_handle from, zov_cs_handle to, const char *source, char **buffer) {
  if (!source) source = "";
  size_t n = strlen(source);
  // Keeps 4 * n + 1 well inside the 32-bit size that callerOrNew computes.
  if (n >= INT_MAX / 4) return nullptr;
  // n + 1 two-byte units: one per source byte plus the terminator.
  zov_ucs2 *wide = static_cast<zov_ucs2 *>(malloc(2 * (n + 1)));
  if (!wide) return nullptr;
  // A size of n + 1 is at least 1, so wide is always terminated, even for an empty source.
  zov_to_ucs2(from, source, -1, wide, uint32_t(n + 1));
  uint32_t size;
  // The output is budgeted at 4 bytes per source byte, plus 1.
  char *b = callerOrNew(buffer, n, 4, &size);
  if (b) zov_from_ucs2(to, wide, -1, b, size);
  // The intermediate buffer is released on every path after it was allocated.
  free(wide);
  return b;
}

// Releases what the allocating helpers obtained with malloc.
void zov_free(void *buffer) { free(buffer); }
}
