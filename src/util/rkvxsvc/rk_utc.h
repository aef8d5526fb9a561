/* UTC time of serviceability records: the clock, the 16-byte binary time
 * value (100-nanosecond ticks since 1582-10-15 00:00:00 UTC, an inaccuracy
 * and a time differential in minutes east of UTC), its break-down, its text
 * forms, and the local time zone taken from TZ. Every operation that reads a
 * value rejects one of another version with -1. */
#ifndef RK_UTC_H
#define RK_UTC_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Always written in big-endian order (see rk_utc.cpp for the layout). */
typedef struct rk_utc_value {
    unsigned char bytes[16];
} rk_utc_value;

/* Ticks between 1582-10-15 and 1970-01-01. */
#define RK_UTC_DIFF_UNIX_UTC_TICKS 122192928000000000LL

int rk_gettimeofday(struct timeval *time);
int rk_gettimeofday_tz(struct timeval *time, struct timezone *zone);
/* The current time, infinite inaccuracy, the kernel's zone as TDF. */
int rk_utc_gettime(rk_utc_value *value);
int rk_utc_gettime_noshm(rk_utc_value *value);

/* Builds a value from Unix seconds and nanoseconds; inaccuracy none or
 * negative means infinite; TDF in seconds east of UTC. */
int rk_utc_mkbintime(rk_utc_value *value, const struct timespec *time,
                     const struct timespec *inaccuracy, long tdf);
/* Takes a value (none: now) apart into Unix time, inaccuracy (-1, -1 when
 * infinite) and TDF seconds; -1 when rejected or outside 0..4294967295 s. */
int rk_utc_bintime(struct timespec *time, struct timespec *inaccuracy, long *tdf,
                   const rk_utc_value *value);

/* Ticks, inaccuracy ticks (2^48-1: infinite) and TDF seconds. */
int utc_comptime(int64_t *ticks, uint64_t *inaccuracy, long *tdf, const rk_utc_value *value);
int utc_mkcomptime(rk_utc_value *value, int64_t ticks, const uint64_t *inaccuracy, long tdf);
int utc_settdf(rk_utc_value *out, const rk_utc_value *in, long tdf);

/* The local-time type in force at the value's time (none: now): offset
 * east of UTC in seconds, daylight flag, abbreviation (strncpy to length). */
int rk_utc_localzone(char *name, size_t length, long *tdf, int *isdst,
                     const rk_utc_value *value);

/* Broken-down time in UTC (tm_isdst 0) and in the value's own local time
 * (UTC plus its TDF; tm_isdst -1); the inaccuracy as nanoseconds, seconds,
 * minutes, hours and days (in tm_yday), all -1 when infinite. */
int rk_utc_gmtime(struct tm *time, long *ns, struct tm *inaccuracy, long *inaccuracy_ns,
                  const rk_utc_value *value);
int rk_utc_anytime(struct tm *time, long *ns, struct tm *inaccuracy, long *inaccuracy_ns,
                   long *tdf, const rk_utc_value *value);

/* Text forms like 2026-12-13-21:45:07.123+01:00I-----; -1 when the value is
 * rejected or the text and its NUL do not fit. */
int rk_utc_asclocaltime(char *buffer, size_t length, const rk_utc_value *value);
int rk_utc_ascanytime(char *buffer, size_t length, const rk_utc_value *value);
int rk_utc_ascgmtime(char *buffer, size_t length, const rk_utc_value *value);

/* Refreshes the process's zone state from TZ. */
void rk_tzset(void);

#ifdef __cplusplus
}
#endif

#endif
