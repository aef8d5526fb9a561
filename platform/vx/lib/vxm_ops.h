/* Steps shared by several calls, on a connection the caller has acquired.
 * They return a reason (0 done) and never check hooks or drive exits. */
#ifndef VXM_OPS_H
#define VXM_OPS_H

#include "vxm_internal.h"

namespace vxm {

/* A new object or subscription handle of the connection. */
VXHOBJ vxm_new_handle(Connection &c);
VXLONG vxm_open_object(Connection &c, PVXOD od, VXLONG options, VXHOBJ *pHobj);
VXLONG vxm_close_object(Connection &c, VXHOBJ hobj);
/* Puts one message through an open handle; *pCC receives 0 or 2. */
VXLONG vxm_put_message(Connection &c, const ObjectHandle &h, PVXMD md, PVXPMO pmo,
                       VXLONG len, VXPTR buf);
/* Object name a call names in hooks: the queue of a handle, or "". */
std::string vxm_handle_name(Connection &c, VXHOBJ hobj);
/* Validates a VXOD; reason 0 when good. */
VXLONG vxm_check_od(PVXOD od);

}  // namespace vxm

#endif
