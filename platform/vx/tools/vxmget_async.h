/* vxmget's consumer and subscribe modes. */
#ifndef VXMGET_ASYNC_H
#define VXMGET_ASYNC_H

#include <vx/vxc.h>

#include <string>

namespace vxsample {

/* Subscribes to a topic; prints "SUB cc= reason= hobj= hsub=" and returns
 * the handle that reads the subscription's messages (*hsub the
 * subscription handle), or VXHO_UNUSABLE_HOBJ. */
VXHOBJ subscribe(VXHCONN hconn, const std::string &topic, VXHOBJ *hsub);

struct ConsumeConfig {
  long count = 1;      /* deliveries to wait for */
  long maxLength = -1; /* MaxMsgLength of the registration */
  long quietMs = 5000; /* give up after this long without a delivery */
  VXLONG gmoOptions = VXGMO_NONE;
  VXLONG ccsid = VXCCSI_Q_MGR, encoding = VXENC_NATIVE;
  bool hex = false;
  bool eventHandler = false; /* register an event handler before the consumer */
  bool deregister = false;   /* deregister the consumer after stopping */
};

/* Registers a consumer for hobj ("CB cc= reason= options=", the get
 * options as the registration left them), starts delivery and prints each
 * call of the consumer ("CALLBACK calltype= cc= reason= datalength= state=",
 * the descriptor and the data) until count deliveries arrived or none came
 * for quietMs. Returns 0, or 2 when fewer arrived or a call failed. */
int consume(VXHCONN hconn, VXHOBJ hobj, const ConsumeConfig &c);

}  // namespace vxsample

#endif
