// Before and after VXPUT1.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxPut1Before(PVXAXP, PVXAXC, PVXHCONN, PVXOD *, PVXMD *, PVXPMO *, PVXLONG, VXPTR *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXPUT);
    // Messages are not protected yet: the put goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXPUT);
}

extern "C" void svxxPut1After(PVXAXP, PVXAXC, PVXHCONN, PVXOD *, PVXMD *, PVXPMO *, PVXLONG, VXPTR *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXPUT);
    // Messages are not protected yet: the put goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXPUT);
}
