/*
 * Message consumers (VXCB) and their delivery (VXCTL).
 *
 * VXCB operations: 0x100 registers a consumer or an event handler for an
 * object handle (a new registration on the same handle replaces the old
 * one), 0x200 deregisters, 0x10000 suspends, 0x20000 resumes. Registration
 * copies the descriptor and get options given.
 * VXCTL operations: 0x1 starts delivery on the connection's own thread
 * (made at the first start, kept while delivery is stopped, ended when the
 * connection goes), 0x4 stops it once the delivery under way is over
 * (registrations stay). Event handlers are accepted and never called.
 *
 * A delivery gets the next message with the registration's copies (0x10
 * with 0x20: browse first, then next) into MaxMsgLength bytes (-1: the
 * whole message), converts it when 0x4000 asks, runs the exits before the
 * callback (function 21) and calls the consumer as they left things. Each
 * delivery holds the connection: deliveries, calls and exits of one
 * connection never overlap.
 */
#ifndef VXM_CONSUMER_H
#define VXM_CONSUMER_H

#include <vx/vxc.h>

namespace vxm {

void vxm_cb(VXHCONN hconn, VXLONG operation, PVXCBD cbd, VXHOBJ hobj, PVXMD md, PVXGMO gmo,
            PVXLONG pCC, PVXLONG pRC);
void vxm_ctl(VXHCONN hconn, VXLONG operation, PVXLONG pCC, PVXLONG pRC);
/* Stops delivery for a connection that goes away and forgets its consumers. */
void vxm_consumer_forget(VXHCONN hconn);

}  // namespace vxm

#endif
