// Binary UTC values, their break-down and text forms.
//
// Layout (big-endian): bytes 0-7 signed ticks of 100 ns since 1582-10-15,
// bytes 8-13 unsigned inaccuracy ticks (all ones: infinite), byte 14 bits
// 11-4 of the time differential, byte 15 a layout mark (bit 7), the version
// 1 (bits 6-4) and bits 3-0 of the differential. The differential is a
// 12-bit two's-complement count of minutes east of UTC. A value without the
// layout mark is read little-endian.
#include "util/rkvxsvc/rk_utc.h"

#include "util/rkvxsvc/rk_tz.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One tick is 100 ns, so 10^7 ticks make a second. Every tick-to-second split below uses floorDiv
// with this, so times before 1970 round toward the past.
const int64_t ticksPerSecond = 10000000;
// The all-ones 48-bit inaccuracy, the largest that bytes 8-13 can hold. Any inaccuracy at or above
// it is treated as infinite, both when read and when written.
const uint64_t infiniteInaccuracy = (uint64_t(1) << 48) - 1;
// The largest Unix second that rk_utc_bintime accepts, 2^32-1. Later seconds are still returned,
// but with -1.
const int64_t maxUnixTime = 4294967295LL;

// A value taken apart: ticks since 1582-10-15, inaccuracy ticks, and the differential in minutes,
// already sign-extended from its 12 bits.
struct Parts {
    int64_t ticks;
    uint64_t inaccuracy;
    int tdfMinutes;
};

// A differential in minutes as the 12 bits of a value hold it.
int heldTdf(int minutes)
{
    // Keeps the low 12 bits and sign-extends them, so the result is in -2048..2047. For example,
    // -60 masks to 4036, which is above 2047 and becomes 4036 - 4096 = -60; 2048 comes back as
    // -2048.
    int bits = minutes & 0xFFF;
    return bits > 2047 ? bits - 4096 : bits;
}

// Reads a value; false when its version is not 1.
bool readValue(const rk_utc_value *value, Parts *out)
{
    const unsigned char *b = value->bytes;
    // The version is checked before the layout mark is looked at, so a value of another version
    // fails in either byte order.
    if (((b[15] >> 4) & 0x7) != 1)
        return false;
    bool bigEndian = (b[15] & 0x80) != 0;
    uint64_t t = 0;
    uint64_t inacc = 0;
    int tdf;
    if (bigEndian) {
        for (int i = 0; i < 8; i++)
            t = (t << 8) | b[i];
        for (int i = 8; i < 14; i++)
            inacc = (inacc << 8) | b[i];
        // In big-endian order, byte 14 holds the differential's high 8 bits and the low nibble of
        // byte 15 holds its low 4 bits. The little-endian branch below takes byte 14 as the low 8
        // bits and the nibble as the high 4.
        tdf = (b[14] << 4) | (b[15] & 0xF);
    } else {
        for (int i = 7; i >= 0; i--)
            t = (t << 8) | b[i];
        for (int i = 13; i >= 8; i--)
            inacc = (inacc << 8) | b[i];
        tdf = (b[15] & 0xF) * 256 + b[14];
    }
    out->ticks = static_cast<int64_t>(t);
    out->inaccuracy = inacc;
    out->tdfMinutes = heldTdf(tdf);
    return true;
}

// Always writes big-endian, with the layout mark and version 1 in byte 15, whatever order the
// value was read in. Inaccuracies at or above 2^48-1 are stored as the infinite mark, and the
// differential keeps only its low 12 bits.
void writeValue(rk_utc_value *value, const Parts &in)
{
    unsigned char *b = value->bytes;
    uint64_t t = static_cast<uint64_t>(in.ticks);
    for (int i = 7; i >= 0; i--, t >>= 8)
        b[i] = static_cast<unsigned char>(t);
    uint64_t inacc = in.inaccuracy >= infiniteInaccuracy ? infiniteInaccuracy : in.inaccuracy;
    for (int i = 13; i >= 8; i--, inacc >>= 8)
        b[i] = static_cast<unsigned char>(inacc);
    unsigned tdf = static_cast<unsigned>(in.tdfMinutes) & 0xFFF;
    b[14] = static_cast<unsigned char>(tdf >> 4);
    b[15] = static_cast<unsigned char>(0x80 | 0x10 | (tdf & 0xF));
}

// The value given, else the current time.
bool valueOrNow(const rk_utc_value *value, Parts *out)
{
    // Holds the current time when no value is given; value points at it only for the rest of this
    // call.
    rk_utc_value now;
    if (value == nullptr) {
        rk_utc_gettime(&now);
        value = &now;
    }
    return readValue(value, out);
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // Rounds the quotient toward negative infinity: -1 / 10 truncates to 0 with remainder -1, the
    // signs differ, so the result is -1.
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Gregorian date of a day count since 1970-01-01 (400-year cycles).
void civilFromDays(int64_t z, int64_t *year, int *month, int *day)
{
    // Moves the epoch to 0000-03-01, so each computed year ends with February and the leap day
    // falls last. 719468 is the day count from there to 1970-01-01.
    z += 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    // The year of the era, 0..399, from the day of the era, 0..146096. The three corrections
    // remove the leap days that come before doe.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March (0) to February (11). Values 10 and 11 are January and
    // February, which belong to the next calendar year; hence the +1 on the year below.
    int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2);
}

bool isLeap(int64_t y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Ticks (plus a differential in seconds) broken down into a calendar time.
void splittime(int64_t ticks, long tdfSeconds, struct tm *tm, long *ns)
{
    // Adding the differential moves the instant to local wall-clock ticks before the split, so the
    // fields come out in that local time.
    int64_t unixTicks = ticks - RK_UTC_DIFF_UNIX_UTC_TICKS + int64_t(tdfSeconds) * ticksPerSecond;
    int64_t secs = floorDiv(unixTicks, ticksPerSecond);
    *ns = static_cast<long>((unixTicks - secs * ticksPerSecond) * 100);
    int64_t days = floorDiv(secs, 86400);
    int64_t sod = secs - days * 86400;
    int64_t year;
    int month;
    int day;
    civilFromDays(days, &year, &month, &day);
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The memset also leaves tm_isdst at 0.
    memset(tm, 0, sizeof *tm);
    tm->tm_year = static_cast<int>(year - 1900);
    tm->tm_mon = month - 1;
    tm->tm_mday = day;
    tm->tm_hour = static_cast<int>(sod / 3600);
    tm->tm_min = static_cast<int>(sod / 60 % 60);
    tm->tm_sec = static_cast<int>(sod % 60);
    // For days before 1970, % gives a negative remainder: days -5 gives -1, which is corrected to
    // 6 (Saturday) below.
    int64_t wday = (days + 4) % 7; // 1970-01-01 was a Thursday
    tm->tm_wday = static_cast<int>(wday < 0 ? wday + 7 : wday);
    // before[] holds the days before each month in a common year, and the leap day counts only
    // from March on. For 1 March of a leap year: 59 + 1 - 1 + 1 = 60.
    tm->tm_yday = before[month - 1] + day - 1 + (month > 2 && isLeap(year));
}

void splitinacc(uint64_t inacc, struct tm *tm, long *ns)
{
    memset(tm, 0, sizeof *tm);
    // An infinite inaccuracy sets every field and ns to -1.
    if (inacc >= infiniteInaccuracy) {
        tm->tm_sec = tm->tm_min = tm->tm_hour = tm->tm_mday = tm->tm_mon = tm->tm_year = -1;
        tm->tm_wday = tm->tm_yday = tm->tm_isdst = -1;
        *ns = -1;
        return;
    }
    uint64_t secs = inacc / ticksPerSecond;
    *ns = static_cast<long>(inacc % ticksPerSecond * 100);
    tm->tm_sec = static_cast<int>(secs % 60);
    tm->tm_min = static_cast<int>(secs / 60 % 60);
    tm->tm_hour = static_cast<int>(secs / 3600 % 24);
    // Whole days go into tm_yday without a cap, while hours wrap at 24. The date fields, which
    // mean nothing for a span, are -1.
    tm->tm_yday = static_cast<int>(secs / 86400);
    tm->tm_mday = tm->tm_mon = tm->tm_year = tm->tm_wday = tm->tm_isdst = -1;
}

// "I-----" or "I<seconds>.<milliseconds rounded up>".
int inaccuracyText(const Parts &p, char *out, size_t size)
{
    if (p.inaccuracy >= infiniteInaccuracy) {
        static const char infinite[] = "I-----";
        // Cuts "I-----" to what size allows while keeping room for the NUL.
        size_t n = std::min(size - 1, sizeof infinite - 1);
        memcpy(out, infinite, n);
        out[n] = '\0';
        return int(n);
    }
    long secs = static_cast<long>(p.inaccuracy / ticksPerSecond);
    long ns = static_cast<long>(p.inaccuracy % ticksPerSecond * 100);
    // Rounds up to whole milliseconds, so the text never shows less than the inaccuracy. One tick
    // (100 ns) gives "I0.001". 9990001 ticks (999000100 ns) gives 1000 ms, which is carried below
    // into "I1.000".
    long ms = (ns + 999999) / 1000000;
    if (ms == 1000) {
        ms = 0;
        secs++;
    }
    return snprintf(out, size, "I%01ld.%03ld", secs, ms);
}

// Copies the text when it fits with its NUL, else -1 and nothing written.
int deliver(const char *text, char *buffer, size_t length)
{
    // A null buffer, or one too small for the text plus its NUL, is left untouched.
    size_t n = strlen(text);
    if (buffer == nullptr || n + 1 > length)
        return -1;
    memcpy(buffer, text, n + 1);
    return 0;
}

// Writes a number of two digits (0-99) at out.
char *twoDigits(char *out, int n)
{
    out[0] = char('0' + n / 10);
    out[1] = char('0' + n % 10);
    return out + 2;
}

// "YYYY-MM-DD-HH:MM:SS.mmm" of ticks plus a differential in seconds into a
// buffer of at least 64 bytes. The text up to the second is made once per
// second in each thread: records of the same second share it.
int dateText(int64_t ticks, long tdfSeconds, char *out)
{
    // Per-thread cache: lastSecond is the local second that the cached text describes. It starts
    // at INT64_MIN, so the first call always formats.
    thread_local int64_t lastSecond = INT64_MIN;
    thread_local char second[48];
    thread_local int secondLength = 0;
    int64_t unixTicks = ticks - RK_UTC_DIFF_UNIX_UTC_TICKS + int64_t(tdfSeconds) * ticksPerSecond;
    int64_t secs = floorDiv(unixTicks, ticksPerSecond);
    // The key is the second after the differential is applied. Two instants that land on the same
    // local second share the text, while one instant seen under two differentials is formatted
    // twice.
    if (secs != lastSecond) {
        struct tm tm;
        long ns;
        splittime(ticks, tdfSeconds, &tm, &ns);
        secondLength = snprintf(second, sizeof second, "%04d-%02d-%02d-%02d:%02d:%02d",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                tm.tm_min, tm.tm_sec);
        lastSecond = secs;
    }
    // Milliseconds are truncated to 0..999: a remainder of 1234567 ticks gives 123.
    int ms = static_cast<int>((unixTicks - secs * ticksPerSecond) / 10000);
    memcpy(out, second, size_t(secondLength));
    char *at = out + secondLength;
    *at++ = '.';
    *at++ = char('0' + ms / 100);
    at = twoDigits(at, ms % 100);
    *at = '\0';
    return int(at - out);
}

// "+HH:MM" or "-HH:MM" of a differential in minutes.
int offsetText(int tdfMinutes, char *out)
{
    // The sign comes from tdfMinutes itself, so 0 prints "+00:00" and -90 prints "-01:30".
    int minutes = tdfMinutes < 0 ? -tdfMinutes : tdfMinutes;
    out[0] = tdfMinutes >= 0 ? '+' : '-';
    char *at = twoDigits(out + 1, minutes / 60);
    *at++ = ':';
    at = twoDigits(at, minutes % 60);
    *at = '\0';
    return int(at - out);
}

// The text form of a value with the differential it carries.
int anyText(const Parts &p, char *buffer, size_t length)
{
    // The whole text is built here first, so deliver can refuse a short caller buffer without
    // writing part of it.
    char text[128];
    int n = dateText(p.ticks, long(p.tdfMinutes) * 60, text);
    n += offsetText(p.tdfMinutes, text + n);
    inaccuracyText(p, text + n, sizeof text - size_t(n));
    return deliver(text, buffer, length);
}

// The local zone's type at a time (negative ticks count as 0), after
// the zone state has followed TZ; the state through sp.
const rk_tz_ttinfo *localType(int64_t ticks, const rk_tz_state **sp)
{
    // Ticks before 1582-10-15 are clamped to that date, whose Unix second is negative.
    if (ticks < 0)
        ticks = 0;
    int64_t secs = floorDiv(ticks - RK_UTC_DIFF_UNIX_UTC_TICKS, ticksPerSecond);
    // Reloads the zone state from TZ on every call, so a changed TZ takes effect at the next
    // conversion. The state pointer is taken only after the reload.
    rk_tzset();
    *sp = rk_tz_current();
    return find_ttis_given_utc(*sp, secs);
}

} // namespace

extern "C" {

int rk_gettimeofday(struct timeval *time)
{
    return gettimeofday(time, nullptr);
}

int rk_gettimeofday_tz(struct timeval *time, struct timezone *zone)
{
    // Clears the zone first, so its fields are zero wherever gettimeofday leaves them unset.
    if (zone != nullptr)
        memset(zone, 0, sizeof *zone);
    return gettimeofday(time, zone);
}

static int utc_gettime_internal(rk_utc_value *value)
{
    struct timeval tv;
    struct timezone tz;
    rk_gettimeofday_tz(&tv, &tz);
    // Microseconds become nanoseconds. No inaccuracy is passed, so the stored inaccuracy is
    // infinite.
    struct timespec ts = {tv.tv_sec, static_cast<long>(tv.tv_usec) * 1000};
    // tz_minuteswest counts minutes west, so negating it and multiplying by 60 gives seconds east:
    // -60 becomes 3600 s, stored as 60 minutes.
    return rk_utc_mkbintime(value, &ts, nullptr, -long(tz.tz_minuteswest) * 60);
}

int rk_utc_gettime_noshm(rk_utc_value *value)
{
    return utc_gettime_internal(value);
}

int rk_utc_gettime(rk_utc_value *value)
{
    // Both clock entry points read the time through the same path.
    return rk_utc_gettime_noshm(value);
}

int rk_utc_mkbintime(rk_utc_value *value, const struct timespec *time,
                     const struct timespec *inaccuracy, long tdf)
{
    Parts p;
    // Nanoseconds are rounded to the nearest tick: 149 ns gives 1 tick and 150 ns gives 2.
    p.ticks = int64_t(time->tv_sec) * ticksPerSecond + (time->tv_nsec + 50) / 100 +
              RK_UTC_DIFF_UNIX_UTC_TICKS;
    // A missing or negative inaccuracy becomes infinite. A given one is rounded up to whole ticks,
    // so 1 ns counts as one tick.
    if (inaccuracy == nullptr || inaccuracy->tv_sec < 0 || inaccuracy->tv_nsec < 0)
        p.inaccuracy = infiniteInaccuracy;
    else
        p.inaccuracy = uint64_t(inaccuracy->tv_sec) * ticksPerSecond +
                       uint64_t(inaccuracy->tv_nsec + 99) / 100;
    // Seconds become minutes, truncated toward zero: 5430 s gives 90 and -30 s gives 0. writeValue
    // then keeps only 12 bits.
    p.tdfMinutes = static_cast<int>(tdf / 60);
    writeValue(value, p);
    return 0;
}

int rk_utc_bintime(struct timespec *time, struct timespec *inaccuracy, long *tdf,
                   const rk_utc_value *value)
{
    Parts p;
    // Even for a rejected value, each output gets defined content: time zero, inaccuracy (-1, -1)
    // and a zero differential.
    if (!valueOrNow(value, &p)) {
        if (time != nullptr)
            *time = {0, 0};
        if (inaccuracy != nullptr)
            *inaccuracy = {-1, -1};
        if (tdf != nullptr)
            *tdf = 0;
        return -1;
    }
    int64_t unixTicks = p.ticks - RK_UTC_DIFF_UNIX_UTC_TICKS;
    // The outputs are filled even when the second lies outside 0..maxUnixTime; only the return
    // value marks that case.
    int64_t secs = floorDiv(unixTicks, ticksPerSecond);
    if (time != nullptr) {
        time->tv_sec = static_cast<time_t>(secs);
        time->tv_nsec = static_cast<long>((unixTicks - secs * ticksPerSecond) * 100);
    }
    if (inaccuracy != nullptr) {
        if (p.inaccuracy >= infiniteInaccuracy) {
            *inaccuracy = {-1, -1};
        } else {
            inaccuracy->tv_sec = static_cast<time_t>(p.inaccuracy / ticksPerSecond);
            inaccuracy->tv_nsec = static_cast<long>(p.inaccuracy % ticksPerSecond * 100);
        }
    }
    if (tdf != nullptr)
        *tdf = long(p.tdfMinutes) * 60;
    return secs < 0 || secs > maxUnixTime ? -1 : 0;
}

int utc_comptime(int64_t *ticks, uint64_t *inaccuracy, long *tdf, const rk_utc_value *value)
{
    // Returns the raw components with no range check; a null value means now.
    Parts p;
    if (!valueOrNow(value, &p))
        return -1;
    if (ticks != nullptr)
        *ticks = p.ticks;
    if (inaccuracy != nullptr)
        *inaccuracy = p.inaccuracy;
    if (tdf != nullptr)
        *tdf = long(p.tdfMinutes) * 60;
    return 0;
}

int utc_mkcomptime(rk_utc_value *value, int64_t ticks, const uint64_t *inaccuracy, long tdf)
{
    // The ticks are stored as given. A given inaccuracy is changed only by writeValue's clamp to
    // infinite.
    Parts p = {ticks, inaccuracy != nullptr ? *inaccuracy : infiniteInaccuracy,
               static_cast<int>(tdf / 60)};
    writeValue(value, p);
    return 0;
}

int utc_settdf(rk_utc_value *out, const rk_utc_value *in, long tdf)
{
    Parts p;
    // The input is read completely before anything is written, so out may be the same value as in.
    // The result is always in big-endian layout.
    if (!readValue(in, &p))
        return -1;
    p.tdfMinutes = static_cast<int>(tdf / 60);
    writeValue(out, p);
    return 0;
}

int rk_utc_localzone(char *name, size_t length, long *tdf, int *isdst, const rk_utc_value *value)
{
    Parts p;
    if (!valueOrNow(value, &p))
        return -1;
    const rk_tz_state *sp = nullptr;
    // localType refreshes the zone from TZ. The abbreviation is then read from that state's chars,
    // starting at the type's index.
    const rk_tz_ttinfo *type = localType(p.ticks, &sp);
    if (tdf != nullptr)
        *tdf = type->gmtoff;
    if (isdst != nullptr)
        *isdst = type->isdst;
    if (name != nullptr && length > 0)
        strncpy(name, sp->chars + type->abbrind, length);
    return 0;
}

int rk_utc_gmtime(struct tm *time, long *ns, struct tm *inaccuracy, long *inaccuracy_ns,
                  const rk_utc_value *value)
{
    Parts p;
    if (!valueOrNow(value, &p))
        return -1;
    // A differential of 0 is used, so this is UTC whatever differential the value carries.
    splittime(p.ticks, 0, time, ns);
    splitinacc(p.inaccuracy, inaccuracy, inaccuracy_ns);
    return 0;
}

int rk_utc_anytime(struct tm *time, long *ns, struct tm *inaccuracy, long *inaccuracy_ns,
                   long *tdf, const rk_utc_value *value)
{
    Parts p;
    if (!valueOrNow(value, &p))
        return -1;
    splittime(p.ticks, long(p.tdfMinutes) * 60, time, ns);
    // The value holds only an offset, not whether daylight time is in force, so tm_isdst is -1.
    time->tm_isdst = -1;
    splitinacc(p.inaccuracy, inaccuracy, inaccuracy_ns);
    if (tdf != nullptr)
        *tdf = long(p.tdfMinutes) * 60;
    return 0;
}

int rk_utc_ascanytime(char *buffer, size_t length, const rk_utc_value *value)
{
    Parts p;
    // Unlike the other readers, this one rejects a null value instead of using the current time.
    if (value == nullptr || !readValue(value, &p))
        return -1;
    return anyText(p, buffer, length);
}

int rk_utc_ascgmtime(char *buffer, size_t length, const rk_utc_value *value)
{
    Parts p;
    if (!valueOrNow(value, &p))
        return -1;
    char text[128];
    // Rounded to the nearest millisecond.
    int n = dateText(p.ticks + 5000, 0, text);
    // This form has no offset; the inaccuracy text follows the milliseconds directly.
    inaccuracyText(p, text + n, sizeof text - size_t(n));
    return deliver(text, buffer, length);
}

int rk_utc_asclocaltime(char *buffer, size_t length, const rk_utc_value *value)
{
    Parts p;
    if (!valueOrNow(value, &p))
        return -1;
    const rk_tz_state *sp = nullptr;
    // The value's own differential is replaced by the local zone's offset at that instant. heldTdf
    // reduces it exactly as a stored value would be: gmtoff 3600 gives 60 minutes, printed as
    // "+01:00".
    p.tdfMinutes = heldTdf(static_cast<int>(localType(p.ticks, &sp)->gmtoff / 60));
    return anyText(p, buffer, length);
}

} // extern "C"
