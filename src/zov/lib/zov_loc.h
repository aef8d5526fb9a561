// Locale names of the text services: canonical forms used by the catalogue
// search, the environment's locale name, locale handles, and the NLSPATH
// accessors.
#ifndef ZOV_LOC_H
#define ZOV_LOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// A locale object: a canonical locale name.
typedef struct zov_loc_handle {
    char name[32];
} zov_loc_handle;

int zov_os_lang_name(char *buf, size_t size);
int zov_canonical_loc(const char *name, char *buf, size_t size);
int zov_canonical_lang(const char *name, char *buf, size_t size);
zov_loc_handle *zov_loc_new(const char *name);
int zov_loc_free(zov_loc_handle *loc);
const char *zov_setlocale(int category, const char *name);

// NLSPATH: its value ("" when unset); under secure execution only a value
// put there by the setters counts.
const char *zov_get_nlspath(void);
int zov_set_nlspath(const char *path);
// Sets NLSPATH to the path, ':' and the previous value; -1 when that cannot
// be copied.
int zov_prepend_nlspath(const char *path);

#ifdef __cplusplus
}
#endif

#endif
