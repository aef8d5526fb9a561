/*
 * Converts between blank-padded fixed-length name fields and std::string, and checks queue-manager
 * and queue names by length, first character and allowed characters.
 */
#include "vxm_names.h"

#include <cstring>

namespace vxm {

std::string vxm_field_name(const char *field, size_t length) {
  if (field == nullptr) return std::string();
  size_t n = 0;
  while (n < length && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

void vxm_set_field_blank(char *field, size_t length, const std::string &name) {
  // A name longer than the field is cut to the field's length.
  size_t n = name.size() < length ? name.size() : length;
  memcpy(field, name.data(), n);
  memset(field + n, ' ', length - n);
}

static bool valid_name(const std::string &name, const char *extra) {
  if (name.empty() || name.size() > 48 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              (c >= '0' && c <= '9') || (c != '\0' && strchr(extra, c) != nullptr);
    if (!ok) return false;
  }
  return true;
}

bool vxm_valid_qm_name(const std::string &name) { return valid_name(name, "_.-"); }

bool vxm_valid_queue_name(const std::string &name) { return valid_name(name, "_.%-"); }

}  // namespace vxm
