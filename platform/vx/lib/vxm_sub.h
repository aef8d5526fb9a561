/* Subscriptions and topics. VXSUB makes a managed queue (a temporary
 * dynamic queue from the model queue) and records it as a subscriber of the
 * topic named in the subscription descriptor; a put through a handle opened
 * with object type topic copies the message to every subscriber's managed
 * queue. The object handle returned reads the managed queue; the
 * subscription handle only stands for the subscription. Closing the object
 * handle deletes the managed queue and so ends the subscription. */
#ifndef VXM_SUB_H
#define VXM_SUB_H

#include <vx/vxc.h>

#include "vxm_internal.h"

namespace vxm {

void vxm_sub(VXHCONN hconn, PVXSD sd, PVXHOBJ pHobj, PVXHOBJ pHsub, PVXLONG pCC, PVXLONG pRC);
/* Opens a topic for output (object type topic). */
VXLONG vxm_topic_open(PVXOD od, VXLONG options, ObjectHandle *h);
/* Puts a copy of the message to each subscriber of the topic. */
VXLONG vxm_topic_put(Connection &c, const ObjectHandle &h, PVXMD md, PVXPMO pmo, VXLONG len,
                     VXPTR buf);

}  // namespace vxm

#endif
