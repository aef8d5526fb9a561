// Before and after VXPUT.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxPutBefore(PVXAXP, PVXAXC, PVXHCONN, PVXHOBJ, PVXMD *, PVXPMO *, PVXLONG, VXPTR *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXPUT);
    // Messages are not protected yet: the put goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXPUT);
}

extern "C" void svxxPutAfter(PVXAXP, PVXAXC, PVXHCONN, PVXHOBJ, PVXMD *, PVXPMO *, PVXLONG, VXPTR *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXPUT);
    // Messages are not protected yet: the put goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXPUT);
}
