// The process's time-zone state, built from TZ: a compiled zone file
// (version-1 data: 32-bit transitions, no leap seconds), else a POSIX rule
// (transitions of 1970-2037 computed in advance), else UTC named after the
// value.
#include "util/rkvxsvc/rk_tz.h"

#include "util/rkvxsvc/rk_env.h"
#include "util/rkvxsvc/rk_utc.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char *const zoneDirectory = "/usr/share/zoneinfo";
const char *const localDirectory = "/etc";
const char *const defaultRules = "posixrules";
// Paths are built in a stack buffer of maxPath + 1 bytes, so a longer directory and name, or
// absolute name, makes tzload fail instead of truncating.
const size_t maxPath = 4095;
const size_t maxFileBytes = 2172;
const size_t headerBytes = 44;

const int secsPerHour = 3600;
const int secsPerDay = 86400;
const int firstRuleYear = 1970;
const int lastRuleYear = 2037;
const int monLengths[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
const int yearLengths[2] = {365, 366};

bool isLeap(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Reads four bytes as a big-endian 32-bit value and reinterprets it as signed, so transition times
// before 1970 and west-of-UTC offsets come out negative.
int32_t detzcode(const unsigned char *p)
{
    uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return static_cast<int32_t>(v);
}

// One type, no transitions, offset 0, the given abbreviation.
void setUtc(rk_tz_state *sp, const char *abbr, size_t len)
{
    // The abbreviation is cut to RK_TZ_MAX_CHARS bytes so the terminating NUL written at
    // chars[len] stays within the limit.
    if (len > RK_TZ_MAX_CHARS)
        len = RK_TZ_MAX_CHARS;
    sp->timecnt = 0;
    sp->typecnt = 1;
    sp->ttis[0] = {0, 0, 0, 0};
    memcpy(sp->chars, abbr, len);
    sp->chars[len] = '\0';
    sp->charcnt = static_cast<int32_t>(len + 1);
}

// Reads at most maxFileBytes of a regular file; a FIFO, device or directory
// counts as missing, and the open never blocks.
ssize_t readZoneFile(const char *path, unsigned char *buf)
{
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO with no writer; the fstat
    // check below then rejects it anyway.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    ssize_t total = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        total = 0;
        // Stops after maxFileBytes even if the file is longer; rk_tz_decode then rejects it if the
        // counts in its header need more bytes than were read.
        while (static_cast<size_t>(total) < maxFileBytes) {
            ssize_t n = read(fd, buf + total, maxFileBytes - static_cast<size_t>(total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                total = -1;
                break;
            }
            if (n == 0)
                break;
            total += n;
        }
    }
    close(fd);
    return total;
}

// --- POSIX rule parsing -------------------------------------------------

enum RuleType { JulianDay, DayOfYear, MonthNthDayOfWeek };

struct Rule {
    RuleType type;
    int day;
    int week;
    int mon;
    long time;
};

const char *getzname(const char *s)
{
    // The name ends at a digit, ',', '-', '+' or the end; in "EST5EDT" the standard name is "EST"
    // and the scan stops at '5'.
    while (*s != '\0' && (*s < '0' || *s > '9') && *s != ',' && *s != '-' && *s != '+')
        s++;
    return s;
}

const char *getnum(const char *s, int *num, int min, int max)
{
    if (*s < '0' || *s > '9')
        return nullptr;
    int n = 0;
    while (*s >= '0' && *s <= '9') {
        n = n * 10 + (*s++ - '0');
        // Checking against max on every digit keeps n from overflowing on a long run of digits.
        if (n > max)
            return nullptr;
    }
    if (n < min)
        return nullptr;
    *num = n;
    return s;
}

// hh[:mm[:ss]], hours 0-24.
const char *getsecs(const char *s, long *secs)
{
    int num;
    s = getnum(s, &num, 0, 24);
    if (s == nullptr)
        return nullptr;
    *secs = long(num) * secsPerHour;
    if (*s == ':') {
        s = getnum(s + 1, &num, 0, 59);
        if (s == nullptr)
            return nullptr;
        *secs += long(num) * 60;
        if (*s == ':') {
            s = getnum(s + 1, &num, 0, 59);
            if (s == nullptr)
                return nullptr;
            *secs += num;
        }
    }
    return s;
}

// [+-]hh[:mm[:ss]], west of UTC positive.
const char *getoffset(const char *s, long *offset)
{
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    } else if (*s == '+') {
        s++;
    }
    s = getsecs(s, offset);
    if (s != nullptr && neg)
        *offset = -*offset;
    return s;
}

// Accepts "Jn" (1-365), "n" (0-365) or "Mm.w.d"; the moment defaults to 02:00:00 local time unless
// "/time" follows.
const char *getrule(const char *s, Rule *rule)
{
    if (*s == 'J') {
        rule->type = JulianDay;
        s = getnum(s + 1, &rule->day, 1, 365);
    } else if (*s == 'M') {
        rule->type = MonthNthDayOfWeek;
        s = getnum(s + 1, &rule->mon, 1, 12);
        if (s == nullptr || *s++ != '.')
            return nullptr;
        s = getnum(s, &rule->week, 1, 5);
        if (s == nullptr || *s++ != '.')
            return nullptr;
        s = getnum(s, &rule->day, 0, 6);
    } else if (*s >= '0' && *s <= '9') {
        rule->type = DayOfYear;
        s = getnum(s, &rule->day, 0, 365);
    } else {
        return nullptr;
    }
    if (s == nullptr)
        return nullptr;
    rule->time = 2L * secsPerHour;
    if (*s == '/')
        s = getsecs(s + 1, &rule->time);
    return s;
}

// The UTC time of a rule's moment in a year, given the year's first second
// and the offset (west positive) of the zone in force before it.
int64_t transtime(int64_t janfirst, int year, const Rule &rule, long offset)
{
    int leap = isLeap(year);
    int64_t value = janfirst;
    switch (rule.type) {
    case JulianDay:
        value += int64_t(rule.day - 1) * secsPerDay;
        // Jn never counts 29 February, so in a leap year every day from 1 March (J60) is one day
        // later than the plain count.
        if (leap && rule.day >= 60)
            value += secsPerDay;
        break;
    case DayOfYear:
        value += int64_t(rule.day) * secsPerDay;
        break;
    case MonthNthDayOfWeek: {
        for (int i = 0; i < rule.mon - 1; i++)
            value += int64_t(monLengths[leap][i]) * secsPerDay;
        // Zeller's congruence: the weekday of the month's first day.
        int m1 = (rule.mon + 9) % 12 + 1;
        int yy0 = rule.mon <= 2 ? year - 1 : year;
        int yy1 = yy0 / 100;
        int yy2 = yy0 % 100;
        // For M3.2.0 in 2021: m1 = 1, yy1 = 20, yy2 = 21, so dow = (2 + 1 + 21 + 5 + 5 - 40) % 7 =
        // -6, corrected to 1 (Monday).
        int dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
        if (dow < 0)
            dow += 7;
        // Continuing the example, d = 0 - 1 wraps to 6 (7 March, zero-based); week 2 adds 7 to
        // give 13, 14 March.
        int d = rule.day - dow;
        if (d < 0)
            d += 7;
        for (int i = 1; i < rule.week; i++) {
            // Week 5 means the last such weekday: another 7 days is added only while the day stays
            // inside the month.
            if (d + 7 >= monLengths[leap][rule.mon - 1])
                break;
            d += 7;
        }
        value += int64_t(d) * secsPerDay;
        break;
    }
    }
    // The rule's moment is local wall time, so adding the west-positive offset in force before it
    // converts it to UTC; for EST (18000) a 02:00 start becomes 07:00 UTC.
    return value + rule.time + offset;
}

// Two transitions a year for 1970-2037; type 0 daylight, type 1 standard.
void computeRuleTransitions(rk_tz_state *sp, const Rule &start, const Rule &end, long stdoffset,
                            long dstoffset)
{
    int64_t janfirst = 0;
    int n = 0;
    for (int year = firstRuleYear; year <= lastRuleYear; year++) {
        int64_t starttime = transtime(janfirst, year, start, stdoffset);
        int64_t endtime = transtime(janfirst, year, end, dstoffset);
        // Where daylight time ends earlier in the year than it starts, the end transition is
        // stored first so ats stays ascending.
        bool endFirst = starttime > endtime;
        sp->ats[n] = static_cast<int32_t>(endFirst ? endtime : starttime);
        sp->types[n++] = endFirst ? 1 : 0;
        sp->ats[n] = static_cast<int32_t>(endFirst ? starttime : endtime);
        sp->types[n++] = endFirst ? 0 : 1;
        // janfirst starts at 0, the first second of 1970 in UTC, and advances by 365 or 366 days
        // per year; the loop writes 136 entries.
        janfirst += int64_t(yearLengths[isLeap(year)]) * secsPerDay;
    }
    sp->timecnt = n;
    // Offsets are stored east-positive, the opposite sign of the parsed POSIX values.
    sp->ttis[0] = {static_cast<int32_t>(-dstoffset), 1, 0, 0};
    sp->ttis[1] = {static_cast<int32_t>(-stdoffset), 0, 0, 0};
    sp->typecnt = 2;
}

// Keeps the transitions of the default rules file, moved to the given
// standard and daylight offsets; type 0 standard, type 1 daylight.
void shiftDefaultTransitions(rk_tz_state *sp, long stdoffset, long dstoffset)
{
    long theirstdoffset = 0;
    long theirdstoffset = 0;
    // The file's own standard and daylight offsets are taken from the first transition of each
    // kind and serve as the starting point for the shift.
    for (int i = 0; i < sp->timecnt; i++) {
        const rk_tz_ttinfo &t = sp->ttis[sp->types[i]];
        if (!t.isdst) {
            theirstdoffset = -t.gmtoff;
            break;
        }
    }
    for (int i = 0; i < sp->timecnt; i++) {
        const rk_tz_ttinfo &t = sp->ttis[sp->types[i]];
        if (t.isdst) {
            theirdstoffset = -t.gmtoff;
            break;
        }
    }
    bool isdst = false;
    for (int i = 0; i < sp->timecnt; i++) {
        const rk_tz_ttinfo &t = sp->ttis[sp->types[i]];
        int64_t at = sp->ats[i];
        // A transition while daylight time is in force and stated in wall time moves by the
        // daylight difference; otherwise it moves by the standard difference.
        if (isdst && !t.ttisstd)
            at += dstoffset - theirdstoffset;
        else
            at += stdoffset - theirstdoffset;
        // Shifting can push a time past the 32-bit range, so it is clamped rather than wrapped.
        sp->ats[i] = static_cast<int32_t>(at < INT32_MIN ? INT32_MIN : at > INT32_MAX ? INT32_MAX : at);
        // Types are renumbered to the isdst flag because ttis is rebuilt below with exactly one
        // standard and one daylight entry.
        sp->types[i] = static_cast<unsigned char>(t.isdst);
        isdst = t.isdst != 0;
        if (isdst)
            theirdstoffset = -t.gmtoff;
        else
            theirstdoffset = -t.gmtoff;
    }
    sp->ttis[0] = {static_cast<int32_t>(-stdoffset), 0, 0, 0};
    sp->ttis[1] = {static_cast<int32_t>(-dstoffset), 1, 0, 0};
    sp->typecnt = 2;
}

// Stores the standard and daylight names; false when they do not fit.
bool setAbbreviations(rk_tz_state *sp, const char *stdname, size_t stdlen, const char *dstname,
                      size_t dstlen)
{
    // Layout is "STD\0" optionally followed by "DST\0"; daylight types point their abbrind just
    // past the standard name's NUL.
    size_t count = stdlen + 1 + (dstlen != 0 ? dstlen + 1 : 0);
    if (count > RK_TZ_MAX_CHARS + 1)
        return false;
    memcpy(sp->chars, stdname, stdlen);
    sp->chars[stdlen] = '\0';
    if (dstlen != 0) {
        memcpy(sp->chars + stdlen + 1, dstname, dstlen);
        sp->chars[stdlen + 1 + dstlen] = '\0';
    }
    sp->charcnt = static_cast<int32_t>(count);
    for (int i = 0; i < sp->typecnt; i++)
        sp->ttis[i].abbrind = sp->ttis[i].isdst ? static_cast<int>(stdlen + 1) : 0;
    return true;
}

// The daylight part of a rule: name, optional offset, then either explicit
// rules or the default rules file's transitions.
int parseDaylight(const char *name, rk_tz_state *sp, bool rulesLoaded, long stdoffset,
                  const char **dstname, size_t *dstlen)
{
    *dstname = name;
    name = getzname(name);
    *dstlen = static_cast<size_t>(name - *dstname);
    // A daylight name needs at least three characters, the same minimum as the standard name.
    if (*dstlen < 3)
        return -1;
    // Without an explicit offset, daylight time is one hour ahead of standard time.
    long dstoffset = stdoffset - secsPerHour;
    if (*name != '\0' && *name != ',' && *name != ';') {
        name = getoffset(name, &dstoffset);
        if (name == nullptr)
            return -1;
    }
    if (*name == ',' || *name == ';') {
        Rule start;
        Rule end;
        name = getrule(name + 1, &start);
        if (name == nullptr || *name++ != ',')
            return -1;
        name = getrule(name, &end);
        if (name == nullptr || *name != '\0')
            return -1;
        computeRuleTransitions(sp, start, end, stdoffset, dstoffset);
        return 0;
    }
    // A daylight name with no rules falls back to the default rules file, and fails when that file
    // could not be loaded.
    if (*name != '\0' || !rulesLoaded)
        return -1;
    shiftDefaultTransitions(sp, stdoffset, dstoffset);
    return 0;
}

// --- Process state --------------------------------------------------------

rk_tz_state lclmem;
// Nonzero once lclmem has been filled, whether from TZ or from the local wall-clock file.
int lcl_is_set = 0;
// A strdup copy of the last TZ value loaded, compared against later calls so an unchanged TZ is
// not reloaded.
char *lcl_TZname = nullptr;

void tzsetwall()
{
    // Fills lclmem from the local wall-clock file, falling back to GMT.
    lcl_is_set = 1;
    if (tzload("localtime", &lclmem) != 0)
        gmtload(&lclmem);
}

} // namespace

int rk_tz_decode(const unsigned char *data, size_t size, rk_tz_state *sp)
{
    if (size < headerBytes)
        return -1;
    int32_t ttisstdcnt = detzcode(data + 24);
    int32_t timecnt = detzcode(data + 32);
    int32_t typecnt = detzcode(data + 36);
    int32_t charcnt = detzcode(data + 40);
    // typecnt must be at least one because find_ttis_given_utc always returns some entry of ttis.
    if (typecnt <= 0 || typecnt > RK_TZ_MAX_TYPES || timecnt < 0 || timecnt > RK_TZ_MAX_TIMES ||
        charcnt < 0 || charcnt > RK_TZ_MAX_CHARS || (ttisstdcnt != typecnt && ttisstdcnt != 0))
        return -1;
    // Each transition takes 4 time bytes plus 1 type byte, each type 6 bytes, and each
    // standard/wall flag 1 byte.
    size_t need = headerBytes + 5 * size_t(timecnt) + 6 * size_t(typecnt) + size_t(charcnt) +
                  size_t(ttisstdcnt);
    if (size < need)
        return -1;
    const unsigned char *p = data + headerBytes;
    sp->timecnt = timecnt;
    sp->typecnt = typecnt;
    sp->charcnt = charcnt;
    for (int i = 0; i < timecnt; i++, p += 4)
        sp->ats[i] = detzcode(p);
    for (int i = 0; i < timecnt; i++) {
        sp->types[i] = *p++;
        // A type index is checked against typecnt so that lookups through types never read past
        // the decoded ttis entries.
        if (sp->types[i] >= typecnt)
            return -1;
    }
    for (int i = 0; i < typecnt; i++, p += 6) {
        rk_tz_ttinfo &t = sp->ttis[i];
        t.gmtoff = detzcode(p);
        t.isdst = p[4];
        t.abbrind = p[5];
        t.ttisstd = 0;
        // abbrind may equal charcnt, pointing at the NUL written after the copied characters.
        if (t.isdst > 1 || t.abbrind > charcnt)
            return -1;
    }
    memcpy(sp->chars, p, size_t(charcnt));
    sp->chars[charcnt] = '\0';
    p += charcnt;
    for (int i = 0; i < ttisstdcnt; i++) {
        if (p[i] > 1)
            return -1;
        sp->ttis[i].ttisstd = p[i];
    }
    return 0;
}

int tzload(const char *name, rk_tz_state *sp)
{
    if (name == nullptr)
        return -1;
    if (name[0] == ':')
        name++;
    char path[maxPath + 1];
    // An absolute path is used as given; any other name is looked up under a directory.
    bool mustExist = name[0] == '/';
    if (mustExist) {
        if (strlen(name) > maxPath)
            return -1;
        strcpy(path, name);
    } else {
        const char *dir = strcmp(name, "localtime") == 0 ? localDirectory : zoneDirectory;
        if (strlen(dir) + 1 + strlen(name) > maxPath)
            return -1;
        strcpy(path, dir);
        strcat(path, "/");
        strcat(path, name);
        // A relative name with a '.' must pass the access check before it is read.
        mustExist = strchr(name, '.') != nullptr;
    }
    if (mustExist && access(path, R_OK) != 0)
        return -1;
    unsigned char buf[maxFileBytes];
    ssize_t n = readZoneFile(path, buf);
    if (n < 0)
        return -1;
    return rk_tz_decode(buf, static_cast<size_t>(n), sp);
}

int tzparse(const char *name, rk_tz_state *sp, int lastditch)
{
    // The last-ditch case never fails: the whole value becomes the abbreviation of a zero-offset
    // zone.
    if (lastditch) {
        setUtc(sp, name, strlen(name));
        return 0;
    }
    const char *stdname = name;
    name = getzname(name);
    size_t stdlen = static_cast<size_t>(name - stdname);
    if (stdlen < 3)
        return -1;
    long stdoffset = 0;
    if (*name != '\0' && *name != ',' && *name != ';') {
        name = getoffset(name, &stdoffset);
        if (name == nullptr)
            return -1;
    }
    // The default rules are loaded into sp before the daylight part is known, because
    // shiftDefaultTransitions works on them in place; the no-daylight case below clears their
    // transitions.
    bool rulesLoaded = tzload(defaultRules, sp) == 0;
    const char *dstname = nullptr;
    size_t dstlen = 0;
    if (*name == '\0') {
        sp->timecnt = 0;
        sp->typecnt = 1;
        sp->ttis[0] = {static_cast<int32_t>(-stdoffset), 0, 0, 0};
    } else if (parseDaylight(name, sp, rulesLoaded, stdoffset, &dstname, &dstlen) != 0) {
        return -1;
    }
    return setAbbreviations(sp, stdname, stdlen, dstname, dstlen) ? 0 : -1;
}

void gmtload(rk_tz_state *sp)
{
    if (tzload("GMT", sp) != 0)
        tzparse("GMT", sp, 1);
}

const rk_tz_ttinfo *find_ttis_given_utc(const rk_tz_state *sp, int64_t t)
{
    // Before the first transition, or outside the 32-bit range, the first standard type is used,
    // or type 0 when every type is daylight.
    if (sp->timecnt == 0 || t < sp->ats[0] || t < INT32_MIN || t > INT32_MAX) {
        int i = 0;
        while (i < sp->typecnt && sp->ttis[i].isdst)
            i++;
        return &sp->ttis[i < sp->typecnt ? i : 0];
    }
    // Linear scan for the last transition at or before t; with ats {100, 200} and t = 150 the loop
    // stops at i = 1 and types[0] applies.
    int i = 1;
    while (i < sp->timecnt && t >= sp->ats[i])
        i++;
    return &sp->ttis[sp->types[i - 1]];
}

const rk_tz_state *rk_tz_current(void)
{
    return &lclmem;
}

namespace {

// TZ as secure_getenv gives it: none under secure execution.
const char *tzValue()
{
    // Evaluated once per process; under secure execution TZ is ignored and the wall-clock zone is
    // used.
    static const bool secure = getauxval(AT_SECURE) != 0;
    thread_local rk_env_read read{};
    return secure ? nullptr : rk_env_get(&read, "TZ");
}

} // namespace

extern "C" void rk_tzset(void)
{
    const char *name = tzValue();
    // With TZ unset, the wall-clock zone is reloaded only when the previous state came from a TZ
    // value or nothing has been loaded yet.
    if (name == nullptr) {
        if (lcl_TZname != nullptr) {
            free(lcl_TZname);
            lcl_TZname = nullptr;
        } else if (lcl_is_set) {
            return;
        }
        tzsetwall();
        return;
    }
    // An unchanged TZ keeps the current state without rereading any file.
    if (lcl_is_set && lcl_TZname != nullptr && strcmp(lcl_TZname, name) == 0)
        return;
    free(lcl_TZname);
    lcl_TZname = strdup(name);
    lcl_is_set = 1;
    // An empty TZ means UTC named "GMT"; otherwise a zone file is tried, then a POSIX rule unless
    // the value began with ':', then a UTC zone named after the value.
    if (*name == '\0')
        setUtc(&lclmem, "GMT", 3);
    else if (tzload(name, &lclmem) != 0 && (name[0] == ':' || tzparse(name, &lclmem, 0) != 0))
        tzparse(name, &lclmem, 1);
}
