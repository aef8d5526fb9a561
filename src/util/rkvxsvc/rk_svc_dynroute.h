/* Dynamic routes: destinations that a program plugs in at run time under a
 * name. A routing element whose keyword is none of the fixed keywords names
 * one; it is bound when a route of that name is registered, before or after
 * the routing text is set. */
#ifndef RK_SVC_DYNROUTE_H
#define RK_SVC_DYNROUTE_H

#include "util/rkvxsvc/rk_svc_prolog.h"

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif


typedef void (*rk_dyn_open_fn)(const char *name, const char *element, void *data,
                               void **route_data, int *success);
typedef void (*rk_dyn_print_fn)(void *data, void *route_data, const rk_svc_prolog *record,
                                va_list args);
typedef void (*rk_dyn_close_fn)(const char *name, void *data, void *route_data,
                                uint32_t *status);

typedef struct rk_dyn_route rk_dyn_route;

/* The record handed to a print function has the text "%s"; the one
 * argument is the record's text, formatted and converted to UTF-8. */

/* Status values. */
#define RK_DYN_S_NO_MEMORY 2u
#define RK_DYN_S_LOCK      3u
#define RK_DYN_S_UNKNOWN   4u
#define RK_DYN_S_REFUSED   5u

/* Registers a route (a name already registered keeps its first
 * registration); status 0, 2 or 3. Destinations waiting for the name are
 * opened now. */
void rk_svc_add_route(const char *name, void *data, rk_dyn_open_fn open, rk_dyn_print_fn print,
                      rk_dyn_close_fn close, uint32_t *status);
/* Removes a route after the opens, prints and closes in progress; its
 * destinations fall back (STDERR for severities, DISCARD for components).
 * Status 0, 3 or 4. */
void rk_svc_remove_route(const char *name, uint32_t *status);

/* For the routing layer. */
void rk__svc_dyn_route_open(const char *name, const char *element, rk_dyn_route **route,
                            void **route_data, uint32_t *status);
void rk__svc_dyn_route_print(rk_dyn_route *route, void *route_data, const rk_svc_prolog *record,
                             va_list args);
void rk__svc_dyn_route_print2(rk_dyn_route *route, void *route_data,
                              const rk_svc_prolog *record, ...);
void rk__svc_dyn_route_close(rk_dyn_route *route, void *route_data);

#ifdef __cplusplus
}
#endif

#endif
