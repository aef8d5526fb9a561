// Routes of the serviceability layer: the destinations of a route block,
// the log files they share, and the operations the record writer, the
// routing calls and the fork handlers use. Everything here runs under
// rk_svc_g_mutex.
#ifndef RK_SVC_ROUTE_H
#define RK_SVC_ROUTE_H

#include "util/rkvxsvc/rk_svc.h"

#include <sys/types.h>

#include <atomic>
#include <cstdio>

// Destination types, in the order of their keywords' table.
enum rk_svc_dest {
    RK_DEST_DISCARD,
    RK_DEST_STDOUT,
    RK_DEST_STDERR,
    RK_DEST_XMLSTDOUT,
    RK_DEST_XMLSTDERR,
    RK_DEST_TEXTFILE,
    RK_DEST_UTF8FILE,
    RK_DEST_XMLFILE,
    RK_DEST_GOESTO,
    RK_DEST_DYNAMIC,
};

// One log file, shared by every route that names the same expanded name.
struct rk_svc_logfile {
    char *name;    // none after the file failed to open
    char *pattern; // as written in the routing text
    FILE *stream;
    int32_t uses;
    int32_t generations; // G, 0-99
    int32_t records;     // N, 0: no rotation
    int32_t written;
    uint32_t mode; // 0: leave as created
    uid_t owner;   // (uid_t)-1: leave
    gid_t group;   // (gid_t)-1: leave
};

struct rk_svc_route {
    rk_svc_route *next; // chain of every route ever made
    int type;
    int fallback;
    int opened;
    rk_svc_logfile *file; // file types
    char *target;         // GOESTO
    char *dyn_name;       // an element whose keyword is none of the fixed ones
    char *dyn_arg;
    struct rk_dyn_route *dyn; // the bound dynamic route (type RK_DEST_DYNAMIC)
    void *dyn_data;
};

// Routing status values.
#define RK_SVC_S_DYN_LOCK     3u
#define RK_SVC_S_DYN_UNKNOWN  4u
#define RK_SVC_S_DYN_REFUSED  5u

// The five severity blocks, FATAL first.
extern rk_svc_route_block rk_svc_g_routes[5];

// Routing (rk_svc_routing.cpp).
void rk_svc__open_routes(rk_svc_route_block *block, int fallback, const char *spec,
                         uint32_t *status);
void rk_svc__close_routes(rk_svc_route_block *block);
void rk_svc__fillin(uint32_t attributes, uint32_t *status);
int rk_svc__debug_fillin(rk_svc_handle handle, uint32_t *status);
// The route block of a GOESTO target, filled in first; none when unknown.
rk_svc_route_block *rk_svc__goesto(const char *target);
// The value the routing file gives a name (own copy), or none.
char *rk_svc__linefor(const char *name);
// The routing file named by the service start-up, used when the
// environment gives none (always so in a secure-execution process).
void rk_svc__set_routing_file(const char *path);
// Closes the routes of every severity and registered component.
void rk_svc__close_all_routes(void);

// Opens the waiting destinations of a newly added dynamic route, in every
// route block; takes rk_svc_g_mutex.
void rk_svc__routing_announce(const char *name);
// Releases every destination bound to a removed dynamic route: severity
// routes fall back to STDERR, component routes to DISCARD; takes
// rk_svc_g_mutex.
void rk_svc__routing_denounce(const char *name);
// Drops a destination's reference to a dynamic route without closing it.
extern "C" void rk__svc_dyn_route_release(struct rk_dyn_route *route);

// Calls fn(route, severity) for every route of the five severity blocks
// (severity true) and of every registered component's block.
template <typename Fn>
void rk_svc__for_each_route(Fn fn)
{
    for (rk_svc_route_block &b : rk_svc_g_routes)
        for (int32_t i = 0; i < b.count; i++)
            fn(b.routes[i], true);
    for (uint32_t h = 0; h < rk_svc_g_map_size; h++) {
        rk_svc_route_block &b = rk_svc_g_map[h]->debug_routes;
        for (int32_t i = 0; i < b.count; i++)
            fn(b.routes[i], false);
    }
}

// Log files (rk_svc_logfile.cpp).
// Finds or makes the log file of a pattern with its settings; none with
// status 30 without memory, or with status 0 when the expanded name is too
// long (the route then keeps its fallback type).
rk_svc_logfile *rk_svc__file_route(const char *pattern, const char *generations,
                                   const char *records, uint32_t mode, const char *owner,
                                   const char *group, uint32_t *status);
// Drops a route's use of its log file.
void rk_svc__release_file_route(rk_svc_route *route);
// Prepares a route for a write: rotation, opening, fallback.
void rk_svc__check_open(rk_svc_route *route);
void rk_svc__register_fork_handler(void);
pid_t rk_svc__get_pid(void);
// The pattern with the process id in its first integer conversion, "%%"
// as '%', any other '%' kept; -1 when the result exceeds 511 characters.
int rk_svc__expand_pattern(const char *pattern, long pid, char *out, size_t size);

// Reports a configuration problem on standard error, once per text.
void rk_svc__report_once(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
