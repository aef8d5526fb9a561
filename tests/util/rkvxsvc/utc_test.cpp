// Binary UTC values: building, taking apart, layouts and text forms.
#include "util/rkvxsvc/rk_utc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds a value and expects success; tdf is the zone offset in seconds (3600 shows as +01:00) and
// a null inaccuracy shows as "-----" in text.
rk_utc_value make(time_t sec, long nsec, long tdf = 0, const struct timespec *inacc = nullptr)
{
    rk_utc_value v;
    struct timespec ts = {sec, nsec};
    EXPECT_EQ(rk_utc_mkbintime(&v, &ts, inacc, tdf), 0);
    return v;
}

// Returns "<fail>" on a failed call, so a refusal shows in the expectation instead of an unset
// buffer.
std::string anytime(const rk_utc_value &v)
{
    char buf[64];
    return rk_utc_ascanytime(buf, sizeof buf, &v) == 0 ? buf : "<fail>";
}

// Same as anytime but for the UTC form, which carries no zone offset.
std::string gmtext(const rk_utc_value &v)
{
    char buf[64];
    return rk_utc_ascgmtime(buf, sizeof buf, &v) == 0 ? buf : "<fail>";
}

const time_t stamp = 1797198307; // 2026-12-13 21:45:07 UTC

TEST(UtcValue, TextForms)
{
    // Inaccuracy text is in milliseconds rounded up: 1.999999901 s gives 2.000 and 1 ns gives
    // 0.001.
    struct timespec oneAndAHalf = {1, 500000000};
    struct timespec justBelowTwo = {1, 999999901};
    struct timespec tiny = {0, 1};
    struct Case {
        rk_utc_value value;
        const char *any;
        const char *gmt;
    } cases[] = {
        {make(stamp, 123456789, 3600), "2026-12-13-22:45:07.123+01:00I-----",
         "2026-12-13-21:45:07.123I-----"},
        {make(stamp, 0, -(5 * 3600 + 30 * 60)), "2026-12-13-16:15:07.000-05:30I-----",
         "2026-12-13-21:45:07.000I-----"},
        // Half a millisecond before the next second rounds up in UTC text
        // only; the zone text truncates.
        {make(stamp, 999500000), "2026-12-13-21:45:07.999+00:00I-----",
         "2026-12-13-21:45:08.000I-----"},
        {make(stamp, 0, 0, &oneAndAHalf), "2026-12-13-21:45:07.000+00:00I1.500",
         "2026-12-13-21:45:07.000I1.500"},
        {make(stamp, 0, 0, &justBelowTwo), "2026-12-13-21:45:07.000+00:00I2.000",
         "2026-12-13-21:45:07.000I2.000"},
        {make(stamp, 0, 0, &tiny), "2026-12-13-21:45:07.000+00:00I0.001",
         "2026-12-13-21:45:07.000I0.001"},
        {make(0, 0), "1970-01-01-00:00:00.000+00:00I-----", "1970-01-01-00:00:00.000I-----"},
        {make(951782400, 0), "2000-02-29-00:00:00.000+00:00I-----",
         "2000-02-29-00:00:00.000I-----"},
        {make(-1, 0, 60), "1970-01-01-00:00:59.000+00:01I-----", "1969-12-31-23:59:59.000I-----"},
    };
    // Each case is checked in both the zone form and the UTC form.
    for (const Case &c : cases) {
        EXPECT_EQ(anytime(c.value), c.any);
        EXPECT_EQ(gmtext(c.value), c.gmt);
    }
}

TEST(UtcValue, TextMustFitWithItsTerminator)
{
    rk_utc_value v = make(stamp, 0);
    char buf[40];
    memset(buf, 'x', sizeof buf);
    // The text is 35 characters, so 35 bytes leaves no room for its terminator; the call fails and
    // leaves the buffer untouched.
    EXPECT_EQ(rk_utc_ascanytime(buf, 35, &v), -1);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(rk_utc_ascanytime(buf, 36, &v), 0);
    EXPECT_EQ(strlen(buf), 35u);
}

TEST(UtcValue, BintimeRangeAndFloor)
{
    struct Case {
        time_t sec;
        long nsec;
        int result;
    } cases[] = {
        {0, 0, 0}, {4294967295LL, 999999900, 0}, {4294967296LL, 0, -1},
        {-1, 300, -1}, {-100, 999999900, -1},
    };
    // Nanoseconds are multiples of 100, so each case survives the round trip; seconds from
    // 4294967296 up, and below zero, make rk_utc_bintime return -1, yet the time is still filled
    // in with a non-negative nanosecond part.
    for (const Case &c : cases) {
        rk_utc_value v = make(c.sec, c.nsec, 7200);
        struct timespec t;
        struct timespec inacc;
        long tdf;
        EXPECT_EQ(rk_utc_bintime(&t, &inacc, &tdf, &v), c.result) << c.sec;
        EXPECT_EQ(t.tv_sec, c.sec);
        EXPECT_EQ(t.tv_nsec, c.nsec);
        EXPECT_GE(t.tv_nsec, 0);
        // With no inaccuracy given, both parts read back as -1.
        EXPECT_EQ(inacc.tv_sec, -1);
        EXPECT_EQ(inacc.tv_nsec, -1);
        EXPECT_EQ(tdf, 7200);
    }
}

TEST(UtcValue, RoundingOfMkbintime)
{
    int64_t ticks;
    uint64_t inacc;
    struct timespec in = {0, 101};
    // Ticks are 100 ns: 149 ns rounds to the nearest tick (1), while the 101 ns inaccuracy rounds
    // up to 2 ticks.
    rk_utc_value v = make(0, 149, -120, &in);
    long tdf;
    ASSERT_EQ(utc_comptime(&ticks, &inacc, &tdf, &v), 0);
    EXPECT_EQ(ticks, RK_UTC_DIFF_UNIX_UTC_TICKS + 1); // 149 ns to the nearest tick
    EXPECT_EQ(inacc, 2u);                             // 101 ns rounded up
    EXPECT_EQ(tdf, -120);
    // 150 ns is the halfway case and rounds up to 2 ticks.
    v = make(0, 150);
    ASSERT_EQ(utc_comptime(&ticks, nullptr, nullptr, &v), 0);
    EXPECT_EQ(ticks, RK_UTC_DIFF_UNIX_UTC_TICKS + 2);
}

TEST(UtcValue, LayoutsAndVersions)
{
    rk_utc_value v = make(stamp, 0, -3600);
    // The high nibble of byte 15 holds the layout and version; make produces 0x9.
    EXPECT_EQ(v.bytes[15] & 0xF0, 0x90);
    // The same value in the little-endian layout.
    rk_utc_value le;
    for (int i = 0; i < 8; i++)
        le.bytes[i] = v.bytes[7 - i];
    for (int i = 0; i < 6; i++)
        le.bytes[8 + i] = v.bytes[13 - i];
    // The offset is stored in minutes as 12-bit two's complement: -3600 s is -60 minutes, which is
    // 0xFC4; byte 14 takes 0xC4 and byte 15 takes 0x1F, high nibble 0x1.
    int tdf = -60 & 0xFFF;
    le.bytes[14] = static_cast<unsigned char>(tdf & 0xFF);
    le.bytes[15] = static_cast<unsigned char>(0x10 | (tdf >> 8));
    EXPECT_EQ(anytime(le), anytime(v));
    EXPECT_EQ(anytime(le), "2026-12-13-20:45:07.000-01:00I-----");

    // Every other version nibble tried here is refused by each reader, which returns -1.
    for (unsigned char version : {0x00, 0xA0, 0x80, 0xF0}) {
        rk_utc_value bad = v;
        // Only the version nibble changes; the low four offset bits stay as they were.
        bad.bytes[15] = static_cast<unsigned char>(version | (bad.bytes[15] & 0xF));
        struct timespec t;
        struct tm tm;
        struct tm itm;
        long ns;
        long ins;
        char buf[64];
        rk_utc_value out;
        EXPECT_EQ(rk_utc_bintime(&t, nullptr, nullptr, &bad), -1);
        EXPECT_EQ(rk_utc_gmtime(&tm, &ns, &itm, &ins, &bad), -1);
        EXPECT_EQ(rk_utc_ascanytime(buf, sizeof buf, &bad), -1);
        EXPECT_EQ(rk_utc_asclocaltime(buf, sizeof buf, &bad), -1);
        EXPECT_EQ(utc_settdf(&out, &bad, 0), -1);
        EXPECT_EQ(rk_utc_localzone(buf, sizeof buf, nullptr, nullptr, &bad), -1);
    }
}

TEST(UtcValue, BreakDown)
{
    struct timespec inacc = {2 * 86400 + 3 * 3600 + 4 * 60 + 5, 600};
    rk_utc_value v = make(stamp, 123456700, 3600, &inacc);
    struct tm tm;
    struct tm itm;
    long ns;
    long ins;
    long tdf;
    // The hour is 22, local time at +01:00 for 21 UTC; tm_isdst is -1 because a fixed offset says
    // nothing about daylight saving.
    ASSERT_EQ(rk_utc_anytime(&tm, &ns, &itm, &ins, &tdf, &v), 0);
    EXPECT_EQ(tm.tm_year, 126);
    EXPECT_EQ(tm.tm_mon, 11);
    EXPECT_EQ(tm.tm_mday, 13);
    EXPECT_EQ(tm.tm_hour, 22);
    EXPECT_EQ(tm.tm_wday, 0); // a Sunday
    EXPECT_EQ(tm.tm_yday, 346);
    EXPECT_EQ(tm.tm_isdst, -1);
    EXPECT_EQ(ns, 123456700);
    EXPECT_EQ(tdf, 3600);
    // The inaccuracy is broken down like a time span: 2 days, 3 h 4 min 5 s land in tm_yday,
    // tm_hour, tm_min and tm_sec.
    EXPECT_EQ(itm.tm_yday, 2);
    EXPECT_EQ(itm.tm_hour, 3);
    EXPECT_EQ(itm.tm_min, 4);
    EXPECT_EQ(itm.tm_sec, 5);
    EXPECT_EQ(ins, 600);
    // The UTC breakdown gives the hour without the offset and tm_isdst 0.
    ASSERT_EQ(rk_utc_gmtime(&tm, &ns, &itm, &ins, &v), 0);
    EXPECT_EQ(tm.tm_hour, 21);
    EXPECT_EQ(tm.tm_isdst, 0);
}

TEST(UtcValue, LocalStampsFollowTz)
{
    struct Case {
        const char *tz;
        time_t at;
        const char *suffix;
    } cases[] = {
        {"", stamp, "21:45:07.000+00:00I-----"},
        {"EST5EDT,M3.2.0,M11.1.0", 1768000000, "-05:00I-----"},  // January
        {"EST5EDT,M3.2.0,M11.1.0", 1783000000, "-04:00I-----"},  // July
        {"Asia/Kolkata", stamp, "03:15:07.000+05:30I-----"},
    };
    for (const Case &c : cases) {
        // No tzset here: the local text depends on TZ being read at each call.
        setenv("TZ", c.tz, 1);
        rk_utc_value v = make(c.at, 0);
        char buf[64];
        ASSERT_EQ(rk_utc_asclocaltime(buf, sizeof buf, &v), 0);
        std::string text = buf;
        EXPECT_EQ(text.substr(text.size() - strlen(c.suffix)), c.suffix) << c.tz;
    }
    // Unset so later tests see the system's local time.
    unsetenv("TZ");
}

// The bounds come from the same precise clock: time() reads a coarse one
// that may lag a few milliseconds behind it, across a second's change.
TEST(UtcValue, ClockReadsNow)
{
    struct timeval before;
    // Read before and after the clock value, so its seconds must lie between the two.
    gettimeofday(&before, nullptr);
    rk_utc_value v;
    ASSERT_EQ(rk_utc_gettime(&v), 0);
    struct timespec t;
    struct timespec inacc;
    ASSERT_EQ(rk_utc_bintime(&t, &inacc, nullptr, &v), 0);
    struct timeval after;
    gettimeofday(&after, nullptr);
    EXPECT_GE(t.tv_sec, before.tv_sec);
    EXPECT_LE(t.tv_sec, after.tv_sec);
    // The clock sets no inaccuracy, so the seconds part reads back as -1.
    EXPECT_EQ(inacc.tv_sec, -1);
}

} // namespace
