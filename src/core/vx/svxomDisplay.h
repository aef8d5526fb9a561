/* Parameter displays of the traced wrappers at level 9. They forward to the
 * trace displays of queuing structures; until those exist they show
 * nothing. */
#ifndef SVXOM_DISPLAY_H
#define SVXOM_DISPLAY_H

#include "util/rkvxsvc/rk_svc.h"

#include <vx/vxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declared inside extern "C", so C callers link to the same unmangled names that the .cpp defines
   with extern "C". */
void svxomDisplayConn(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                      const VXCHAR *pQMgrName, PVXHCONN pHconn,
                      PVXLONG pCompCode, PVXLONG pReason);
void svxomDisplayDisc(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                      PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason);
/* Values a call only reads, such as Hconn and Options, go by value. Handles that a call can set,
   such as pHobj, go by pointer. The order matches the definitions. */
void svxomDisplayOpen(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                      VXHCONN Hconn, PVXOD pObjDesc, VXLONG Options,
                      PVXHOBJ pHobj, PVXLONG pCompCode, PVXLONG pReason);
void svxomDisplayClose(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                       VXHCONN Hconn, PVXHOBJ pHobj, VXLONG Options,
                       PVXLONG pCompCode, PVXLONG pReason);
/* The get display takes the longest list: descriptor, get options, the buffer with its length, the
   data-length pointer, then completion code and reason. */
void svxomDisplayGet(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                     VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc,
                     PVXGMO pGetMsgOpts, VXLONG BufferLength, VXPTR pBuffer,
                     PVXLONG pDataLength, PVXLONG pCompCode, PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
