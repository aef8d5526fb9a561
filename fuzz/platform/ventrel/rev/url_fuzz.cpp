// Any text: the location parser never reads out of bounds, and what it
// accepts parses back to the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rev_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  VtrHttpUrl url;
  if (!vtrParseHttpUrl(text, &url)) return 0;
  VtrHttpUrl again;
  if (!vtrParseHttpUrl("http://" + url.host + ":" + url.port + url.path, &again) || again.host != url.host ||
      again.port != url.port || again.path != url.path || !vtrValidHost(url.host))
    std::abort();
  return 0;
}
