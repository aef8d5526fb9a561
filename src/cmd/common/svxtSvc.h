/* Serviceability of the command-line programs: start-up and shut-down
 * around a program's work, and user-facing messages, each logged at ERROR
 * on the vxt component with its inserts and then printed to the message
 * stream (standard output unless redirected). */
#ifndef SVXT_SVC_H
#define SVXT_SVC_H

#include "util/rkvxsvc/rk_msg_print.h"
#include "util/rkvxsvc/rk_svc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the serviceability layer for the program (message and trace logs
 * under the data directory); 0 or 2. */
int svxtStartSvc(void);
/* Shuts it down at the end of the program. */
void svxtStopSvc(void);
/* Where the program's messages are printed: standard output, unless
 * svxtMessagesToStderr was called (a program whose standard output must
 * hold only its own lines). */
FILE *svxtMessageStream(void);
void svxtMessagesToStderr(void);

#ifdef __cplusplus
}
#endif

/* Logs the message at ERROR on sub-component subcomp of vxt and prints it
 * with the same inserts to the message stream. The identifier must be
 * written as such (KLVDT3003E), as for RK_MESSAGE. */
#define SVXT_SAY(subcomp, id, ...)                                             \
    do {                                                                       \
        RK_MESSAGE__(vxt_svc_handle, subcomp, RK_SVC_ERROR, id, id##_ARGS,     \
                     ##__VA_ARGS__);                                           \
        rk_fprintf(svxtMessageStream(), id, ##__VA_ARGS__);                    \
    } while (0)

#endif
