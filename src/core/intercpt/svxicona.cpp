// The connect-after step: the connection context of a new connection.
#include "core/intercpt/svxi.h"

#include "core/vx/svxom.h"
#include "core/vx/svxomDisplay.h"
#include "util/rkvxsvc/rk_svc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Connect traces use the connection subcomponent's trace channel.
#define TRACE_CONN(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXCONN, level, __VA_ARGS__)

// 0 or 2 (reason 2195).
int validate(const VXAXP *pExitParms, PVXLONG pReason)
{
    // Only the exit parameters are checked here; the caller has already checked the code pointers.
    if (pExitParms != nullptr)
        return 0;
    TRACE_CONN(1, "Illegal pExitParms value: NULL\n");
    *pReason = VXRC_UNEXPECTED_ERROR;
    return 2;
}

void storeInUserArea(PVXAXP pExitParms, ConnContext *context)
{
    // The pointer value itself, sizeof(ConnContext *) bytes, is copied into the exit user area so
    // that later exits can recover the context from the exit parameters. memcpy places no
    // alignment demand on the area.
    memcpy(pExitParms->ExitUserArea, &context, sizeof context);
}

// 0 or 2 (reason 2102).
int allocConnContext(PVXAXP pExitParms, ConnContext **ppContext, PVXLONG pReason)
{
    *ppContext = static_cast<ConnContext *>(calloc(1, sizeof(ConnContext)));
    // calloc zero-fills the context, so the object list, flags and the pointers freed at
    // disconnect all start empty or null.
    if (*ppContext == nullptr) {
        TRACE_CONN(1, "Failed to malloc connection context");
        RK_MESSAGE(vxm_svc_handle, RK_VXM_GENERAL, KLVDM1000E);
        *pReason = VXRC_RESOURCE_PROBLEM;
        return 2;
    }
    // The context is stored only after allocation succeeds, so a failed calloc leaves the user
    // area as it was.
    storeInUserArea(pExitParms, *ppContext);
    return 0;
}

void setQMgrName(ConnContext *context, const VXAXP *pExitParms)
{
    // The name field is fixed-width and blank-padded. qmgrName must hold VX_Q_MGR_NAME_LENGTH + 1
    // bytes, and the name is cut at its first whitespace, so "QM1" followed by blanks becomes
    // "QM1".
    memcpy(context->qmgrName, pExitParms->QMgrName, VX_Q_MGR_NAME_LENGTH);
    context->qmgrName[VX_Q_MGR_NAME_LENGTH] = '\0';
    for (char *c = context->qmgrName; *c != '\0'; c++)
        if (isspace(static_cast<unsigned char>(*c))) {
            *c = '\0';
            break;
        }
}

// Returns true for a length of 0.
bool allBlank(const char *field, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (field[i] != ' ')
            return false;
    return true;
}

// The queue manager's CCSID and dead-letter queue: 0, or 2 with the
// inquiry's reason.
int storeQmgrProps(VXHCONN hconn, ConnContext *context, PVXLONG pReason)
{
    const VXLONG intSelectors[] = {VXIA_CODED_CHAR_SET_ID};
    const VXLONG charSelectors[] = {VXCA_DEAD_LETTER_Q_NAME};
    VXLONG ccsid = 0;
    VXCHAR dlq[VX_Q_NAME_LENGTH];
    // The buffer is prefilled with blanks, so any part the inquiry does not write reads as blank.
    memset(dlq, ' ', sizeof dlq);
    VXLONG reason = VXRC_NONE;
    if (svxomInqQmgr(hconn, 1, intSelectors, &ccsid, 1, charSelectors, sizeof dlq, dlq,
                     &reason) != 0) {
        TRACE_CONN(1, "\nCan't inquire about queue manager properties.\n");
        // Not-authorized gets KLVDM1419E and quiescing gets no message; any other failure gets
        // KLVDM1418E. In every case the reason is passed back.
        if (reason == VXRC_NOT_AUTHORIZED)
            RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1419E, (int)reason);
        else if (reason != VXRC_Q_MGR_QUIESCING)
            RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1418E, (int)reason);
        *pReason = reason;
        return 2;
    }
    context->qmgrCcsid = ccsid;
    // An all-blank name means the queue manager has no DLQ, so the default is used. Otherwise the
    // name is copied with its trailing blanks kept; dlqName must hold VX_Q_NAME_LENGTH + 1 bytes.
    if (allBlank(dlq, sizeof dlq)) {
        strcpy(context->dlqName, SVXI_DEFAULT_DLQ);
        TRACE_CONN(9, "\nNo DLQ defined for queue manager. Setting alternative ZSP DLQ to \"%s\".\n",
                   context->dlqName);
    } else {
        memcpy(context->dlqName, dlq, sizeof dlq);
        context->dlqName[sizeof dlq] = '\0';
        TRACE_CONN(9, "\nSetting alternative ZSP DLQ to \"%s\".\n", context->dlqName);
    }
    return 0;
}

// A failed step: the application's connect fails and leaves nothing.
void undoConnect(PVXAXP pExitParms, PVXHCONN pHconn, ConnContext **ppContext, PVXLONG pCompCode)
{
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    // The disconnect uses its own codes and ignores their outcome, so the reason from the failed
    // step survives in *pReason.
    svxomVXDISC(pHconn, &cc, &reason);
    if (*ppContext != nullptr) {
        free(*ppContext);
        *ppContext = nullptr;
        // The stored pointer is zeroed, so later exits find no context for this connection.
        memset(pExitParms->ExitUserArea, 0, sizeof(ConnContext *));
    }
    *pCompCode = VXCC_FAILED;
}

} // namespace

extern "C" void svxiConnAfter(PVXAXP pExitParms, PVXAXC, VXCHAR *pQMgrName, PVXCNO *,
                              PVXHCONN *ppHconn, PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_CONN(2, "Illegal parameters: pCompCode or pReason are NULL\n");
        return;
    }
    if (ppHconn == nullptr || *ppHconn == nullptr) {
        TRACE_CONN(2, "Illegal parameters: connection handle is NULL\n");
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_HCONN_ERROR;
        return;
    }
    // A failed connect has allocated nothing here, so the codes are left as they are.
    if (*pCompCode == VXCC_FAILED) {
        TRACE_CONN(2, "Error detected in VXCONN: reason %d\n", (int)*pReason);
        return;
    }
    RK_TRACE(vxm_svc_handle, RK_VXM_VXCONN, 4, "\nAPI ENTRY: %s\n", __func__);
    svxomDisplayConn(vxm_svc_handle, RK_VXM_VXCONN, 9, pQMgrName, *ppHconn, pCompCode, pReason);
    ConnContext *context = nullptr;
    // Allocation runs only when validate passed. When validate fails, context is still null and
    // undoConnect does not touch the user area.
    if (validate(pExitParms, pReason) != 0 ||
        allocConnContext(pExitParms, &context, pReason) != 0) {
        undoConnect(pExitParms, *ppHconn, &context, pCompCode);
    } else {
        setQMgrName(context, pExitParms);
        // On a failed inquiry the context, already stored in the user area, is freed and cleared
        // again.
        if (storeQmgrProps(**ppHconn, context, pReason) != 0)
            undoConnect(pExitParms, *ppHconn, &context, pCompCode);
    }
    RK_TRACE(vxm_svc_handle, RK_VXM_VXCONN, 4, "\nAPI EXIT %s\n", __func__);
    svxomDisplayConn(vxm_svc_handle, RK_VXM_VXCONN, 9, pQMgrName, *ppHconn, pCompCode, pReason);
}
