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

/* An exit function's step run out of line, with the entry and exit traces
 * when the level asks for them. The exit function's own arguments come
 * first, where it received them, so that its call moves none of them. */
template <class... P>
struct SvxxOutOfLine {
    __attribute__((noinline)) static void run(typename SvxxSame<P>::type... args, uint32_t subcomp,
                                              const char *function, void (*step)(P...))
    {
        if (rk_svc_quiet(vxm_svc_handle, subcomp, 4))
            return step(args...);
        svxxTraced(subcomp, function, step, args...);
    }
};
template <class... P>
SvxxOutOfLine<P...> svxxOutOfLineOf(void (*)(P...));

/* An argument read where the caller left it. */
template <class T>
static inline __attribute__((always_inline)) void svxxInPlace(T &argument)
{
    __asm__ __volatile__("" : : "m"(argument) : "memory");
}

/* For an exit function whose quick return tests its arguments inline and
 * whose other path is its step, out of line: the named arguments (those the
 * caller passed on the stack) are read from where they came, each when its
 * test is reached, so that the quick return saves no register to keep them,
 * and the step's call pushes them from there on its own path only. */
#define SVXX_ARGUMENTS_IN_PLACE(...)                                                  \
    do {                                                                              \
        auto pin = [](auto &...argument) { (svxxInPlace(argument), ...); };           \
        pin(__VA_ARGS__);                                                             \
    } while (0)
#define SVXX_STEP_OUT_OF_LINE(subcomp, step, ...)                                     \
    do {                                                                              \
        __asm__ __volatile__("" : : : "memory");                                      \
        decltype(svxxOutOfLineOf(step))::run(__VA_ARGS__, subcomp, __func__, step);   \
        SVXX_NOT_A_TAIL_CALL();                                                       \
    } while (0)

/* After an exit function's out-of-line step, keeps its call an ordinary
 * one: as a tail call it would have every stack-passed argument loaded into
 * a register on entry, on the quick path too, where an ordinary call pushes
 * them from where they came on its own path only. */
#define SVXX_NOT_A_TAIL_CALL() __asm__ __volatile__("")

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
