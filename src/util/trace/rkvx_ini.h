/* Start-up and shut-down of the serviceability layer around the work of a
 * command-line program. */
#ifndef RKVX_INI_H
#define RKVX_INI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the serviceability layer of the program (process name, the
 * installation and data directories, text services, components, routing
 * file, message and trace logs) and writes KLVDT2300I. Returns 0 with both
 * codes 0, or 2: with completion code 2 and reason 2374 after a failure
 * line on standard error, or with the codes untouched when the process name
 * cannot be had. */
int rkvxInitSvc(int32_t *compCode, int32_t *reason);
/* Shuts it down; stores the clean-up's status and returns 1 when it is
 * nonzero, else 0. */
int rkvxShutdownSvc(uint32_t *status);

#ifdef __cplusplus
}
#endif

#endif
