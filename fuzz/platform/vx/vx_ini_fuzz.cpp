// Fuzz target: the qm.ini line reader over arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vxm_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t pos = 0;
  // The `<=` also parses the text after the last newline: "a\n" gives the lines "a" and "", and
  // empty input gives one empty line.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string name, value;
    int kind = vxm::vxm_ini_parse_line(text.substr(pos, end - pos), &name, &value);
    // Only kinds 0 to 3 are allowed; anything else traps at once.
    if (kind < 0 || kind > 3) __builtin_trap();
    pos = end + 1;
  }
  return 0;
}
