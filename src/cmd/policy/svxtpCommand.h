/* The course shared by polshow and poledit: start-up, parse, check,
 * connect, the command's own work, disconnect and shut-down. Exit codes: 1
 * for every failure before the connection (nothing was touched), 0 when the
 * work succeeded, 2 when it failed after connecting (its message printed),
 * 3 when a listing left a policy out and showed every other one.
 * A command that exports sends every message to standard error with
 * -export, so that standard output holds only the exported lines. */
#ifndef SVXTP_COMMAND_H
#define SVXTP_COMMAND_H

#include <stddef.h>
#include <stdint.h>

#include "core/policy/svxop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SvxtpCommand {
    /* 1 when -export makes the command's standard output a script. */
    int exports;
    /* Prints what a failed parse calls for, by its error code. */
    void (*syntaxError)(int errorCode);
    /* Checks the parsed values, printing the failure; 1 when they pass. */
    int (*check)(void);
    /* The command's work once connected and the policy interface is set;
     * 0, 2 when it failed, 3 when a listing is incomplete. */
    int (*run)(PVXHCONN pHconn, const SvxopEventContext *context);
} SvxtpCommand;

/* Runs the command over the program's arguments; returns the exit code. */
int svxtpRunCommand(const SvxtpCommand *command, int argc, char **argv);

/* The checks of the names both commands make: a queue-manager name that
 * svxtpIsValidQueueManagerName rejects (KLVDT3003E), a policy name, when
 * given, that svxtpIsValidPolicyName rejects (KLVDT3004E). 1 when they
 * pass. */
int svxtpCheckNames(void);

/* What a failed policy operation prints for one reason: a message (with
 * the completion code and the reason as inserts) followed by text on the
 * message stream, or, with msgid 0, text on standard error. */
typedef struct SvxtpReasonOutput {
    VXLONG reason;
    uint32_t msgid;
    const char *text;
} SvxtpReasonOutput;

/* Reports a failed operation (major the completion code or result, minor
 * the reason) by the command's own table, else by what both commands print
 * (KLVDT3015E for 2085, KLVDT3016E for 2033 and 2207, KLVDT3078E for 2035,
 * a fixed text on standard error for 3 to 7 and 9); any other reason gets
 * KLVDT3002E. Nothing for a major of 0. Returns the exit code: 0 for a
 * major of 0, else 2. */
int svxtpReportFailure(const SvxtpReasonOutput *table, size_t rows, VXLONG major,
                       VXLONG minor);

#ifdef __cplusplus
}
#endif

#endif
