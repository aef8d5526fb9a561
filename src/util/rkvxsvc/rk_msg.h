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
/* A new copy of an id's text, which the caller frees: the list of message
 * tables, else the compiled table of the id's component, else "Unknown
 * message number 0x%8.8lx". Null without memory. */
char *rk_msg__text(uint32_t id);

#ifdef __cplusplus
}
#endif

#endif
