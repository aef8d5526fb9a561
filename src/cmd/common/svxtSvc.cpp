// Start-up and shut-down of the serviceability layer for the commands.
#include "cmd/common/svxtSvc.h"

#include "util/trace/rkvx_ini.h"

extern "C" int svxtStartSvc(void)
{
    int32_t compCode = 0;
    int32_t reason = 0;
    return rkvxInitSvc(&compCode, &reason);
}

namespace {

bool toStderr = false;

} // namespace

extern "C" FILE *svxtMessageStream(void)
{
    return toStderr ? stderr : stdout;
}

extern "C" void svxtMessagesToStderr(void)
{
    toStderr = true;
}

extern "C" void svxtStopSvc(void)
{
    uint32_t status = 0;
    rkvxShutdownSvc(&status);
}
