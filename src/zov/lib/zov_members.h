// The conversion members of each converter type. Each converts between
// [*in, inEnd) and [*out, outEnd), advances both pointers and returns the
// status; flags are the ZOV_RESERVE_ ones (used by the EBCDIC double-byte
// output only).
#ifndef ZOV_MEMBERS_H
#define ZOV_MEMBERS_H

#include <cstdint>

#include "zov/lib/zov_cs.h"

extern "C" {

#define ZOV_TO_UCS2_MEMBER(name)                                                         \
  uint32_t name(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd, zov_ucs2 **out, \
                zov_ucs2 *outEnd, unsigned flags)
#define ZOV_FROM_UCS2_MEMBER(name)                                                       \
  uint32_t name(zov_cs_handle h, const zov_ucs2 **in, const zov_ucs2 *inEnd, uint8_t **out, \
                uint8_t *outEnd, unsigned flags)
#define ZOV_BYTES_MEMBER(name)                                                           \
  uint32_t name(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd, uint8_t **out,   \
                uint8_t *outEnd, unsigned flags)

// The lookups of a GB18030 handle's table for every 16-bit key, from the C
// allocator; none without memory. The converters walk the table's records
// for a handle without them.
void *zov_gb18030_lookups(const zov_cs *h);

ZOV_TO_UCS2_MEMBER(ascii_sbcs_to_ucs2_r);
ZOV_TO_UCS2_MEMBER(ascii_dbcs_to_ucs2_r);
ZOV_TO_UCS2_MEMBER(ascii_mbcs_to_ucs2_r);
ZOV_TO_UCS2_MEMBER(ebcdic_dbcs_to_ucs2_r);
ZOV_TO_UCS2_MEMBER(utf8_to_ucs2_r);
ZOV_TO_UCS2_MEMBER(ebcdic_sbcs_to_ucs2_r);
ZOV_TO_UCS2_MEMBER(ascii_gb18030_to_ucs2_r);
ZOV_TO_UCS2_MEMBER(os_to_ucs2_r);

ZOV_FROM_UCS2_MEMBER(ascii_sbcs_from_ucs2_r);
ZOV_FROM_UCS2_MEMBER(ascii_dbcs_from_ucs2_r);
ZOV_FROM_UCS2_MEMBER(ascii_mbcs_from_ucs2_r);
ZOV_FROM_UCS2_MEMBER(ebcdic_dbcs_from_ucs2_r);
ZOV_FROM_UCS2_MEMBER(utf8_from_ucs2_r);
ZOV_FROM_UCS2_MEMBER(ebcdic_sbcs_from_ucs2_r);
ZOV_FROM_UCS2_MEMBER(ascii_gb18030_from_ucs2_r);
ZOV_FROM_UCS2_MEMBER(os_from_ucs2_r);

ZOV_BYTES_MEMBER(ascii_sbcs_to_utf8_r);
ZOV_BYTES_MEMBER(ascii_dbcs_to_utf8_r);
ZOV_BYTES_MEMBER(ascii_mbcs_to_utf8_r);
ZOV_BYTES_MEMBER(ebcdic_dbcs_to_utf8_r);
ZOV_BYTES_MEMBER(utf8_to_utf8_r);
ZOV_BYTES_MEMBER(ebcdic_sbcs_to_utf8_r);
ZOV_BYTES_MEMBER(ascii_gb18030_to_utf8_r);
ZOV_BYTES_MEMBER(os_to_utf8_r);

ZOV_BYTES_MEMBER(ascii_sbcs_from_utf8_r);
ZOV_BYTES_MEMBER(ascii_dbcs_from_utf8_r);
ZOV_BYTES_MEMBER(ascii_mbcs_from_utf8_r);
ZOV_BYTES_MEMBER(ebcdic_dbcs_from_utf8_r);
ZOV_BYTES_MEMBER(ebcdic_sbcs_from_utf8_r);
ZOV_BYTES_MEMBER(ascii_gb18030_from_utf8_r);
ZOV_BYTES_MEMBER(os_from_utf8_r);
}

// The four members of a family whose decoder D and encoder E follow the
// common frame; R is its UCS-2 reader and U its UTF-8 reader.
#define ZOV_FAMILY_MEMBERS(prefix, D, E, R, U)                                          \
  ZOV_TO_UCS2_MEMBER(prefix##_to_ucs2_r) {                                               \
    (void)flags;                                                                         \
    return zov::toLoop<D, zov::Ucs2Out>(h, in, inEnd, out, outEnd);                      \
  }                                                                                      \
  ZOV_FROM_UCS2_MEMBER(prefix##_from_ucs2_r) {                                           \
    return zov::fromLoop<R, E>(h, in, inEnd, out, outEnd, flags);                        \
  }                                                                                      \
  ZOV_BYTES_MEMBER(prefix##_to_utf8_r) {                                                 \
    (void)flags;                                                                         \
    return zov::toLoop<D, zov::Utf8Out>(h, in, inEnd, out, outEnd);                      \
  }                                                                                      \
  ZOV_BYTES_MEMBER(prefix##_from_utf8_r) {                                               \
    return zov::fromLoop<U, E>(h, in, inEnd, out, outEnd, flags);                        \
  }

#endif
