/* The messages of a queue across both stores: the database and the shared
 * mapping of non-persistent messages. Callers that write the database hold
 * its write transaction; each function takes the mapping's lock itself. */
#ifndef VXM_MESSAGES_H
#define VXM_MESSAGES_H

#include <vx/vxc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vxm_store.h"

namespace vxm {

enum MsgCount {
  MSGS_ALL,        /* every message, in units of work or not */
  MSGS_PUT,        /* all but uncommitted puts (the queue's depth) */
  MSGS_HELD        /* put or got in a unit of work */
};

/* Counts the queue's messages; -1 when the mapping cannot be locked. */
int64_t vxm_msg_count(Store &s, const std::string &queue, MsgCount which);
/* True when the queue holds fewer than maxDepth messages, with the
 * queue's put lock held (or both). */
bool vxm_msg_room(Store &s, const std::string &queue, int64_t maxDepth);
/* Removes every message of the queue. */
bool vxm_msg_drop_queue(Store &s, const std::string &queue);
/* Removes the messages of the queue that no unit of work holds; the
 * number removed, -1 on failure. */
int64_t vxm_msg_clear(Store &s, const std::string &queue);
/* Removes every non-persistent message. */
bool vxm_msg_drop_non_persistent(Store &s);

/* A message as the admin command shows it. */
struct MsgRow {
  int64_t id = 0, priority = 0, putConn = 0, getConn = 0;
  std::vector<uint8_t> token, md, data;
  int npSlot = -1; /* its slot in the mapping; -1: in the database */
};
/* The queue's messages in delivery order (priority, then arrival). */
std::vector<MsgRow> vxm_msg_list(Store &s, const std::string &queue);
/* The queue's messages whose message identifier is msgId (24 bytes), in
 * units of work or not, in delivery order; a slot named stays the
 * message's only while the caller holds the mapping's lock. False when
 * either store could not be read (rows then holds no answer). */
bool vxm_msg_with_id(Store &s, const std::string &queue, const VXBYTE *msgId,
                     std::vector<MsgRow> *rows);
/* Stores a message in the database; the caller holds its write
 * transaction and the queue's lock of the mapping (for the identifier). */
bool vxm_msg_insert_db(Store &s, const std::string &queue, int64_t id, int64_t putConn,
                       const VXBYTE *token, const VXMD &md, const void *data, size_t length);

}  // namespace vxm

#endif
