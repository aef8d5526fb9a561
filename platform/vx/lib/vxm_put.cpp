/* Put and put-one. */
#include <cstring>
#include <ctime>

#include "vxm_md.h"
#include "vxm_messages.h"
#include "vxm_names.h"
#include "vxm_ops.h"
#include "vxm_proc.h"
#include "vxm_props.h"
#include "vxm_qmgr.h"
#include "vxm_sub.h"

namespace vxm {

// Any option bit outside this set makes check_put_args answer VXRC_OPTIONS_ERROR.
static const VXLONG kKnownPutOptions = VXPMO_SYNCPOINT | VXPMO_NO_SYNCPOINT |
                                       VXPMO_NEW_MSG_ID | VXPMO_NEW_CORREL_ID |
                                       VXPMO_ALTERNATE_USER_AUTHORITY |
                                       VXPMO_FAIL_IF_QUIESCING | VXPMO_MD_FOR_OUTPUT_ONLY;

// Only a version 3 or later put-options structure carries the handle fields, and either handle
// being usable is enough.
static bool handles_given(const VXPMO *pmo) {
  return pmo->Version >= VXPMO_VERSION_3 && (vxm_msg_handle_usable(pmo->OriginalMsgHandle) ||
                                             vxm_msg_handle_usable(pmo->NewMsgHandle));
}

// Checks run in this order, so the first one that fails decides the reason. The descriptor may be
// null only when handles are given. VXPMO_MD_FOR_OUTPUT_ONLY also needs handles, since the stored
// descriptor is then built from them.
static VXLONG check_put_args(const VXMD *md, const VXPMO *pmo, VXLONG len, VXPTR buf) {
  if (pmo == nullptr || memcmp(pmo->StrucId, VXPMO_STRUC_ID, 4) != 0 || pmo->Version < 1 ||
      pmo->Version > VXPMO_CURRENT_VERSION)
    return VXRC_PMO_ERROR;
  // VXPMO_SYNCPOINT together with VXPMO_NO_SYNCPOINT is refused.
  if ((pmo->Options & ~kKnownPutOptions) != 0 ||
      ((pmo->Options & VXPMO_SYNCPOINT) && (pmo->Options & VXPMO_NO_SYNCPOINT)))
    return VXRC_OPTIONS_ERROR;
  /* Distribution lists are not supported. */
  if (pmo->Version >= VXPMO_VERSION_2 && pmo->RecsPresent != 0) return VXRC_PMO_ERROR;
  if ((pmo->Options & VXPMO_MD_FOR_OUTPUT_ONLY) && !handles_given(pmo)) return VXRC_PMO_ERROR;
  if (md == nullptr ? !handles_given(pmo) : vxm_check_md(md) != VXRC_NONE) return VXRC_MD_ERROR;
  if (len < 0) return VXRC_BUFFER_LENGTH_ERROR;
  if (len > 0 && buf == nullptr) return VXRC_BUFFER_ERROR;
  return VXRC_NONE;
}

/* The context the queue manager fills in for every message it accepts. */
static void fill_context(const Connection &c, VXMD *md) {
  // Context always replaces whatever the caller or the handles supplied for these fields.
  vxm_set_field_blank(md->UserIdentifier, sizeof md->UserIdentifier, c.userName);
  memset(md->AccountingToken, 0, sizeof md->AccountingToken);
  memset(md->ApplIdentityData, ' ', sizeof md->ApplIdentityData);
  md->PutApplType = VXAT_DEFAULT;
  vxm_set_field_blank(md->PutApplName, sizeof md->PutApplName, vxm_program_name());
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  gmtime_r(&ts.tv_sec, &tm);
  char date[32], clock[32];
  // Writes the date as YYYYMMDD in UTC. The year is taken modulo 10000 so it stays four digits and
  // fits the 8-byte copy below.
  snprintf(date, sizeof date, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1,
           tm.tm_mday);
  // Writes the time as HHMMSS plus hundredths. For 13:05:09 with tv_nsec 876000000, the last part
  // is 876000000/10000000 = 87, giving "13050987".
  snprintf(clock, sizeof clock, "%02d%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec,
           static_cast<int>(ts.tv_nsec / 10000000));
  // Exactly 8 bytes are copied, leaving out the terminating zero that snprintf wrote.
  memcpy(md->PutDate, date, 8);
  memcpy(md->PutTime, clock, 8);
  memset(md->ApplOriginData, ' ', sizeof md->ApplOriginData);
}

/* The descriptor stored with the message; reason 0 when it is acceptable. */
static VXLONG build_stored_md(Connection &c, const QueueInfo &q, const VXMD *md,
                              const VXPMO *pmo, VXMD *stored) {
  // With no caller descriptor, or with VXPMO_MD_FOR_OUTPUT_ONLY, the descriptor comes from the
  // handles; otherwise it comes from the caller's.
  if (md == nullptr || (pmo->Options & VXPMO_MD_FOR_OUTPUT_ONLY))
    vxm_md_from_handles(pmo->OriginalMsgHandle, pmo->NewMsgHandle, stored);
  else
    vxm_md_copy_in(md, stored);
  // A newly put message always starts with a backout count of 0.
  stored->BackoutCount = 0;
  // Values meaning "as queue manager" or "as queue definition" are resolved before the range
  // checks. A queue whose default priority lies outside 0..9 therefore still fails with
  // VXRC_PRIORITY_ERROR.
  if (stored->CodedCharSetId == VXCCSI_Q_MGR) stored->CodedCharSetId = c.ccsid;
  if (stored->Priority == VXPRI_PRIORITY_AS_Q_DEF) stored->Priority = q.defPriority;
  if (stored->Persistence == VXPER_PERSISTENCE_AS_Q_DEF) stored->Persistence = q.defPersistence;
  if (stored->Priority < 0 || stored->Priority > 9) return VXRC_PRIORITY_ERROR;
  if (stored->Persistence != VXPER_PERSISTENT && stored->Persistence != VXPER_NOT_PERSISTENT)
    return VXRC_PERSISTENCE_ERROR;
  // A fresh message id is made when asked for or when the given one is all zero. A correlation id
  // is made only when asked for.
  if ((pmo->Options & VXPMO_NEW_MSG_ID) || vxm_all_zero(stored->MsgId, sizeof stored->MsgId))
    vxm_new_id(stored->MsgId, sizeof stored->MsgId);
  if (pmo->Options & VXPMO_NEW_CORREL_ID) vxm_new_id(stored->CorrelId, sizeof stored->CorrelId);
  fill_context(c, stored);
  return VXRC_NONE;
}

/* Writes back what the caller sees of the stored descriptor: the ids and
 * the context, or with 0x800000 all of it. */
static void write_back(const VXMD &stored, const VXPMO *pmo, VXMD *md) {
  if (md == nullptr) return;
  // With VXPMO_MD_FOR_OUTPUT_ONLY, the caller receives the whole stored descriptor.
  if (pmo->Options & VXPMO_MD_FOR_OUTPUT_ONLY) return vxm_md_copy_out(stored, md);
  memcpy(md->MsgId, stored.MsgId, sizeof md->MsgId);
  memcpy(md->CorrelId, stored.CorrelId, sizeof md->CorrelId);
  // Copies every byte from UserIdentifier up to, but not including, GroupId, so the caller sees
  // the context that fill_context produced.
  const size_t from = offsetof(VXMD, UserIdentifier), to = offsetof(VXMD, GroupId);
  memcpy(reinterpret_cast<char *>(md) + from, reinterpret_cast<const char *>(&stored) + from,
         to - from);
}

/* A non-persistent message that fits a slot goes to the shared mapping:
 * written into a slot of the connection's own without a lock, then made
 * the queue's message under the queue's put lock, beside gets (or, in a
 * unit of work or with no slot of its own to be had, under both its
 * locks). Reason 0 when it is kept there; the database takes what is
 * not. */
static VXLONG store_np(Connection &c, const QueueInfo &q, const VXMD &stored, int64_t putConn,
                       const VXBYTE *token, VXLONG len, VXPTR buf, bool *kept) {
  NpStore &np = c.store.np();
  int slot = np.reserve();
  // A slot that cannot be filled is returned, and the message then goes by the insert path under
  // both locks.
  if (slot >= 0 && !np.fill(slot, q.name, token, stored, buf, static_cast<size_t>(len))) {
    np.release(slot);
    slot = -1;
  }
  {
    // Only the put side is locked when the message sits in the connection's own slot outside a
    // unit of work; otherwise both sides are locked.
    NpLock lock(np, q.name, slot >= 0 && putConn == 0 ? NP_PUT_SIDE : NP_BOTH_SIDES);
    if (!lock.ok() || (q.maxDepth > 0 && !vxm_msg_room(c.store, q.name, q.maxDepth))) {
      if (slot >= 0) np.release(slot);
      // A lock failure answers VXRC_RESOURCE_PROBLEM and a full queue answers VXRC_Q_FULL. A
      // reserved slot is released in either case.
      return lock.ok() ? VXRC_Q_FULL : VXRC_RESOURCE_PROBLEM;
    }
    *kept = slot >= 0 ? np.publish(slot, np.next_id(), putConn)
                      : np.insert(q.name, np.next_id(), putConn, token, stored, buf,
                                  static_cast<size_t>(len));
    // A slot whose publish failed is released. kept stays false, and the caller then stores the
    // message in the database.
    if (slot >= 0 && !*kept) np.release(slot);
  }
  /* Waiters are woken once the lock is free for them. */
  if (*kept) c.store.announce_np_change();
  // VXRC_NONE with kept false tells store_message to fall through to the database.
  return VXRC_NONE;
}

static bool store_db(Connection &c, const QueueInfo &q, const VXMD &stored, int64_t putConn,
                     const VXBYTE *token, VXLONG len, VXPTR buf) {
  // Draws its identifier from the mapping's counter, so both stores use one sequence.
  return vxm_msg_insert_db(c.store, q.name, c.store.np().next_id(), putConn, token, stored, buf,
                           static_cast<size_t>(len));
}

/* Stores the message in the mapping, or else in the database. Both take
 * their identifiers from the mapping's counter under the queue's lock,
 * which a database writer takes after the database's own. */
static VXLONG store_message(Connection &c, const QueueInfo &q, const VXMD &stored,
                            bool syncpoint, VXLONG len, VXPTR buf) {
  VXBYTE token[VX_MSG_TOKEN_LENGTH];
  vxm_new_id(token, sizeof token);
  // Inside a unit of work, the message carries the connection id until commit or backout; outside
  // one, 0 is stored.
  const int64_t putConn = syncpoint ? c.connId : 0;
  // Only non-persistent messages no longer than kNpDataMax try the mapping. An error or a kept
  // message returns here; anything else goes on to the database.
  if (stored.Persistence == VXPER_NOT_PERSISTENT && len <= static_cast<VXLONG>(kNpDataMax)) {
    bool kept = false;
    VXLONG rc = store_np(c, q, stored, putConn, token, len, buf, &kept);
    if (rc != VXRC_NONE || kept) return rc;
  }
  // The transaction is opened before the queue's lock, and the depth is counted with both held.
  Txn txn(c.store, true);
  NpLock lock(c.store.np(), q.name);
  if (!txn.ok() || !lock.ok()) return VXRC_RESOURCE_PROBLEM;
  if (q.maxDepth > 0 && vxm_msg_count(c.store, q.name, MSGS_ALL) >= q.maxDepth)
    return VXRC_Q_FULL;
  if (!store_db(c, q, stored, putConn, token, len, buf) || !txn.commit())
    return VXRC_RESOURCE_PROBLEM;
  // Marks that this connection's unit of work has database rows to commit or back out.
  if (syncpoint) c.dbUow = true;
  return VXRC_NONE;
}

VXLONG vxm_put_message(Connection &c, const ObjectHandle &h, PVXMD md, PVXPMO pmo, VXLONG len,
                       VXPTR buf) {
  // Topic handles are passed on whole. A queue handle must have been opened with VXOO_OUTPUT.
  if (h.objectType == VXOT_TOPIC) return vxm_topic_put(c, h, md, pmo, len, buf);
  if (h.objectType != VXOT_Q || (h.options & VXOO_OUTPUT) == 0) return VXRC_NOT_OPEN_FOR_OUTPUT;
  QueueInfo q;
  if (!vxm_kept_queue(c, h.name, &q)) return VXRC_UNKNOWN_OBJECT_NAME;
  if (len > q.maxMsgLength) return VXRC_MSG_TOO_BIG_FOR_Q;
  VXMD stored;
  VXLONG rc = build_stored_md(c, q, md, pmo, &stored);
  if (rc != VXRC_NONE) return rc;
  rc = store_message(c, q, stored, (pmo->Options & VXPMO_SYNCPOINT) != 0, len, buf);
  if (rc != VXRC_NONE) return rc;
  // The caller's descriptor and the resolved names are written only after the store succeeded, so
  // a failed put leaves them untouched.
  write_back(stored, pmo, md);
  vxm_set_field_blank(pmo->ResolvedQName, VX_Q_NAME_LENGTH, q.name);
  vxm_set_field_blank(pmo->ResolvedQMgrName, VX_Q_MGR_NAME_LENGTH, c.qmName);
  return VXRC_NONE;
}

void vxm_put(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
             PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  vxm_put(*c.get(), hobj, md, pmo, len, buf, pCC, pRC);
}

void vxm_put(Connection &c, VXHOBJ hobj, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
             PVXLONG pCC, PVXLONG pRC) {
  // The object handle is looked up before the arguments, so an unknown handle reports
  // VXRC_HOBJ_ERROR even when the options are also bad.
  auto it = c.objects.find(hobj);
  if (it == c.objects.end()) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HOBJ_ERROR);
  VXLONG rc = check_put_args(md, pmo, len, buf);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  if (!vxm_call_begin(c, "PUT", it->second.name, pCC, pRC)) return;
  // The quiescing state is consulted only when the caller asked to fail on it, and only after the
  // call has begun.
  if ((pmo->Options & VXPMO_FAIL_IF_QUIESCING) && vxm_qm_status(c) == kStatusQuiescing)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_Q_MGR_QUIESCING);
  rc = vxm_put_message(c, it->second, md, pmo, len, buf);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_put1(VXHCONN hconn, PVXOD od, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
              PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  VXLONG rc = vxm_check_od(od);
  if (rc == VXRC_NONE) rc = check_put_args(md, pmo, len, buf);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  if (!vxm_call_begin(*c.get(), "PUT1", vxm_field_name(od->ObjectName, VX_OBJECT_NAME_LENGTH),
                      pCC, pRC))
    return;
  if ((pmo->Options & VXPMO_FAIL_IF_QUIESCING) && vxm_qm_status(*c.get()) == kStatusQuiescing)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_Q_MGR_QUIESCING);
  // The object is opened for output, adding alternate-user authority when the put options ask for
  // it.
  VXLONG options = VXOO_OUTPUT;
  if (pmo->Options & VXPMO_ALTERNATE_USER_AUTHORITY) options |= VXOO_ALTERNATE_USER_AUTHORITY;
  VXHOBJ hobj = 0;
  rc = vxm_open_object(*c.get(), od, options, &hobj);
  if (rc == VXRC_NONE) {
    rc = vxm_put_message(*c.get(), c->objects[hobj], md, pmo, len, buf);
    // The close runs even when the put failed. Its reason is reported only when the put itself
    // succeeded.
    VXLONG closeRc = vxm_close_object(*c.get(), hobj);
    if (rc == VXRC_NONE) rc = closeRc;
  }
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

}  // namespace vxm
