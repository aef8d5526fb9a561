/* Internal interfaces shared by the files of the text services. */
#ifndef ZOV_INTERNAL_H
#define ZOV_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "zov/lib/zov_cs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Secure execution (AT_SECURE): only the directory and NLS path set through
 * the zov_ setters count; the rest of the environment and the current
 * directory are ignored. Tests replace the probe. */
typedef int (*zov_secure_probe_fn)(void);
int zov_secure(void);
zov_secure_probe_fn zov_set_secure_probe(zov_secure_probe_fn probe);

/* Environment strings the setters put into the environment; each slot keeps
 * its string until the next setter of the slot or zov_uninit. */
enum { ZOV_ENV_DIR = 0, ZOV_ENV_NLSPATH = 1, ZOV_ENV_SLOTS = 2 };
/* Puts "name=value" into the environment as a new string and frees the
 * string the slot kept; -1 when the string cannot be allocated. */
int zov_env_put(int slot, const char *name, const char *value);
/* The environment's value of name; under secure execution only a value that
 * a setter put there (slot given, else none). */
const char *zov_env_get(const char *name, int slot);
/* Releases every kept string; the environment keeps copies of the values. */
void zov_env_release(void);

/* The operating system's code-set name (nl_langinfo(CODESET) after setting
 * the process locale from the environment), at most size - 1 bytes. */
void zov_os_codeset(char *buffer, size_t size);

/* Reads a whole candidate file: opened O_NONBLOCK|O_CLOEXEC, a regular file
 * of at most limit bytes. Returns a malloc'd image and its size, or none with
 * errno set. */
unsigned char *zov_read_file(const char *path, size_t limit, size_t *size);

/* Largest conversion-table file read. */
#define ZOV_TABLE_LIMIT (16u * 1024u * 1024u)

/* Checks a table image before use: every offset, row, node and record the
 * converters of its type can reach lies inside the image. 1 when sound. */
int zov_table_valid(const unsigned char *table, size_t size, unsigned type);

/* Converter type a table image declares. */
unsigned zov_table_type(const unsigned char *table);

/* The handle a call works with: the given one, else the default. */
zov_cs_handle zov_handle_or_default(zov_cs_handle handle);

/* The code set of the operating system's locale. */
zov_cs_handle zov_os_loc_cs(void);

/* Conversion members, by converter type. Flags: ZOV_RESERVE_SHIFT_IN keeps
 * room for the closing shift-in of an EBCDIC double-byte output. */
enum { ZOV_RESERVE_SHIFT_IN = 1 };
uint32_t zov_member_to_ucs2(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd,
                            zov_ucs2 **out, zov_ucs2 *outEnd);
uint32_t zov_member_from_ucs2(zov_cs_handle h, const zov_ucs2 **in, const zov_ucs2 *inEnd,
                              uint8_t **out, uint8_t *outEnd, unsigned flags);
uint32_t zov_member_to_utf8(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd,
                            uint8_t **out, uint8_t *outEnd);
uint32_t zov_member_from_utf8(zov_cs_handle h, const uint8_t **in, const uint8_t *inEnd,
                              uint8_t **out, uint8_t *outEnd, unsigned flags);
/* The built-in handles are shared by every thread that opens them: a shift
 * flag is written only when it changes (never, for code sets without shift
 * states) and substitutions are counted atomically. */
static inline void zov_set_shift(uint8_t *flag, uint8_t value) {
  if (*flag != value) *flag = value;
}
static inline void zov_count_subs(zov_cs_handle h, unsigned n) {
  if (n) __atomic_fetch_add(&h->substitutions, (uint16_t)n, __ATOMIC_RELAXED);
}

/* A handle that converts aside from h: h's converter and current shift
 * states, then shift states and a substitution count of its own. h's count
 * is not read, as other threads count into it. */
static inline zov_cs zov_scratch_of(const zov_cs *h) {
  zov_cs scratch = {h->table, h->type, {0}, 0, 1, h->from_shift, h->to_shift, h->table_size, h->gb_lookups};
  return scratch;
}

/* Flush of the from-UCS direction: only EBCDIC double-byte output in
 * shift-out has something to write, the closing 0x0F (status 1 without room). */
uint32_t zov_flush_from(zov_cs_handle h, uint8_t **out, uint8_t *outEnd);

#ifdef __cplusplus
}
#endif

#endif
