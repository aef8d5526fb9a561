// Message catalogues: binary catalogue files found through the NLSPATH
// templates and a chain of locale fallbacks, cached per process, and their
// texts by set and message number in a chosen code set. The caller
// serialises every call (the text services take no locks).
#ifndef ZOV_CAT_H
#define ZOV_CAT_H

#include "zov/lib/zov_loc.h"
#include "zov/lib/zov_cs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zov_cat zov_cat;

// Open flags.
enum {
    ZOV_CAT_LOCALE_ENV = 1,     // locale from LC_ALL, then LC_MESSAGES, then LANG
    ZOV_CAT_NO_TWO_LETTER = 2,  // skip the two-letter language fallback
    ZOV_CAT_NO_LANGUAGE = 4,    // skip the canonical-language fallback
    ZOV_CAT_NO_C = 8            // skip the "C" fallback
};

// Opens a catalogue by name (searched through NLSPATH) or path (a name
// holding '/' or '\'); 0 when none opens, errno telling why.
zov_cat *zov_catopen(const char *name, int flags, zov_loc_handle *loc);
// The text of the message, or the default text when there is none; with
// handle none in the default code set, with the UTF-8 handle as stored,
// else converted (valid until the next such call for the message).
const char *zov_catgets(zov_cat *cat, int set_id, int msg_id, const char *def, zov_cs_handle h);
// Ends one use of the catalogue; -1 when none is open.
int zov_catclose(zov_cat *cat);

#ifdef __cplusplus
}
#endif

#endif
