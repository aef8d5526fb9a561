// Parameter displays of the wrappers: the seam to the trace displays of
// queuing structures, which are not part of the library yet.
#include "core/vx/svxomDisplay.h"

extern "C" void svxomDisplayConn(rk_svc_handle, uint32_t, uint32_t,
                                 const VXCHAR *, PVXHCONN, PVXLONG, PVXLONG)
{
}

extern "C" void svxomDisplayDisc(rk_svc_handle, uint32_t, uint32_t, PVXHCONN,
                                 PVXLONG, PVXLONG)
{
}

extern "C" void svxomDisplayOpen(rk_svc_handle, uint32_t, uint32_t, VXHCONN,
                                 PVXOD, VXLONG, PVXHOBJ, PVXLONG, PVXLONG)
{
}

extern "C" void svxomDisplayClose(rk_svc_handle, uint32_t, uint32_t, VXHCONN,
                                  PVXHOBJ, VXLONG, PVXLONG, PVXLONG)
{
}

extern "C" void svxomDisplayGet(rk_svc_handle, uint32_t, uint32_t, VXHCONN,
                                VXHOBJ, PVXMD, PVXGMO, VXLONG, VXPTR, PVXLONG,
                                PVXLONG, PVXLONG)
{
}
