// Before and after VXSUB.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxSubBefore(PVXAXP, PVXAXC, PVXHCONN, PVXSD *, PVXHOBJ *, PVXHOBJ *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXSUB);
    // Subscriptions are not intercepted yet: the call goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXSUB);
}

extern "C" void svxxSubAfter(PVXAXP, PVXAXC, PVXHCONN, PVXSD *, PVXHOBJ *, PVXHOBJ *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXSUB);
    // Subscriptions are not intercepted yet: the call goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXSUB);
}
