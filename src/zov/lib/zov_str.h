// Case mapping of UCS-2 characters, string functions over the multibyte
// strings of a code set (never splitting a character) and their wide
// (UCS-2) counterparts. A handle of none means the default code set; the
// locale arguments are accepted and not used.
#ifndef ZOV_STR_H
#define ZOV_STR_H

#include <stddef.h>
#include <time.h>

#include "zov/lib/zov_cs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Only pointers to this type are passed, and no member of it is used through these declarations.
typedef struct zov_loc_handle zov_loc_handle;

// The single-unit mappings take and return one UCS-2 value, so a mapping never changes the length
// of a string.
zov_ucs2 zov_towupper(zov_loc_handle *loc, zov_ucs2 c);
zov_ucs2 zov_towlower(zov_loc_handle *loc, zov_ucs2 c);
// These take a writable UCS-2 string and return a pointer of the same type.
zov_ucs2 *zov_wcsupper(zov_loc_handle *loc, zov_ucs2 *s);
zov_ucs2 *zov_wcslower(zov_loc_handle *loc, zov_ucs2 *s);
// The multibyte versions need the handle to know where each character of s begins.
char *zov_strupper(zov_cs_handle h, zov_loc_handle *loc, char *s);
char *zov_strlower(zov_cs_handle h, zov_loc_handle *loc, char *s);
// Comparisons ignore case and return an int ordered like strcmp.
int zov_stricmp(zov_cs_handle h, zov_loc_handle *loc, const char *a, const char *b);
int zov_strnicmp(zov_cs_handle h, zov_loc_handle *loc, const char *a, const char *b, size_t n);
int zov_wcsicmp(zov_loc_handle *loc, const zov_ucs2 *a, const zov_ucs2 *b);
int zov_wcsnicmp(zov_loc_handle *loc, const zov_ucs2 *a, const zov_ucs2 *b, size_t n);

char *zov_strchr(zov_cs_handle h, const char *s, int c);
char *zov_strrchr(zov_cs_handle h, const char *s, int c);
// The n forms take a size_t limit together with the handle of the code set whose characters are
// counted or copied.
size_t zov_strnlen(zov_cs_handle h, const char *s, size_t n);
char *zov_strncpy(zov_cs_handle h, char *dst, const char *src, size_t n);
char *zov_strncat(zov_cs_handle h, char *dst, const char *src, size_t n);
size_t zov_strspn(zov_cs_handle h, const char *s, const char *set);
size_t zov_strcspn(zov_cs_handle h, const char *s, const char *set);
char *zov_strpbrk(zov_cs_handle h, const char *s, const char *set);
// The resume position lives in *save, which the caller keeps, so calls on different strings do not
// interfere.
char *zov_strtok(zov_cs_handle h, char *s, const char *delim, char **save);
char *zov_strstr(zov_cs_handle h, const char *haystack, const char *needle);
int zov_mbsbtype(zov_cs_handle h, const char *s, size_t n);
int zov_ismbs1st(zov_cs_handle h, const char *s, const char *pos);
// Returns 0 for a null fmt or a size of 0 and -1 when a conversion or allocation fails. Otherwise
// it returns the bytes written to dst without the terminator, cut so no character is split.
int zov_strftime(zov_cs_handle h, zov_loc_handle *loc, char *dst, size_t size, const char *fmt,
                 const struct tm *t);
// Returns the position in text after as many characters as the parse in the OS code set consumed,
// or null.
char *zov_strptime(zov_cs_handle h, zov_loc_handle *loc, const char *text, const char *fmt, struct tm *t);

// The wide functions take no handle, since UCS-2 needs no code set to find a character.
size_t zov_wcslen(const zov_ucs2 *s);
size_t zov_wcsnlen(const zov_ucs2 *s, size_t n);
zov_ucs2 *zov_wcscat(zov_ucs2 *dst, const zov_ucs2 *src);
zov_ucs2 *zov_wcschr(const zov_ucs2 *s, zov_ucs2 c);
zov_ucs2 *zov_wcscpy(zov_ucs2 *dst, const zov_ucs2 *src);
size_t zov_wcscspn(const zov_ucs2 *s, const zov_ucs2 *set);
zov_ucs2 *zov_wcsncat(zov_ucs2 *dst, const zov_ucs2 *src, size_t n);
int zov_wcsncmp(const zov_ucs2 *a, const zov_ucs2 *b, size_t n);
zov_ucs2 *zov_wcsncpy(zov_ucs2 *dst, const zov_ucs2 *src, size_t n);
zov_ucs2 *zov_wcspbrk(const zov_ucs2 *s, const zov_ucs2 *set);
zov_ucs2 *zov_wcsrchr(const zov_ucs2 *s, zov_ucs2 c);
size_t zov_wcsspn(const zov_ucs2 *s, const zov_ucs2 *set);
// As with zov_strtok, the resume position is kept in *save.
zov_ucs2 *zov_wcstok(zov_ucs2 *s, const zov_ucs2 *delim, zov_ucs2 **save);
zov_ucs2 *zov_wcswcs(const zov_ucs2 *haystack, const zov_ucs2 *needle);

#ifdef __cplusplus
}
#endif

#endif
