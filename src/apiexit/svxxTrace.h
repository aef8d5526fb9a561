/* Entry and exit traces of the exit functions. */
#ifndef SVXX_TRACE_H
#define SVXX_TRACE_H

#include "util/rkvxsvc/rk_svc.h"

/* The pair opens and closes one exit function; the sub-component's level is
 * read once, at entry, for both. */
#define SVXX_API_ENTRY(subcomp)                                                       \
    const uint32_t svxxTraceLevel = rk_svc_level(vxm_svc_handle, subcomp);            \
    RK_TRACE_AT(svxxTraceLevel, vxm_svc_handle, subcomp, 4, "\nAPI ENTRY: %s\n", __func__)
#define SVXX_API_EXIT(subcomp) \
    RK_TRACE_AT(svxxTraceLevel, vxm_svc_handle, subcomp, 4, "\nAPI EXIT %s\n", __func__)

/* An exit function's call of its step between its entry and exit traces
 * (when the level asks for them); kept out of line, so that the quiet path
 * has no frame of its own. */
template <class T>
struct SvxxSame {
    using type = T;
};
template <class... P>
__attribute__((noinline, cold)) void svxxTraced(uint32_t subcomp, const char *function,
                                                void (*step)(P...),
                                                typename SvxxSame<P>::type... args)
{
    RK_TRACE(vxm_svc_handle, subcomp, 4, "\nAPI ENTRY: %s\n", function);
    step(args...);
    RK_TRACE(vxm_svc_handle, subcomp, 4, "\nAPI EXIT %s\n", function);
}

/* The body of an exit function that hands its arguments unchanged to its
 * interceptor step, with the entry and exit traces; with the level below 4
 * the step is called as the function's last act, the arguments left where
 * they came. */
#define SVXX_FORWARD(subcomp, step, ...)                                              \
    do {                                                                              \
        if (rk_svc_quiet(vxm_svc_handle, subcomp, 4))                                 \
            return step(__VA_ARGS__);                                                 \
        return svxxTraced(subcomp, __func__, step, __VA_ARGS__);                      \
    } while (0)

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
