// Start-up and shut-down of the serviceability layer for the commands.
#include "cmd/common/svxtSvc.h"

extern "C" int svxtStartSvc(void)
{
    uint32_t status = RK_SVC_S_OK;
    rk_svc_init(0, &status);
    return status == RK_SVC_S_OK ? 0 : 2;
}

extern "C" void svxtStopSvc(void)
{
    rk_svc__shutdown();
}
