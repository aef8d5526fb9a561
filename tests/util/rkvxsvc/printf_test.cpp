// The positional printf engine: C snprintf as the peer where both agree on
// the meaning, and the engine's own rules (positions, bounds, wide text).
#include "util/rkvxsvc/rkvx_printf.h"

#include "util/rkvxsvc/rkvxsvc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A return value and the buffer text, compared together so that a length mismatch and a text
// mismatch both show.
struct Result {
    int n;
    std::string text;
};

bool operator==(const Result &a, const Result &b)
{
    return a.n == b.n && a.text == b.text;
}

// Lets gtest print a Result in failure messages.
std::ostream &operator<<(std::ostream &os, const Result &r)
{
    return os << r.n << " \"" << r.text << "\"";
}

// One format run through both functions, kept with its size for the failure message.
struct Pair {
    const char *format;
    int size;
    Result ours;
    Result libc;
};

// The same format and arguments through the engine and through vsnprintf,
// into buffers of the given size.
Pair both(int size, const char *format, ...)
{
    // 512 bytes hold every size the cases pass; the '#' fill makes a missing terminator or a write
    // past the cut show in the compared text.
    char a[512];
    char b[512];
    memset(a, '#', sizeof a);
    memset(b, '#', sizeof b);
    va_list args;
    va_list copy;
    va_start(args, format);
    // The first call uses up its va_list, so vsnprintf reads from a copy.
    va_copy(copy, args);
    int n1 = rkvx_vsnprintf(a, size, format, args);
    int n2 = vsnprintf(b, size_t(size), format, copy);
    va_end(copy);
    va_end(args);
    // With size 0 nothing is written, so the text is taken as empty instead of read from an
    // unterminated buffer.
    return {format, size, {n1, size > 0 ? a : ""}, {n2, size > 0 ? b : ""}};
}

// Runs only the engine, for cases whose expected result is written by hand.
Result ours(int size, const char *format, ...)
{
    char buf[512];
    memset(buf, '#', sizeof buf);
    va_list args;
    va_start(args, format);
    int n = rkvx_vsnprintf(buf, size, format, args);
    va_end(args);
    // On failure (negative n) or size 0 the buffer holds nothing to compare, so the text is empty.
    return {n, n >= 0 && size > 0 ? buf : ""};
}

TEST(PositionalPrintf, AgreesWithCOnTheSharedSubset)
{
    // Only formats that both read the same way belong here; both(4, "abcdef") must give 6 with
    // "abc", the full length together with the cut text.
    const Pair cases[] = {
        both(200, "plain text"),
        both(200, "%d|%i|%5d|%-5d|%05d|%+d|% d|%.3d|%.0d|%8.3d", -42, 7, 42, 42, -42, 3, 3, 5, 0, -17),
        both(200, "%d %d", INT_MIN, INT_MAX),
        both(200, "%ld %lld %lu %llu", LONG_MIN, LLONG_MIN, ULONG_MAX, ULLONG_MAX),
        both(200, "%hd %hu %hx", 70000, 70000, -1),
        both(200, "%o %#o %x %#x %X %#X %#08x %#x %#o", 8u, 8u, 255u, 255u, 255u, 255u, 255u, 0u, 0u),
        both(200, "%-#10x|%10.4x|%#10.4o|%u", 255u, 255u, 8u, 4294967295u),
        both(200, "%c|%3c|%-3c|%%", 'a', 'b', 'c'),
        both(200, "%s|%10s|%-10s|%.2s|%5.1s", "abc", "abc", "abc", "abcdef", "xyz"),
        both(200, "%e|%E|%f|%g|%G|%.2f|%10.3e|%-12g|%+.0f|%#.0f|%08f", 1234.5678, 0.000123, 3.14159,
             1e-5, 1e20, 2.345, 12345.678, 0.5, 2.5, 3.0, -3.14159),
        both(200, "%Lf %Le %Lg", 1.5L, 1.5L, 1.5L),
        both(200, "%*d|%-*d|%.*d|%*.*f", 5, 42, 4, 7, 3, 9, 8, 2, 3.14159),
        both(200, "%2$s-%1$s", "a", "b"),
        both(200, "%3$d %1$d %2$d %1$d", 1, 2, 3),
        both(200, "%1$*2$d|%1$-*3$d|", 42, 6, 4),
        both(200, "%2$.*1$f", 2, 3.14159),
        both(4, "abcdef"),
        both(1, "abcdef"),
        both(0, "abcdef"),
        both(6, "%s=%d", "key", 12345),
        both(5, "%05d", -42),
    };
    // Worked cases: "%hd" of 70000 prints 4464 (70000 - 65536), and both(5, "%05d", -42) returns 5
    // with "-004" in the buffer.
    for (const Pair &c : cases)
        EXPECT_EQ(c.ours, c.libc) << c.format << " size " << c.size;
}

// Results fixed by the engine's own rules; several, such as "%lf", "%F", a negative star width or
// "%#.0o" of zero, would come out otherwise through C, which is why they are not in the
// shared-subset test.
TEST(PositionalPrintf, EngineRules)
{
    struct Case {
        Result got;
        Result want;
    } cases[] = {
        // Positions must leave no gap; mixed forms continue from the last.
        {ours(50, "%3$s %1$s", "a", "b", "c"), {-1, ""}},
        {ours(50, "%1$s %s", "a", "b"), {3, "a b"}},
        {ours(50, "%2$d %d", 1, 2, 3), {-1, ""}},
        // One position read as kinds that read memory differently is
        // invalid; sizes of one kind may differ, the first value directive
        // deciding how it is fetched.
        {ours(50, "%1$d %1$s", 1), {-1, ""}},
        {ours(50, "%2$*1$d %1$s", 5, 7), {-1, ""}},
        {ours(50, "%1$s %1$S", "a"), {-1, ""}},
        {ours(50, "%1$p %1$s", "a"), {-1, ""}},
        {ours(50, "%1$f %1$d", 1.0), {-1, ""}},
        {ours(50, "%1$d %1$x %1$c", 65), {7, "65 41 A"}},
        {ours(50, "%1$d %1$ld %1$lld %1$hd", -5), {11, "-5 -5 -5 -5"}},
        {ours(50, "%1$ld|%1$d", 1L << 40), {27, "1099511627776|1099511627776"}},
        {ours(50, "%1$hd|%1$lld", 70000), {9, "4464|4464"}},
        {ours(50, "%2$*1$d|%1$ld", 5L, 42), {7, "   42|5"}},
        {ours(50, "%1$f|%1$Le", 1.5), {21, "1.500000|1.500000e+00"}},
        {ours(50, "%1$Lg|%1$.2f", 2.5L), {8, "2.5|2.50"}},
        // A value reused at another conversion keeps the width its fetch
        // gave it.
        {ours(50, "%1$d %1$u %1$x", -1), {22, "-1 4294967295 ffffffff"}},
        {ours(50, "%1$u %1$d", 4294967295u), {13, "4294967295 -1"}},
        {ours(50, "%1$hd %1$hu %1$lu", -1), {14, "-1 65535 65535"}},
        {ours(50, "%1$lu %1$d", ULONG_MAX), {23, "18446744073709551615 -1"}},
        {ours(50, "%1$c %1$d %1$x", 0xe9), {8, "\xe9 233 e9"}},
        // A precision turns zero padding off for every numeric type.
        {ours(50, "%08.3f|%08.3d", -3.14159, -42), {17, "  -3.142|    -042"}},
        {ours(50, "%010.2e|%0*.*Lf", 12345.678, 8, 1, 2.25L), {19, "  1.23e+04|     2.2"}},
        // Invalid conversions and ends.
        {ours(50, "abc%"), {-1, ""}},
        {ours(50, "%hf", 1.0), {-1, ""}},
        {ours(50, "%lf", 1.0), {-1, ""}},
        {ours(50, "%n", nullptr), {-1, ""}},
        {ours(50, "%a", 1.0), {-1, ""}},
        {ours(50, "%F", 1.0), {-1, ""}},
        {ours(50, "%hhd", 1), {-1, ""}},
        {ours(50, "%5*d", 1, 2), {-1, ""}},
        {ours(50, "%*2$d", 1, 2), {-1, ""}},
        {ours(50, "%0$d", 1), {-1, ""}},
        {ours(50, "%2147483647$d", 1), {-1, ""}},
        {ours(50, "%1$*2147483647$d", 1), {-1, ""}},
        // The engine's own choices.
        {ours(50, "%s|", nullptr), {1, "|"}},
        {ours(50, "%p|", nullptr), {1, "|"}},
        {ours(50, "%p", reinterpret_cast<void *>(0x1234)), {6, "0x1234"}},
        {ours(50, "%lc%ls", 'a', "bc"), {3, "abc"}},
        {ours(50, "%*d|", -5, 42), {3, "42|"}},
        {ours(50, "[%.*s]", -1, "abc"), {2, "[]"}},
        {ours(50, "%qd", 5LL), {1, "5"}},
        {ours(50, "%.0d|%#.0o", 0, 0u), {1, "|"}},
    };
    // Traced: in "%2$d %d" the plain %d takes argument 3, so argument 1 is never used and the gap
    // fails the call; "%2$*1$d|%1$ld" fetches argument 1 as long because the width use is no value
    // directive; "%1$hd %1$hu %1$lu" of -1 keeps sixteen bits, so %lu prints 65535.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

// Wide texts are 16-bit units written as UTF-8; width, precision and room all count bytes, a
// character is written whole or not at all, and the return still counts the full length, so
// ours(6, "%Sxyz") returns 9 while storing four bytes.
TEST(PositionalPrintf, WideCharacters)
{
    const uint16_t twoByte[] = {0x00e9, 0x00e8, 0x00ea, 0}; // each 2 bytes in UTF-8
    // 0xd800 alone is half a surrogate pair, not a character, so printing it fails.
    const uint16_t lone[] = {'a', 0xd800, 0};
    struct Case {
        Result got;
        Result want;
    } cases[] = {
        {ours(50, "%S", twoByte), {6, "\xc3\xa9\xc3\xa8\xc3\xaa"}},
        // A room of 5 bytes keeps two whole characters.
        {ours(6, "%S", twoByte), {6, "\xc3\xa9\xc3\xa8"}},
        {ours(6, "%Sxyz", twoByte), {9, "\xc3\xa9\xc3\xa8"}},
        // The precision bounds the bytes, whole characters only.
        {ours(50, "%.3S|", twoByte), {3, "\xc3\xa9|"}},
        {ours(50, "%.4S|", twoByte), {5, "\xc3\xa9\xc3\xa8|"}},
        {ours(50, "%8S|", twoByte), {9, "  \xc3\xa9\xc3\xa8\xc3\xaa|"}},
        {ours(50, "%C%C", 0x41, 0x20ac), {4, "A\xe2\x82\xac"}},
        {ours(50, "%S", lone), {-1, ""}},
        {ours(50, "%C", 0xdc00), {-1, ""}},
    };
    // "%.3S" allows one 2-byte character, since a second would need bytes 3 and 4; "%8S" pads the
    // 6 bytes with 2 spaces.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(PositionalPrintf, ManyDirectivesAndArguments)
{
    // The plain %d directives after %12$s continue at arguments 13 and 14.
    const char *fmt = "%1$s%3$s%2$s%5$s%4$s%7$s%6$s%9$s%8$s%11$s%10$s%12$s %d %d";
    EXPECT_EQ(ours(100, fmt, "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", 13, 14),
              (Result{18, "acbedgfihkjl 13 14"}));
    std::string longFormat;
    // 25 plain directives, each taking the next argument.
    for (int i = 0; i < 25; i++)
        longFormat += "%c";
    Result r = ours(100, longFormat.c_str(), 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                    'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y');
    EXPECT_EQ(r, (Result{25, "abcdefghijklmnopqrstuvwxy"}));
}

TEST(PositionalPrintf, AsprintfMeasuresAndAllocates)
{
    char *text = nullptr;
    std::string big(1000, 'z');
    // 1000 'z', a colon and "7" make 1002 bytes, returned without the terminator.
    EXPECT_EQ(rkvx_asprintf(&text, "%2$s:%1$d", 7, big.c_str()), 1002);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), big + ":7");
    rkvx_asprintf_free(text);
    // A gap in positions fails the call and leaves the output pointer null.
    EXPECT_EQ(rkvx_asprintf(&text, "%3$s", "x"), -1);
    EXPECT_EQ(text, nullptr);
}

TEST(PositionalPrintf, ParseAndRenderSeparately)
{
    // Parse once, render many: the parse stores the fetched arguments in ctx, so renders need no
    // va_list.
    rkvx_format_context ctx;
    auto parse = [&ctx](const char *format, ...) {
        va_list args;
        va_start(args, format);
        int r = rkvx_vsnprintf_parse(&ctx, nullptr, format, args);
        va_end(args);
        return r;
    };
    ASSERT_EQ(parse("%2$s=%1$d", 5, "n"), 0);
    char small[3];
    char large[16];
    // Each argument was fetched once; renders repeat from the context.
    EXPECT_EQ(rkvx_vsnprintf_render(&ctx, small, sizeof small), 3);
    // Three bytes of room keep two characters and the terminator, while the return stays the full
    // 3.
    EXPECT_STREQ(small, "n=");
    EXPECT_EQ(rkvx_vsnprintf_render(&ctx, large, sizeof large), 3);
    EXPECT_STREQ(large, "n=5");
    // A null buffer with size 0 only measures.
    EXPECT_EQ(rkvx_vsnprintf_render(&ctx, nullptr, 0), 3);
    // Releases what the parse stored in ctx, after the last render.
    rkvx_vsnprintf_done(&ctx);
}

using VForm = int (*)(char *, int, const char *, va_list);
using VAllocForm = int (*)(char **, const char *, va_list);

Result through(VForm form, int size, const char *format, ...)
{
    // 64 bytes hold every size the cases pass; the '#' fill shows a missing terminator.
    char buf[64];
    memset(buf, '#', sizeof buf);
    va_list args;
    va_start(args, format);
    int n = form(buf, size, format, args);
    va_end(args);
    return {n, n >= 0 && size > 0 ? buf : ""};
}

// The result of an allocating form, its text freed.
Result allocated(int n, char *text)
{
    Result r = {n, text != nullptr ? text : "<none>"};
    // Freed once copied into the Result, so no case keeps an allocation.
    rkvx_asprintf_free(text);
    return r;
}

Result allocatedThrough(VAllocForm form, const char *format, ...)
{
    char *text = nullptr;
    va_list args;
    va_start(args, format);
    int n = form(&text, format, args);
    va_end(args);
    return allocated(n, text);
}

// The forms in the thread's local code page (here ISO 8859-1) and in UTF-8:
// the same wide characters in each code set's bytes, cut only between
// whole characters; a character the code set lacks becomes '?', one that
// is no character fails the call. Neither needs the service start-up.
TEST(PositionalPrintf, LocalCodePageAndUtf8Forms)
{
    // Set before the thread below first uses its local code page.
    zov_set_dir(ZOV_TEST_CODESET_DIR);
    // Two ü units (0xfc): one byte each in ISO 8859-1, two each in UTF-8.
    static const uint16_t twoU[] = {0xfc, 0xfc, 0};
    char buf[64];
    char *text = nullptr;
    struct Case {
        const char *form;
        std::function<Result()> call;
        Result want;
    } cases[] = {
        {"snprintf_lcp", [&] { int n = rkvx_snprintf_lcp(buf, 64, "%2$C|%1$s", "x", 0xfc);
                               return Result{n, buf}; }, {3, "\xfc|x"}},
        {"snprintf_utf8", [&] { int n = rkvx_snprintf_utf8(buf, 64, "%2$C|%1$s", "x", 0xfc);
                                return Result{n, buf}; }, {4, "\xc3\xbc|x"}},
        {"vsnprintf_lcp", [] { return through(rkvx_vsnprintf_lcp, 64, "%S=%d", twoU, 7); },
         {4, "\xfc\xfc=7"}},
        {"vsnprintf_utf8", [] { return through(rkvx_vsnprintf_utf8, 64, "%S=%d", twoU, 7); },
         {6, "\xc3\xbc\xc3\xbc=7"}},
        {"vsnprintf_lcp, room of 1", [] { return through(rkvx_vsnprintf_lcp, 2, "%S", twoU); },
         {2, "\xfc"}},
        {"vsnprintf_utf8, room of 1", [] { return through(rkvx_vsnprintf_utf8, 2, "%S", twoU); },
         {4, ""}},
        {"vsnprintf_utf8, room of 3", [] { return through(rkvx_vsnprintf_utf8, 4, "%S", twoU); },
         {4, "\xc3\xbc"}},
        {"asprintf_lcp", [&] { int n = rkvx_asprintf_lcp(&text, "%C%C", 0x41, 0xe9);
                               return allocated(n, text); }, {2, "A\xe9"}},
        {"asprintf_utf8", [&] { int n = rkvx_asprintf_utf8(&text, "%C%C", 0x41, 0x20ac);
                                return allocated(n, text); }, {4, "A\xe2\x82\xac"}},
        {"vasprintf_lcp", [] { return allocatedThrough(rkvx_vasprintf_lcp, "%S", twoU); },
         {2, "\xfc\xfc"}},
        {"vasprintf_utf8", [] { return allocatedThrough(rkvx_vasprintf_utf8, "%S", twoU); },
         {4, "\xc3\xbc\xc3\xbc"}},
        {"vasprintf_lcp, a character the code set lacks",
         [] { return allocatedThrough(rkvx_vasprintf_lcp, "%C", 0x20ac); }, {1, "?"}},
        {"vasprintf_utf8, half a surrogate pair",
         [] { return allocatedThrough(rkvx_vasprintf_utf8, "%C", 0xd800); }, {-1, "<none>"}},
        {"asprintf_lcp, invalid format",
         [&] { int n = rkvx_asprintf_lcp(&text, "%3$s", "x"); return allocated(n, text); },
         {-1, "<none>"}},
    };
    // A thread makes its local code page from the name at its first use.
    char *previous = rkvx_svc_local_code_page_name;
    // Set before the thread starts. In the room-of-1 cases the code-page form fits one 1-byte ü
    // and returns 2, while the UTF-8 form cannot fit half of a 2-byte ü, stores nothing and
    // returns 4.
    rkvx_svc_local_code_page_name = strdup("ISO88591");
    std::vector<Result> got;
    // A new thread, so its code page is made from the name set above and not from an earlier use.
    std::thread([&] {
        for (const Case &c : cases) {
            // The lambdas share buf and text by reference, so each case starts from a refilled
            // buffer and a null pointer.
            memset(buf, '#', sizeof buf);
            text = nullptr;
            got.push_back(c.call());
        }
    }).join();
    // Restored only after join, once the thread no longer reads the name.
    free(rkvx_svc_local_code_page_name);
    rkvx_svc_local_code_page_name = previous;
    // got is filled in case order, so got[i] belongs to cases[i].
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i], cases[i].want) << cases[i].form;
}

} // namespace
