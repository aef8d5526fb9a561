// The strict UTF-8 decoder and encoder.
#include "util/dn/svxud.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The outcome of one decode call: its return code, every output slot as the call left it, and the
// two counts it reported.
struct Decoded {
    int result;
    std::vector<uint32_t> out; // the whole output, capacity slots
    size_t consumed;
    size_t produced;
};

// Fills all capacity slots with a nonzero value before decoding, so a test can see that slots past
// the produced count come back as 0.
Decoded decode(const std::vector<unsigned char> &in, size_t capacity)
{
    Decoded d;
    d.out.assign(capacity, 0xDEAD);
    d.result = svxudDecodeUtf8(in.data(), in.size(), d.out.data(), capacity, &d.consumed,
                               &d.produced);
    return d;
}

// Return codes: 0 on success. -1 for overlong forms, surrogates, values above U+10FFFF (leads F5
// to F7 included) and truncated or broken continuations. -2 for a byte that cannot start a
// sequence. Decoding stops at the first error and counts only what came before it: "E2 82 at end"
// gives -1 with 'a' produced and 1 byte consumed. A zero byte is decoded, counted in both counts,
// and ends the decode.
TEST(Utf8Decode, Sequences)
{
    struct Case {
        const char *name;
        std::vector<unsigned char> in;
        int result;
        std::vector<uint32_t> produced;
        size_t consumed;
    } cases[] = {
        {"ascii", {'a', 'b'}, 0, {'a', 'b'}, 2},
        {"two bytes", {0xC3, 0xA9}, 0, {0xE9}, 2},
        {"three bytes", {0xE2, 0x82, 0xAC}, 0, {0x20AC}, 3},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 0, {0x1F600}, 4},
        {"highest", {0xF4, 0x8F, 0xBF, 0xBF}, 0, {0x10FFFF}, 4},
        {"E0 lowest", {0xE0, 0xA0, 0x80}, 0, {0x800}, 3},
        {"ED highest", {0xED, 0x9F, 0xBF}, 0, {0xD7FF}, 3},
        {"byte-order mark dropped", {0xEF, 0xBB, 0xBF, 'x'}, 0, {'x'}, 4},
        {"leading zero byte", {0, 'a'}, 0, {0}, 1},
        {"zero ends and is counted", {'a', 0, 'b'}, 0, {'a', 0}, 2},
        // overlong forms
        {"C0 80", {0xC0, 0x80}, -1, {}, 0},
        {"C1 BF", {0xC1, 0xBF}, -1, {}, 0},
        {"E0 9F overlong", {0xE0, 0x9F, 0xBF}, -1, {}, 0},
        {"F0 8F overlong", {0xF0, 0x8F, 0xBF, 0xBF}, -1, {}, 0},
        // surrogates
        {"ED A0 80", {0xED, 0xA0, 0x80}, -1, {}, 0},
        {"ED BF BF", {0xED, 0xBF, 0xBF}, -1, {}, 0},
        // above U+10FFFF
        {"F4 90", {0xF4, 0x90, 0x80, 0x80}, -1, {}, 0},
        {"F5", {0xF5, 0x80, 0x80, 0x80}, -1, {}, 0},
        {"F7", {0xF7, 0xBF, 0xBF, 0xBF}, -1, {}, 0},
        // truncated and broken sequences
        {"E2 82 at end", {'a', 0xE2, 0x82}, -1, {'a'}, 1},
        {"bad continuation", {0xE2, 0x28, 0xA1}, -1, {}, 0},
        {"third not continuation", {0xE2, 0x82, 0x41}, -1, {}, 0},
        // invalid lead bytes
        {"lone continuation", {0x80}, -2, {}, 0},
        {"F8", {0xF8, 0x80}, -2, {}, 0},
        {"FF after text", {'a', 'b', 0xFF}, -2, {'a', 'b'}, 2},
    };
    for (const Case &c : cases) {
        Decoded d = decode(c.in, 8);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.consumed, c.consumed) << c.name;
        // A wrong count ends the test here rather than being followed by a failure for every slot.
        ASSERT_EQ(d.produced, c.produced.size()) << c.name;
        for (size_t i = 0; i < 8; i++)
            EXPECT_EQ(d.out[i], i < c.produced.size() ? c.produced[i] : 0u)
                << c.name << " slot " << i;
    }
}

// Empty input gives 0 with both counts 0 and still zeroes the first output slot. A zero capacity
// also gives 0, and null count pointers are accepted.
TEST(Utf8Decode, EmptyInputOrOutputProducesNothing)
{
    uint32_t out[2] = {7, 7};
    size_t consumed = 9;
    size_t produced = 9;
    EXPECT_EQ(svxudDecodeUtf8(reinterpret_cast<const unsigned char *>("a"), 0, out, 2, &consumed,
                              &produced), 0);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(svxudDecodeUtf8(reinterpret_cast<const unsigned char *>("a"), 1, out, 0, nullptr,
                              nullptr), 0);
}

// Running out of output slots is not an error: 0 comes back, and consumed stops at the two bytes
// that made the two values, leaving 'c' unread.
TEST(Utf8Decode, StopsWhenTheOutputIsFull)
{
    Decoded d = decode({'a', 'b', 'c'}, 2);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.produced, 2u);
    EXPECT_EQ(d.consumed, 2u);
}

struct Encoded {
    int result;
    std::vector<unsigned char> out;
    size_t consumed;
    size_t produced;
};

// The encoder's counterpart of decode: byte slots are filled with a nonzero value first, so zeroed
// bytes past the produced count show.
Encoded encode(const std::vector<uint32_t> &in, size_t capacity)
{
    Encoded e;
    e.out.assign(capacity, 0xEE);
    e.result = svxudEncodeUtf8(in.data(), in.size(), e.out.data(), capacity, &e.consumed,
                               &e.produced);
    return e;
}

// -2 marks a value above U+10FFFF or a surrogate. -1 marks a code point whose bytes do not all
// fit: in "does not fit", U+20AC needs 3 bytes after 'a' with only 2 left. An output filled
// exactly still gives 0. A zero code point ends the encode and, unlike in the decoder, is counted
// in neither count.
TEST(Utf8Encode, CodePoints)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> in;
        size_t capacity;
        int result;
        std::vector<unsigned char> bytes;
        size_t consumed;
    } cases[] = {
        {"ascii", {'a', 'b'}, 8, 0, {'a', 'b'}, 2},
        {"two bytes", {0xE9}, 8, 0, {0xC3, 0xA9}, 1},
        {"three bytes", {0x20AC}, 8, 0, {0xE2, 0x82, 0xAC}, 1},
        {"highest", {0x10FFFF}, 8, 0, {0xF4, 0x8F, 0xBF, 0xBF}, 1},
        {"above highest", {'a', 0x110000}, 8, -2, {'a'}, 1},
        {"surrogate", {'a', 0xD800}, 8, -2, {'a'}, 1},
        {"low surrogate", {0xDFFF}, 8, -2, {}, 0},
        {"does not fit", {'a', 0x20AC}, 3, -1, {'a'}, 1},
        {"exactly full", {'a', 'b', 'c'}, 2, 0, {'a', 'b'}, 2},
        {"stops at zero", {'a', 0, 'b'}, 8, 0, {'a'}, 1},
        {"first zero", {0, 'a'}, 8, 0, {}, 0},
        {"count zero", {}, 8, 0, {}, 0},
    };
    for (const Case &c : cases) {
        Encoded e = encode(c.in, c.capacity);
        EXPECT_EQ(e.result, c.result) << c.name;
        EXPECT_EQ(e.consumed, c.consumed) << c.name;
        ASSERT_EQ(e.produced, c.bytes.size()) << c.name;
        for (size_t i = 0; i < c.capacity; i++)
            EXPECT_EQ(e.out[i], i < c.bytes.size() ? c.bytes[i] : 0) << c.name << " byte " << i;
    }
}

// Every scalar value except the surrogates must encode and decode back to the same single value; 0
// is left out because encoding stops at it.
TEST(Utf8, EveryScalarValueRoundTrips)
{
    for (uint32_t cp = 1; cp <= 0x10FFFF; cp++) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp == 0xFEFF) // a leading byte-order mark is dropped by design
            continue;
        unsigned char bytes[4];
        size_t produced = 0;
        // Four bytes hold the longest UTF-8 form, so a failure here means the value was rejected,
        // not that room ran out.
        ASSERT_EQ(svxudEncodeUtf8(&cp, 1, bytes, 4, nullptr, &produced), 0) << cp;
        uint32_t back[2];
        size_t n = 0;
        // Two slots leave room to show that exactly one value came back.
        ASSERT_EQ(svxudDecodeUtf8(bytes, produced, back, 2, nullptr, &n), 0) << cp;
        ASSERT_EQ(n, 1u);
        ASSERT_EQ(back[0], cp);
    }
}

} // namespace
