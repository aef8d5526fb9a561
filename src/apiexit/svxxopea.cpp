// Before and after VXOPEN.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxOpenBefore(PVXAXP, PVXAXC, PVXHCONN, PVXOD *, PVXLONG, PVXHOBJ *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXOPEN);
    // Object contexts are not kept yet: the open goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXOPEN);
}

extern "C" void svxxOpenAfter(PVXAXP, PVXAXC, PVXHCONN, PVXOD *, PVXLONG, PVXHOBJ *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXOPEN);
    // Object contexts are not kept yet: the open goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXOPEN);
}
