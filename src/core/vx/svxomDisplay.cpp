// Parameter displays of the wrappers: the trace displays of queuing
// structures, given the wrappers' own arguments.
#include "core/vx/svxomDisplay.h"

#include "util/trace/rkvx_display.h"

// Passes every argument unchanged and in the same order to the connect display. Handle, subcomp
// and level go straight through, so the display picks the trace channel and level itself. The
// queue manager name goes as a pointer to const, so the display does not change it.
extern "C" void svxomDisplayConn(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                 const VXCHAR *pQMgrName, PVXHCONN pHconn, PVXLONG pCompCode,
                                 PVXLONG pReason)
{
    rkvx_display_vxconn_parms(handle, subcomp, level, pQMgrName, pHconn, pCompCode, pReason);
}

// Same pass-through for disconnect; the connection handle arrives by pointer, as the disconnect
// wrapper takes it.
extern "C" void svxomDisplayDisc(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                 PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason)
{
    rkvx_display_vxdisc_parms(handle, subcomp, level, pHconn, pCompCode, pReason);
}

// For open, Hconn and Options pass by value, while the object descriptor and the object handle
// pass by pointer, ahead of completion code and reason.
extern "C" void svxomDisplayOpen(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                 VXHCONN Hconn, PVXOD pObjDesc, VXLONG Options, PVXHOBJ pHobj,
                                 PVXLONG pCompCode, PVXLONG pReason)
{
    rkvx_display_vxopen_parms(handle, subcomp, level, Hconn, pObjDesc, Options, pHobj, pCompCode,
                              pReason);
}

// For close, the object handle passes by pointer and the options by value, ahead of completion
// code and reason.
extern "C" void svxomDisplayClose(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                  VXHCONN Hconn, PVXHOBJ pHobj, VXLONG Options,
                                  PVXLONG pCompCode, PVXLONG pReason)
{
    rkvx_display_vxclose_parms(handle, subcomp, level, Hconn, pHobj, Options, pCompCode,
                               pReason);
}

// For get, all twelve wrapper arguments reach the display: descriptors, get options, the buffer
// with its length, and the data-length pointer.
extern "C" void svxomDisplayGet(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                                VXLONG BufferLength, VXPTR pBuffer, PVXLONG pDataLength,
                                PVXLONG pCompCode, PVXLONG pReason)
{
    rkvx_display_vxget_parms(handle, subcomp, level, Hconn, Hobj, pMsgDesc, pGetMsgOpts,
                             BufferLength, pBuffer, pDataLength, pCompCode, pReason);
}
