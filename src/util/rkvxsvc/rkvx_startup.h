/* Service start-up and shut-down of a process: the text-services data
 * directory, the catalogue search path, and the serviceability layer with
 * its five components. */
#ifndef RKVX_STARTUP_H
#define RKVX_STARTUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Put ZOVDIR=<installation directory>/nls/ZOV into the environment; 0 or 2. */
int rkvxPrepareZov(const char *optPath);
/* Put the catalogue directory <installation directory>/nls/msg in front of
 * NLSPATH unless it is there already; 0 or 2. */
int rkvxPrepareNlsPath(const char *optPath);
/* Start the serviceability layer: the components registered, the routing
 * file <data directory>/<routingName> and, with logFiles, the process's
 * message and trace logs. *status 0 when done. */
void rkvx_svc_initialize(const char *varPath, const char *routingName,
                         const char *procName, int logFiles, uint32_t *status);
/* Unregister the five components; *status is 0. */
void rkvx_svc_cleanup(uint32_t *status);

#ifdef __cplusplus
}
#endif

#endif
