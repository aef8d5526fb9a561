// The course of a policy command and the report of a failed operation.
#include "cmd/policy/svxtpCommand.h"

#include "cmd/common/svxtSvc.h"
#include "cmd/policy/svxtpParams.h"
#include "core/vx/svxom.h"

#include <cstdio>

namespace {

// The handle starts at this value so that leave() disconnects only when VXCONN replaced it; any
// exit before connecting skips VXDISC.
const VXHCONN kNotConnected = -1;

// What both commands print for a reason of the policy store.
const SvxtpReasonOutput sharedFailures[] = {
    {2085, KLVDT3015E, "\n"},
    {2033, KLVDT3016E, "\n"},
    {2207, KLVDT3016E, "\n"},
    {2035, KLVDT3078E, "\n"},
    {3, 0, "File read error\n"},
    {4, 0, "File does not exist\n"},
    {5, 0, "File no policy for given queue\n"},
    {6, 0, "File write error\n"},
    {7, 0, "Improper object name\n"},
    {9, 0, "Policy not found\n"},
};
const SvxtpReasonOutput otherwise = {0, KLVDT3002E, ""};

// Linear search in which the first row with a matching reason wins; null when no row matches or
// rows is 0.
const SvxtpReasonOutput *findReason(const SvxtpReasonOutput *table, size_t rows, VXLONG reason)
{
    for (size_t i = 0; i < rows; i++)
        if (table[i].reason == reason)
            return &table[i];
    return nullptr;
}

int leave(VXHCONN *hconn, int exitCode)
{
    // Cleanup runs in a fixed order: parameters are freed first, then the connection is closed,
    // and the service is stopped last; the codes from VXDISC are not examined, so the exit code
    // passed in is what is returned.
    svxtpDisposeParams();
    if (*hconn != kNotConnected) {
        VXLONG cc = 0, reason = 0;
        svxomVXDISC(hconn, &cc, &reason);
    }
    svxtStopSvc();
    return exitCode;
}

} // namespace

extern "C" {

int svxtpRunCommand(const SvxtpCommand *command, int argc, char **argv)
{
    VXHCONN hconn = kNotConnected;
    if (svxtStartSvc() != 0)
        return 1;
    // Only the service has been started at this point, so only it is stopped.
    if (svxtpInitVx() != 0) {
        svxtStopSvc();
        return 1;
    }
    // Preset for the parser, which may overwrite it with the code of a bad keyword or toleration
    // value.
    int errorCode = SVXTP_ERR_SYNTAX;
    int parsed = svxtpProcessParameters(argc, argv, &errorCode);
    // An export's standard output is a script: messages go elsewhere.
    if (command->exports && svxtpGetExportFlag() == 1)
        svxtMessagesToStderr();
    // The export check runs before this, so with -export even a syntax error's message follows the
    // redirection.
    if (parsed != 0) {
        command->syntaxError(errorCode);
        return leave(&hconn, 1);
    }
    if (!command->check())
        return leave(&hconn, 1);
    VXLONG cc = 0, reason = 0;
    svxomVXCONN(svxtpGetQmgr(), &hconn, &cc, &reason);
    if (cc != VXCC_OK) {
        SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3014E, cc, reason);
        fputs("\n", svxtMessageStream());
        return leave(&hconn, 1);
    }
    svxopInit();
    const SvxopEventContext context = {SVXOP_ORIGIN_COMMAND_LINE, SVXOP_EVENT_ALL, nullptr, 0,
                                       nullptr};
    // Whatever run returns (0, 2 or 3) becomes the exit code after cleanup.
    return leave(&hconn, command->run(&hconn, &context));
}

int svxtpCheckNames(void)
{
    if (!svxtpIsValidQueueManagerName(svxtpGetQmgr())) {
        SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3003E, svxtpGetQmgr());
        return 0;
    }
    // A policy name is optional: when none was given, only the queue-manager name is checked.
    if (svxtpGetPname() != nullptr && !svxtpIsValidPolicyName(svxtpGetPname())) {
        SVXT_SAY(RK_VXT_VXPOLICYMGM, KLVDT3004E, svxtpGetPname());
        return 0;
    }
    return 1;
}

int svxtpReportFailure(const SvxtpReasonOutput *table, size_t rows, VXLONG major,
                       VXLONG minor)
{
    // A major of 0 means the operation succeeded: nothing is printed and the exit code is 0.
    if (major == 0)
        return 0;
    // The command's own table is searched first, so a row there for 2085 wins over the shared
    // KLVDT3015E row.
    const SvxtpReasonOutput *row = findReason(table, rows, minor);
    if (row == nullptr)
        row = findReason(sharedFailures, sizeof sharedFailures / sizeof sharedFailures[0], minor);
    if (row == nullptr)
        row = &otherwise;
    // Rows with msgid 0 write only their text to standard error; other rows log the message and
    // print it with major and minor as inserts, followed by their text.
    if (row->msgid == 0) {
        fputs(row->text, stderr);
    } else {
        // Every message of the tables takes the two codes (KLVDT3002E_ARGS).
        RK_MESSAGE__(vxt_svc_handle, RK_VXT_VXPOLICYMGM, RK_SVC_ERROR, row->msgid,
                     KLVDT3002E_ARGS, major, minor);
        rk_fprintf(svxtMessageStream(), row->msgid, major, minor);
        fputs(row->text, svxtMessageStream());
    }
    fflush(stderr);
    return 2;
}

} // extern "C"
