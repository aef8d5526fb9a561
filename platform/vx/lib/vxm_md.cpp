/*
 * Moves message descriptors between the caller's version-sized layout and a full version-2 form,
 * checks descriptor headers, and makes unique identifiers. vxm_md_copy_in widens any version to
 * version 2, and vxm_md_copy_out writes back only the fields the caller's version holds.
 */
#include "vxm_md.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "vxm_proc.h"

namespace vxm {

size_t vxm_md_length(VXLONG version) {
  return version >= VXMD_VERSION_2 ? VXMD_LENGTH_2 : VXMD_LENGTH_1;
}

VXLONG vxm_check_md(const VXMD *md) {
  if (md == nullptr || memcmp(md->StrucId, VXMD_STRUC_ID, 4) != 0 || md->Version < 1 ||
      md->Version > VXMD_CURRENT_VERSION)
    return VXRC_MD_ERROR;
  return VXRC_NONE;
}

void vxm_md_copy_in(const VXMD *src, VXMD *dst) {
  // Defaults go in first and the caller's bytes over them, so a version-1 source leaves the later
  // fields at their defaults.
  VXMD def = VXMD_DEFAULT;
  *dst = def;
  memcpy(dst, src, vxm_md_length(src->Version));
  dst->Version = VXMD_VERSION_2;
}

void vxm_md_copy_out(const VXMD &stored, VXMD *dst) {
  const size_t head = offsetof(VXMD, Report);
  memcpy(reinterpret_cast<char *>(dst) + head, reinterpret_cast<const char *>(&stored) + head,
         vxm_md_length(dst->Version) - head);
}

bool vxm_all_zero(const VXBYTE *p, size_t len) {
  for (size_t i = 0; i < len; ++i)
    if (p[i] != 0) return false;
  return true;
}

/* "VXM ", 8 bytes that tell processes apart, then a counter that tells the
 * identifiers of one process apart, in its last bytes. */
void vxm_new_id(VXBYTE *out, size_t len) {
  static uint64_t processBits = 0;
  static std::once_flag once;
  static std::atomic<uint64_t> counter{0};
  std::call_once(once, [] {
    if (getrandom(&processBits, sizeof processBits, 0) != sizeof processBits)
      processBits = static_cast<uint64_t>(time(nullptr)) << 20;
  });
  // The pid is mixed in on every call, so a forked child that inherits processBits still makes
  // different bytes.
  uint64_t proc = processBits ^ static_cast<uint64_t>(vxm_own_pid());
  uint64_t n = ++counter;
  memset(out, 0, len);
  memcpy(out, "VXM ", len < 4 ? len : 4);
  for (size_t i = 4; i < 12 && i < len; ++i) out[i] = static_cast<VXBYTE>(proc >> (8 * (i - 4)));
  // For a 24-byte identifier: bytes 0-3 "VXM ", 4-11 the process bits with the low byte first,
  // 12-15 zero, 16-23 the counter with its low byte last.
  for (size_t i = 0; i < 8 && len > 12 + i; ++i) out[len - 1 - i] = static_cast<VXBYTE>(n >> (8 * i));
}

}  // namespace vxm
