// Before and after VXCLOSE.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxCloseBefore(PVXAXP, PVXAXC, PVXHCONN, PVXHOBJ *, PVXLONG, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXOPEN);
    // Object contexts are not kept yet: the close goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXOPEN);
}

extern "C" void svxxCloseAfter(PVXAXP, PVXAXC, PVXHCONN, PVXHOBJ *, PVXLONG, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXOPEN);
    // Object contexts are not kept yet: the close goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXOPEN);
}
