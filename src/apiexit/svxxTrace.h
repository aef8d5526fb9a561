/* Entry and exit traces of the exit functions. */
#ifndef SVXX_TRACE_H
#define SVXX_TRACE_H

#include "util/rkvxsvc/rk_svc.h"

#define SVXX_API_ENTRY(subcomp) \
    RK_TRACE(vxm_svc_handle, subcomp, 4, "\nAPI ENTRY: %s\n", __func__)
#define SVXX_API_EXIT(subcomp) \
    RK_TRACE(vxm_svc_handle, subcomp, 4, "\nAPI EXIT %s\n", __func__)

#endif
