/* Serviceability interface: message ids, the attributes word, registered
 * components with their sub-component tables, catalogued messages and traces.
 *
 * Callers issue catalogued messages with RK_MESSAGE and traces with RK_TRACE
 * and its entry/exit forms; those macros run the level test first, so a trace
 * that is not wanted formats nothing. */
#ifndef RK_SVC_H
#define RK_SVC_H

#include <stdarg.h>
#include <stdint.h>

#include "util/rkvxsvc/rk_msg_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Technologies (bits 28-31 of a message id). */
#define RK_SVC_TECH_DCE 1u
#define RK_SVC_TECH_DFS 2u
#define RK_SVC_TECH_RK  3u

/* Attributes word: debug level, severity and behaviour flags. */
#define RK_SVC_LEVEL_MASK     0x0000000fu
#define RK_SVC_SEVERITY_MASK  0x000001f0u
#define RK_SVC_FATAL          0x10u
#define RK_SVC_ERROR          0x20u
#define RK_SVC_WARNING        0x30u
#define RK_SVC_NOTICE         0x40u
#define RK_SVC_NOTICE_VERBOSE 0x50u
#define RK_SVC_ABORT          0x1000u
#define RK_SVC_EXIT1          0x2000u
#define RK_SVC_EXIT0          0x4000u
#define RK_SVC_NO_PREFIX      0x8000u
#define RK_SVC_STDERR_COPY    0x10000u
#define RK_SVC_NO_ROUTES      0x20000u

/* Status values of registration and routing. */
#define RK_SVC_S_OK           0u
#define RK_SVC_S_NO_MEMORY    19u
#define RK_SVC_S_NO_CALLBACK  20u
#define RK_SVC_S_ROUTE_MEMORY 30u
#define RK_SVC_S_SYNTAX       31u

/* rk_svc_init mode for single-threaded start-up without locking. */
#define RK_SVC_INIT_NO_LOCK 0x1c0ffeeu

/* One row of a component's sub-component table; a table ends with an
 * all-zero row. The level is read without a lock by the level test. */
typedef struct rk_svc_subcomp {
    const char *name;
    const char *description;
    uint32_t desc_msgid;
    uint32_t level;
} rk_svc_subcomp;

/* Destinations of a severity or of a component's traces. */
typedef struct rk_svc_route rk_svc_route;
typedef struct rk_svc_route_block {
    int32_t count;
    int32_t capacity;
    rk_svc_route **routes;
} rk_svc_route_block;

/* Set-up state of a component (filledin): not set up; being set up by the
 * thread that holds the serviceability mutex; set up, its levels and
 * routes in place, so that trace sites read its levels without a lock. */
enum { RK_SVC_NOT_FILLED = 0, RK_SVC_FILLED = 1, RK_SVC_FILLING = 2 };

typedef struct rk_svc_handle_s {
    char *name;
    rk_svc_subcomp *table;
    uint8_t filledin;
    uint8_t translated;
    uint8_t allocated;
    uint8_t in_registry;
    rk_svc_route_block debug_routes;
} rk_svc_handle_s;

typedef rk_svc_handle_s *rk_svc_handle;

/* The five components of the system and their tables. */
extern rk_svc_handle vxm_svc_handle;
extern rk_svc_handle vxt_svc_handle;
extern rk_svc_handle klv_svc_handle;
extern rk_svc_handle vxo_svc_handle;
extern rk_svc_handle vxu_svc_handle;
extern rk_svc_subcomp vxm_svc_table[];
extern rk_svc_subcomp vxt_svc_table[];
extern rk_svc_subcomp klv_svc_table[];
extern rk_svc_subcomp vxo_svc_table[];
extern rk_svc_subcomp vxu_svc_table[];

/* Sub-component indices, one enumeration per component table. */
enum {
    RK_VXM_GENERAL = 0, RK_VXM_VXINIT, RK_VXM_VXCONN, RK_VXM_VXOPEN,
    RK_VXM_VXSUB, RK_VXM_VXPUT, RK_VXM_VXGET, RK_VXM_VXCONFIG,
    RK_VXM_MESSAGE, RK_VXM_UTILITY, RK_VXM_AXESPECIFIC,
    RK_VXM_CLIENTSPECIFIC, RK_VXM_VXCB, RK_VXM_VXCALLBACK, RK_VXM_VXCMD
};
enum {
    RK_VXT_INIT = 0, RK_VXT_VX2RK, RK_VXT_CFG, RK_VXT_MVLIB, RK_VXT_RKVXCFG,
    RK_VXT_RKVXCLICFG, RK_VXT_RKVXJMSCFG, RK_VXT_RKVXCFGGUI,
    RK_VXT_VXPOLICYMGM, RK_VXT_SAYTEXT, RK_VXT_HOOKSETUP, RK_VXT_JOTLINE
};
enum {
    RK_VXO_GENERAL = 0, RK_VXO_POLICY, RK_VXO_CONFIG, RK_VXO_IDUP,
    RK_VXO_USERMAP
};
enum {
    RK_VXU_VXGENERAL = 0, RK_VXU_VXCOLLECTION, RK_VXU_VXCONFFILE,
    RK_VXU_VXSYS, RK_VXU_VXHASH, RK_VXU_VXDN
};
enum { RK_KLV_DEBUG = 0 };

/* Registry of components, in registration order. */
extern rk_svc_handle *rk_svc_g_map;
extern uint32_t rk_svc_g_map_size;

/* Callbacks on registration, unregistration and level changes. */
typedef void (*rk_svc_register_cb)(const char *component, rk_svc_subcomp *table);
typedef void (*rk_svc_unregister_cb)(const char *component, rk_svc_subcomp *table);
typedef void (*rk_svc_level_cb)(const char *component, const char *subcomp,
                                uint32_t desc_msgid, uint32_t level);
typedef struct rk_svc_callbacks {
    rk_svc_register_cb on_register;
    rk_svc_unregister_cb on_unregister;
    rk_svc_level_cb on_level;
} rk_svc_callbacks;
extern rk_svc_callbacks *rk_svc_g_callbacks;
extern uint32_t rk_svc_g_n_callbacks;

/* Once-initialisation of the layer's mutex rk_svc_g_mutex. */
void rk_svc__init_mutex(void);
void rk_svc__lock(void);
void rk_svc__unlock(void);

rk_svc_handle rk_svc_register(rk_svc_subcomp *table, const char *component,
                              uint32_t *status);
rk_svc_handle rk_svc_register2(rk_svc_subcomp *table, const char *component,
                               uint32_t *status);
void rk_svc_unregister(rk_svc_handle handle, uint32_t *status);
int rk_svc__add_to_table(rk_svc_handle handle, uint32_t *status);
rk_svc_handle rk_svc__component_to_handle(const char *component);
rk_svc_handle rk_svc__table_to_handle(const rk_svc_subcomp *table);
void rk_svc_init(uint32_t mode, uint32_t *status);
void rk_svc__shutdown(void);
/* Once per handle: replaces each sub-component description by its text in
 * the component's catalogue, where the catalogue has it. */
void rk_svc__translate(rk_svc_handle handle, uint32_t *status);
void rk_svc_register_callbacks(rk_svc_register_cb on_register,
                               rk_svc_unregister_cb on_unregister,
                               rk_svc_level_cb on_level, uint32_t *status);
void rk_svc_unregister_callbacks(rk_svc_register_cb on_register,
                                 rk_svc_unregister_cb on_unregister,
                                 rk_svc_level_cb on_level, uint32_t *status);

/* Routing of messages by severity: "SEVERITY:spec" (a severity name or
 * its beginning, or "*" for all five). */
void rk_svc_routing(const char *text, uint32_t *status);
/* Debug levels and routing of a component's traces: "comp:levels:spec";
 * levels are "sub.N" (sub "*" for all) separated by ','. The _nocb forms
 * call no level-change callbacks. */
void rk_svc_debug_routing(const char *text, uint32_t *status);
void rk_svc_debug_routing_nocb(const char *text, uint32_t *status);
/* Debug levels only: "comp:levels". */
void rk_svc_debug_set_levels(const char *text, uint32_t *status);
void rk_svc_debug_set_levels_nocb(const char *text, uint32_t *status);

/* "DEBUG1" to "DEBUG9" for a trace level, else the severity name. */
const char *rk_svc_inq_sev_name(uint32_t attributes);
/* The process text of record prefixes; set once, at most 31 characters. */
void rk_svc_set_progname(const char *name, uint32_t *status);
const char *rk_svc_get_progname(void);

/* Catalogued message: the inserts follow the message id, in the order of
 * the conversions of the message text. */
void rk_svc_printf_withfile(rk_svc_handle handle, const char *file, int line,
                            const char *argtypes, uint32_t subcomp,
                            uint32_t attributes, uint32_t msgid, ...);
void rk_svc_vprintf_withfile(rk_svc_handle handle, const char *file, int line,
                             const char *argtypes, uint32_t subcomp,
                             uint32_t attributes, uint32_t msgid, va_list args);
/* The same with the text and string inserts in UTF-8 (utf8 nonzero: the
 * UTF-8 catalogue text, else the table's text) or in the local code page
 * (utf8 0); each destination gets the record in its own code set, converted
 * only where the two differ. */
void rk_svc_printf_cs_withfile(rk_svc_handle handle, int utf8, const char *file, int line,
                               const char *argtypes, uint32_t subcomp,
                               uint32_t attributes, uint32_t msgid, ...);
void rk_svc_vprintf_cs_withfile(rk_svc_handle handle, int utf8, const char *file, int line,
                                const char *argtypes, uint32_t subcomp,
                                uint32_t attributes, uint32_t msgid, va_list args);

/* True when no one would take a message of these attributes and it asks
 * for no ending action: the message calls then have nothing to do, and a
 * message site need not gather its inserts. */
int rk_svc__message_discarded(uint32_t attributes);

/* The severities (bit 0: FATAL) whose messages no one takes, as last found
 * under the serviceability mutex, read without it (atomically); every
 * taking of the mutex clears it first, so no change of routes or observer
 * made under it goes unseen. */
extern uint32_t rk_svc_g_discarding;
/* Threads whose message save is on (atomically). */
extern uint32_t rk_svc_g_msgsave_threads;

/* The part of rk_svc__message_discarded a message site tests first: true
 * when no one takes a routed message of this severity, as last found, and
 * no thread saves its messages. A load and a branch for a message that is
 * dropped; false leaves the answer to rk_svc__message_discarded. */
static inline int rk_svc__message_dropped(uint32_t attributes)
{
    const uint32_t severity = (attributes & RK_SVC_SEVERITY_MASK) >> 4;
    const uint32_t asking = RK_SVC_LEVEL_MASK | RK_SVC_STDERR_COPY | RK_SVC_NO_ROUTES |
                            RK_SVC_ABORT | RK_SVC_EXIT1 | RK_SVC_EXIT0;
    return (attributes & asking) == 0 && severity >= 1 && severity <= 5 &&
           __atomic_load_n(&rk_svc_g_msgsave_threads, __ATOMIC_RELAXED) == 0 &&
           (__atomic_load_n(&rk_svc_g_discarding, __ATOMIC_ACQUIRE) & (1u << (severity - 1))) != 0;
}

/* Trace record at a debug level (1-9) of a sub-component. */
void rk_svc__debug(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                   const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

/* The same with the caller's source path and line in the prefix, and with
 * an argument list. */
void rk_svc__debug_withfile(rk_svc_handle handle, const char *file, int line, uint32_t subcomp,
                            uint32_t level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;
void rk_svc__vdebug(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const char *format,
                    va_list args);
/* Traces whose format and string arguments are UTF-8. */
void rk_svc__debug_utf8(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                        const char *format, ...);
void rk_svc__debug_utf8_withfile(rk_svc_handle handle, const char *file, int line,
                                 uint32_t subcomp, uint32_t level, const char *format, ...);

/* Sets up the component's levels and trace destinations (under the mutex)
 * and returns the sub-component's level, 0 when that fails. */
uint32_t rk_svc__debug_fillin2(rk_svc_handle handle, uint32_t subcomp);

/* The level test every trace site runs before it formats anything: no lock
 * once the component is set up. */
static inline uint32_t rk_svc_level(rk_svc_handle handle, uint32_t subcomp)
{
    if (handle == 0)
        return 0;
    if (__atomic_load_n(&handle->filledin, __ATOMIC_ACQUIRE) == RK_SVC_FILLED)
        return __atomic_load_n(&handle->table[subcomp].level, __ATOMIC_RELAXED);
    return rk_svc__debug_fillin2(handle, subcomp);
}

/* True when the component is set up and wants no trace of that level from
 * the sub-component: a site whose quiet path must call nothing tests this
 * first and leaves the rest (the set-up too) to rk_svc_level. */
static inline int rk_svc_quiet(rk_svc_handle handle, uint32_t subcomp, uint32_t level)
{
    return handle == 0 ||
           (__atomic_load_n(&handle->filledin, __ATOMIC_ACQUIRE) == RK_SVC_FILLED &&
            __atomic_load_n(&handle->table[subcomp].level, __ATOMIC_RELAXED) < level);
}

#ifdef __cplusplus
}
#endif

/* True when a trace of that level is wanted. */
#define RK_TRACE_ON(handle, subcomp, level) \
    (rk_svc_level((handle), (subcomp)) >= (uint32_t)(level))

/* Trace whose text begins with the source file and line ("%s : %d "
 * followed by the caller's format). */
#define RK_TRACE(handle, subcomp, level, format, ...)                          \
    do {                                                                       \
        if (RK_TRACE_ON(handle, subcomp, level))                               \
            rk_svc__debug((handle), (subcomp), (level), "%s : %d " format,     \
                          __FILE__, __LINE__, ##__VA_ARGS__);                  \
    } while (0)

/* The same for a site that read the sub-component's level once (current,
 * from rk_svc_level) for several traces of one call. */
#define RK_TRACE_AT(current, handle, subcomp, level, format, ...)              \
    do {                                                                       \
        if ((current) >= (uint32_t)(level))                                   \
            rk_svc__debug((handle), (subcomp), (level), "%s : %d " format,     \
                          __FILE__, __LINE__, ##__VA_ARGS__);                  \
    } while (0)

#define RK_TRACE_ENTRY(handle, subcomp, level) \
    RK_TRACE(handle, subcomp, level, "\nCII ENTRY: %s\n", __func__)
#define RK_TRACE_EXIT(handle, subcomp, level) \
    RK_TRACE(handle, subcomp, level, "\nCII EXIT: %s\n", __func__)
#define RK_TRACE_EXIT_STATUS(handle, subcomp, level, status)              \
    RK_TRACE(handle, subcomp, level, "\nCII EXIT %s with status:  0x%8.8lx\n", \
             __func__, (unsigned long)(status))

/* Never called: lets the compiler check the inserts of a message against
 * the conversions of its text (id##_ARGS) like printf arguments. */
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
static inline void rk_svc__check_inserts(const char *conversions, ...)
{
    (void)conversions;
}

/* Catalogued message by identifier, with the attributes of its severity
 * letter (E error, W warning, I notice), e.g.
 *   RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1400E, 2019);
 * The identifier must be written as such (KLVDM1400E), not through another
 * macro. */
#define RK_MESSAGE(handle, subcomp, id, ...) \
    RK_MESSAGE__(handle, subcomp, id##_ATTR, id, id##_ARGS, ##__VA_ARGS__)

/* The same with explicit attributes (another severity, or flags). */
#define RK_MESSAGE_ATTR(handle, subcomp, attributes, id, ...) \
    RK_MESSAGE__(handle, subcomp, attributes, id, id##_ARGS, ##__VA_ARGS__)

#define RK_MESSAGE__(handle, subcomp, attributes, id, conversions, ...)         \
    do {                                                                        \
        if (0)                                                                  \
            rk_svc__check_inserts("%s" conversions, "", ##__VA_ARGS__);         \
        if (!rk_svc__message_dropped(attributes) &&                             \
            !rk_svc__message_discarded(attributes))                             \
            rk_svc_printf_withfile((handle), __FILE__, __LINE__, conversions,   \
                                   (subcomp), (attributes), (id), ##__VA_ARGS__); \
    } while (0)

#endif
