/*
 * Copies a credential attribute's text into a std::string without its counted NUL; a failed call
 * or a null buffer gives an empty string.
 */
#include "idup_harness.h"

std::string credText(const Identity &id, int attr) {
  gss_buffer_desc value{0, nullptr};
  if (vtroxle_cred_get_buf(id.cred, attr, &value) != 0 || value.value == nullptr) return std::string();
  // The length counts the trailing NUL.
  std::string text(static_cast<char *>(value.value), value.length > 0 ? value.length - 1 : 0);
  OM_uint32 minor = 0;
  gss_release_buffer(&minor, &value);
  return text;
}
