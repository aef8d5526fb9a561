// Formatted printing: the C-compatible conversions against the C library's
// vsnprintf, the engine's own rules, positional arguments, bounds and
// failures.
#include "zov/lib/zov_fmt.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

std::string zfmt(const char *fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = zov_vsnprintf(nullptr, nullptr, buf, sizeof buf, fmt, ap);
    va_end(ap);
    return n < 0 ? std::string("<fail>") : std::string(buf, n);
}

std::string cfmt(const char *fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, n);
}

// Each case formats the same arguments through both engines.
#define SAME(fmt, ...) EXPECT_EQ(zfmt(fmt, __VA_ARGS__), cfmt(fmt, __VA_ARGS__)) << fmt

TEST(ZovFmt, IntegersMatchTheCLibrary)
{
    const int ints[] = {0, 1, -1, 42, -42, 1234567, INT_MAX, INT_MIN};
    const char *fmts[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d",
                          "%-8.3d|", "%x", "%#x", "%X", "%#X", "%o", "%#o", "%#5o",
                          "%u", "%08x", "%-#10x|", "%+05d", "% 06d"};
    for (const char *f : fmts)
        for (int v : ints)
            SAME(f, v);
    const long longs[] = {0L, 1L << 40, -(1L << 40), LONG_MAX, LONG_MIN};
    for (const char *f : {"%ld", "%lu", "%lx", "%lo", "%20ld", "%-+20ld|", "%lX"})
        for (long v : longs)
            SAME(f, v);
    const long long lls[] = {0LL, LLONG_MAX, LLONG_MIN, 1LL << 53};
    for (const char *f : {"%lld", "%llu", "%llx", "%Ld"})
        for (long long v : lls)
            SAME(f, v);
}

TEST(ZovFmt, StringsAndCharactersMatchTheCLibrary)
{
    for (const char *f : {"%s", "%10s", "%-10s|", "%.3s", "%10.2s", "%.0s", "%.20s"})
        SAME(f, "abcdef");
    for (const char *f : {"%c", "%3c", "%-3c|"})
        SAME(f, 'x');
    SAME("100%% and %%", 0);
    SAME("%*d|%-*d|", 6, 7, 6, 7);
    SAME("%.*s", 2, "xyz");
    SAME("%2$s %1$s", "a", "b");
    SAME("%1$s%1$s", "ab");
    SAME("%3$*1$.*2$d", 8, 4, 99);
}

// The number a printed text holds (brackets and padding aside) and the
// value of one unit of its last digit.
bool printed_number(const std::string &text, long double *value, long double *unit)
{
    std::string t;
    for (char c : text)
        if (c != '[' && c != ']' && c != ' ')
            t += c;
    char *end = nullptr;
    *value = std::strtold(t.c_str(), &end);
    if (end == t.c_str())
        return false;
    size_t e = t.find_first_of("eE"), dot = t.find('.');
    long exp10 = e == std::string::npos ? 0 : std::strtol(t.c_str() + e + 1, nullptr, 10);
    size_t frac_end = e == std::string::npos ? t.size() : e;
    long places = dot == std::string::npos || dot > frac_end ? 0 : static_cast<long>(frac_end - dot - 1);
    *unit = std::pow(10.0L, static_cast<long double>(exp10 - places));
    return true;
}

// The engine takes 16 significant digits from the C library and rounds
// half-up at its cut: a difference from C is allowed only where the value
// is a tie at the cut (C then prints a neighbouring double the same way),
// or beyond 16 significant digits: the two texts then differ by at most one
// unit of the sixteenth digit and one of the last digit printed.
::testing::AssertionResult float_agrees(const char *fmt, double v)
{
    std::string ours = zfmt(fmt, v), c = cfmt(fmt, v);
    if (ours == c)
        return ::testing::AssertionSuccess();
    for (double n : {std::nextafter(v, INFINITY), std::nextafter(v, -INFINITY)})
        if (ours == cfmt(fmt, n))
            return ::testing::AssertionSuccess();
    long double o, cv, unit, cunit;
    if (v != 0 && printed_number(ours, &o, &unit) && printed_number(c, &cv, &cunit)) {
        long double unit16 = std::pow(10.0L, std::floor(std::log10(std::fabs(static_cast<long double>(v)))) - 15);
        if (std::fabs(o - cv) <= (unit16 + unit) * 1.0001L)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << fmt << " of " << cfmt("%.20e", v) << ": " << ours << " vs C " << c;
}

TEST(ZovFmt, FloatsMatchTheCLibrary)
{
    const double values[] = {0.0, 1.0, -1.5, 0.125, 12345.678, 1e-5, 0.0001, 123456789.0,
                             1e22, 3.14159265358979, 2.5e-300, 1e300, 0.5, 99.99, 999999.5,
                             -0.000123456};
    const char *fmts[] = {"%f", "%.2f", "%.0f", "%#.0f", "%10.3f", "%-10.1f|", "%+f", "% f",
                          "%010.2f", "%e", "%.3e", "%E", "%.0e", "%#.0e", "%12.4e", "%g",
                          "%.3g", "%G", "%#g", "%10g", "%.10g", "%g", "%-12g|", "%.0g"};
    for (const char *f : fmts)
        for (double v : values) {
            if (v == 999999.5 && std::strcmp(f, "%#g") == 0)
                continue;   // the C library drops the zeros here; see the kept cases
            EXPECT_TRUE(float_agrees(f, v));
            if (v != 0) {   // a negative zero prints no sign; see the kept cases
                EXPECT_TRUE(float_agrees(f, -v));
            }
        }
    SAME("%Lf %Le %Lg", 1.25L, 1.25L, 1.25L);
}

// Random conversions of the C-compatible subset (flags, width,
// precision, length, conversion) with random values, against vsnprintf.
TEST(ZovFmt, RandomConversionsMatchTheCLibrary)
{
    std::mt19937_64 rng(20261214);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const char *flag_sets[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ "};
    const char *int_convs[] = {"d", "i", "u", "x", "X", "o", "ld", "lu", "lx", "lld", "llu", "llX"};
    const char *float_convs[] = {"f", "e", "E", "g", "G"};
    for (int i = 0; i < 20000; ++i) {
        std::string spec = std::string("%") + flag_sets[pick(12)];
        if (pick(2))
            spec += std::to_string(pick(30));
        bool has_precision = pick(2);
        int precision = pick(20);
        if (has_precision)
            spec += "." + std::to_string(precision);
        if (pick(2)) {
            std::string conv = int_convs[pick(12)];
            long long v = static_cast<long long>(rng()) >> pick(64);
            if (has_precision && precision == 0 && v == 0)
                continue;   // kept: prints nothing at all
            std::string f = "[" + spec + conv + "]";
            if (conv.find("ll") != std::string::npos)
                SAME(f.c_str(), v);
            else if (conv[0] == 'l')
                SAME(f.c_str(), static_cast<long>(v));
            else
                SAME(f.c_str(), static_cast<int>(v));
        } else {
            std::string conv = float_convs[pick(5)];
            if (spec.find('#') != std::string::npos && (conv == "g" || conv == "G"))
                continue;   // the C library's %#g differs where rounding adds a digit
            uint64_t bits = rng();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v) || v == 0 || pick(2))
                v = std::ldexp(static_cast<double>(static_cast<int64_t>(rng() >> 11)), pick(80) - 60);
            std::string f = "[" + spec + conv + "]";
            EXPECT_TRUE(float_agrees(f.c_str(), v));
        }
    }
}

TEST(ZovFmt, InfinityAndNanPrintAsInC)
{
    for (const char *f : {"%f", "%e", "%g", "%E", "%G", "%+f", "%8f", "%-8e|", "%08g"}) {
        SAME(f, INFINITY);
        SAME(f, -INFINITY);
        SAME(f, NAN);
    }
}

// Behaviour of the engine that differs from C and is kept.
TEST(ZovFmt, KeptDifferencesFromC)
{
    struct Case {
        std::string got, want;
    } cases[] = {
        {zfmt("%5.0d|", 0), "|"},
        {zfmt("%+.0d|", 0), "|"},
        {zfmt("%5%"), "    %"},             // precision 0 of 0: not even padding
        {zfmt("%.0d|", 0), "|"},
        {zfmt("%s|", static_cast<char *>(nullptr)), "|"},
        {zfmt("%p", reinterpret_cast<void *>(0xabcdef)), "ABCDEF"},
        {zfmt("%*d|", -5, 7), "7|"},          // a negative '*' width does not pad
        {zfmt("%f", -0.0), "0.000000"},       // no sign for a negative zero
        {zfmt("%g", -0.0), "0"},
        {zfmt("%hd", 70000), "70000"},        // %hd is not narrowed
        {zfmt("%q|%d", 5), "%q|5"},           // a broken conversion is text
        {zfmt("end %"), "end %"},
        {zfmt("%.20f", 0.1), "0.10000000000000000000"},   // 16 significant digits
        {zfmt("%.17g", 0.1), "0.1"},
        {zfmt("%#.17g", 0.1), "0.10000000000000000"},
        {zfmt("%#g", 999999.5), "1.00000e+06"},
        {zfmt("%.2f", 0.125), "0.13"},        // half-up at the cut
        {zfmt("%.1f", 0.25), "0.3"},
        {zfmt("%.0f", 0.5), "1"},
        {zfmt("%.2f", 0.005), "0.01"},
        {zfmt("%.2f", 0.0049), "0.00"},
        {zfmt("%.3f", 9.9996), "10.000"},
        {zfmt("%e", -0.0), "0.000000e+00"},
        {zfmt("%f", 1e20), "100000000000000000000.000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(ZovFmt, LongConversionsUseTheNativeWidth)
{
    long big = 1L << 40;
    EXPECT_EQ(zfmt("%ld %lu %lx %li", big, static_cast<unsigned long>(big), big, -big),
              "1099511627776 1099511627776 10000000000 -1099511627776");
    // %ln stores the whole long; the neighbours are untouched.
    long slots[3] = {-1, 0x5555, -1};
    std::string pad(static_cast<size_t>(1) << 10, 'x');
    EXPECT_EQ(zfmt("%s%ln", pad.c_str(), &slots[1]).size(), pad.size());
    EXPECT_EQ(slots[1], 1024);
    EXPECT_EQ(slots[0], -1);
    EXPECT_EQ(slots[2], -1);
    short sh = 0;
    long long ll = 0;
    int i = 0;
    EXPECT_EQ(zfmt("ab%hnc%lln%nd", &sh, &ll, &i), "abcd");
    EXPECT_EQ(sh, 2);
    EXPECT_EQ(ll, 3);
    EXPECT_EQ(i, 3);
}

// Runs fn in a child whose address space may grow by 256 MiB only: an
// allocation of the size of a large precision fails there. True when fn
// returned true.
template <typename Fn>
bool withLittleMemory(Fn fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        unsigned long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256UL << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// %S takes the room its string can need, however large the precision: a
// precision of 2,000,000,000 does not ask for 2 GB.
TEST(ZovFmt, AWideStringTakesTheRoomItNeedsNotItsPrecision)
{
    static const zov_ucs2 wide[] = {'a', 'b', 'c', 0};
    struct Case {
        const char *what;
        std::string (*format)();
        const char *want;
    } cases[] = {
        {"%.2000000000S", [] { return zfmt("%.2000000000S", wide); }, "abc"},
        {"%-6.2000000000S|", [] { return zfmt("%-6.2000000000S|", wide); }, "abc   |"},
        {"%.*S", [] { return zfmt("%.*S", 2000000000, wide); }, "abc"},
        {"%2$.*1$S", [] { return zfmt("%2$.*1$S", INT_MAX, wide); }, "abc"},
        {"%.2S", [] { return zfmt("%.2S", wide); }, "ab"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(withLittleMemory([&c] { return c.format() == c.want; })) << c.what;
}

// %S in UTF-8: the precision bounds the bytes written, in whole characters
// (three characters of two bytes each here).
TEST(ZovFmt, AWideStringsPrecisionCountsBytesOfWholeCharacters)
{
    static const zov_ucs2 twoByte[] = {0x00e9, 0x00e8, 0x00ea, 0};
    zov_cs_handle utf8 = zov_cs_new("UTF8");
    ASSERT_NE(utf8, nullptr);
    auto in = [utf8](const char *fmt, ...) {
        char buf[64];
        va_list ap;
        va_start(ap, fmt);
        int n = zov_vsnprintf(utf8, nullptr, buf, sizeof buf, fmt, ap);
        va_end(ap);
        return n < 0 ? std::string("<fail>") : std::string(buf, n);
    };
    struct Case {
        const char *format;
        std::string want;
    } cases[] = {
        {"%S|", "\xc3\xa9\xc3\xa8\xc3\xaa|"},
        {"%.3S|", "\xc3\xa9|"},
        {"%.4S|", "\xc3\xa9\xc3\xa8|"},
        {"%.5S|", "\xc3\xa9\xc3\xa8|"},
        {"%6.4S|", "  \xc3\xa9\xc3\xa8|"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(in(c.format, twoByte), c.want) << c.format;
    zov_cs_free(utf8);
}

TEST(ZovFmt, ArgumentsThatCannotBeFetchedFail)
{
    EXPECT_EQ(zfmt("%1$s %3$s", "a", "b", "c"), "<fail>");   // argument 2 unused
    EXPECT_EQ(zfmt("%4096$d", 1), "<fail>");                  // 4095 gaps
    EXPECT_EQ(zfmt("%4097$d", 1), "<fail>");
    EXPECT_EQ(zfmt("%99999999999$d", 1), "<fail>");
    EXPECT_EQ(zfmt("%1$d %2$*1$d", 3, 4), "3   4");            // an argument used twice
    EXPECT_EQ(zfmt("%1$d %1$x %1$c", 65), "65 41 A");           // as types taken alike
    // One argument taken as an integer and as a pointer (or string and wide
    // string) cannot be fetched for both.
    EXPECT_EQ(zfmt("%1$s %1$d", "a"), "<fail>");
    EXPECT_EQ(zfmt("%2$s %1$s %3d", "a", "b", 3), "<fail>");
    EXPECT_EQ(zfmt("%1$s %1$S", "a"), "<fail>");
    EXPECT_EQ(zfmt("%1$ld %1$d", 1L), "<fail>");
}

TEST(ZovFmt, BoundedStringsAndModes)
{
    char buf[16];
    auto bounded = [&](size_t size, const char *fmt, ...) {
        std::memset(buf, '#', sizeof buf);
        va_list ap;
        va_start(ap, fmt);
        int n = zov_vsnprintf(nullptr, nullptr, buf, size, fmt, ap);
        va_end(ap);
        return n;
    };
    EXPECT_EQ(bounded(4, "abcdef"), -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], '#');
    EXPECT_EQ(bounded(0, "abcdef"), 6);       // size 0 is unbounded
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(bounded(7, "abcdef"), 6);
    EXPECT_EQ(bounded(6, "%d", 123456), -1);
    EXPECT_STREQ(buf, "12345");
    EXPECT_EQ(bounded(8, "%10s", "x"), -1);   // padding counts against the bound
    EXPECT_STREQ(buf, "       ");
    EXPECT_EQ(bounded(8, nullptr), -1);

    auto count = [](const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int n = zov_vscprintf(nullptr, nullptr, fmt, ap);
        va_end(ap);
        return n;
    };
    EXPECT_EQ(count("%s=%05d", "abc", 7), 9);
    EXPECT_EQ(count("%*d", 2000000000, 1), 2000000000);
    // Totals beyond INT_MAX fail instead of wrapping.
    EXPECT_EQ(count("%*d%*d", 2000000000, 1, 2000000000, 1), -1);
    EXPECT_EQ(count("%2147483647d%d", 1, 2), -1);
}

TEST(ZovFmt, StreamOutput)
{
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::string big(5000, 'z');
    EXPECT_EQ(zov_fprintf(nullptr, nullptr, f, "<%s|%d>", big.c_str(), 42), 5005);
    rewind(f);
    std::string back(6000, '\0');
    back.resize(fread(&back[0], 1, back.size(), f));
    EXPECT_EQ(back, "<" + big + "|42>");
    fclose(f);
    FILE *ro = fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(zov_fprintf(nullptr, nullptr, ro, "%s", "x"), -1);   // the write fails
    fclose(ro);
}

TEST(ZovFmt, ListingAndTheNRefusingMode)
{
    zov_fmt_use uses[8];
    ASSERT_EQ(zov_fmt_list("%s %*.*d %5$n", 0, uses, 8), 5);
    const zov_fmt_use want[] = {{1, ZOV_ARG_STRING}, {2, ZOV_ARG_INT}, {3, ZOV_ARG_INT},
                                {4, ZOV_ARG_INT}, {5, ZOV_ARG_PINT}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(uses[i].arg, want[i].arg) << i;
        EXPECT_EQ(uses[i].type, want[i].type) << i;
    }
    EXPECT_EQ(zov_fmt_list("%ld%lu%lln%Lf%S%lc%hd%p", 0, uses, 2), 8);   // counted past max
    EXPECT_EQ(uses[1].type, static_cast<unsigned>(ZOV_ARG_ULONG));
    EXPECT_EQ(zov_fmt_list("%s %n", ZOV_FMT_REFUSE_N, uses, 8), -1);
    EXPECT_EQ(zov_fmt_list("%s %%n %q", ZOV_FMT_REFUSE_N, uses, 8), 1);
    EXPECT_EQ(zov_fmt_list("%2$s", 0, uses, 8), -1);

    char buf[32];
    int n = 0;
    auto refusing = [&](const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int r = zov_vformat(nullptr, ZOV_FMT_STRING, buf, sizeof buf, ZOV_FMT_REFUSE_N, fmt, ap);
        va_end(ap);
        return r;
    };
    EXPECT_EQ(refusing("abc%n", &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(refusing("abc%d", 5), 4);
}

// The strict listing passes only formats that C printf reads as this engine
// does: anything it would take otherwise (a conversion C knows and this
// engine prints as text, flags after a width, numbering mixed) is refused.
TEST(ZovFmt, StrictListingRefusesWhatCPrintfReadsOtherwise)
{
    const struct {
        const char *fmt;
        int uses; // -1 refused
    } cases[] = {
        {"plain text", 0},        {"%s and %d", 2},        {"%2$s %1$d", 2},
        {"%1$*2$.*3$d", 3},       {"%-10s|%+05d|%#x", 3},  {"100%% %.3f %Lf", 2},
        {"%lu %lld %hd %c %p", 5}, {"%S %C %ls", 3},        {"%'d", 1},
        {"%zd", -1},              {"%hhd", -1},            {"%jd %td %qd", -1},
        {"%a %A %F", -1},         {"%m", -1},              {"%Id", -1},
        {"%10-d %s", -1},         {"%5 d", -1},            {"%.-3d", -1},
        {"%2*s", -1},
        {"%1$s %s", -1},          {"%s %2$s", -1},         {"%1$*d", -1},
        {"%*3d", -1},             {"tail %", -1},          {"%n", 1},
    };
    for (const auto &c : cases) {
        zov_fmt_use uses[8];
        EXPECT_EQ(zov_fmt_list(c.fmt, ZOV_FMT_STRICT, uses, 8), c.uses) << c.fmt;
    }
    EXPECT_EQ(zov_fmt_list("%n", ZOV_FMT_STRICT | ZOV_FMT_REFUSE_N, nullptr, 0), -1);
    EXPECT_EQ(zov_fmt_list("%10-d %s", 0, nullptr, 0), 2); // the engine's own reading
}

// A locale generated by the test fixture, or skip.
bool use_locale(const char *name)
{
    return std::setlocale(LC_ALL, name) != nullptr;
}

#define NNBSP "\xE2\x80\xAF"

TEST(ZovFmtLocale, GroupingAndDecimalPoint)
{
    struct Case {
        const char *locale, *fmt;
        double value;
        const char *want;
    } cases[] = {
        {"en_US.UTF-8", "%'d", 1234567, "1,234,567"},
        {"en_US.UTF-8", "%'.2f", 1234567.891, "1,234,567.89"},
        {"en_US.UTF-8", "%'g", 1234567.0, "1.23457e+06"},
        {"en_US.UTF-8", "%'12.1f", 1234.56, "     1,234.6"},
        {"en_US.UTF-8", "%'012.1f", 1234.56, "000001,234.6"},   // the C library pads to 11
        {"de_DE.ISO-8859-1", "%'.3f", 1234567.5, "1.234.567,500"},
        {"de_DE.ISO-8859-1", "%g", 0.5, "0,5"},
        // 45 grouped integer digits, the separator being three bytes
        {"fr_FR.UTF-8", "%'.0f", 1e45,
         "999" NNBSP "999" NNBSP "999" NNBSP "999" NNBSP "999" NNBSP "900" NNBSP "000" NNBSP "000"
         NNBSP "000" NNBSP "000" NNBSP "000" NNBSP "000" NNBSP "000" NNBSP "000" NNBSP "000"},
        {"fr_FR.UTF-8", "%'.2f", -1234.5, "-1" NNBSP "234,50"},
        {"C", "%'d", 1234567, "1234567"},
    };
    for (const Case &c : cases) {
        if (!use_locale(c.locale)) {
            ADD_FAILURE() << "locale " << c.locale << " missing (LOCPATH " << (getenv("LOCPATH") ? getenv("LOCPATH") : "-") << ")";
            continue;
        }
        std::string got = c.fmt[2] == 'd' ? zfmt(c.fmt, static_cast<int>(c.value)) : zfmt(c.fmt, c.value);
        std::string want = c.want ? c.want : (c.fmt[2] == 'd' ? cfmt(c.fmt, static_cast<int>(c.value)) : cfmt(c.fmt, c.value));
        EXPECT_EQ(got, want) << c.locale << " " << c.fmt;
    }
    std::setlocale(LC_ALL, "C");
}

} // namespace
