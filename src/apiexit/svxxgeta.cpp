// Before VXGET, before its data conversion, and after it.
#include "apiexit/svxx.h"
#include "apiexit/svxxTrace.h"

extern "C" void svxxGetBefore(PVXAXP, PVXAXC, PVXHCONN, PVXHOBJ, PVXMD *, PVXGMO *, PVXLONG, VXPTR *, PVXLONG *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXGET);
    // Messages are not unprotected yet: the get goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXGET);
}

extern "C" void svxxGetAfter(PVXAXP, PVXAXC, PVXHCONN, PVXHOBJ, PVXMD *, PVXGMO *, PVXLONG, VXPTR *, PVXLONG *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXGET);
    // Messages are not unprotected yet: the get goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXGET);
}

extern "C" void svxxGetAfterDataConv(PVXAXP, PVXAXC, PVXHCONN, PVXHOBJ, PVXMD *, PVXGMO *, PVXLONG, VXPTR *, PVXLONG *, PVXLONG, PVXLONG)
{
    SVXX_API_ENTRY(RK_VXM_VXGET);
    // Policy commands are not served yet: the get goes through unchanged.
    SVXX_API_EXIT(RK_VXM_VXGET);
}
