// The exit's entry points: the initialisation function vxseinit, which
// starts the interceptor, binds the queuing calls and the toolkit and
// registers the exit functions, and the clean-up at unload.
#include "apiexit/svxx.h"

#include "core/intercpt/svxi.h"
#include "util/rkvxsvc/rk_svc.h"

#include <cstdio>
#include <cstring>

namespace {

// Every trace of this file goes to the RK_VXM_VXINIT component of the exit's service handle.
#define TRACE_INIT(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXINIT, level, __VA_ARGS__)

// Turns an exit function of any signature into the generic PVXFUNC, so that rows for different
// calls fit in one table.
template <class F>
PVXFUNC entry(F *fn)
{
    return reinterpret_cast<PVXFUNC>(fn);
}

// True when the call is one this exit does nothing for: the channel agents,
// the command console, and anything but the initialisation of a connection.
bool notForThisExit(const VXAXP *pExitParms, const VXAXC *pExitContext)
{
    // Channel agents and the command console are left alone whatever the exit reason.
    VXLONG env = pExitContext->Environment;
    if (env == VXXE_CHANNEL_AGENT || env == VXXE_CHANNEL_AGENT_SERVER ||
        env == VXXE_COMMAND_CONSOLE)
        return true;
    if (pExitParms->ExitId != VXXT_API_CROSSING_EXIT && pExitParms->ExitId != VXXT_API_EXIT)
        return true;
    // Only the connection-time call of an API or API-crossing exit goes on to initialise.
    return pExitParms->ExitReason != VXXR_CONNECTION;
}

void traceApplName(const VXAXC *pExitContext)
{
    // Does nothing unless level 9 of the init traces is on.
    if (!RK_TRACE_ON(vxm_svc_handle, RK_VXM_VXINIT, 9))
        return;
    // ApplName is a fixed field with no terminator, so it is copied into a buffer one byte longer
    // and ended by hand.
    char name[sizeof pExitContext->ApplName + 1];
    memcpy(name, pExitContext->ApplName, sizeof pExitContext->ApplName);
    name[sizeof pExitContext->ApplName] = '\0';
    TRACE_INIT(9, "app name is %s, ", name);
}

// Registers the rows in order; false after a rejected mandatory row.
bool registerExits(VXXEP_FN *xep, VXHCONFIG hconfig, PVXLONG pCompCode, PVXLONG pReason)
{
    for (const SvxxExitRow &row : SVXX_EXIT_LIST) {
        // Registers one row's function; the result lands in *pCompCode and *pReason, which the
        // next row overwrites.
        xep(hconfig, row.exitReason, row.function, row.entryPoint, nullptr, pCompCode, pReason);
        // A failed row whose optional flag is 0 stops the loop, and *pReason is replaced by
        // VXRC_API_EXIT_ERROR after the message is logged.
        if (*pCompCode == VXCC_FAILED && !row.optional) {
            RK_MESSAGE(vxm_svc_handle, RK_VXM_AXESPECIFIC, KLVDM1900E, (int)*pReason);
            *pReason = VXRC_API_EXIT_ERROR;
            return false;
        }
        if (*pCompCode == VXCC_FAILED)
            TRACE_INIT(9, "VXXEP failed for the optional API Exit %d, rc = %d\n", (int)row.function,
                       (int)*pReason);
        else
            TRACE_INIT(9, "VXXEP success for the optional API Exit %d, rc = %d\n", (int)row.function,
                       (int)*pReason);
    }
    return true;
}

// The result of every failure that has no reason of its own: failed, with
// VXRC_API_EXIT_INIT_ERROR.
void failInit(PVXLONG pCompCode, PVXLONG pReason)
{
    *pCompCode = VXCC_FAILED;
    *pReason = VXRC_API_EXIT_INIT_ERROR;
}

} // namespace

extern "C" {

// Rows in registration order: exit reason, call, entry point, optional flag. Only the VXSUB, VXCB
// and callback rows are optional, so a queue manager that refuses them still gets the exit. VXCONN
// and VXCONNX share one function.
const SvxxExitRow SVXX_EXIT_LIST[SVXX_EXIT_COUNT] = {
    {VXXR_AFTER, VXXF_CONN, entry(svxxConnAfter), 0},
    {VXXR_AFTER, VXXF_CONNX, entry(svxxConnAfter), 0},
    {VXXR_BEFORE, VXXF_OPEN, entry(svxxOpenBefore), 0},
    {VXXR_AFTER, VXXF_OPEN, entry(svxxOpenAfter), 0},
    {VXXR_BEFORE, VXXF_SUB, entry(svxxSubBefore), 1},
    {VXXR_AFTER, VXXF_SUB, entry(svxxSubAfter), 1},
    {VXXR_BEFORE, VXXF_PUT, entry(svxxPutBefore), 0},
    {VXXR_AFTER, VXXF_PUT, entry(svxxPutAfter), 0},
    {VXXR_BEFORE, VXXF_PUT1, entry(svxxPut1Before), 0},
    {VXXR_AFTER, VXXF_PUT1, entry(svxxPut1After), 0},
    {VXXR_BEFORE, VXXF_GET, entry(svxxGetBefore), 0},
    {VXXR_BEFORE, VXXF_DATA_CONV_ON_GET, entry(svxxGetAfter), 0},
    {VXXR_AFTER, VXXF_GET, entry(svxxGetAfterDataConv), 0},
    {VXXR_BEFORE, VXXF_CB, entry(svxxCbBefore), 1},
    {VXXR_AFTER, VXXF_CB, entry(svxxCbAfter), 1},
    {VXXR_BEFORE, VXXF_CALLBACK, entry(svxxCallbackBefore), 1},
    {VXXR_BEFORE, VXXF_CLOSE, entry(svxxCloseBefore), 0},
    {VXXR_AFTER, VXXF_CLOSE, entry(svxxCloseAfter), 0},
    {VXXR_AFTER, VXXF_DISC, entry(svxxDiscAfter), 0},
};

void *svxxToolkitAnchor(VXHCONFIG hconfig)
{
    // The anchor is read only from a configuration whose first four bytes are VXIEP_STRUC_ID; any
    // other handle, or null, gives null.
    if (hconfig == nullptr || memcmp(hconfig, VXIEP_STRUC_ID, 4) != 0)
        return nullptr;
    return static_cast<const VXIEP *>(hconfig)->Reserved;
}

__attribute__((visibility("default"))) void vxseinit(PVXAXP pExitParms, PVXAXC pExitContext,
                                                     PVXLONG pCompCode, PVXLONG pReason)
{
    // With no place to report a result, bad arguments are written to standard error and the call
    // just returns.
    if (pCompCode == nullptr || pReason == nullptr) {
        fputs("Illegal parameters: pCompCode and pReason must not be null\n", stderr);
        return;
    }
    if (pExitContext == nullptr) {
        fputs("Illegal parameters: pExitContext must not be null\n", stderr);
        return;
    }
    if (pExitParms == nullptr) {
        fputs("Illegal parameters: pExitParms must not be null\n", stderr);
        return;
    }
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
    // Leaves the exit out with VXCC_OK and VXRC_NONE already set.
    if (notForThisExit(pExitParms, pExitContext))
        return;
    // The interceptor's common setup runs before any trace, since the traces need it.
    if (svxiCommonInit(pCompCode, pReason) != 0 || *pCompCode == VXCC_FAILED)
        return;
    TRACE_INIT(4, "\nAPI ENTRY: %s\n", "vxseinit");
    traceApplName(pExitContext);
    if (svxxStartOnce(pExitParms, pCompCode, pReason) != 0)
        return;
    VXHCONFIG hconfig = pExitParms->Hconfig;
    // A null binding means the queuing calls could not be bound; the initialisation fails with
    // VXRC_API_EXIT_INIT_ERROR.
    VXXEP_FN *xep = svxxBindVx(hconfig);
    if (xep == nullptr)
        return failInit(pCompCode, pReason);
    if (svxiInitIdup(pExitParms->QMgrName, svxxToolkitAnchor(hconfig)) != 0) {
        TRACE_INIT(2, "Failed to load and initialize Ventrel libraries");
        return failInit(pCompCode, pReason);
    }
    // On failure registerExits has already set the completion code and reason.
    if (!registerExits(xep, hconfig, pCompCode, pReason))
        return;
    // The user area is cleared only after every mandatory row is registered.
    memset(pExitParms->ExitUserArea, 0, sizeof pExitParms->ExitUserArea);
    TRACE_INIT(4, "\nAPI EXIT %s\n", "vxseinit");
}

// Exported and do nothing.
__attribute__((visibility("default"))) void VXStart(void) {}

__attribute__((visibility("default"))) void svxxTerminate(void) {}

} // extern "C"

// Runs when the library is unloaded or the process ends.
__attribute__((destructor)) static void svxxFini(void)
{
    // The interceptor is cleaned up before the exit's own state.
    svxiDoCleanup();
    svxxDoCleanup();
}
