// Formatted printing of the text services: the C printf conversions with
// positional arguments, digit grouping and UCS-2 character and string
// arguments converted into a code set.
#ifndef ZOV_FMT_H
#define ZOV_FMT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "zov/lib/zov_cs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zov_loc_handle zov_loc_handle;

// Output modes of zov_vformat.
enum { ZOV_FMT_STRING = 0, ZOV_FMT_STREAM = 1, ZOV_FMT_COUNT = 2 };

// Options of zov_vformat: refuse a format holding %n (formats that come from
// outside the program, such as catalogue texts, use this). Options of
// zov_fmt_list also: refuse a format that C printf may read otherwise than
// this engine (a conversion taken as text, flags after a width, a negative
// precision, numbered and unnumbered arguments together).
enum { ZOV_FMT_REFUSE_N = 1, ZOV_FMT_STRICT = 2 };

// Argument type codes of a format's conversions.
enum {
    ZOV_ARG_INT = 1, ZOV_ARG_SHORT = 2, ZOV_ARG_LONG = 3, ZOV_ARG_UINT = 4,
    ZOV_ARG_USHORT = 5, ZOV_ARG_ULONG = 6, ZOV_ARG_DOUBLE = 7, ZOV_ARG_LDOUBLE = 8,
    ZOV_ARG_WCHAR = 10, ZOV_ARG_STRING = 11, ZOV_ARG_POINTER = 12, ZOV_ARG_PINT = 13,
    ZOV_ARG_PSHORT = 14, ZOV_ARG_PLONG = 15, ZOV_ARG_WSTRING = 16, ZOV_ARG_LLONG = 17,
    ZOV_ARG_ULLONG = 18, ZOV_ARG_PLLONG = 19
};

// Highest argument number a format may use.
#define ZOV_FMT_MAX_ARG 4096

// One use of an argument by a format: its number (from 1) and type code.
typedef struct zov_fmt_use {
    int arg;
    unsigned type;
} zov_fmt_use;

int zov_printf(zov_cs_handle h, zov_loc_handle *loc, const char *fmt, ...);
int zov_fprintf(zov_cs_handle h, zov_loc_handle *loc, FILE *stream, const char *fmt, ...);
int zov_sprintf(zov_cs_handle h, zov_loc_handle *loc, char *str, const char *fmt, ...);
int zov_vprintf(zov_cs_handle h, zov_loc_handle *loc, const char *fmt, va_list ap);
int zov_vfprintf(zov_cs_handle h, zov_loc_handle *loc, FILE *stream, const char *fmt, va_list ap);
int zov_vsprintf(zov_cs_handle h, zov_loc_handle *loc, char *str, const char *fmt, va_list ap);
// Size 0 means unbounded; otherwise -1 when the output needs more than size - 1 bytes.
int zov_vsnprintf(zov_cs_handle h, zov_loc_handle *loc, char *str, size_t size,
                  const char *fmt, va_list ap);
int zov_vscprintf(zov_cs_handle h, zov_loc_handle *loc, const char *fmt, va_list ap);

// The engine behind all of them: mode ZOV_FMT_STRING (dest a char buffer of
// size bytes, 0 unbounded), ZOV_FMT_STREAM (dest a FILE) or ZOV_FMT_COUNT.
int zov_vformat(zov_cs_handle h, int mode, void *dest, size_t size, unsigned options,
                const char *fmt, va_list ap);

// Lists the argument uses of a format in the order they are taken (for each
// conversion its width, its precision, then its value). Writes at most max
// entries; returns the number of uses, or -1 for a format whose arguments
// cannot be fetched (an unused argument number, a number above
// ZOV_FMT_MAX_ARG, one argument used as an integer and a pointer), with
// ZOV_FMT_REFUSE_N one that holds %n, with ZOV_FMT_STRICT one that C printf
// may read otherwise.
int zov_fmt_list(const char *fmt, unsigned options, zov_fmt_use *uses, int max);

#ifdef __cplusplus
}
#endif

#endif
