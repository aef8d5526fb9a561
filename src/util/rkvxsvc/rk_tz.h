// Time-zone state: compiled zone files (the version-1 part only) and POSIX
// TZ rules, with the limits of the classic zone structure. A zone that
// cannot be loaded or parsed gives UTC, never an error.
#ifndef RK_TZ_H
#define RK_TZ_H

#include <cstddef>
#include <cstdint>

enum {
    RK_TZ_MAX_TIMES = 370,
    RK_TZ_MAX_TYPES = 10,
    RK_TZ_MAX_CHARS = 100, // without the terminator
};

struct rk_tz_ttinfo {
    int32_t gmtoff; // seconds east of UTC
    int isdst;
    int abbrind;
    int ttisstd;
};

struct rk_tz_state {
    int32_t timecnt;
    int32_t typecnt;
    int32_t charcnt;
    int32_t ats[RK_TZ_MAX_TIMES];
    unsigned char types[RK_TZ_MAX_TIMES];
    rk_tz_ttinfo ttis[RK_TZ_MAX_TYPES];
    char chars[RK_TZ_MAX_CHARS + 2];
};

// Loads the zone file of a TZ value into the state; 0 or -1.
int tzload(const char *name, rk_tz_state *sp);
// Decodes the bytes of a zone file; 0 or -1.
int rk_tz_decode(const unsigned char *data, size_t size, rk_tz_state *sp);
// Parses a POSIX rule; in last-ditch mode always UTC named after the value.
int tzparse(const char *name, rk_tz_state *sp, int lastditch);
// The UTC state named "GMT".
void gmtload(rk_tz_state *sp);
// The type in force at a time in seconds since 1970.
const rk_tz_ttinfo *find_ttis_given_utc(const rk_tz_state *sp, int64_t t);
// The process's state after rk_tzset.
const rk_tz_state *rk_tz_current(void);

#endif
