/* Forwarding a message from a dead-letter or error queue to the queue its
 * dead-letter header names, as the queue manager does it: in the store,
 * with no exit and no connection. */
#ifndef VXM_FORWARD_H
#define VXM_FORWARD_H

#include <vx/vxc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vxm_store.h"

namespace vxm {

/* The dead-letter header a message begins with: its format is VXDEAD and
 * its data a version-1 header, whose integers are read in the descriptor's
 * integer encoding. False when the message has none. */
bool vxm_dead_letter_header(const VXMD &md, const std::vector<uint8_t> &data, VXDLH *dlh);

enum ForwardResult {
  FORWARD_DONE,
  FORWARD_FAILED,     /* the store failed */
  FORWARD_UNKNOWN,    /* no message carries the identifier */
  FORWARD_HELD,       /* it is in a unit of work */
  FORWARD_NO_HEADER,  /* it has no dead-letter header */
  FORWARD_OTHER_QMGR, /* the header names another queue manager */
  FORWARD_NO_QUEUE,   /* the queue it names does not exist */
  FORWARD_MODEL,      /* ... is a model queue */
  FORWARD_TOO_LONG,   /* the message is longer than that queue takes */
  FORWARD_FULL        /* that queue is full */
};

/* What a forward did with one message that carries the identifier. */
struct Forward {
  ForwardResult result = FORWARD_FAILED;
  std::vector<uint8_t> token; /* the message's token on the queue it was on */
  std::string queue, qmgr;    /* that the header names */
  size_t length = 0;          /* of the data forwarded */
};

/* Forwards each message of `queue` whose message identifier is msgId
 * (24 bytes), in delivery order, each in a write transaction of the store
 * of its own, holding every lock of the non-persistent messages: takes it,
 * removes its dead-letter header, gives its descriptor the encoding,
 * character set and format the header holds and the context of the
 * message's first put it names (application type and name, put date and
 * time), and puts it, its identifier, persistence, priority and the rest of
 * its descriptor kept, on the queue of queue manager qm that the header
 * names. A message that cannot go (vxm_forward.cpp lists the cases) stays
 * as it was. Returns what became of each message that carried the
 * identifier when the forward began (one that another process took
 * meanwhile is left out): FORWARD_UNKNOWN alone when none did;
 * FORWARD_FAILED last when the store failed, the messages after it
 * untouched. */
std::vector<Forward> vxm_msg_forward(Store &s, const std::string &qm, const std::string &queue,
                                     const VXBYTE *msgId);

}  // namespace vxm

#endif
