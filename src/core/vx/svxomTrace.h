/* Exit trace of functions that report a completion and reason code: level 1
 * when the completion code is not 0, else level 8. */
#ifndef SVXOM_TRACE_H
#define SVXOM_TRACE_H

#include "util/rkvxsvc/rk_svc.h"

#define SVXOM_TRACE_VX_EXIT(handle, subcomp, name, compCode, reason)          \
    RK_TRACE(handle, subcomp, (compCode) != 0 ? 1 : 8,                         \
             "\nCII EXIT %s with VX Status -- \n\t CompCode =:  %ld;  "       \
             "Reason =:  %ld",                                                 \
             (name), (long)(compCode), (long)(reason))

#endif
