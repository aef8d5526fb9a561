/* Service start-up and shut-down of a process: the text-services data
 * directory, the catalogue search path, the five components with their
 * message tables, the routing file under the data directory, and the
 * process's message log and trace log. */
#ifndef RKVX_STARTUP_H
#define RKVX_STARTUP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Put ZOVDIR=<installation directory>/nls/ZOV into the environment; 0 or 2. */
int rkvxPrepareZov(const char *optPath);
/* Put the catalogue directory <installation directory>/nls/msg in front of
 * NLSPATH unless it is there already; 0 or 2. */
int rkvxPrepareNlsPath(const char *optPath);
/* Full start-up: code sets, the components and their tables, the routing
 * file <data directory>/<routingName> (none: no file) and, with logFiles,
 * FATAL, ERROR and WARNING messages to <data>/log/msg__<process>-<pid>.log
 * and klv level-9 traces to <data>/trace/trace__<process>-<pid>.log.
 * *status 0 when done. */
void rkvx_svc_initialize(const char *varPath, const char *routingName,
                         const char *procName, int logFiles, uint32_t *status);
/* Start-up without the log routes; routingFile is a path or none. */
void rkvx_svc_initialize_no_log_file(const char *routingFile, uint32_t *status);
/* Route the message log or the trace log to a file pattern (its first
 * integer conversion takes the process id), rotated every `records` records
 * with `generations` generations when records is above 0. */
void rkvx_svc_set_msg_log(const char *pattern, uint32_t records, uint32_t generations,
                          uint32_t *status);
void rkvx_svc_set_trace_log(const char *pattern, uint32_t records, uint32_t generations,
                            uint32_t *status);
/* Unregister the five components and forget the tables the start-up
 * defined; *status is 0. */
void rkvx_svc_cleanup(uint32_t *status);
/* Makes a directory and its missing parents with the mode (not narrowed by
 * the file-creation mask); 0 or 2. */
int recursive_mkdir(const char *path, unsigned mode);
/* Always none. */
const char *rkvx_svc_get_common_log_dir(void);

/* The process name as it may enter a file name or a routing text: every
 * character outside [A-Za-z0-9._-] becomes '_'; an empty name, "." and ".."
 * become "process". Cut to size - 1 characters. */
void rkvx_svc__safe_name(const char *name, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
