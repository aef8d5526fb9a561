/* Traces of the protection engine, on sub-component idup of the policy and
 * protection component. */
#ifndef SVXOD_TRACE_H
#define SVXOD_TRACE_H

#include "util/rkvxsvc/rk_svc.h"

#define SVXOD_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_IDUP, level, format, ##__VA_ARGS__)

#define SVXOD_TRACE_ENTRY(level) RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_IDUP, level)
#define SVXOD_TRACE_EXIT(level) RK_TRACE_EXIT(vxo_svc_handle, RK_VXO_IDUP, level)

/* Exit trace with the status: at level 1 when it is not 0. */
#define SVXOD_TRACE_EXIT_STATUS(level, status) \
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_IDUP, (status) != 0 ? 1 : (level), status)

/* Toolkit calls are traced before and after, with their status and minor
 * status. */
#define SVXOD_TRACE_CALL(name) SVXOD_TRACE(8, "Calling %s\n", name)
#define SVXOD_TRACE_RESULT(name, status, minor)                                  \
    SVXOD_TRACE(8, "%s returned status %lu, minor %lu\n", name,                 \
                (unsigned long)(status), (unsigned long)(minor))

#endif
