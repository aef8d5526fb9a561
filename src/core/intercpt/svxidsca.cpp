// The disconnect-after step: the connection context is freed.
#include "core/intercpt/svxi.h"

#include "core/vx/svxomDisplay.h"
#include "util/rkvxsvc/rk_svc.h"

#include <cstdlib>
#include <cstring>

namespace {

#define TRACE_CONN(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXCONN, level, __VA_ARGS__)

// Every member is freed before the context itself, since the members are read through it.
void freeConnContext(ConnContext *context)
{
    svxiDeleteList(&context->objectList);
    free(context->getMsgToken);
    free(context->putAwayUnclosed);
    free(context);
}

} // namespace

extern "C" void svxiDiscAfter(PVXAXP pExitParms, PVXAXC, PVXHCONN *ppHconn, PVXLONG pCompCode,
                              PVXLONG pReason)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_CONN(2, "Illegal parameters: pCompCode or pReason are NULL\n");
        return;
    }
    RK_TRACE(vxm_svc_handle, RK_VXM_VXCONN, 4, "\nAPI ENTRY: %s\n", __func__);
    svxomDisplayDisc(vxm_svc_handle, RK_VXM_VXCONN, 9, ppHconn != nullptr ? *ppHconn : nullptr,
                     pCompCode, pReason);
    // A failed disconnect keeps the context, so the connection stays usable; only errorInBefore is
    // reset.
    if (*pCompCode == VXCC_FAILED) {
        TRACE_CONN(2, "Error detected in VXDISC: reason %d", (int)*pReason);
        ConnContext *context = svxiGetConnContext(pExitParms);
        if (context != nullptr)
            context->errorInBefore = 0;
        return;
    }
    if (pExitParms == nullptr) {
        TRACE_CONN(2, "Illegal pExitParms value: NULL\n");
        return;
    }
    ConnContext *context = svxiGetConnContext(pExitParms);
    if (context != nullptr)
        freeConnContext(context);
    // The whole user area is zeroed, not just the pointer's bytes, so no later exit finds the
    // freed context.
    memset(pExitParms->ExitUserArea, 0, sizeof pExitParms->ExitUserArea);
    RK_TRACE(vxm_svc_handle, RK_VXM_VXCONN, 4, "\nAPI EXIT %s\n", __func__);
}
