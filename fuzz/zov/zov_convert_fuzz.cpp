// The converters of every generated table and of the built-in handles on
// arbitrary bytes, in every direction, one-shot and in pieces whose rooms
// the input chooses. The first byte picks the code set and the piece sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zov/lib/zov_cs.h"

namespace {

const char *const kCodeSets[] = {"ISO88591", "CP1252", "CP932", "GBK",   "BIG5", "EUCJP",
                                 "CP939",    "CP037",  "CP1047", "GB18030", "UTF8"};
constexpr size_t kCount = sizeof kCodeSets / sizeof kCodeSets[0];

// One slot per name, plus the built-in OS handle at index kCount; a null slot is skipped by the
// entry point.
zov_cs_handle handles[kCount + 1];

void openAll() {
  zov_set_dir(ZOV_FUZZ_ZOVDIR);
  for (size_t i = 0; i < kCount; ++i) handles[i] = zov_cs_new(kCodeSets[i]);
  // Static so the pointer kept in handles stays valid after openAll returns.
  static zov_cs os = {nullptr, ZOV_CS_OS, "OS", 0, 0, 0, 0, 0, nullptr};
  handles[kCount] = &os;
}

// Feeds the input in pieces whose sizes a simple generator seeded from the first byte chooses; the
// guard caps it at 4096 rounds.
void pieces(zov_cs_handle h, const uint8_t *data, size_t size, unsigned seed) {
  const char *in = reinterpret_cast<const char *>(data);
  uint32_t left = uint32_t(size);
  for (int guard = 0; left && guard < 4096; ++guard) {
    uint32_t room = 1 + (seed = seed * 1103515245u + 12345u) % 7;
    std::vector<char> out(room);
    std::vector<zov_ucs2> wide(room);
    char *o = out.data();
    zov_ucs2 *w = wide.data();
    // The chunk lies in 1..left, e.g. left 10 and seed%10 of 3 give 4; under 5 bytes left, all of
    // them.
    uint32_t r = room, chunk = left < 5 ? left : 1 + seed % left;
    uint32_t before = chunk;
    const char *p = in;
    switch (seed % 3) {
      case 0: zov_to_ucs2_r(h, &p, &chunk, &w, &r); break;
      case 1: zov_to_utf8_r(h, &p, &chunk, &o, &r); break;
      default: zov_from_utf8_r(h, &p, &chunk, &o, &r); break;
    }
    uint32_t used = before - chunk;
    // Small rooms may hold no whole character, so a zero step there just tries again with a new
    // seed.
    if (used == 0 && room >= 6) break;  // stopped or waiting for more input
    in += used;
    left -= used;
  }
  char tail[4];
  char *o = tail;
  uint32_t r = sizeof tail;
  // Both calls with null input run after whatever state the pieces left.
  zov_from_utf8_r(h, nullptr, nullptr, &o, &r);
  zov_to_ucs2_r(h, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The static's initialiser runs openAll once per process.
  static bool opened = (openAll(), true);
  (void)opened;
  if (size < 1 || size > 4096) return 0;
  const unsigned pick = data[0];
  // With 12 slots, byte 0 picks ISO88591 and bytes 11 and 23 the OS handle.
  zov_cs_handle h = handles[pick % (kCount + 1)];
  if (!h) return 0;
  ++data;
  --size;
  const char *s = reinterpret_cast<const char *>(data);
  std::vector<char> out(size * 4 + 8);
  std::vector<zov_ucs2> wide(size + 2);
  zov_to_ucs2(h, s, int(size), wide.data(), uint32_t(wide.size()));
  zov_to_utf8(h, s, int(size), out.data(), uint32_t(out.size()));
  zov_from_utf8(h, s, int(size), out.data(), uint32_t(out.size()));
  std::vector<zov_ucs2> units(size / 2 + 1);
  // Only an even byte count fits whole units; the spare last unit is zeroed so zov_wcstombs gets a
  // terminated string.
  memcpy(units.data(), data, size & ~size_t(1));
  zov_from_ucs2(h, units.data(), int(size / 2), out.data(), uint32_t(out.size()));
  units[size / 2] = 0;
  zov_wcstombs(h, out.data(), units.data(), out.size());
  // zov_mbstowcs takes a NUL-terminated string, which the input need not be.
  std::vector<char> terminated(s, s + size);
  terminated.push_back('\0');
  zov_mbstowcs(h, wide.data(), terminated.data(), wide.size());
  zov_mblen(h, s, size);
  pieces(h, data, size, pick);
  zov_check_subs(h);
  return 0;
}
