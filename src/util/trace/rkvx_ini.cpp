// Start-up and shut-down of the serviceability layer for the commands.
#include "util/trace/rkvx_ini.h"

#include "util/config/svxoc.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rkvx_startup.h"
#include "util/sys/svxusys.h"

#include <cstdio>

namespace {

const int32_t kFailed = 2;
const int32_t kExitError = 2374;

int fail(const char *line, int32_t *compCode, int32_t *reason)
{
    fputs(line, stderr);
    fflush(stderr);
    *compCode = kFailed;
    *reason = kExitError;
    return 2;
}

} // namespace

extern "C" int rkvxInitSvc(int32_t *compCode, int32_t *reason)
{
    static const char kFunction[] = "rkInitSvc";
    // The buffer's full size goes to svxuGetProcName through length.
    char procName[1024];
    uint32_t length = sizeof procName;
    // When the process name cannot be had, none of the later steps is tried.
    if (svxuGetProcName(procName, &length) == 2)
        return 2;
    char optPath[SVXOC_PATH_MAX];
    char varPath[SVXOC_PATH_MAX];
    // Both paths must be known before anything else starts, since the later steps take them as
    // arguments.
    if (svxocGetOptPath(optPath, sizeof optPath) != 0)
        return fail("Cannot determine installation opt path, exiting\n", compCode, reason);
    if (svxocGetVarPath(varPath, sizeof varPath) != 0)
        return fail("Cannot determine installation var path, exiting\n", compCode, reason);
    // Both preparations work from the opt path. Because of ||, the NLS path is not prepared once
    // the ZOV step fails, and either failure gives the same line.
    if (rkvxPrepareZov(optPath) != 0 || rkvxPrepareNlsPath(optPath) != 0)
        return fail("Cannot set ZOVDIR, exiting\n", compCode, reason);
    // status starts at 0 and is judged only after the call returns; any nonzero value counts as
    // failure.
    uint32_t status = 0;
    // This needs varPath and procName, so it can only come after the steps above.
    rkvx_svc_initialize(varPath, "config/routing", procName, 1, &status);
    if (status != 0)
        return fail("Cannot initialize serviceability, exiting\n", compCode, reason);
    // The entry and exit trace lines around the start-up message are formatted only when level 4
    // tracing is on for the component.
    if (RK_TRACE_ON(vxt_svc_handle, RK_VXT_VXPOLICYMGM, 4))
        rk_svc__debug(vxt_svc_handle, RK_VXT_VXPOLICYMGM, 4, "%s : %d \nAPI ENTRY: %s\n",
                      "src/util/trace/rkvx_ini", __LINE__, kFunction);
    RK_MESSAGE(vxt_svc_handle, RK_VXT_VXPOLICYMGM, KLVDT2300I);
    if (RK_TRACE_ON(vxt_svc_handle, RK_VXT_VXPOLICYMGM, 4))
        rk_svc__debug(vxt_svc_handle, RK_VXT_VXPOLICYMGM, 4, "%s : %d \nAPI EXIT %s\n",
                      "src/util/trace/rkvx_ini", __LINE__, kFunction);
    *compCode = 0;
    *reason = 0;
    return 0;
}

extern "C" int rkvxShutdownSvc(uint32_t *status)
{
    // The clean-up's status reaches the caller in full through the pointer, and only as 0 or 1
    // through the return value.
    rkvx_svc_cleanup(status);
    return *status != 0 ? 1 : 0;
}
