// Before and after VXCB.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxCbBefore(PVXAXP, PVXAXC, PVXHCONN, PVXLONG, PVXCBD *, PVXHOBJ, PVXMD *, PVXGMO *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXCB);
    // Consumers are not intercepted yet: the registration goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXCB);
}

extern "C" void svxxCbAfter(PVXAXP, PVXAXC, PVXHCONN, PVXLONG, PVXCBD *, PVXHOBJ, PVXMD *, PVXGMO *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXCB);
    // Consumers are not intercepted yet: the registration goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXCB);
}
