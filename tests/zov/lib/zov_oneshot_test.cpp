// One-shot conversions, the allocating helpers and the character-level
// calls.
#include <cstring>
#include <string>

#include "zov_test_support.h"

namespace {

using zovtest::Cs;
using zovtest::ZovTest;

class ZovOneShot : public ZovTest {};

// The result counts the terminator only when the input is terminated.
struct OneShotCase {
  const char *cs;
  std::string in;
  int length;      // -1: terminated
  uint32_t size;
  std::string out;  // with the terminator when there is one
  int result;
};

TEST_F(ZovOneShot, FromUtf8) {
  // Terminated "abc" needs 4 bytes; room 3 keeps "ab" plus the terminator. With room 0 nothing is
  // written and the result is 0. In CP939 the character takes 0x0E, two bytes and 0x0F, 4 in all.
  // Terminated "A" plus that character needs 6, so with room 5 only "\xC1\0" fits.
  const OneShotCase cases[] = {
      {"ISO88591", "abc", -1, 4, std::string("abc\0", 4), 4},
      {"ISO88591", "abc", -1, 3, std::string("ab\0", 3), 3},
      {"ISO88591", "abc", 2, 3, "ab", 2},
      {"ISO88591", "abc", -1, 0, "", 0},
      // shift-out is closed; a character that leaves no room for the
      // closing 0x0F (and the terminator) is left out
      {"CP939", "\xE3\x81\x82", 3, 4, "\x0E\x44\x81\x0F", 4},
      {"CP939", "\xE3\x81\x82", 3, 3, "", 0},
      {"CP939", "A\xE3\x81\x82", -1, 5, std::string("\xC1\0", 2), 2},
      {"CP939", "A\xE3\x81\x82", -1, 6, std::string("\xC1\x0E\x44\x81\x0F\0", 6), 6},
      {"CP939", "\xE3\x81\x82" "A", 4, 5, "\x0E\x44\x81\x0F\xC1", 5},
      {"CP939", "\xE3\x81\x82" "A", 4, 4, "\x0E\x44\x81\x0F", 4},
      {"CP939", "\xE3\x81\x82\xE3\x81\x82", 6, 6, "\x0E\x44\x81\x44\x81\x0F", 6},
      {"CP939", "\xE3\x81\x82\xE3\x81\x82", 6, 5, "\x0E\x44\x81\x0F", 4},
  };
  for (const OneShotCase &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " case " + std::to_string(&c - cases));
    Cs h = zovtest::open(c.cs);
    // from_shift is set before each call. A call with room resets it to 0, while a zero-room call
    // leaves it at 1.
    h->from_shift = 1;  // a one-shot call starts afresh
    char out[16];
    // The 0x55 fill lets out[c.size] show whether anything went past the room; at most 6 bytes are
    // used here, so the check stays inside the 16 bytes.
    memset(out, 0x55, sizeof out);
    int n = zov_from_utf8(h.get(), c.in.c_str(), c.length, out, c.size);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(std::string(out, size_t(n > 0 ? n : 0)), c.out);
    EXPECT_EQ(out[c.size], 0x55) << "written past the size";
    EXPECT_EQ(h->from_shift, c.size ? 0 : 1);
  }
}

TEST_F(ZovOneShot, FromUcs2ClosesShiftOut) {
  Cs h = zovtest::open("CP939");
  const zov_ucs2 text[] = {0x3042, 'A', 0x3042, 0};
  char out[16];
  // 'A' between the two 0x3042 characters forces a shift back, so each is wrapped on its own. That
  // makes 4 + 1 + 4 bytes plus the terminator, 10 in all.
  EXPECT_EQ(zov_from_ucs2(h.get(), text, -1, out, sizeof out), 10);
  EXPECT_EQ(std::string(out, 10), std::string("\x0E\x44\x81\x0F\xC1\x0E\x44\x81\x0F\0", 10));
  EXPECT_EQ(zov_from_ucs2(h.get(), text, 3, out, 9), 9);
  // Room 8 cannot hold the second wrapped character after the first 5 bytes, so the call stops at
  // 5.
  EXPECT_EQ(zov_from_ucs2(h.get(), text, 3, out, 8), 5);
}

TEST_F(ZovOneShot, ToUtf8AndUcs2ResetTheState) {
  Cs h = zovtest::open("CP939");
  // to_shift is preset to 1, but the call starts single-byte, so 0xC1 reads as 'A'. Input ending
  // inside shift-out without 0x0F still converts: 4 UTF-8 bytes plus the terminator is 5.
  h->to_shift = 1;
  char out[8];
  EXPECT_EQ(zov_to_utf8(h.get(), "\xC1\x0E\x44\x81", -1, out, sizeof out), 5);
  EXPECT_STREQ(out, "A\xE3\x81\x82");
  EXPECT_EQ(h->to_shift, 0);
  zov_ucs2 wide[4];
  EXPECT_EQ(zov_to_ucs2(h.get(), "\x0E\x44\x81\x0F\xC1", 5, wide, 4), 2);
  EXPECT_EQ(wide[0], 0x3042);
  EXPECT_EQ(wide[1], 'A');
  // With room 2 and terminated input, the terminator takes the second slot and 'A' is dropped.
  EXPECT_EQ(zov_to_ucs2(h.get(), "\x0E\x44\x81\x0F\xC1", -1, wide, 2), 2);
  EXPECT_EQ(wide[1], 0);
}

TEST_F(ZovOneShot, AllocatingHelpers) {
  Cs e = zovtest::open("CP037");
  int count = 0;
  // Explicit length 2 gives a count of 3, the UTF-8 bytes only; with length -1 below, the count 3
  // includes the terminator of the two-byte result.
  char *u = zov_tou_alloc(e.get(), "\xC1\x51", 2, &count);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(u, 3), "A\xC3\xA9");
  zov_free(u);
  char *s = zov_fromu_alloc(e.get(), "A\xC3\xA9", -1, &count);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(s, "\xC1\x51");
  zov_free(s);
  char *buffer = nullptr;
  // Given a pointer to a null buffer, zov_s2u allocates into it and returns it; zov_u2s then
  // reuses the same buffer. Null input with no buffer still returns an allocated empty string.
  char *r = zov_s2u(e.get(), "\xC1\x51", &buffer);
  EXPECT_EQ(r, buffer);
  EXPECT_STREQ(r, "A\xC3\xA9");
  EXPECT_EQ(zov_u2s(e.get(), "\xC3\xA9", &buffer), buffer);  // the caller's buffer again
  EXPECT_STREQ(buffer, "\x51");
  zov_free(buffer);
  char *empty = zov_s2u(e.get(), nullptr, nullptr);
  EXPECT_STREQ(empty, "");
  zov_free(empty);
  Cs j = zovtest::open("CP932");
  char *c = zov_strconv(e.get(), j.get(), "\xC1\x51", nullptr);
  // The second character has no CP932 form and becomes '?'.
  EXPECT_STREQ(c, "A?");
  zov_free(c);
}

struct MbCase {
  const char *cs;
  std::string in;
  size_t n;
  int mbtowc;      // result of zov_mbtowc
  zov_ucs2 wide;
  int mblen;       // result of zov_mblen
};

TEST_F(ZovOneShot, CharacterLengths) {
  // A two-byte CP932 character cut to one byte gives -1 from both calls, and an empty string gives
  // 0. Four-byte GB18030 and UTF-8 characters lie outside UCS-2, so zov_mbtowc gives -1 while
  // zov_mblen still reports 4. For CP939 the length counts the leading 0x0E.
  const MbCase cases[] = {
      {"CP932", "\x82\xA0", 2, 2, 0x3042, 2},
      {"CP932", "\x82\xA0", 1, -1, 0, -1},
      {"CP932", "", 1, 0, 0, 0},
      {"CP037", "\xC1", 1, 1, 'A', 1},
      {"EUCJP", "\x8F\xB0\xA1", 4, 3, 0x4E02, 3},
      {"GB18030", "\x90\x30\x81\x30", 4, -1, 0, 4},
      {"GB18030", "\x90\x30\x81", 3, -1, 0, -1},
      {"UTF8", "\xF0\x9F\x98\x80", 4, -1, 0, 4},
      {"UTF8", "\xC3\xA9", 2, 2, 0xE9, 2},
      {"CP939", "\x0E\x44\x81", 3, 3, 0x3042, 3},
  };
  for (const MbCase &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " case " + std::to_string(&c - cases));
    Cs h = zovtest::open(c.cs);
    zov_ucs2 w = 0;
    EXPECT_EQ(zov_mbtowc(h.get(), &w, c.in.c_str(), c.n), c.mbtowc);
    if (c.mbtowc > 0) {
      EXPECT_EQ(w, c.wide);
    }
    // to_shift is reset so zov_mblen reads the bytes from the same starting state zov_mbtowc did.
    h->to_shift = 0;
    EXPECT_EQ(zov_mblen(h.get(), c.in.c_str(), c.n), c.mblen);
  }
}

TEST_F(ZovOneShot, WideCharacterToCodeSet) {
  Cs a = zovtest::open("ISO88591");
  Cs e = zovtest::open("CP939");
  char out[8];
  EXPECT_EQ(zov_wctomb(a.get(), out, 'A'), 1);
  // With a null buffer, 0 marks the stateless ISO88591 and 1 the shift-dependent CP939. In CP939
  // the first 0x3042 takes 3 bytes (0x0E and two), the second only 2 because shift-out stays open,
  // and 'A' takes 2 (shift back and one byte).
  EXPECT_EQ(zov_wctomb(a.get(), nullptr, 'A'), 0);
  EXPECT_EQ(zov_wctomb(e.get(), nullptr, 'A'), 1);
  EXPECT_EQ(zov_wctomb(e.get(), out, 0x3042), 3);  // the state stays shift-out
  EXPECT_EQ(zov_wctomb(e.get(), out, 0x3042), 2);
  EXPECT_EQ(zov_wctomb(e.get(), out, 'A'), 2);
  Cs g = zovtest::open("GB18030");
  EXPECT_EQ(zov_wctomb(g.get(), out, 0xD800), -1);
}

TEST_F(ZovOneShot, WideStringToCodeSet) {
  Cs e = zovtest::open("CP939");
  const zov_ucs2 text[] = {'A', 0x3042, 0x3042, 0};
  char out[16];
  memset(out, 0x55, sizeof out);
  // The count excludes the terminator: C1, 0E, two pairs and 0F make 7.
  EXPECT_EQ(zov_wcstombs(e.get(), nullptr, text, 0), 7);
  EXPECT_EQ(zov_wcstombs(e.get(), out, text, sizeof out), 7);
  EXPECT_EQ(std::string(out, 8), std::string("\xC1\x0E\x44\x81\x44\x81\x0F\0", 8));
  // Room for 6: the second character would leave no room for the 0x0F.
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(zov_wcstombs(e.get(), out, text, 6), 5);
  EXPECT_EQ(std::string(out, 6), std::string("\xC1\x0E\x44\x81\x0F\0", 6));
  memset(out, 0x55, sizeof out);
  // Room 5 fits the bytes but not the terminator, so out[5] keeps its fill.
  EXPECT_EQ(zov_wcstombs(e.get(), out, text, 5), 5);
  EXPECT_EQ(out[5], 0x55);
  Cs u = zovtest::open("UTF8");
  const zov_ucs2 broken[] = {'a', 0xD800, 0};
  // A lone surrogate cannot be written as UTF-8, so the whole call fails with -1.
  EXPECT_EQ(zov_wcstombs(u.get(), out, broken, sizeof out), -1);
}

TEST_F(ZovOneShot, MultibyteStringToWide) {
  Cs h = zovtest::open("CP932");
  zov_ucs2 out[8];
  // "A\x82\xA0\xB1" gives three characters, the two-byte pair counting as one, followed by a
  // terminator in out[3]. A cut pair gives -1, and room 1 stops after one character.
  EXPECT_EQ(zov_mbstowcs(h.get(), out, "A\x82\xA0\xB1", 8), 3);
  EXPECT_EQ(out[1], 0x3042);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(zov_mbstowcs(h.get(), nullptr, "A\x82\xA0", 0), 2);
  EXPECT_EQ(zov_mbstowcs(h.get(), out, "A\x82", 8), -1);
  EXPECT_EQ(zov_mbstowcs(h.get(), out, "AB", 1), 1);
}

}  // namespace
