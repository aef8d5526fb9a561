// Piecewise conversion at random splits and rooms gives what the one-shot
// call gives, writes nothing past the room, and consumed + left is always
// the input offered.
#include <random>
#include <string>
#include <vector>

#include "zov_test_support.h"

namespace {

using zovtest::Cs;

// Which re-entrant call to use; ToUcs2 works in two-byte units, the others in bytes.
enum class Dir { ToUtf8, FromUtf8, ToUcs2 };

// One re-entrant call over bytes; UCS-2 output is returned as bytes.
uint32_t call(Dir d, zov_cs *h, const char **in, uint32_t *inLeft, char *out, uint32_t room,
              uint32_t *produced) {
  // left counts output units, so in ToUcs2 the units written are doubled to give bytes.
  uint32_t left = room;
  uint32_t status;
  // The byte buffer is reinterpreted as UCS-2 units for this call only.
  if (d == Dir::ToUcs2) {
    zov_ucs2 *o = reinterpret_cast<zov_ucs2 *>(out);
    status = zov_to_ucs2_r(h, in, inLeft, &o, &left);
  } else {
    char *o = out;
    status = d == Dir::ToUtf8 ? zov_to_utf8_r(h, in, inLeft, &o, &left)
                              : zov_from_utf8_r(h, in, inLeft, &o, &left);
  }
  *produced = (room - left) * (d == Dir::ToUcs2 ? 2 : 1);
  return status;
}

std::string oneShot(Dir d, zov_cs *h, const std::string &in) {
  // Output room is four bytes per input byte plus 16. Explicit lengths are passed, so no
  // terminator is added; UCS-2 results are doubled to bytes.
  std::string out(in.size() * 4 + 16, '\0');
  int n;
  if (d == Dir::ToUcs2)
    n = 2 * zov_to_ucs2(h, in.data(), int(in.size()), reinterpret_cast<zov_ucs2 *>(&out[0]),
                        uint32_t(out.size() / 2));
  else if (d == Dir::ToUtf8)
    n = zov_to_utf8(h, in.data(), int(in.size()), &out[0], uint32_t(out.size()));
  else
    n = zov_from_utf8(h, in.data(), int(in.size()), &out[0], uint32_t(out.size()));
  return out.substr(0, size_t(n));
}

std::string pieces(Dir d, zov_cs *h, const std::string &in, std::mt19937 &rng) {
  std::string out;
  size_t pos = 0, end = 0;
  // Both shift states are cleared so the piecewise run starts from the same state as the one-shot
  // call.
  h->to_shift = h->from_shift = 0;
  while (pos < in.size()) {
    // The window grows by 1 to 8 bytes once the previous one is used up, or on a coin flip.
    // Otherwise the same window is offered again with whatever input it still holds.
    if (end <= pos || rng() % 2) end = std::min(in.size(), std::max(end, pos) + 1 + rng() % 8);
    // Room is 0 to 6 units, followed by four guard units of 0x5A that must stay untouched.
    uint32_t room = rng() % 7, unit = d == Dir::ToUcs2 ? 2 : 1;
    std::string buf((room + 4) * unit, '\x5A');
    const char *p = in.data() + pos;
    uint32_t inLeft = uint32_t(end - pos), produced;
    uint32_t status = call(d, h, &p, &inLeft, &buf[0], room, &produced);
    size_t consumed = size_t(p - (in.data() + pos));
    EXPECT_EQ(consumed + inLeft, end - pos);
    EXPECT_EQ(buf.substr(room * unit), std::string(4 * unit, '\x5A')) << "written past the room";
    out += buf.substr(0, produced);
    pos += consumed;
    if (status == ZOV_CONV_DONE && pos < end) break;       // stopped at invalid input
    if (status == ZOV_CONV_PARTIAL && end == in.size()) break;  // ends inside a character
  }
  if (d == Dir::FromUtf8) {
    char tail[4];
    char *o = tail;
    uint32_t left = sizeof tail;
    // A call with null input flushes any closing bytes, such as a CP939 0x0F, into a four-byte
    // tail.
    zov_from_utf8_r(h, nullptr, nullptr, &o, &left);
    out.append(tail, size_t(o - tail));
  }
  return out;
}

// Text in the code set: converted characters of all sizes and some junk.
std::string sampleText(zov_cs *h, bool utf8, std::mt19937 &rng) {
  // The characters take one to four UTF-8 bytes, and after about one in eight of them a random
  // byte is added.
  static const uint32_t kChars[] = {'A', 'z', '\n', 0xE9, 0x20AC, 0x3042, 0x4E2D, 0xFF71, 0x4E02,
                                    0x1F600, 0x0E, 0x85};
  std::string u8;
  for (int i = 0; i < 24; ++i) {
    uint32_t c = kChars[rng() % (sizeof kChars / sizeof kChars[0])];
    char b[4];
    // The UTF-8 length comes from the code point, so 0x20AC lies in the 0x800 to 0xFFFF range and
    // takes 3 bytes.
    int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n == 1) b[0] = char(c);
    else if (n == 2) { b[0] = char(0xC0 | c >> 6); b[1] = char(0x80 | (c & 0x3F)); }
    else if (n == 3) { b[0] = char(0xE0 | c >> 12); b[1] = char(0x80 | (c >> 6 & 0x3F)); b[2] = char(0x80 | (c & 0x3F)); }
    else { b[0] = char(0xF0 | c >> 18); b[1] = char(0x80 | (c >> 12 & 0x3F)); b[2] = char(0x80 | (c >> 6 & 0x3F)); b[3] = char(0x80 | (c & 0x3F)); }
    u8.append(b, size_t(n));
    if (rng() % 8 == 0) u8 += char(rng() % 256);
  }
  if (utf8) return u8;
  // For the other directions the text is converted into the code set, and half the time a random
  // trailing byte is added.
  std::string cs(u8.size() * 4, '\0');
  int n = zov_from_utf8(h, u8.data(), int(u8.size()), &cs[0], uint32_t(cs.size()));
  cs.resize(size_t(n));
  if (rng() % 2) cs += char(rng() % 256);
  return cs;
}

class ZovPieces : public zovtest::ZovTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ZovPieces, PiecewiseEqualsOneShot) {
  Cs h = zovtest::open(GetParam());
  // A fixed seed makes every run try the same splits and rooms.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    for (Dir d : {Dir::ToUtf8, Dir::FromUtf8, Dir::ToUcs2}) {
      std::string text = sampleText(h.get(), d == Dir::FromUtf8, rng);
      std::string whole = oneShot(d, h.get(), text);
      // Reading the count clears the substitutions the one-shot call left, so they do not carry
      // into the piecewise run.
      zov_check_subs(h.get());
      EXPECT_EQ(pieces(d, h.get(), text, rng), whole) << "round " << round << " dir " << int(d);
      // The test stops at the first failing round to keep the output short.
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CodeSets, ZovPieces,
                         ::testing::Values("ISO885915", "CP037", "CP932", "EUCJP", "CP939", "GB18030",
                                           "UTF8"));

}  // namespace
