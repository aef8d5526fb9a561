// Each converter family: (state, input, room) -> (output, status, consumed,
// substitutions, state), through the re-entrant calls.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zov_test_support.h"

namespace {

using zovtest::Cs;
using zovtest::ZovTest;

// A handle of the named table, or of the OS pass-through for "OS".
struct Handle {
  // "OS" gets a handle built in place, with no table and type ZOV_CS_OS. Because h then points
  // into this object, a Handle must not be copied or moved. Any other name is opened with
  // zov_cs_new and held in owned. Each test asserts that h is non-null before using it.
  explicit Handle(const char *name) {
    if (std::string(name) == "OS") {
      os = zov_cs{nullptr, ZOV_CS_OS, "OS", 0, 0, 0, 0, 0, nullptr};
      h = &os;
    } else {
      owned.reset(zov_cs_new(name));
      h = owned.get();
    }
  }
  zov_cs os;
  Cs owned;
  zov_cs_handle h = nullptr;
};

// Expected outcome of one to-UCS-2 call. state is the starting to_shift and room is the number of
// output units allowed. out lists the units written and status is the return value. consumed
// counts input bytes taken, subs the substitutions, and state2 is the to_shift afterwards.
struct ToUcsCase {
  const char *cs;
  int state;
  std::string in;
  uint32_t room;
  std::u16string out;
  uint32_t status;
  size_t consumed;
  unsigned subs;
  int state2;
};

class ZovFamily : public ZovTest {};

TEST_F(ZovFamily, CodeSetToUcs2) {
  // Across these cases, status 0 means the input ended at a character boundary and 1 means the
  // room ran out. Status 2 means the input ends inside a character, and those bytes stay
  // unconsumed: "A\x82" with room 4 gives "A", status 2 and 1 byte consumed. A malformed UTF-8
  // sequence instead stops with status 0 before it: "a\xC0\x80" consumes only the 'a'.
  const ToUcsCase cases[] = {
      // single-byte ASCII: table values, 0xFFFF replaced
      {"ISO885915", 0, "a\xA4", 4, u"a\u20AC", 0, 2, 0, 0},
      {"CP1252", 0, "\x81\x80", 4, u"?\u20AC", 0, 2, 1, 0},
      {"CP1252", 0, "ab", 1, u"a", 1, 1, 0, 0},
      // single-byte EBCDIC: invariants, X'15' and X'25' both line feeds
      {"CP037", 0, "\x15\x25\xC1\x51", 8, u"\n\nA\u00E9", 0, 4, 0, 0},
      {"CP1047", 0, "\x15", 0, u"", 1, 0, 0, 0},
      // double-byte ASCII: lead bytes, one-byte characters above 0x7F
      {"CP932", 0, "\x82\xA0\xB1", 4, u"\u3042\uFF71", 0, 3, 0, 0},
      {"CP932", 0, "A\x82", 4, u"A", 2, 1, 0, 0},
      {"CP932", 0, "A\x82\xA0", 1, u"A", 1, 1, 0, 0},
      {"GBK", 0, "\x80\xD6\xD0", 4, u"\u20AC\u4E2D", 0, 3, 0, 0},
      // multibyte: trie of two- and three-byte characters
      {"EUCJP", 0, "\x8F\xB0\xA1\x8E\xB1\xA4\xA2", 4, u"\u4E02\uFF71\u3042", 0, 7, 0, 0},
      {"EUCJP", 0, "\x8F\xB0", 4, u"", 2, 0, 0, 0},
      {"EUCJP", 0, "\xFF" "a", 4, u"?a", 0, 2, 1, 0},
      {"EUCJP", 0, "\xA4\x20", 4, u"?", 0, 2, 1, 0},
      // EBCDIC double-byte: shift states
      {"CP939", 0, "\x0E\x44\x81\x0F\xC1", 4, u"\u3042A", 0, 5, 0, 0},
      {"CP939", 0, "\x0E\x44", 4, u"", 2, 1, 0, 1},
      {"CP939", 1, "\x04\x0F\x25", 4, u"\u009C\n", 0, 3, 0, 0},
      {"CP939", 1, "\x0E", 4, u"\u000E", 0, 1, 0, 1},
      {"CP939", 1, "\x45\x5C\x45\x61", 1, u"\u4E2D", 1, 2, 0, 1},
      // GB18030: two- and four-byte forms, supplementary characters
      {"GB18030", 0, "\xA2\xE3\x81\x30\x81\x30", 4, u"\u20AC\u0080", 0, 6, 0, 0},
      {"GB18030", 0, "\x90\x30\x81\x30", 4, u"\U00010000", 0, 4, 0, 0},
      {"GB18030", 0, "\x90\x30\x81\x30", 1, u"", 1, 0, 0, 0},
      {"GB18030", 0, "\x81\x30\x81", 4, u"", 2, 0, 0, 0},
      {"GB18030", 0, "\x81", 4, u"", 2, 0, 0, 0},
      {"GB18030", 0, "\x80\xFF", 4, u"??", 0, 2, 2, 0},
      // bad second, third and fourth bytes: one '?', the whole sequence
      {"GB18030", 0, "\x81\x3A" "a", 4, u"?a", 0, 3, 1, 0},
      {"GB18030", 0, "\x82\x3A", 4, u"?", 0, 2, 1, 0},
      {"GB18030", 0, "\x81\x7F\x81\xFF", 4, u"??", 0, 4, 2, 0},
      {"GB18030", 0, "\x81\x30\x20\x30" "a", 4, u"?a", 0, 5, 1, 0},
      {"GB18030", 0, "\x81\x30\x81\x3A", 4, u"?", 0, 4, 1, 0},
      {"GB18030", 0, "\xFE\x39\xFE\x39", 4, u"?", 0, 4, 1, 0},
      // UTF-8: validation stops with status 0
      {"UTF8", 0, "\xE2\x82", 4, u"", 2, 0, 0, 0},
      {"UTF8", 0, "\xE2\x82\xAC", 4, u"\u20AC", 0, 3, 0, 0},
      {"UTF8", 0, "a\xC0\x80", 4, u"a", 0, 1, 0, 0},
      {"UTF8", 0, "a\xED\xA0\x80", 4, u"a", 0, 1, 0, 0},
      {"UTF8", 0, "\xED\x9F\xBF", 4, u"\uD7FF", 0, 3, 0, 0},
      {"UTF8", 0, "\xF4\x90\x80\x80", 4, u"", 0, 0, 0, 0},
      {"UTF8", 0, "\xF5\x80", 4, u"", 0, 0, 0, 0},
      {"UTF8", 0, "\xE0\x80", 4, u"", 0, 0, 0, 0},
      {"UTF8", 0, "\xF0\x9F\x98\x80", 4, u"\U0001F600", 0, 4, 0, 0},
      {"UTF8", 0, "\xF4\x8F\xBF\xBF", 4, u"\U0010FFFF", 0, 4, 0, 0},
      {"UTF8", 0, "\x80", 4, u"", 0, 0, 0, 0},
      {"UTF8", 0, "a\xC3" "b", 4, u"a", 0, 1, 0, 0},
      // OS pass-through
      {"OS", 0, "\xE9\x80", 4, u"\u00E9\u0080", 0, 2, 0, 0},
  };
  for (const ToUcsCase &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " case " + std::to_string(&c - cases));
    Handle h(c.cs);
    ASSERT_NE(h.h, nullptr);
    // The starting shift state is written straight into the handle, so a case can begin in the
    // double-byte state.
    h.h->to_shift = uint8_t(c.state);
    // out holds 16 zeroed units and every room here is smaller, so out[c.room] stays zero unless
    // the call wrote past its room.
    zov_ucs2 out[16] = {};
    const char *in = c.in.data();
    uint32_t inLeft = uint32_t(c.in.size()), outLeft = c.room;
    zov_ucs2 *o = out;
    // The call moves in and o forward and lowers inLeft and outLeft by the same amounts. The
    // checks below compare these against consumed and the units written.
    EXPECT_EQ(zov_to_ucs2_r(h.h, &in, &inLeft, &o, &outLeft), c.status);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out), size_t(o - out)), c.out);
    EXPECT_EQ(size_t(in - c.in.data()), c.consumed);
    EXPECT_EQ(inLeft, c.in.size() - c.consumed);
    EXPECT_EQ(outLeft, c.room - (o - out));
    EXPECT_EQ(out[c.room], 0) << "written past the room";
    EXPECT_EQ(zov_check_subs(h.h), c.subs);
    EXPECT_EQ(h.h->to_shift, c.state2);
  }
}

// Same fields as ToUcsCase for the other direction. in is UCS-2, room and out are in bytes, and
// both states refer to from_shift.
struct FromUcsCase {
  const char *cs;
  int state;
  std::u16string in;
  uint32_t room;
  std::string out;
  uint32_t status;
  size_t consumed;
  unsigned subs;
  int state2;
};

TEST_F(ZovFamily, Ucs2ToCodeSet) {
  // For CP939 the shift bytes count against room. From state 0, U+3042 needs 3 bytes, the 0x0E
  // shift-out plus two, so with room 2 nothing is written, status is 1 and from_shift stays 0. A
  // high surrogate left last in the input is not consumed and gives status 2.
  const FromUcsCase cases[] = {
      {"CP1252", 0, u"a\u20AC\u4E2D", 4, "a\x80?", 0, 3, 1, 0},
      {"ISO88591", 0, u"\u00E9\uFFFF", 4, "\xE9?", 0, 2, 1, 0},
      {"ISO88591", 0, u"ab", 1, "a", 1, 1, 0, 0},
      {"CP037", 0, u"\nA\u00E9\u20AC", 4, "\x15\xC1\x51\x6F", 0, 4, 1, 0},
      {"CP1047", 0, u"[]", 4, "\xAD\xBD", 0, 2, 0, 0},
      {"CP932", 0, u"\u3042\uFF71A", 4, "\x82\xA0\xB1" "A", 0, 3, 0, 0},
      {"CP932", 0, u"\u3042", 1, "", 1, 0, 0, 0},
      {"CP932", 0, u"\u20AC", 4, "?", 0, 1, 1, 0},
      {"EUCJP", 0, u"\u4E02\uFF71", 5, "\x8F\xB0\xA1\x8E\xB1", 0, 2, 0, 0},
      {"EUCJP", 0, u"\u4E02", 2, "", 1, 0, 0, 0},
      {"EUCJP", 0, u"\u20AC", 2, "?", 0, 1, 1, 0},
      // EBCDIC double-byte: shift-out, shift-in and their room
      {"CP939", 0, u"\u3042", 3, "\x0E\x44\x81", 0, 1, 0, 1},
      {"CP939", 0, u"\u3042", 2, "", 1, 0, 0, 0},
      {"CP939", 1, u"\u3042", 2, "\x44\x81", 0, 1, 0, 1},
      {"CP939", 1, u"A", 2, "\x0F\xC1", 0, 1, 0, 0},
      {"CP939", 1, u"A", 1, "", 1, 0, 0, 1},
      {"CP939", 1, u"\u000E", 2, "\x0F\x0E", 0, 1, 0, 1},
      {"CP939", 0, u"\u000E", 2, "\x0E", 0, 1, 0, 1},
      {"CP939", 0, u"\n\u20AC", 4, "\x15\x6F", 0, 2, 1, 0},
      {"CP939", 1, u"\u20AC", 4, "\x0F\x6F", 0, 1, 1, 0},
      // GB18030: surrogate pairs and the algorithmic four-byte forms
      {"GB18030", 0, u"\U00010000\u20AC", 8, "\x90\x30\x81\x30\xA2\xE3", 0, 3, 0, 0},
      {"GB18030", 0, u"\u0080", 4, "\x81\x30\x81\x30", 0, 1, 0, 0},
      {"GB18030", 0, u"\U0010FFFF", 4, "\xE3\x32\x9A\x35", 0, 2, 0, 0},
      {"GB18030", 0, u"\U00010000", 3, "", 1, 0, 0, 0},
      {"GB18030", 0, u"\xD800" "A", 4, "?", 0, 2, 1, 0},
      {"GB18030", 0, u"\xDC00\xD800", 4, "?", 2, 1, 1, 0},
      // UTF-8 output
      {"UTF8", 0, u"\U0001F600\u00E9", 8, "\xF0\x9F\x98\x80\xC3\xA9", 0, 3, 0, 0},
      {"UTF8", 0, u"\u20AC", 2, "", 1, 0, 0, 0},
      {"UTF8", 0, u"\xD800\xD800\xDC00", 8, "??", 0, 3, 2, 0},
      // OS pass-through
      {"OS", 0, u"\u00E9\u20AC", 4, "\xE9?", 0, 2, 1, 0},
  };
  for (const FromUcsCase &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " case " + std::to_string(&c - cases));
    Handle h(c.cs);
    ASSERT_NE(h.h, nullptr);
    h.h->from_shift = uint8_t(c.state);
    char out[16] = {};
    // The char16_t data of the u16string is read as zov_ucs2 units.
    const zov_ucs2 *in = reinterpret_cast<const zov_ucs2 *>(c.in.data());
    uint32_t inLeft = uint32_t(c.in.size()), outLeft = c.room;
    char *o = out;
    EXPECT_EQ(zov_from_ucs2_r(h.h, &in, &inLeft, &o, &outLeft), c.status);
    EXPECT_EQ(std::string(out, size_t(o - out)), c.out);
    EXPECT_EQ(size_t(in - reinterpret_cast<const zov_ucs2 *>(c.in.data())), c.consumed);
    EXPECT_EQ(inLeft, c.in.size() - c.consumed);
    EXPECT_EQ(out[c.room], 0) << "written past the room";
    EXPECT_EQ(zov_check_subs(h.h), c.subs);
    EXPECT_EQ(h.h->from_shift, c.state2);
  }
}

// Like the cases above, with toUtf8 choosing code set to UTF-8 (true) or UTF-8 to code set
// (false). state and state2 then refer to to_shift or from_shift to match.
struct BytesCase {
  const char *cs;
  bool toUtf8;
  int state;
  std::string in;
  uint32_t room;
  std::string out;
  uint32_t status;
  size_t consumed;
  unsigned subs;
  int state2;
};

TEST_F(ZovFamily, CodeSetAndUtf8) {
  // In the CP939 cases with 'A' after a double-byte character, room 5 fits the 0x0F shift-in and
  // 'A'. With room 4 the call stops after the double-byte character: status 1, 3 bytes consumed
  // and from_shift left at 1.
  const BytesCase cases[] = {
      {"CP037", true, 0, "\x51\xC1", 4, "\xC3\xA9" "A", 0, 2, 0, 0},
      {"CP037", true, 0, "\x51", 1, "", 1, 0, 0, 0},
      {"CP037", false, 0, "\x80\xC3\xA9", 4, "\x6F\x51", 0, 3, 1, 0},
      {"CP037", false, 0, "\xC3", 4, "", 2, 0, 0, 0},
      // short reading: every lead from 0xE0 is three bytes
      {"ISO88591", false, 0, "\xF0\x83\xA9", 4, "\xE9", 0, 3, 0, 0},
      {"CP939", false, 0, "\xE3\x81\x82" "A", 5, "\x0E\x44\x81\x0F\xC1", 0, 4, 0, 0},
      {"CP939", false, 0, "\xE3\x81\x82" "A", 4, "\x0E\x44\x81", 1, 3, 0, 1},
      {"CP939", true, 0, "\x0E\x44\x81\x0F", 4, "\xE3\x81\x82", 0, 4, 0, 0},
      {"CP932", true, 0, "\x82\xA0\x82", 8, "\xE3\x81\x82", 2, 2, 0, 0},
      {"EUCJP", false, 0, "\xE4\xB8\x82", 4, "\x8F\xB0\xA1", 0, 3, 0, 0},
      // GB18030 reads four-byte UTF-8 fully
      {"GB18030", false, 0, "\xF0\x9F\x98\x80", 4, "\x94\x39\xFC\x36", 0, 4, 0, 0},
      {"GB18030", false, 0, "\xF8" "a", 4, "?a", 0, 2, 1, 0},
      {"GB18030", true, 0, "\x94\x39\xFC\x36", 4, "\xF0\x9F\x98\x80", 0, 4, 0, 0},
      // UTF-8 to UTF-8: full reading without validation
      {"UTF8", true, 0, "\xF8\xC3\xA9", 4, "?\xC3\xA9", 0, 3, 1, 0},
      {"UTF8", false, 0, "\xE2\x82", 4, "", 2, 0, 0, 0},
      // OS: bytes unchanged
      {"OS", true, 0, "\xFF\xFE", 4, "\xFF\xFE", 0, 2, 0, 0},
      {"OS", false, 0, "\xFF\xFE", 1, "\xFF", 1, 1, 0, 0},
  };
  for (const BytesCase &c : cases) {
    SCOPED_TRACE(std::string(c.cs) + " case " + std::to_string(&c - cases));
    Handle h(c.cs);
    ASSERT_NE(h.h, nullptr);
    // A reference, so the setup and the final check both use the shift field of the chosen
    // direction.
    uint8_t &state = c.toUtf8 ? h.h->to_shift : h.h->from_shift;
    state = uint8_t(c.state);
    char out[16] = {};
    const char *in = c.in.data();
    uint32_t inLeft = uint32_t(c.in.size()), outLeft = c.room;
    char *o = out;
    uint32_t status = c.toUtf8 ? zov_to_utf8_r(h.h, &in, &inLeft, &o, &outLeft)
                               : zov_from_utf8_r(h.h, &in, &inLeft, &o, &outLeft);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(out, size_t(o - out)), c.out);
    EXPECT_EQ(size_t(in - c.in.data()), c.consumed);
    EXPECT_EQ(out[c.room], 0) << "written past the room";
    EXPECT_EQ(zov_check_subs(h.h), c.subs);
    EXPECT_EQ(state, c.state2);
  }
}

// Null input pointers ask for a flush. With no room the pending shift-in cannot be written, so the
// call returns 1 and from_shift stays 1. With room 2 the UTF-8 entry writes the single 0x0F and
// clears the state, which shows both from-calls share from_shift. The to-direction flush writes
// nothing and resets to_shift to 0.
TEST_F(ZovFamily, FlushClosesShiftOutOnlyWithRoom) {
  Cs h = zovtest::open("CP939");
  h->from_shift = 1;
  char out[2] = {};
  char *o = out;
  uint32_t left = 0;
  EXPECT_EQ(zov_from_ucs2_r(h.get(), nullptr, nullptr, &o, &left), 1u);
  EXPECT_EQ(h->from_shift, 1);
  left = 2;
  EXPECT_EQ(zov_from_utf8_r(h.get(), nullptr, nullptr, &o, &left), 0u);
  EXPECT_EQ(o - out, 1);
  EXPECT_EQ(out[0], '\x0F');
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(h->from_shift, 0);
  h->to_shift = 1;
  EXPECT_EQ(zov_to_ucs2_r(h.get(), nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(h->to_shift, 0);
}

TEST_F(ZovFamily, PiecesKeepTheShiftStateBetweenCalls) {
  Cs h = zovtest::open("CP939");
  const char *text = "\x0E\x44\x81\x45\x5C\x0F\xC1";
  zov_ucs2 out[4];
  zov_ucs2 *o = out;
  uint32_t room = 4;
  size_t at = 0;
  // Trace: the first piece "\x0E\x44" takes only the shift-out, so at is 1. The second piece
  // covers bytes 1 to 3, gives U+3042 and leaves \x45, so at is 3. The third piece gives U+4E2D,
  // then 'A' after the 0x0F.
  for (size_t cut : {2u, 4u, 7u}) {  // input arrives in three pieces
    const char *in = text + at;
    uint32_t left = uint32_t(cut - at);
    zov_to_ucs2_r(h.get(), &in, &left, &o, &room);
    // Unconsumed bytes, such as half of a double-byte character, are sent again at the start of
    // the next piece.
    at = size_t(in - text);
  }
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out), size_t(o - out)), u"\u3042\u4E2DA");
}

// A text converted in one call with ample room, where each character is
// written straight into the output, gives the same bytes, substitutions and
// shift state as the same text converted through a room of 16 bytes at a
// time, where each character goes through a buffer and is written only when
// it fits: every value of each family, from UTF-8 and from UCS-2.
class WholeAndPieces {
 public:
  explicit WholeAndPieces(zov_cs *h) : h_(h) {}

  // The first pass converts the whole text with room for 16 bytes per input unit. It must return 0
  // with no input left. Its substitution count and from_shift are recorded, and the shift is reset
  // to 0 before the piecewise pass.
  template <class I, class Fn>
  void check(const std::vector<I> &text, Fn convert) {
    std::string whole(text.size() * 16, '\0');
    uint32_t left = uint32_t(text.size()), room = uint32_t(whole.size());
    const I *in = text.data();
    char *o = &whole[0];
    ASSERT_EQ(convert(h_, &in, &left, &o, &room), 0u);
    ASSERT_EQ(left, 0u);
    whole.resize(size_t(o - whole.data()));
    const unsigned wholeSubs = zov_check_subs(h_);
    const uint8_t wholeShift = h_->from_shift;
    h_->from_shift = 0;

    std::string pieces;
    in = text.data();
    left = uint32_t(text.size());
    // Each call gets a fresh 16-byte room, while the shift state carries over on the handle. A
    // call that consumes nothing fails the assertion, which ends check instead of looping forever.
    while (left > 0) {
      char piece[16];
      char *p = piece;
      uint32_t pieceRoom = sizeof piece, before = left;
      convert(h_, &in, &left, &p, &pieceRoom);
      ASSERT_LT(left, before) << "no progress at " << pieces.size();
      pieces.append(piece, size_t(p - piece));
    }
    // Position of the first differing byte within the shorter output; it is used only in the
    // failure message.
    const size_t same = size_t(
        std::mismatch(whole.begin(), whole.begin() + std::min(whole.size(), pieces.size()), pieces.begin())
            .first - whole.begin());
    EXPECT_TRUE(whole == pieces) << whole.size() << " and " << pieces.size() << " bytes, first difference at "
                                 << same;
    EXPECT_EQ(zov_check_subs(h_), wholeSubs);
    EXPECT_EQ(h_->from_shift, wholeShift);
    // Resets the shift so the next check on this handle starts in state 0.
    h_->from_shift = 0;
  }

 private:
  zov_cs *h_;
};

// Lead byte: 0xF00 >> n & 0xFF gives 0xC0, 0xE0 or 0xF0 for n = 2, 3 or 4. Example: v = 0x20AC has
// n = 3, giving lead 0xE0 | 0x2 = 0xE2, then 0x80 | 0x02 = 0x82 and 0x80 | 0x2C = 0xAC.
void appendUtf8(std::vector<char> &s, uint32_t v) {
  if (v < 0x80) {
    s.push_back(char(v));
    return;
  }
  const int n = v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
  s.push_back(char((0xF00 >> n & 0xFF) | v >> 6 * (n - 1)));
  for (int i = n - 2; i >= 0; --i) s.push_back(char(0x80 | (v >> 6 * i & 0x3F)));
}

TEST_F(ZovFamily, WholeTextAndPiecesGiveTheSameBytes) {
  for (const char *cs : {"ISO88591", "CP1047", "CP932", "EUCJP", "CP939", "GB18030", "UTF8"}) {
    SCOPED_TRACE(cs);
    Cs h = zovtest::open(cs);
    ASSERT_NE(h, nullptr);
    // Only GB18030 and UTF8 are tested above U+FFFF; the other code sets stop at 0xFFFF.
    const uint32_t last = std::string(cs) == "GB18030" || std::string(cs) == "UTF8" ? 0x10FFFF : 0xFFFF;
    std::vector<char> utf8;
    std::vector<zov_ucs2> ucs2;
    for (uint32_t v = 1; v <= last; ++v) {
      // Surrogate values are skipped, so both texts hold exactly the same characters.
      if (v >= 0xD800 && v <= 0xDFFF) continue;
      appendUtf8(utf8, v);
      if (v < 0x10000) {
        ucs2.push_back(zov_ucs2(v));
      } else {
        // Supplementary values become a surrogate pair. For v = 0x10000 that is 0xD800 then
        // 0xDC00, since the low 10 bits of v - 0x10000 equal those of v.
        ucs2.push_back(zov_ucs2(0xD800 | (v - 0x10000) >> 10));
        ucs2.push_back(zov_ucs2(0xDC00 | (v & 0x3FF)));
      }
    }
    WholeAndPieces check(h.get());
    check.check(utf8, zov_from_utf8_r);
    check.check(ucs2, zov_from_ucs2_r);
  }
}

// A GB18030 handle reads its lookups made at open; one without them walks
// the table's records. Both give the same result for every 16-bit value
// and every two-byte and four-byte form below U+10000, substitutions
// included.
TEST_F(ZovFamily, Gb18030LookupsMatchTheRecordWalk) {
  Cs made = zovtest::open("GB18030");
  ASSERT_NE(made->gb_lookups, nullptr);
  // walking is a member-wise copy that shares made's table, so made must stay alive while walking
  // is used. The only difference is the null lookup pointer, which makes it walk the records.
  zov_cs walking = *made;
  walking.gb_lookups = nullptr;
  // convert writes into the given buffer and returns a length. Both handles run the same
  // conversion, and their bytes and substitution counts must match.
  auto same = [&](auto convert, const std::string &what) {
    char a[16], b[16];
    int na = convert(made.get(), a), nb = convert(&walking, b);
    unsigned sa = zov_check_subs(made.get()), sb = zov_check_subs(&walking);
    // A negative return counts as empty output. Each ASSERT returns only from this lambda, so the
    // loops go on after a mismatch.
    ASSERT_EQ(std::string(a, size_t(na > 0 ? na : 0)), std::string(b, size_t(nb > 0 ? nb : 0))) << what;
    ASSERT_EQ(sa, sb) << what;
  };
  for (uint32_t v = 1; v < 0x10000; ++v) {
    if (v >= 0xD800 && v <= 0xDFFF) continue;
    zov_ucs2 u = zov_ucs2(v);
    same([&](zov_cs *h, char *out) { return zov_from_ucs2(h, &u, 1, out, 16); }, "U+" + std::to_string(v));
  }
  for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
    for (unsigned b2 = 0x30; b2 <= 0xFE; ++b2) {
      std::string in{char(b1), char(b2), char(0x81), char(0x30)};
      // Second bytes 0x30 to 0x39 mark the four-byte form, whose third byte runs 0x81 to 0xFE and
      // fourth byte 0x30 to 0x39. Any other second byte is a two-byte form, and the inner loops
      // then run once with bytes that are not read.
      int len = b2 <= 0x39 ? 4 : 2;
      for (unsigned b3 = 0x81; b3 <= (len == 4 ? 0xFEu : 0x81u); ++b3) {
        for (unsigned b4 = 0x30; b4 <= (len == 4 ? 0x39u : 0x30u); ++b4) {
          in[2] = char(b3);
          in[3] = char(b4);
          same([&](zov_cs *h, char *out) {
            zov_ucs2 w[4];
            int n = zov_to_ucs2(h, in.data(), len, w, 4);
            memcpy(out, w, sizeof(zov_ucs2) * size_t(n > 0 ? n : 0));
            // Returns the number of bytes written, so same compares the raw UCS-2 output. Negative
            // results pass through unchanged.
            return n > 0 ? int(sizeof(zov_ucs2)) * n : n;
          }, in.substr(0, size_t(len)));
        }
      }
    }
  }
}

}  // namespace
