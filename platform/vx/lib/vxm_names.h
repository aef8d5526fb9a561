/* Fixed-length names: trimming, padding and validation. */
#ifndef VXM_NAMES_H
#define VXM_NAMES_H

#include <cstddef>
#include <string>

namespace vxm {

/* The name in a fixed-length field: trailing blanks and NULs are padding;
 * the name also ends at its first NUL. */
std::string vxm_field_name(const char *field, size_t length);
/* Writes name into a fixed-length field, blank padded. */
void vxm_set_field_blank(char *field, size_t length, const std::string &name);
/* Queue-manager names: 1-48 of [A-Za-z0-9_.-], not starting with '.'. */
bool vxm_valid_qm_name(const std::string &name);
/* Queue names: 1-48 of [A-Za-z0-9_.%-], not starting with '.'. */
bool vxm_valid_queue_name(const std::string &name);

}  // namespace vxm

#endif
