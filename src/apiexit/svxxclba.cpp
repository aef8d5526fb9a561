// Before a consumer callback.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxCallbackBefore(PVXAXP, PVXAXC, PVXHCONN, PVXMD *, PVXGMO *, VXPTR *, PVXCBC *)
{
    SVXX_API_ENTRY(RK_VXM_VXCALLBACK);
    // Deliveries are not unprotected yet: the callback goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXCALLBACK);
}
