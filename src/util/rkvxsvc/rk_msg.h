/* Message ids and the compiled message tables in which their texts are
 * looked up. */
#ifndef RK_MSG_H
#define RK_MSG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Alphabet of the base-40 component code. */
#define RK_MSG_COMP_ALPHABET "abcdefghijklmnopqrstuvwxyz_0123456789-+@"

/* Message id from technology, component code and message number. */
#define RK_MSG_ID(tech, comp, number) \
    ((uint32_t)(((uint32_t)(tech) << 28) | ((uint32_t)(comp) << 12) | ((uint32_t)(number) & 0xfffu)))
#define RK_MSG_TECH(id)   ((uint32_t)(id) >> 28)
#define RK_MSG_COMP(id)   (((uint32_t)(id) >> 12) & 0xffffu)
#define RK_MSG_NUMBER(id) ((uint32_t)(id) & 0xfffu)

/* Component codes of the system. */
#define RK_MSG_COMP_VXM 0x86e4u
#define RK_MSG_COMP_VXT 0x86ebu
#define RK_MSG_COMP_VXO 0x86e6u
#define RK_MSG_COMP_VXU 0x86ecu
#define RK_MSG_COMP_KLV 0x404du

/* Status values of message lookup. */
#define RK_MSG_S_NO_TABLE_MEMORY 6u
#define RK_MSG_S_NOT_FOUND       8u
#define RK_MSG_S_NO_COPY_MEMORY  9u
#define RK_MSG_S_CAT_NOT_FOUND   11u
#define RK_MSG_S_CAT_OPEN_FAILED 12u
#define RK_MSG_S_CAT_NOT_ALLOWED 13u
#define RK_MSG_S_CAT_NO_MEMORY   14u
#define RK_MSG_S_NOT_IN_CAT      15u
#define RK_MSG_S_BAD_FALLBACK    16u

/* One row of a message table. */
typedef struct rk_msg_entry {
    uint32_t id;
    const char *text;
} rk_msg_entry;

typedef struct rk_msg_table_ref {
    const rk_msg_entry *table;
    uint32_t rows;
    uint32_t lowest;
    uint32_t highest;
} rk_msg_table_ref;

/* The compiled tables, generated from the message source. */
extern const rk_msg_entry vxm_msg_table[];
extern const rk_msg_entry vxt_msg_table[];
extern const rk_msg_entry vxo_msg_table[];
extern const rk_msg_entry vxu_msg_table[];
extern const rk_msg_entry klv_msg_table[];
extern const uint32_t vxm_msg_table_rows;
extern const uint32_t vxt_msg_table_rows;
extern const uint32_t vxo_msg_table_rows;
extern const uint32_t vxu_msg_table_rows;
extern const uint32_t klv_msg_table_rows;

/* The list of tables searched by lookup, first entry first. */
extern rk_msg_table_ref *rk_msg_g_curr_table;
extern uint32_t rk_msg_g_table_size;

/* One open catalogue in the cache of open catalogues. */
struct zov_cat;
typedef struct rk_msg_cat_entry {
    uint32_t base; /* the id with its message-number bits cleared */
    uint32_t mask; /* 4095, or 16383 for ISV ids */
    struct zov_cat *cat;
    char *locale;  /* none: the process locale */
    char *name;    /* catalogue file name */
} rk_msg_cat_entry;

/* Base-40 code of a three-letter component name; -1 when a letter is not in
 * the alphabet. */
int32_t rk_msg__comp_code(const char *component);
/* The three component letters of an id and a NUL ('?' for a letter outside
 * the alphabet). */
void rk_msg__inq_comp(uint32_t id, char buffer[4]);
/* The technology name: "dce", "dfs", "rk" or "???". */
void rk_msg__inq_tech(uint32_t id, char buffer[4]);
/* The file name of the id's message catalogue: technology name ("dce"
 * written "rkb") and component letters with ".cat", e.g. "rkvxm.cat"; for
 * an ISV id (technology 4 or 5) "dce" and the id shifted right by 14 bits
 * as six hex digits, with ".cat". */
#define RK_MSG_CAT_NAME_SIZE 16
void rk_msg__cat_name(uint32_t id, char buffer[RK_MSG_CAT_NAME_SIZE]);

/* Appends a table to the list; status 0 or 6. */
void rk_msg_define_msg_table(const rk_msg_entry *table, uint32_t rows,
                             uint32_t *status);
/* The table's own text of an id (no copy), or null with status 8. */
const char *rk_msg_get_default_msg(uint32_t id, uint32_t *status);
/* The compiled table's own text of an id, whether or not service start-up
 * has defined that table yet; null when no compiled table holds it. */
const char *rk_msg__compiled_text(uint32_t id);
/* Sets the number of tables back to an earlier count (service clean-up). */
void rk_msg__truncate_tables(uint32_t size);
/* A new copy of an id's table text, which the caller frees: the list of
 * message tables, else the compiled table of the id's component (so that a
 * program looking texts up before service start-up finds them), else
 * "Unknown message number 0x%8.8lx" with *status 8. Null without memory.
 * Takes rk_msg_g_mutex. */
char *rk_msg__text(uint32_t id, uint32_t *status);

/* Lookup. The texts returned by the get_msg, get_msg_utf8 and
 * get_locale_cat_msg calls are new copies that the caller frees. */
char *rk_msg_get_msg(uint32_t id, uint32_t *status);
char *rk_msg_get_msg_utf8(uint32_t id, uint32_t *status);
/* The cached catalogue's own text (no copy). */
const char *rk_msg_get_cat_msg(uint32_t id, uint32_t *status);
/* The catalogue text for a locale (none: the process locale) in a code set
 * (none: the default code set) at a fallback level 0-4. */
char *rk_msg_get_locale_cat_msg(uint32_t id, const char *locale, const char *codeset,
                                uint32_t level, uint32_t *status);
rk_msg_cat_entry *rk_msg_cat_open(uint32_t id, uint32_t *status);
const char *rk_msg_cat_get_msg(rk_msg_cat_entry *entry, uint32_t id, uint32_t *status);
void rk_msg_cat_close(rk_msg_cat_entry *entry, uint32_t *status);
/* Explanation of an id or status value into a 1024-byte buffer; *status 0
 * when the id has a text, else -1. */
void rk_error_inq_text(uint32_t id, char *buffer, int32_t *status);
void rk_error_inq_text_utf8(uint32_t id, char *buffer, int32_t *status);

/* Once-initialisation of lookup; the message-table mutex rk_msg_g_mutex. */
void rk_msg__init_mutex(void);
void rk_msg__lock(void);
void rk_msg__unlock(void);
/* Catalogue open through the cache for a locale (none: the process
 * locale) with catopen flags; under rk_msg_g_mutex. */
rk_msg_cat_entry *rk_msg__cat_open(uint32_t id, const char *locale, int flags, uint32_t *status);
/* Whether SVC_NOXPGCAT disabled the catalogues. */
int rk_msg__catalogues_off(void);

#ifdef __cplusplus
}
#endif

#endif
