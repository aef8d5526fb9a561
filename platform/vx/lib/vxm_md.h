/* Message descriptors: version-aware copies, checks and generated ids. */
#ifndef VXM_MD_H
#define VXM_MD_H

#include <vx/vxc.h>

#include <cstddef>

namespace vxm {

/* Length of the fields of a descriptor version (1: 324, 2: 364). */
size_t vxm_md_length(VXLONG version);
/* Reason for an unusable descriptor, 0 when good. */
VXLONG vxm_check_md(const VXMD *md);
/* A full version-2 descriptor from the caller's fields; the fields its
 * version lacks take their defaults. */
void vxm_md_copy_in(const VXMD *src, VXMD *dst);
/* Writes the stored descriptor into the caller's fields of its version. */
void vxm_md_copy_out(const VXMD &stored, VXMD *dst);
/* A unique identifier: never all zero, all 0xFF or all 0xEE. */
void vxm_new_id(VXBYTE *out, size_t len);
bool vxm_all_zero(const VXBYTE *p, size_t len);

}  // namespace vxm

#endif
