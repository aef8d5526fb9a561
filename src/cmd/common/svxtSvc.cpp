// Start-up and shut-down of the serviceability layer for the commands.
#include "cmd/common/svxtSvc.h"

#include "util/trace/rkvx_ini.h"

extern "C" int svxtStartSvc(void)
{
    int32_t compCode = 0;
    int32_t reason = 0;
    return rkvxInitSvc(&compCode, &reason);
}

extern "C" void svxtStopSvc(void)
{
    uint32_t status = 0;
    rkvxShutdownSvc(&status);
}
