/* Configuration-file reader: finds a configuration file, reads it whole and
 * turns its "key=value" lines into a list of items; keys name their provider
 * before their first dot ("cms.keystore").
 *
 * Status values: 0 done, 14 not parsable, 15 not readable. */
#ifndef SVXUC_H
#define SVXUC_H

#include <stddef.h>
#include <sys/stat.h>

#include "util/collect/svxuList.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVXUC_OK 0
#define SVXUC_UNPARSABLE 14
#define SVXUC_UNREADABLE 15

/* Room of a configuration-file path, its terminator included. */
#define SVXUC_PATH_SIZE 8192
/* Longest key and provider name. */
#define SVXUC_KEY_MAX 255
#define SVXUC_PROVIDER_MAX 31
/* Largest file read; a configuration file is a few lines. */
#define SVXUC_FILE_MAX (1024 * 1024)

/* One item of a parsed file; the item owns both texts. */
typedef struct SvxucConfigItem {
    char *key;
    char *value;
} SvxucConfigItem;

/* The path of the configuration file: the value of the environment variable
 * envName when it is set (also when empty; read with secure_getenv, so a
 * privileged process ignores it), else the user's home directory + "/.vxs/"
 * + fileName. path must hold SVXUC_PATH_SIZE zeroed bytes; a path that does
 * not fit, or a home directory that cannot be found, leaves it empty (which
 * no file answers to). Always 0. */
int svxucGetConfigFilePath(char *path, const char *envName, const char *fileName);

/* Reads the whole file into a new NUL-terminated text that the caller frees
 * (after wiping it, it may hold secrets). Returns 0, or 15 with the C
 * library's error number in *err (0 for an empty file, EFBIG for one larger
 * than SVXUC_FILE_MAX). */
int svxucReadConfigFile(const char *path, char **text, int *err);

/* The same, also giving the status of the file that was read (owner and
 * mode of the open file, not of whatever the path names later). */
int svxucReadConfigFileStat(const char *path, char **text, int *err, struct stat *st);

/* Appends one SvxucConfigItem per "key=value" line of text to list. Lines
 * are trimmed; empty lines and lines starting with "#" are comments; the key
 * is the trimmed text before the first "=" (at most SVXUC_KEY_MAX
 * characters), the value the text after it up to its first "#", trimmed.
 * Returns 0, or 14 for a line without "=", an empty value, a key too long,
 * no item at all, or no memory (the items appended so far stay in list). */
int svxucParseConfigFile(const char *text, SvxuList *list);

/* Trims leading and trailing white space of *text in place: the pointer
 * moves past the leading blanks, a NUL ends the text after its last
 * non-blank character. */
void svxucStrip(char **text);

/* Copies the provider of key (the text before its first dot) into prefix,
 * which holds SVXUC_PROVIDER_MAX + 1 bytes, and returns its length plus one;
 * 0 when the key has no dot or the provider is too long to be one. */
size_t svxucGetPrefix(char *prefix, const char *key);

/* Removes and frees every item whose provider is not provider (a key without
 * a dot has the empty provider) and cuts "provider." from the keys of the
 * items that remain. */
void svxucFilterPrefix(SvxuList *list, const char *provider);

/* List predicate: 1 when the item's key equals key (case-sensitive). */
int svxucFindKey(void *item, const void *key);

/* Wipes and frees the key and the value of an item (not the item). */
void svxucFreeConfigItem(void *item);

/* Frees every item of the list, then the list; null is ignored. */
void svxucFreeConfigList(SvxuList *list);

#ifdef __cplusplus
}
#endif

#endif
