/* Positional printf engine for message texts whose inserts a translation
 * may reorder ("%2$s ... %1$s"). A parse pass splits the format into
 * directives, resolves argument positions and fetches every argument once,
 * in position order; a render pass writes C99-style into a buffer of a given
 * size (the full length is returned, the output cut and always terminated).
 * Wide characters (%C, %S: UCS-2) are written in the multibyte form of a
 * code set and never cut inside a character.
 *
 * Differences from C printf: %n, %a and %F are invalid; one position used
 * with kinds that read memory differently (%1$d %1$s) is invalid, while
 * sizes of one kind may differ (%1$d %1$ld): the first value directive
 * decides how the argument is fetched, and the value keeps that width at
 * every conversion (%1$d %1$u of -1 gives "-1 4294967295"); a precision
 * turns the '0' flag off for every type (%08.3f of -3.14159 gives
 * "  -3.142"); a width taken from an argument below 1 gives no padding; a
 * negative precision argument gives an empty text for %s and %S; %p of a
 * null pointer is empty. */
#ifndef RKVX_PRINTF_H
#define RKVX_PRINTF_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A code set of the text services; none means their default code set. */
typedef const void *rkvx_codeset;

/* Directive flags. */
#define RKVX_F_POSITION   0x1u
#define RKVX_F_ALT        0x2u
#define RKVX_F_LEFT       0x4u
#define RKVX_F_ZERO       0x8u
#define RKVX_F_SPACE      0x10u
#define RKVX_F_PLUS       0x20u
#define RKVX_F_GROUP      0x40u
#define RKVX_F_WIDTH      0x80u
#define RKVX_F_WIDTH_ARG  0x100u
#define RKVX_F_WIDTH_POS  0x200u
#define RKVX_F_PREC       0x400u
#define RKVX_F_PREC_ARG   0x800u
#define RKVX_F_PREC_POS   0x1000u
#define RKVX_F_SHORT      0x2000u
#define RKVX_F_LONG       0x4000u
#define RKVX_F_LONGLONG   0x8000u
#define RKVX_F_OCTAL      0x10000u
#define RKVX_F_HEX        0x20000u
#define RKVX_F_HEXUPPER   0x40000u
#define RKVX_F_UPPER      0x80000u
#define RKVX_F_PERCENT    0x100000u

typedef struct rkvx_directive {
    const char *start; /* the '%' */
    const char *end;   /* just after the conversion character */
    int32_t type;      /* 0-19 */
    uint32_t flags;
    int32_t position;  /* argument index of the value, from 1 */
    int32_t width;     /* digits, or the argument index of a '*' width */
    int32_t precision; /* digits, or the argument index of a '*' precision */
} rkvx_directive;

typedef struct rkvx_arg {
    int32_t type; /* -1 for a '*' width or precision */
    union {
        int64_t i;
        uint64_t u;
        double d;
        long double ld;
        const void *p;
    } v;
} rkvx_arg;

#define RKVX_LOCAL_DIRECTIVES 10
#define RKVX_LOCAL_ARGS 10

typedef struct rkvx_format_context {
    rkvx_codeset codeset;
    rkvx_directive local_directives[RKVX_LOCAL_DIRECTIVES];
    rkvx_arg local_args[RKVX_LOCAL_ARGS];
    rkvx_directive *directives;
    int32_t n_directives;
    int32_t cap_directives;
    rkvx_arg *args; /* indexed by position - 1 */
    int32_t n_args;
    const char *format;
} rkvx_format_context;

/* 0, or -1 after releasing what it allocated. */
int rkvx_vsnprintf_parse(rkvx_format_context *ctx, rkvx_codeset codeset, const char *format,
                         va_list args);
/* The full length, or -1; size of 0 or less writes nothing. */
int rkvx_vsnprintf_render(rkvx_format_context *ctx, char *buffer, int size);
void rkvx_vsnprintf_done(rkvx_format_context *ctx);

int rkvx_vsnprintf_cs(char *buffer, int size, rkvx_codeset codeset, const char *format,
                      va_list args);
int rkvx_vsnprintf(char *buffer, int size, const char *format, va_list args);
int rkvx_snprintf_cs(char *buffer, int size, rkvx_codeset codeset, const char *format, ...);
int rkvx_snprintf(char *buffer, int size, const char *format, ...);
/* The same in the calling thread's local code page, or in UTF-8. */
int rkvx_vsnprintf_lcp(char *buffer, int size, const char *format, va_list args);
int rkvx_vsnprintf_utf8(char *buffer, int size, const char *format, va_list args);
int rkvx_snprintf_lcp(char *buffer, int size, const char *format, ...);
int rkvx_snprintf_utf8(char *buffer, int size, const char *format, ...);

/* A new text (freed with rkvx_asprintf_free) and its length, or -1 and
 * none. */
int rkvx_vasprintf_cs(char **result, rkvx_codeset codeset, const char *format, va_list args);
int rkvx_vasprintf(char **result, const char *format, va_list args);
int rkvx_asprintf_cs(char **result, rkvx_codeset codeset, const char *format, ...);
int rkvx_asprintf(char **result, const char *format, ...);
int rkvx_vasprintf_lcp(char **result, const char *format, va_list args);
int rkvx_vasprintf_utf8(char **result, const char *format, va_list args);
int rkvx_asprintf_lcp(char **result, const char *format, ...);
int rkvx_asprintf_utf8(char **result, const char *format, ...);
void rkvx_asprintf_free(char *text);

/* One UCS-2 character in the code set's multibyte form (at most 8 bytes):
 * its length, or -1 when the code set cannot represent it. */
int rkvx_wctomb(rkvx_codeset codeset, char *out, uint16_t wc);

#ifdef __cplusplus
}
#endif

#endif
