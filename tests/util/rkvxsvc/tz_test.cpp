// Time zones: zone files and POSIX rules against the C library's
// localtime_r under the same TZ, and hostile TZ values.
#include "util/rkvxsvc/rk_tz.h"
#include "util/rkvxsvc/rk_utc.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Zone {
    long offset;
    int isdst;
    std::string abbr;
    bool operator==(const Zone &o) const
    {
        return offset == o.offset && isdst == o.isdst && abbr == o.abbr;
    }
};

std::ostream &operator<<(std::ostream &os, const Zone &z)
{
    return os << z.offset << "/" << z.isdst << "/" << z.abbr;
}

// Sets TZ for one scope, for the C library and for the serviceability clock.
class ScopedTz {
public:
    // The C library is told only when asked: it would block on a FIFO.
    explicit ScopedTz(const std::string &value, bool libc = true) : libc_(libc)
    {
        const char *old = getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        setenv("TZ", value.c_str(), 1);
        if (libc_)
            tzset();
    }
    ~ScopedTz()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        if (libc_)
            tzset();
    }

private:
    bool libc_;
    bool hadOld_;
    std::string old_;
};

Zone ours(int64_t t)
{
    rk_utc_value v;
    struct timespec ts = {static_cast<time_t>(t), 0};
    rk_utc_mkbintime(&v, &ts, nullptr, 0);
    Zone z;
    char name[128] = "";
    EXPECT_EQ(rk_utc_localzone(name, sizeof name, &z.offset, &z.isdst, &v), 0);
    z.abbr = name;
    return z;
}

Zone libc(int64_t t)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    localtime_r(&tt, &tm);
    return {tm.tm_gmtoff, tm.tm_isdst, tm.tm_zone};
}

// Compares every six hours from 1971 to the end of 2037, and one second
// before, at and after every change the C library shows; returns the number
// of changes found.
int compareWithLibc(const std::string &tz)
{
    ScopedTz scoped(tz);
    const int64_t from = 31536000; // 1971-01-01
    const int64_t to = 2145916800;  // 2038-01-01
    const int64_t step = 6 * 3600;
    int changes = 0;
    int failures = 0;
    Zone previous = libc(from);
    for (int64_t t = from; t < to && failures < 5; t += step) {
        Zone now = libc(t);
        if (!(now == ours(t))) {
            ADD_FAILURE() << tz << " at " << t << ": libc " << now << ", ours " << ours(t);
            failures++;
        }
        if (!(now == previous)) {
            int64_t lo = t - step; // libc(lo) == previous, libc(t) == now
            int64_t hi = t;
            while (hi - lo > 1) {
                int64_t mid = lo + (hi - lo) / 2;
                (libc(mid) == previous ? lo : hi) = mid;
            }
            for (int64_t at : {hi - 1, hi, hi + 1}) {
                if (!(libc(at) == ours(at))) {
                    ADD_FAILURE() << tz << " near change at " << hi << ", " << at << ": libc "
                                  << libc(at) << ", ours " << ours(at);
                    failures++;
                }
            }
            changes++;
        }
        previous = now;
    }
    return changes;
}

// A zone compiled here with "zic -b fat": a 30-minute daylight saving and
// a change of standard offset in the middle of the range.
std::string fatZone(const std::string &dir)
{
    std::string src = dir + "/zone.src";
    std::ofstream(src) << "Rule Tst 1975 2036 - Apr Sun>=1 2:00 0:30 H\n"
                          "Rule Tst 1975 2036 - Oct lastSun 2:00 0 S\n"
                          "Zone Test/Fat 3:00 - TZT 1990 Jun 1\n"
                          "  2:30 Tst T%sT\n";
    std::string cmd = "zic -b fat -d " + dir + " " + src + " 2>/dev/null";
    if (system(cmd.c_str()) != 0)
        return std::string();
    return dir + "/Test/Fat";
}

TEST(TimeZone, AgreesWithTheCLibrary)
{
    const char *zones[] = {
        "Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata",
        "America/Sao_Paulo", "Pacific/Chatham", "Europe/Dublin", "Africa/Casablanca",
        "Australia/Lord_Howe", "UTC",
        // POSIX rules: month/week/day, southern hemisphere, Julian days with
        // and without 29 February, odd offsets and times.
        "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3",
        "XST3:30XDT2:30,J60/1:30,300/4", "ABC-5:45DEF,59,J365/0"};
    for (const char *z : zones) {
        std::string path = std::string("/usr/share/zoneinfo/") + z;
        bool rule = strchr(z, ',') != nullptr;
        if (!rule && access(path.c_str(), R_OK) != 0)
            continue; // a zone this system lacks
        int changes = compareWithLibc(z);
        if (rule) {
            EXPECT_GT(changes, 100) << z;
        }
    }
}

TEST(TimeZone, FatZoneFileAgreesWithTheCLibrary)
{
    std::string dir = tempDir("rk_tz");
    std::string zone = fatZone(dir);
    if (zone.empty())
        GTEST_SKIP() << "zic is not available";
    EXPECT_GT(compareWithLibc(zone), 80);
    EXPECT_GT(compareWithLibc(":" + zone), 80);
}

// Bytes of a version-1 zone file.
std::string zoneBytes(int timecnt, int typecnt, int badTypeIndex = -1)
{
    std::string b = "TZif";
    b.append(16, '\0');
    auto be32 = [&b](int32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<char>((v >> s) & 0xff));
    };
    const int charcnt = 4;
    for (int32_t v : {0, typecnt, 0, timecnt, typecnt, charcnt})
        be32(v);
    for (int i = 0; i < timecnt; i++)
        be32(100000 * (i + 1));
    for (int i = 0; i < timecnt; i++)
        b.push_back(static_cast<char>(i == badTypeIndex ? typecnt : i % typecnt));
    for (int i = 0; i < typecnt; i++) {
        be32(3600 * (i + 1));
        b.push_back(0);
        b.push_back(0);
    }
    b.append("ZZZ", 4);
    b.append(static_cast<size_t>(typecnt), '\0');
    return b;
}

// A fresh directory whose path has no digit or sign, so that a name in it
// never reads as a POSIX rule with an offset.
std::string letterDir()
{
    std::string dir = "/tmp/rk_tz_";
    for (unsigned long n = static_cast<unsigned long>(getpid()) * 1000 + static_cast<unsigned long>(time(nullptr) % 1000);
         n != 0; n /= 26)
        dir += static_cast<char>('a' + n % 26);
    std::string base = dir;
    for (char c = 'a'; mkdir(dir.c_str(), 0700) != 0 && c <= 'z'; c++)
        dir = base + c;
    scratchDirs->keep(dir);
    return dir;
}

TEST(TimeZone, ZoneFileLimits)
{
    struct Case {
        const char *what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"370 transitions", zoneBytes(370, 2), true},
        {"371 transitions", zoneBytes(371, 2), false},
        {"10 types", zoneBytes(10, 10), true},
        {"11 types", zoneBytes(11, 11), false},
        {"no type", zoneBytes(0, 0), false},
        {"type index out of range", zoneBytes(5, 2, 3), false},
        {"cut short", zoneBytes(20, 2).substr(0, 100), false},
        {"header only", zoneBytes(0, 1).substr(0, 43), false},
    };
    std::string dir = letterDir();
    int n = 0;
    for (const Case &c : cases) {
        rk_tz_state st;
        EXPECT_EQ(rk_tz_decode(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                               c.bytes.size(), &st) == 0,
                  c.loads)
            << c.what;
        // Through TZ: a refused file is read as a rule instead, so the
        // zone's offsets never appear.
        // A new TZ value each time, one that reads as a rule without offset.
        std::string path = dir + "/zone" + static_cast<char>('a' + n++);
        std::ofstream(path, std::ios::binary) << c.bytes;
        ScopedTz tz(path);
        Zone z = ours(100000 * 3 + 10);
        EXPECT_EQ(z.offset != 0, c.loads) << c.what << ": " << z;
    }
}

TEST(TimeZone, HostileValuesEndInUtc)
{
    std::string dir = letterDir();
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    mkdir((dir + "/d").c_str(), 0700);
    std::string longValue(100000, 'A');
    std::string longPath = "/" + std::string(5000, 'x');
    const std::string values[] = {
        longValue, longPath, "/dev/zero", fifo, dir + "/d", "../x", "../../../../etc/passwd",
        "/etc/passwd", "EST5EDT,M13.1.0,M11.1.0", "EST25", "EST5EDT,M3.6.0,M11.1.0",
        "EST5EDT,J366,M11.1.0", "EST5EDT,M3.2.0", "EST5EDT,M3.2.0,M11.1.0,", "ES", "::", ":",
        "EST-24:60", "EST5EDT4,M3.2.0/25,M11.1.0",
    };
    for (const std::string &v : values) {
        ScopedTz tz(v, false);
        for (int64_t t : {int64_t(0), int64_t(1600000000), int64_t(2100000000)}) {
            Zone z = ours(t);
            EXPECT_EQ(z.offset, 0) << v.substr(0, 40);
            EXPECT_EQ(z.isdst, 0) << v.substr(0, 40);
            EXPECT_LE(z.abbr.size(), 100u);
        }
    }
}

TEST(TimeZone, NamesOfUtcStates)
{
    struct Case {
        const char *tz;
        const char *abbr;
    } cases[] = {
        {"", "GMT"},
        {":Nowhere/City", ":Nowhere/City"},
        {"UTC0", "UTC"},
        {"EST5", "EST"},
    };
    for (const Case &c : cases) {
        ScopedTz tz(c.tz);
        Zone z = ours(1600000000);
        EXPECT_EQ(z.abbr, c.abbr) << c.tz;
    }
    ScopedTz tz("EST5");
    EXPECT_EQ(ours(1600000000).offset, -5 * 3600);
}

TEST(TimeZone, StateFollowsChangesOfTz)
{
    {
        ScopedTz tz("EST5EDT,M3.2.0,M11.1.0");
        EXPECT_EQ(ours(1600000000).abbr, "EDT");
    }
    {
        ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(ours(1600000000).abbr, "CEST");
    }
    unsetenv("TZ");
    EXPECT_EQ(ours(1600000000), libc(1600000000)); // the system's local time
}

} // namespace
