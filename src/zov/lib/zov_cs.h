/* Code-set handles and converters of the text services.
 *
 * A code set is opened by name into a zov_cs_handle; every call accepts none
 * (a null handle) and then uses the default code set. Conversions report
 * through a status and count substitutions instead of failing; UCS-2 is the
 * internal wide form. The text services take no locks: a handle is used by one
 * thread at a time. */
#ifndef ZOV_CS_H
#define ZOV_CS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t zov_ucs2;

/* Converter types (a table file's type field). */
enum {
  ZOV_CS_ASCII_SBCS = 1,
  ZOV_CS_ASCII_DBCS = 2,
  ZOV_CS_ASCII_MBCS = 3,
  ZOV_CS_EBCDIC_DBCS = 4,
  ZOV_CS_UTF8 = 6,
  ZOV_CS_EBCDIC_SBCS = 8,
  ZOV_CS_OS = 9,
  ZOV_CS_GB18030 = 10
};

/* Status of a re-entrant conversion. */
enum {
  ZOV_CONV_DONE = 0,    /* input used up (or stopped at invalid UTF-8) */
  ZOV_CONV_FULL = 1,    /* no room for the next whole character */
  ZOV_CONV_PARTIAL = 2  /* input ends inside a character */
};

/* One opened code set. */
typedef struct zov_cs {
  unsigned char *table;     /* the table image; none for the built-in handles */
  uint16_t type;            /* converter type */
  char name[32];            /* name as the table states it */
  uint16_t substitutions;   /* characters replaced since the last zov_check_subs */
  uint8_t shared;           /* 1 when the table belongs to another handle */
  uint8_t from_shift;       /* 1 while output is in double-byte (shift-out) mode */
  uint8_t to_shift;         /* 1 while input is in double-byte (shift-out) mode */
  uint32_t table_size;      /* bytes in the table image */
  void *gb_lookups;         /* GB18030: both directions' lookups, made at open; may be none */
} zov_cs;
typedef zov_cs *zov_cs_handle;

/* Handles and process-wide state. */
int zov_init(void);
int zov_uninit(void);
zov_cs_handle zov_cs_new(const char *name);
/* The handle of the name, else the built-in OS handle, which converts through
 * the C library's locale (the C locale's code set has no table; no fallback
 * file is looked for). Freeing the OS handle does nothing. */
zov_cs_handle zov_cs_new_or_os(const char *name);
int zov_cs_free(zov_cs_handle handle);
zov_cs_handle zov_dup_handle(zov_cs_handle handle);
const void *zov_cs_table(zov_cs_handle handle, uint32_t *size);
int zov_set_def_cs(zov_cs_handle handle);
zov_cs_handle zov_get_def_cs(void);
const char *zov_get_cs_name(zov_cs_handle handle);
int zov_os_cs_name(char *buffer, uint32_t size);
unsigned zov_check_subs(zov_cs_handle handle);
const char *zov_get_dir(void);
int zov_set_dir(const char *directory);

/* Re-entrant conversions: convert what fits, advance both pointers, lower
 * both counts (bytes, or units for UCS-2). An input pointer of none flushes. */
uint32_t zov_to_ucs2_r(zov_cs_handle handle, const char **input, uint32_t *inputLeft,
                       zov_ucs2 **output, uint32_t *outputLeft);
uint32_t zov_from_ucs2_r(zov_cs_handle handle, const zov_ucs2 **input, uint32_t *inputLeft,
                         char **output, uint32_t *outputLeft);
uint32_t zov_to_utf8_r(zov_cs_handle handle, const char **input, uint32_t *inputLeft,
                       char **output, uint32_t *outputLeft);
uint32_t zov_from_utf8_r(zov_cs_handle handle, const char **input, uint32_t *inputLeft,
                         char **output, uint32_t *outputLeft);

/* One-shot conversions. A negative length means a terminated source; then a
 * terminator is written and counted. The result is the units written. */
int zov_to_utf8(zov_cs_handle handle, const char *source, int length, char *destination,
                uint32_t size);
int zov_from_utf8(zov_cs_handle handle, const char *source, int length, char *destination,
                  uint32_t size);
int zov_to_ucs2(zov_cs_handle handle, const char *source, int length, zov_ucs2 *destination,
                uint32_t size);
int zov_from_ucs2(zov_cs_handle handle, const zov_ucs2 *source, int length, char *destination,
                  uint32_t size);

/* Allocating helpers; buffers are released with zov_free. */
char *zov_tou_alloc(zov_cs_handle handle, const char *source, int length, int *count);
char *zov_fromu_alloc(zov_cs_handle handle, const char *source, int length, int *count);
char *zov_s2u(zov_cs_handle handle, const char *source, char **buffer);
char *zov_u2s(zov_cs_handle handle, const char *source, char **buffer);
char *zov_strconv(zov_cs_handle from, zov_cs_handle to, const char *source, char **buffer);
void zov_free(void *buffer);

/* Character-level calls. */
int zov_mbtowc(zov_cs_handle handle, zov_ucs2 *wide, const char *source, size_t n);
int zov_mbtowc32(zov_cs_handle handle, uint32_t *wide, const char *source, size_t n);
int zov_mblen(zov_cs_handle handle, const char *source, size_t n);
int zov_wctomb(zov_cs_handle handle, char *destination, zov_ucs2 wide);
int zov_wcstombs(zov_cs_handle handle, char *destination, const zov_ucs2 *wide, size_t n);
int zov_mbstowcs(zov_cs_handle handle, zov_ucs2 *destination, const char *source, size_t n);

#ifdef __cplusplus
}
#endif

#endif
