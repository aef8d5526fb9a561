#include "vxm_forward.h"

#include <algorithm>
#include <cstring>

#include "vxm_faults.h"
#include "vxm_md.h"
#include "vxm_messages.h"
#include "vxm_names.h"
#include "vxm_qmgr.h"

namespace vxm {

namespace {

/* The stop point between the insert and the commit of a move. */
const char kStopBeforeCommit[] = "forward-commit";

/* An integer of a header written in the integer encoding `integers`
 * (VXENC_INTEGER_NORMAL: big-endian, VXENC_INTEGER_REVERSED: little). */
VXLONG header_long(VXLONG stored, VXLONG integers) {
  const VXLONG native = VXENC_NATIVE & VXENC_INTEGER_MASK;
  if (integers == native) return stored;
  return static_cast<VXLONG>(__builtin_bswap32(static_cast<uint32_t>(stored)));
}

/* The descriptor of the message behind a dead-letter header, as its
 * application put it: the fields the header keeps (the message's encoding,
 * character set and format, and the context of its first put: application
 * type and name, date and time) are given back from the header; every
 * other field stays as the dead letter's descriptor holds it. */
void restore_from_header(const VXDLH &dlh, VXMD *md) {
  md->Encoding = dlh.Encoding;
  md->CodedCharSetId = dlh.CodedCharSetId;
  memcpy(md->Format, dlh.Format, sizeof md->Format);
  md->PutApplType = dlh.PutApplType;
  memcpy(md->PutApplName, dlh.PutApplName, sizeof md->PutApplName);
  memcpy(md->PutDate, dlh.PutDate, sizeof md->PutDate);
  memcpy(md->PutTime, dlh.PutTime, sizeof md->PutTime);
}

/* Moves the message: a row of the database in the transaction alone; a
 * message of the mapping as a unit of work of its own, whose identifier
 * (the new message's, negated) no connection has: the mapping's repair
 * ends it when this process dies while ending it, and the next look at
 * either queue backs it out when it dies before. When the queue it goes
 * to has no room in the mapping, the database takes it, and the two stores
 * may be cut between them as a unit of work holding both kinds is. */
bool move(Store &s, Txn &txn, const MsgRow &m, const std::string &queue, const VXMD &md,
          const uint8_t *data, size_t length) {
  VXBYTE token[VX_MSG_TOKEN_LENGTH];
  vxm_new_id(token, sizeof token);
  NpStore &np = s.np();
  const int64_t id = np.next_id();
  if (m.npSlot < 0) {
    if (!s.stmt("DELETE FROM messages WHERE id=?1").bind(1, m.id).run() ||
        !vxm_msg_insert_db(s, queue, id, 0, token, md, data, length))
      return false;
    vxm_fault_stop(s, kStopBeforeCommit);
    return txn.commit();
  }
  const int64_t unit = -id;
  np.set_get_conn(m.npSlot, unit);
  const bool kept = np.insert(queue, id, unit, token, md, data, length) ||
                    vxm_msg_insert_db(s, queue, id, 0, token, md, data, length);
  if (kept) vxm_fault_stop(s, kStopBeforeCommit);
  const bool done = kept && txn.commit();
  np.end_uow(unit, done);
  return done;
}

/* Which of the messages that carry the identifier a forward moves. Each
 * is judged alone, by these cases in this order; the first that holds
 * leaves it where it is, unchanged:
 *   put or got in a unit of work                  FORWARD_HELD
 *   no dead-letter header                         FORWARD_NO_HEADER
 *   a header naming another queue manager         FORWARD_OTHER_QMGR
 *   ... naming a queue that does not exist        FORWARD_NO_QUEUE
 *   ... a queue that is not local (a model)       FORWARD_MODEL
 *   ... a queue that takes no message that long   FORWARD_TOO_LONG
 *   ... a queue that is full                      FORWARD_FULL
 * Any other has a header naming a local queue of qm that takes it: it is
 * moved (FORWARD_DONE). So carriers do not stop each other: both refusals
 * of a resent message go back, and a message anyone put with the same
 * identifier goes or stays by its own header. */
Forward forward_locked(Store &s, Txn &txn, const std::string &qm, const std::string &queue,
                       const MsgRow &m) {
  Forward f;
  f.token = m.token;
  VXMD md = VXMD_DEFAULT;
  memcpy(&md, m.md.data(), std::min(m.md.size(), sizeof md));
  VXDLH dlh;
  QueueInfo q;
  if (m.putConn != 0 || m.getConn != 0) {
    f.result = FORWARD_HELD;
    return f;
  }
  if (!vxm_dead_letter_header(md, m.data, &dlh)) {
    f.result = FORWARD_NO_HEADER;
    return f;
  }
  f.queue = vxm_field_name(dlh.DestQName, sizeof dlh.DestQName);
  f.qmgr = vxm_field_name(dlh.DestQMgrName, sizeof dlh.DestQMgrName);
  f.length = m.data.size() - sizeof dlh;
  const bool same = f.queue == queue;
  if (!f.qmgr.empty() && f.qmgr != qm)
    f.result = FORWARD_OTHER_QMGR;
  else if (!vxm_queue_find(s, f.queue, &q))
    f.result = FORWARD_NO_QUEUE;
  else if (q.kind != VXQT_LOCAL)
    f.result = FORWARD_MODEL;
  else if (static_cast<int64_t>(f.length) > q.maxMsgLength)
    f.result = FORWARD_TOO_LONG;
  else if (q.maxDepth > 0 && vxm_msg_count(s, f.queue, MSGS_ALL) - (same ? 1 : 0) >= q.maxDepth)
    f.result = FORWARD_FULL;
  else {
    restore_from_header(dlh, &md);
    f.result = move(s, txn, m, f.queue, md, m.data.data() + sizeof dlh, f.length)
                   ? FORWARD_DONE
                   : FORWARD_FAILED;
  }
  return f;
}

typedef std::vector<uint8_t> Token;

/* One step of a forward, in a write transaction of its own, so that a
 * forward killed between steps has moved some carriers, each once, and
 * left the others where they were. The first step lists the tokens of the
 * identifier's carriers; step i judges the i-th and moves it or leaves it.
 * False when another process took that one meanwhile. */
bool forward_step(Store &s, const std::string &qm, const std::string &queue, const VXBYTE *msgId,
                  std::vector<Token> *carriers, size_t i, Forward *f) {
  Txn txn(s, true);
  NpLock all(s.np());
  std::vector<MsgRow> found;
  if (!txn.ok() || !all.ok() || !vxm_msg_with_id(s, queue, msgId, &found)) return true;
  if (i == 0) {
    for (const MsgRow &m : found) carriers->push_back(m.token);
    if (found.empty()) f->result = FORWARD_UNKNOWN;
  }
  for (const MsgRow &m : found)
    if (i < carriers->size() && m.token == (*carriers)[i]) {
      *f = forward_locked(s, txn, qm, queue, m);
      return true;
    }
  return i == 0;
}

}  // namespace

bool vxm_dead_letter_header(const VXMD &md, const std::vector<uint8_t> &data, VXDLH *dlh) {
  const VXLONG integers = md.Encoding & VXENC_INTEGER_MASK;
  if (memcmp(md.Format, VXFMT_DEAD_LETTER_HEADER, sizeof md.Format) != 0 ||
      data.size() < sizeof *dlh ||
      (integers != VXENC_INTEGER_NORMAL && integers != VXENC_INTEGER_REVERSED))
    return false;
  memcpy(dlh, data.data(), sizeof *dlh);
  for (VXLONG *field :
       {&dlh->Version, &dlh->Reason, &dlh->Encoding, &dlh->CodedCharSetId, &dlh->PutApplType})
    *field = header_long(*field, integers);
  return memcmp(dlh->StrucId, VXDLH_STRUC_ID, sizeof dlh->StrucId) == 0 &&
         dlh->Version == VXDLH_VERSION_1;
}

std::vector<Forward> vxm_msg_forward(Store &s, const std::string &qm, const std::string &queue,
                                     const VXBYTE *msgId) {
  std::vector<Forward> done;
  std::vector<Token> carriers;
  for (size_t i = 0; i == 0 || i < carriers.size(); ++i) {
    Forward f;
    if (!forward_step(s, qm, queue, msgId, &carriers, i, &f)) continue;
    /* Waiters are woken once the locks are free for them. */
    if (f.result == FORWARD_DONE) s.announce_np_change();
    done.push_back(f);
    if (f.result == FORWARD_FAILED || f.result == FORWARD_UNKNOWN) break;
  }
  return done;
}

}  // namespace vxm
