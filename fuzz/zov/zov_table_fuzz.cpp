// Bytes as a conversion table: the check before use, then conversions in
// every direction through a table that passed it (a GB18030 table's also
// through the lookups made from it, which must give the same results). The
// image lies in a buffer of its exact size, so any read outside it is seen.
// Inputs shorter than a table are laid over a zero table of the smallest
// size, "ucv" in place, so that short inputs reach the converters too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_members.h"

namespace {

// Appends a conversion's result and the bytes it wrote.
void keep(std::string *out, int n, const void *written, size_t unit) {
  out->append(std::to_string(n)).append(1, ':');
  if (n > 0) out->append(static_cast<const char *>(written), size_t(n) * unit);
}

// Converts in every direction; what each conversion gave, in order.
std::string convertAll(zov_cs *h) {
  static const char kBytes[] =
      "A\x81\x40\x82\xA0\x8F\xB0\xA1\x0E\x44\x81\x45\x5C\x0F\xC1\x90\x30\x81\x30\xA2\xE3\xFF\x80"
      "\x81\x30\x81\x30\x84\x31\xA4\x39\x15\x25\x8E\xB1";
  static const zov_ucs2 kUnits[] = {'A', 0xE9, 0x20AC, 0x3042, 0x4E2D, 0xFF71, 0xD83D, 0xDE00,
                                    0x0E,  0xFFFF, 0x4E02, 0x80,  0x0A,   0xFFFE, 0x9FA5};
  static const char kUtf8[] = "A\xC3\xA9\xE2\x82\xAC\xE3\x81\x82\xF0\x9F\x98\x80\xEF\xBF\xBF";
  std::string results;
  char out[256];
  zov_ucs2 wide[128];
  keep(&results, zov_to_ucs2(h, kBytes, int(sizeof kBytes - 1), wide, 128), wide, sizeof wide[0]);
  keep(&results, zov_to_utf8(h, kBytes, int(sizeof kBytes - 1), out, sizeof out), out, 1);
  keep(&results, zov_from_ucs2(h, kUnits, int(sizeof kUnits / sizeof kUnits[0]), out, sizeof out), out, 1);
  keep(&results, zov_from_utf8(h, kUtf8, int(sizeof kUtf8 - 1), out, sizeof out), out, 1);
  // Every single byte and every value of the first rows.
  for (unsigned b = 0; b < 256; ++b) {
    char in[2] = {char(b), char(0x81)};
    keep(&results, zov_to_ucs2(h, in, 2, wide, 4), wide, sizeof wide[0]);
  }
  for (unsigned v = 0x80; v < 0x10000; v += 251) {
    zov_ucs2 u = zov_ucs2(v);
    keep(&results, zov_from_ucs2(h, &u, 1, out, 8), out, 1);
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  size_t n = size < 1760 ? 1760 : size;
  std::vector<unsigned char> image(n, 0);
  memcpy(image.data(), data, size);
  if (size < 1760) {
    memcpy(&image[8], "ucv", 3);
    if (size < 4) image[2] = 1504 >> 8, image[3] = 1504 & 0xFF;
  }
  unsigned type = zov_table_type(image.data());
  if (!zov_table_valid(image.data(), n, type)) return 0;
  unsigned char *exact = static_cast<unsigned char *>(malloc(n));
  memcpy(exact, image.data(), n);
  zov_cs h = {exact, uint16_t(type), "", 0, 0, 0, 0, uint32_t(n), nullptr};
  const std::string walked = convertAll(&h);  // walking the records
  if (type == ZOV_CS_GB18030) {
    // Through the lookups made from them: the same results.
    h.gb_lookups = zov_gb18030_lookups(&h);
    if (h.gb_lookups && convertAll(&h) != walked) abort();
    free(h.gb_lookups);
  }
  free(exact);
  return 0;
}
