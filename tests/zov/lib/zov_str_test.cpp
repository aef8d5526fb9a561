// Case mapping and the string functions over multibyte code sets: UTF-8,
// CP932 (whose second bytes include '\' and other ASCII values) and a
// single-byte code set.
#include "zov/lib/zov_str.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each pair holds a lowercase unit and its uppercase unit and is checked in both directions; every
// call passes nullptr as the first argument.
TEST(ZovCase, PairsMapBothWays)
{
    const zov_ucs2 pairs[][2] = {
        {0x0061, 0x0041}, {0x007A, 0x005A}, {0x00E0, 0x00C0}, {0x00FE, 0x00DE}, {0x00FF, 0x0178},
        {0x0101, 0x0100}, {0x012F, 0x012E}, {0x0133, 0x0132}, {0x013A, 0x0139}, {0x0148, 0x0147},
        {0x014B, 0x014A}, {0x0177, 0x0176}, {0x017E, 0x017D}, {0x0183, 0x0182}, {0x01B0, 0x01AF},
        {0x01CE, 0x01CD}, {0x01DC, 0x01DB}, {0x01DF, 0x01DE}, {0x03AC, 0x0386}, {0x03AF, 0x038A},
        {0x03B1, 0x0391}, {0x03C3, 0x03A3}, {0x03CC, 0x038C}, {0x03CE, 0x038F}, {0x0430, 0x0410},
        {0x0451, 0x0401}, {0x045F, 0x040F}, {0x0491, 0x0490}, {0x04C2, 0x04C1}, {0x04C8, 0x04C7},
        {0x04CC, 0x04CB}, {0x1E01, 0x1E00}, {0x1EF9, 0x1EF8}, {0x1F00, 0x1F08}, {0x1F51, 0x1F59},
        {0x1F70, 0x1FBA}, {0x1F72, 0x1FC8}, {0x1F76, 0x1FDA}, {0x1F7A, 0x1FEA}, {0x1F7C, 0x1FFA},
        {0x1FB3, 0x1FBC}, {0x1FC3, 0x1FCC}, {0x1FE5, 0x1FEC}, {0x1FF3, 0x1FFC}, {0xFF41, 0xFF21},
        {0xFF5A, 0xFF3A},
    };
    for (const auto &p : pairs) {
        EXPECT_EQ(zov_towupper(nullptr, p[0]), p[1]) << std::hex << p[0];
        EXPECT_EQ(zov_towlower(nullptr, p[1]), p[0]) << std::hex << p[1];
    }
    // Units that towupper must leave as they are: some have no pair in the table, 0x0100 and
    // 0x0041 are already uppercase, and the list ends with 0xFFFF and 0.
    const zov_ucs2 fixed[] = {0x00DF, 0x03C2, 0x00D7, 0x00F7, 0x0130, 0x0131, 0x1F50, 0x1E96,
                              0x0100, 0x0041, 0x0030, 0xFFFF, 0x0000};
    for (zov_ucs2 c : fixed)
        EXPECT_EQ(zov_towupper(nullptr, c), c) << std::hex << c;
    // Only these two are also checked through towlower, so they stay unchanged in both directions.
    EXPECT_EQ(zov_towlower(nullptr, 0x00DF), 0x00DF);
    EXPECT_EQ(zov_towlower(nullptr, 0x03C2), 0x03C2);
}

// Sweeps all 65536 units: any unit that towupper changes must come back unchanged under towlower,
// and the same holds the other way round.
TEST(ZovCase, LowerIsTheExactInverseOfUpper)
{
    int mapped = 0;
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        zov_ucs2 u = zov_towupper(nullptr, static_cast<zov_ucs2>(c));
        zov_ucs2 l = zov_towlower(nullptr, static_cast<zov_ucs2>(c));
        if (u != c) {
            ++mapped;
            EXPECT_EQ(zov_towlower(nullptr, u), c) << std::hex << c;
        }
        if (l != c) {
            EXPECT_EQ(zov_towupper(nullptr, l), c) << std::hex << c;
        }
    }
    // mapped counts only the units that towupper changes, so a pair added to or dropped from the
    // tables moves the total even when every round trip still holds.
    EXPECT_EQ(mapped, 489);
}

TEST(ZovCase, WideStringsAndComparisons)
{
    zov_ucs2 s[] = {'a', 0x00E9, 0x03C3, 0x03C2, 'Z', 0};
    zov_wcsupper(nullptr, s);
    const zov_ucs2 up[] = {'A', 0x00C9, 0x03A3, 0x03C2, 'Z', 0};
    // sizeof up covers the terminator too, so it must still be zero after the in-place mapping.
    EXPECT_EQ(std::memcmp(s, up, sizeof up), 0);
    zov_wcslower(nullptr, s);
    const zov_ucs2 low[] = {'a', 0x00E9, 0x03C3, 0x03C2, 'z', 0};
    EXPECT_EQ(std::memcmp(s, low, sizeof low), 0);
    const zov_ucs2 a[] = {'a', 'B', 'c', 0}, b[] = {'A', 'b', 'D', 0}, ab[] = {'A', 'b', 0};
    // With n = 2 only "aB" and "Ab" are compared; with n = 3 'c' sorts before 'D' when case is
    // ignored; with n = 0 nothing is compared.
    EXPECT_EQ(zov_wcsnicmp(nullptr, a, b, 2), 0);
    EXPECT_LT(zov_wcsnicmp(nullptr, a, b, 3), 0);
    EXPECT_EQ(zov_wcsnicmp(nullptr, a, b, 0), 0);
    // a is "ab" followed by 'c', so it sorts after its own prefix ab.
    EXPECT_GT(zov_wcsicmp(nullptr, a, ab), 0);
    EXPECT_EQ(zov_wcsicmp(nullptr, ab, ab), 0);
}

// Code sets the tests open, each opened once per program and kept for its
// remaining tests.
zov_cs_handle open_cs(const char *name)
{
    // The map is allocated once and never destroyed, so its handles stay open until the process
    // ends and every later test gets the same handle for a name.
    static auto *opened = new std::map<std::string, zov_cs_handle>;
    // operator[] adds a null handle for a name not seen before; a failed open leaves it null, so
    // the next call for that name tries zov_cs_new again.
    zov_cs_handle &h = (*opened)[name];
    if (h != nullptr)
        return h;
    // The directory is set before every first open because another test may have reset the library
    // state in between.
    zov_set_dir(ZOV_TEST_CODESET_DIR);
    h = zov_cs_new(name);
    if (!h)
        ADD_FAILURE() << "code set " << name << " cannot be opened (ZOVDIR " << zov_get_dir() << ")";
    return h;
}

TEST(ZovStr, CaseOfMultibyteStringsInPlace)
{
    zov_cs_handle utf8 = open_cs("UTF8"), latin1 = open_cs("ISO88591");
    ASSERT_TRUE(utf8 && latin1);
    struct Case {
        zov_cs_handle h;
        const char *in, *upper, *lower;
    } cases[] = {
        {utf8, "caf\xC3\xA9 \xC3\xBF stra\xC3\x9F" "e", "CAF\xC3\x89 \xC5\xB8 STRA\xC3\x9F" "E", "caf\xC3\xA9 \xC3\xBF stra\xC3\x9F" "e"},
        {utf8, "\xCE\xB1\xCF\x82\xCF\x83", "\xCE\x91\xCF\x82\xCE\xA3", "\xCE\xB1\xCF\x82\xCF\x83"},
        {latin1, "caf\xE9 \xFF", "CAF\xC9 \xFF", "caf\xE9 \xFF"},   // U+0178 has no byte here
        {utf8, "ab\xFF" "cd", "AB\xFF" "cd", "ab\xFF" "cd"},           // stops at a byte that is no character
    };
    // Each input is uppercased and then lowercased in the same buffer; strupper returns the
    // pointer it was given.
    for (const Case &c : cases) {
        std::string s = c.in;
        EXPECT_EQ(zov_strupper(c.h, nullptr, &s[0]), &s[0]);
        EXPECT_EQ(s, c.upper) << c.in;
        zov_strlower(c.h, nullptr, &s[0]);
        // Only the last case contains a 0xFF byte: after uppercasing it holds "AB\xFF" "cd", and
        // lowering stops again at 0xFF, which leaves "ab\xFF" "cd".
        EXPECT_EQ(s, c.h == utf8 && std::string(c.in).find('\xFF') != std::string::npos ? "ab\xFF" "cd" : c.lower);
    }
}

TEST(ZovStr, CaseInsensitiveComparison)
{
    zov_cs_handle utf8 = open_cs("UTF8");
    ASSERT_TRUE(utf8);
    // n = 2 compares only "ab" against "AB"; with 3, 'c' sorts before 'D'; with 0 even unequal
    // texts are equal.
    EXPECT_EQ(zov_strnicmp(utf8, nullptr, "abc", "ABD", 2), 0);
    EXPECT_LT(zov_strnicmp(utf8, nullptr, "abc", "ABD", 3), 0);
    EXPECT_EQ(zov_strnicmp(utf8, nullptr, "abc", "xyz", 0), 0);
    EXPECT_EQ(zov_stricmp(utf8, nullptr, "\xC3\x89" "cole", "\xC3\xA9" "COLE"), 0);
    // When one text is a prefix of the other, the longer one sorts after it.
    EXPECT_GT(zov_stricmp(utf8, nullptr, "abcd", "ABC"), 0);
    EXPECT_LT(zov_stricmp(utf8, nullptr, "ab", "ABC"), 0);
    // A null code set handle still compares ASCII letters without regard to case.
    EXPECT_EQ(zov_stricmp(nullptr, nullptr, "Trace", "tRACE"), 0);
}

// A string that ends inside a multibyte character: the case functions stop
// at its terminator. The mapping gets the text with lower-case bytes behind
// its terminator, which must stay as they are; the comparisons and the
// mapping get it in a heap block of its exact size, so that a read past the
// terminator is seen under ASan.
TEST(ZovStr, CaseStopsAtTheTerminatorInsideACharacter)
{
    struct Case {
        const char *cs, *text, *upper;
    } cases[] = {
        {"CP932", "ab\x82", "AB\x82"},
        {"GBK", "ab\x81", "AB\x81"},
        {"BIG5", "ab\xA4", "AB\xA4"},
        {"EUCJP", "ab\xA4", "AB\xA4"},
        {"EUCJP", "ab\x8F\xB0", "AB\x8F\xB0"},
        {"GB18030", "ab\x81\x30", "AB\x81\x30"},
        {"GB18030", "ab\x81\x30\x81", "AB\x81\x30\x81"},
        {"UTF8", "ab\xE3\x81", "AB\xE3\x81"},
        {"CP939", "\x81\x82\x40\x0E\x45", "\xC1\xC2\x40\x0E\x45"}, // "ab ", shift-out, one byte
    };
    for (const Case &c : cases) {
        zov_cs_handle h = open_cs(c.cs);
        ASSERT_TRUE(h) << c.cs;
        const size_t len = std::strlen(c.text);
        // tail holds the text, its terminator, and then bytes that the mapping must not touch.
        std::string tail = std::string(c.text) + '\0' + "\x81\x82xyz";
        // Each mapping and comparison is preceded by this call with null buffers, so that every
        // call starts from the same conversion state.
        zov_mbtowc(h, nullptr, nullptr, 0);
        zov_strupper(h, nullptr, &tail[0]);
        EXPECT_EQ(tail, std::string(c.upper) + '\0' + "\x81\x82xyz") << c.cs << " " << c.text;
        zov_mbtowc(h, nullptr, nullptr, 0);
        zov_strlower(h, nullptr, &tail[0]);
        // Only the part from the terminator onward is checked after lowering; the bytes in front
        // of it are not compared.
        EXPECT_EQ(tail.substr(len), std::string(1, '\0') + "\x81\x82xyz") << c.cs << " " << c.text;

        // Each block is exactly len + 1 bytes, so any read past the terminator falls outside the
        // allocation.
        std::unique_ptr<char, void (*)(void *)> a(static_cast<char *>(std::malloc(len + 1)), std::free);
        std::unique_ptr<char, void (*)(void *)> b(static_cast<char *>(std::malloc(len + 1)), std::free);
        std::memcpy(a.get(), c.text, len + 1);
        std::memcpy(b.get(), c.text, len + 1);
        zov_mbtowc(h, nullptr, nullptr, 0);
        EXPECT_EQ(zov_stricmp(h, nullptr, a.get(), b.get()), 0) << c.cs << " " << c.text;
        zov_mbtowc(h, nullptr, nullptr, 0);
        // n = len + 8 runs past the end of both strings, so the comparison has to stop at the
        // terminator and not at n.
        EXPECT_EQ(zov_strnicmp(h, nullptr, a.get(), b.get(), len + 8), 0) << c.cs << " " << c.text;
        zov_mbtowc(h, nullptr, nullptr, 0);
        zov_strupper(h, nullptr, a.get());
        EXPECT_EQ(std::string(a.get()), c.upper) << c.cs << " " << c.text;
    }
}

// Case mapping on a handle that another thread converts through: every
// substitution the converter counts is kept (the mapping tries characters
// aside and never writes the count).
TEST(ZovStr, CaseMappingKeepsTheSubstitutionsOfOtherThreads)
{
    zov_cs_handle latin1 = open_cs("ISO88591");
    ASSERT_TRUE(latin1);
    const unsigned kSubstitutions = 60000; // the count is 16 bits wide
    // This first read clears any earlier count. Each round then expects exactly the 60000 its own
    // conversions added, and that holds only if reading the count also resets it.
    zov_check_subs(latin1);
    std::atomic<bool> converting{true}, mapping{false};
    std::thread mapper([&] {
        char text[] = "caf\xE9 \xFF \xE0 la \xE7";
        while (converting) {
            zov_strupper(latin1, nullptr, text);
            zov_strlower(latin1, nullptr, text);
            mapping = true;
        }
    });
    // The main thread waits until the mapper has finished at least one round, so the conversions
    // overlap the mapping.
    while (!mapping)
        std::this_thread::yield();
    char out[8];
    for (int round = 0; round < 20; ++round) {
        for (unsigned i = 0; i < kSubstitutions; ++i)
            zov_wctomb(latin1, out, 0x4E2D); // no byte for it: one substitution
        EXPECT_EQ(zov_check_subs(latin1), kSubstitutions) << round;
    }
    converting = false;
    mapper.join();
}

// CP932: 0x95 0x5C is one character whose second byte is '\'.
const char kHyo[] = "\x95\x5C";

TEST(ZovStr, SearchesNeverTakeASecondByte)
{
    zov_cs_handle cp932 = open_cs("CP932");
    ASSERT_TRUE(cp932);
    std::string path = std::string("C:\\d") + kHyo + "\\x" + kHyo;
    const char *p = path.c_str();
    EXPECT_EQ(zov_strchr(cp932, p, '\\'), p + 2);
    EXPECT_EQ(zov_strrchr(cp932, p, '\\'), p + 6);
    EXPECT_EQ(zov_strchr(cp932, kHyo, '\\'), nullptr);   // only as a second byte
    EXPECT_EQ(zov_strrchr(cp932, kHyo, '\\'), nullptr);
    // Searching for 0 finds the terminator, as strchr does.
    EXPECT_EQ(zov_strchr(cp932, p, 0), p + path.size());
    const char *slashes = "/a/b";
    EXPECT_EQ(zov_strrchr(cp932, slashes, '/'), slashes + 2);

    // A try that fails inside a double-byte character must not restart on
    // its second byte.
    std::string hay = std::string("\\") + kHyo + "\\Q";
    EXPECT_EQ(zov_strstr(cp932, hay.c_str(), "\\\\Q"), nullptr);
    EXPECT_EQ(zov_strstr(cp932, hay.c_str(), "\\Q"), hay.c_str() + 3);
    EXPECT_EQ(zov_strstr(cp932, hay.c_str(), kHyo), hay.c_str() + 1);
    EXPECT_EQ(zov_strstr(cp932, hay.c_str(), ""), hay.c_str());
    EXPECT_EQ(zov_strstr(cp932, "", "x"), nullptr);
    EXPECT_STREQ(zov_strstr(cp932, "", ""), "");

    // Four bytes come before 'Q'. The span of '\' ends at offset 1, where the lead byte 0x95
    // starts.
    EXPECT_EQ(zov_strcspn(cp932, hay.c_str(), "Q"), 4u);
    EXPECT_EQ(zov_strspn(cp932, hay.c_str(), "\\"), 1u);
    EXPECT_EQ(zov_strpbrk(cp932, kHyo, "\\"), nullptr);
    EXPECT_EQ(zov_strpbrk(cp932, hay.c_str(), kHyo), hay.c_str() + 1);
}

TEST(ZovStr, ByteTypesAndLengths)
{
    zov_cs_handle cp932 = open_cs("CP932");
    ASSERT_TRUE(cp932);
    std::string s = std::string("a") + kHyo + "b";
    // The string is a, 95, 5C, b: single byte (0), lead byte (1), trail byte (2), single byte (0),
    // and -1 at index 4, the terminator.
    const int types[] = {0, 1, 2, 0, -1};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(zov_mbsbtype(cp932, s.c_str(), i), types[i]) << i;
    EXPECT_EQ(zov_ismbs1st(cp932, s.c_str(), s.c_str() + 1), 1);
    EXPECT_EQ(zov_ismbs1st(cp932, s.c_str(), s.c_str() + 2), 0);
    // Pairs of {n, result}: n = 2 gives 1 because the double-byte character at 1..2 would be cut;
    // n = 9 gives the full length of 4.
    const size_t lens[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {9, 4}};
    for (const auto &l : lens)
        EXPECT_EQ(zov_strnlen(cp932, s.c_str(), l[0]), l[1]) << l[0];
}

TEST(ZovStr, CopiesKeepWholeCharacters)
{
    zov_cs_handle cp932 = open_cs("CP932"), latin1 = open_cs("ISO88591");
    ASSERT_TRUE(cp932 && latin1);
    std::string s = std::string("a") + kHyo + "b";
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // Copying 2 bytes would end on the lead byte 0x95, so only "a" is copied and the terminator is
    // written at index 1.
    zov_strncpy(cp932, buf, s.c_str(), 2);   // the second character does not fit
    EXPECT_STREQ(buf, "a");
    std::memset(buf, 'X', sizeof buf);
    zov_strncpy(cp932, buf, s.c_str(), 8);
    EXPECT_EQ(std::string(buf), s);
    // Single-byte code sets copy as strncpy, and strncat need not terminate.
    std::memset(buf, 'X', sizeof buf);
    std::strcpy(buf, "ab");
    zov_strncat(latin1, buf, "cdef", 2);
    // strcpy put the terminator at index 2; strncat wrote "cd" over indexes 2 and 3, and index 4
    // is still 'X'.
    EXPECT_EQ(std::string(buf, 6), "abcdXX");
}

TEST(ZovStr, TokensOverMultibyteDelimiters)
{
    zov_cs_handle utf8 = open_cs("UTF8");
    ASSERT_TRUE(utf8);
    // The string is made of a delimiter, ab, two delimiters, c, a comma, d, and a delimiter. The
    // leading delimiter is skipped, runs of delimiters count as one, and the trailing one ends
    // "d".
    std::string s = "\xC3\xA9" "ab\xC3\xA9\xC3\xA9" "c,d\xC3\xA9";
    char *save = nullptr;
    std::vector<std::string> tokens;
    for (char *t = zov_strtok(utf8, &s[0], "\xC3\xA9,", &save); t; t = zov_strtok(utf8, nullptr, "\xC3\xA9,", &save))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "c", "d"}));
    // A multibyte delimiter set does not split a character that shares its first byte.
    std::string t = "x\xC3\xA8y";
    save = nullptr;
    EXPECT_STREQ(zov_strtok(utf8, &t[0], "\xC3\xA9", &save), "x\xC3\xA8y");
}

// The C library formats and parses times in the code set of the process
// locale (here ISO-8859-1); texts in UTF-8 are converted there and back.
TEST(ZovStr, TimeTextsInAnotherCodeSet)
{
    // The library state is dropped before LANG changes. At the end it is dropped again, LANG is
    // unset and the C locale is restored, so later tests do not run under this locale.
    zov_uninit();
    setenv("LANG", "de_DE.ISO-8859-1", 1);
    zov_set_dir(ZOV_TEST_CODESET_DIR);
    zov_cs_handle utf8 = open_cs("UTF8");
    ASSERT_TRUE(utf8);
    // tm_mon counts from 0 and tm_year counts from 1900.
    struct tm t = {};
    t.tm_mday = 1;
    t.tm_mon = 2;
    t.tm_year = 126;
    char buf[32];
    // 10 is the number of UTF-8 bytes in the result, one more than the number of characters.
    EXPECT_EQ(zov_strftime(utf8, nullptr, buf, sizeof buf, "%B %Y", &t), 10);
    EXPECT_STREQ(buf, "M\xC3\xA4rz 2026");
    // A buffer of 3 leaves 2 bytes before the terminator; the two-byte character after 'M' does
    // not fit whole, so only "M" is returned.
    EXPECT_EQ(zov_strftime(utf8, nullptr, buf, 3, "%B", &t), 1);   // never half a character
    EXPECT_STREQ(buf, "M");
    EXPECT_EQ(zov_strftime(utf8, nullptr, buf, sizeof buf, "", &t), 0);
    EXPECT_EQ(zov_strftime(utf8, nullptr, buf, sizeof buf, nullptr, &t), 0);

    std::string text = "M\xC3\xA4rz 2026 rest";
    struct tm parsed = {};
    // The result points just past the parsed text, at UTF-8 byte offset 10 where " rest" starts.
    EXPECT_EQ(zov_strptime(utf8, nullptr, text.c_str(), "%B %Y", &parsed), text.c_str() + 10);
    EXPECT_EQ(parsed.tm_mon, 2);
    EXPECT_EQ(parsed.tm_year, 126);
    // "Mai" does not match %Y, so parsing fails and returns null.
    EXPECT_EQ(zov_strptime(utf8, nullptr, "Mai", "%Y", &parsed), nullptr);
    zov_uninit();
    unsetenv("LANG");
    setlocale(LC_ALL, "C");
}

TEST(ZovStr, WideFunctions)
{
    const zov_ucs2 abc[] = {'a', 'b', 'c', 'b', 0};
    const zov_ucs2 bc[] = {'b', 'c', 0}, cb[] = {'c', 'b', 0}, none[] = {0};
    zov_ucs2 buf[12] = {};
    EXPECT_EQ(zov_wcslen(abc), 4u);
    EXPECT_EQ(zov_wcsnlen(abc, 2), 2u);
    EXPECT_EQ(zov_wcschr(abc, 'b'), abc + 1);
    EXPECT_EQ(zov_wcsrchr(abc, 'b'), abc + 3);
    EXPECT_EQ(zov_wcschr(abc, 0), abc + 4);
    EXPECT_EQ(zov_wcswcs(abc, bc), abc + 1);
    // An empty needle matches at the start of the haystack; an empty haystack never contains a
    // non-empty needle.
    EXPECT_EQ(zov_wcswcs(abc, none), abc);
    EXPECT_EQ(zov_wcswcs(none, bc), nullptr);
    // 'a' is not in the set {c, b}, so the span is 0; the complement span stops at the 'b' at
    // index 1.
    EXPECT_EQ(zov_wcsspn(abc, cb), 0u);
    EXPECT_EQ(zov_wcscspn(abc, cb), 1u);
    EXPECT_EQ(zov_wcspbrk(abc, cb), abc + 1);
    EXPECT_EQ(zov_wcsncmp(abc, bc, 0), 0);
    EXPECT_LT(zov_wcsncmp(abc, bc, 1), 0);
    // buf becomes "bc" followed by "abcb", which is 6 units; wcsncat then adds one unit, 'c', and
    // a terminator at index 7.
    zov_wcscpy(buf, bc);
    zov_wcscat(buf, abc);
    EXPECT_EQ(zov_wcslen(buf), 6u);
    zov_wcsncat(buf, cb, 1);
    EXPECT_EQ(buf[6], 'c');
    EXPECT_EQ(buf[7], 0);
    // Filling buf with 0x7777 makes the zero padding visible and shows where writing stopped.
    for (zov_ucs2 &u : buf)
        u = 0x7777;
    zov_wcsncpy(buf, bc, 5);   // pads with zero units up to n
    EXPECT_EQ(buf[1], 'c');
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[5], 0x7777);
    // The leading comma is skipped, so the first token starts at 1; the ",," run ends that token,
    // the next starts at 4, and the third call finds nothing.
    zov_ucs2 line[] = {',', 'a', ',', ',', 'b', 0};
    const zov_ucs2 comma[] = {',', 0};
    zov_ucs2 *save = nullptr;
    EXPECT_EQ(zov_wcstok(line, comma, &save), line + 1);
    EXPECT_EQ(zov_wcstok(nullptr, comma, &save), line + 4);
    EXPECT_EQ(zov_wcstok(nullptr, comma, &save), nullptr);
}

} // namespace
