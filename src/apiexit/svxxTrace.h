/* Entry and exit traces of the exit functions. */
#ifndef SVXX_TRACE_H
#define SVXX_TRACE_H

#include "util/rkvxsvc/rk_svc.h"

#define SVXX_API_ENTRY(subcomp) \
    RK_TRACE(vxm_svc_handle, subcomp, 4, "\nAPI ENTRY: %s\n", __func__)
#define SVXX_API_EXIT(subcomp) \
    RK_TRACE(vxm_svc_handle, subcomp, 4, "\nAPI EXIT %s\n", __func__)

/* Traces of the command server's policy commands. */
#define SVXX_CMD_TRACE(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXCMD, level, __VA_ARGS__)
/* Exit trace with the status (level 8, or 1 on failure); returns status. */
#define SVXX_CMD_LEAVE(status) svxxCmdLeave(__FILE__, __LINE__, __func__, (status))

static inline int svxxCmdLeave(const char *file, int line, const char *function, int status)
{
    const uint32_t level = status == 0 ? 8 : 1;
    if (RK_TRACE_ON(vxm_svc_handle, RK_VXM_VXCMD, level))
        rk_svc__debug(vxm_svc_handle, RK_VXM_VXCMD, level,
                      "%s : %d \nCII EXIT %s with status:  0x%8.8x\n", file, line, function,
                      (unsigned)status);
    return status;
}

#endif
