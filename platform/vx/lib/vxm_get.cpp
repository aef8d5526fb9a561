/* Get and browse: selection, truncation, units of work, waiting, and the
 * conversion that follows retrieval. */
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <optional>

#include "vxm_convert.h"
#include "vxm_md.h"
#include "vxm_names.h"
#include "vxm_ops.h"
#include "vxm_props.h"
#include "vxm_qmgr.h"
#include "vxm_recover.h"

namespace vxm {

namespace {

const VXLONG kBrowseOptions =
    VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT | VXGMO_BROWSE_MSG_UNDER_CURSOR;
const VXLONG kKnownGetOptions =
    VXGMO_WAIT | VXGMO_SYNCPOINT | VXGMO_NO_SYNCPOINT | kBrowseOptions |
    VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_MARK_SKIP_BACKOUT | VXGMO_MSG_UNDER_CURSOR |
    VXGMO_SYNCPOINT_IF_PERSISTENT | VXGMO_FAIL_IF_QUIESCING | VXGMO_CONVERT |
    VXGMO_PROPERTIES_IN_HANDLE | VXGMO_NO_PROPERTIES | VXGMO_PROPERTIES_COMPATIBILITY |
    VXGMO_PROPERTIES_AS_Q_DEF;

/* How often a waiting get looks at the queue manager's state; between
 * looks it sleeps until a commit of any process wakes it. */
const auto kStateCheck = std::chrono::milliseconds(100);

/* What a get selects. NULL-bound criteria match anything. */
struct Selection {
  bool browse = false;
  bool useCursor = false;   /* browse next: after the cursor */
  bool atCursor = false;    /* under the cursor */
  bool matchMsgId = false, matchCorrelId = false, matchToken = false;
  VXBYTE msgId[24], correlId[24], token[16];
};

struct Found {
  int npSlot = -1;  /* slot of a non-persistent message in the mapping */
  bool npOwned = false; /* taken out of its queue, the slot the connection's */
  int64_t id = 0, priority = 0, persistence = 0;
  size_t length = 0;
  VXBYTE token[16];
  VXMD md;
  std::vector<uint8_t> data;
};

bool has_md(const VXGMO *gmo) {
  return gmo->Version >= VXGMO_VERSION_4 && vxm_msg_handle_usable(gmo->MsgHandle);
}

VXLONG check_gmo(const VXGMO *gmo) {
  if (gmo == nullptr || memcmp(gmo->StrucId, VXGMO_STRUC_ID, 4) != 0 || gmo->Version < 1 ||
      gmo->Version > VXGMO_CURRENT_VERSION)
    return VXRC_GMO_ERROR;
  VXLONG o = gmo->Options;
  if ((o & ~kKnownGetOptions) != 0 || (o & VXGMO_SET_SIGNAL)) return VXRC_OPTIONS_ERROR;
  if ((o & VXGMO_SYNCPOINT) && (o & VXGMO_NO_SYNCPOINT)) return VXRC_OPTIONS_ERROR;
  if ((o & VXGMO_MSG_UNDER_CURSOR) && (o & kBrowseOptions)) return VXRC_OPTIONS_ERROR;
  if ((o & VXGMO_BROWSE_MSG_UNDER_CURSOR) && (o & (VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT)))
    return VXRC_OPTIONS_ERROR;
  return VXRC_NONE;
}

VXLONG check_get_args(const ObjectHandle &h, const VXMD *md, const VXGMO *gmo, VXLONG len,
                      VXPTR buf, PVXLONG pDataLength) {
  VXLONG rc = check_gmo(gmo);
  if (rc != VXRC_NONE) return rc;
  if (md == nullptr ? !(has_md(gmo) && vxm_msg_handle_exists(gmo->MsgHandle))
                    : vxm_check_md(md) != VXRC_NONE)
    return VXRC_MD_ERROR;
  if (len < 0) return VXRC_BUFFER_LENGTH_ERROR;
  if (len > 0 && buf == nullptr) return VXRC_BUFFER_ERROR;
  if (pDataLength == nullptr) return VXRC_DATA_LENGTH_ERROR;
  if (h.objectType != VXOT_Q) return VXRC_OPTION_NOT_VALID_FOR_TYPE;
  bool browse = (gmo->Options & kBrowseOptions) != 0;
  if ((browse || (gmo->Options & VXGMO_MSG_UNDER_CURSOR)) && !(h.options & VXOO_BROWSE))
    return VXRC_NOT_OPEN_FOR_BROWSE;
  const VXLONG input = VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE;
  if (!browse && !(h.options & input)) return VXRC_NOT_OPEN_FOR_INPUT;
  return VXRC_NONE;
}

/* Builds the selection; reason 2034 when a cursor is needed but not set. */
VXLONG make_selection(const ObjectHandle &h, const VXMD *md, const VXGMO *gmo, Selection *sel) {
  VXLONG o = gmo->Options;
  sel->browse = (o & kBrowseOptions) != 0;
  sel->atCursor = (o & (VXGMO_BROWSE_MSG_UNDER_CURSOR | VXGMO_MSG_UNDER_CURSOR)) != 0;
  /* Browse first with browse next (consumers): first while no cursor. */
  sel->useCursor = (o & VXGMO_BROWSE_NEXT) && h.cursor.valid &&
                   !((o & VXGMO_BROWSE_FIRST) && !(o & VXGMO_BROWSE_NEXT));
  if (sel->atCursor && !h.cursor.valid) return VXRC_NO_MSG_UNDER_CURSOR;
  VXLONG match = gmo->Version >= VXGMO_VERSION_2
                     ? gmo->MatchOptions
                     : (VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID);
  if (md != nullptr) {
    sel->matchMsgId = (match & VXMO_MATCH_MSG_ID) && !vxm_all_zero(md->MsgId, 24);
    sel->matchCorrelId = (match & VXMO_MATCH_CORREL_ID) && !vxm_all_zero(md->CorrelId, 24);
    memcpy(sel->msgId, md->MsgId, 24);
    memcpy(sel->correlId, md->CorrelId, 24);
  }
  if (gmo->Version >= VXGMO_VERSION_3) {
    sel->matchToken = (match & VXMO_MATCH_MSG_TOKEN) && !vxm_all_zero(gmo->MsgToken, 16);
    memcpy(sel->token, gmo->MsgToken, 16);
  }
  return VXRC_NONE;
}

/* The statements that find the next candidate. Each names its access path
 * in plain terms, so that SQLite walks the matching index (queue order,
 * identifiers, token, row id) instead of the whole queue; the common part
 * repeats every criterion with NULL meaning "any", so all paths select the
 * same message. A browse cursor (?5 priority, ?6 id) splits the walk in
 * two ranges of the order: the rest of the cursor's priority, then the
 * lower priorities. Token and row id name at most one message and need no
 * order (with one, SQLite would walk the queue order instead). */
#define VXM_SELECT "SELECT id, priority, persistence, token, md, data FROM messages WHERE "
#define VXM_CANDIDATE                                                                   \
  " AND queue=?1 AND put_conn=0 AND get_conn=0 AND (?2 IS NULL OR msg_id=?2)"          \
  " AND (?3 IS NULL OR correl_id=?3) AND (?4 IS NULL OR token=?4)"                     \
  " AND (?5 IS NULL OR priority<?5 OR (priority=?5 AND id>?6)) AND (?7 IS NULL OR id=?7)"
#define VXM_FIRST " ORDER BY priority DESC, id LIMIT 1"
#define VXM_RANGES(key)                                                                 \
  {VXM_SELECT key VXM_CANDIDATE VXM_FIRST,                                              \
   VXM_SELECT key " AND priority=?5 AND id>?6" VXM_CANDIDATE VXM_FIRST,                 \
   VXM_SELECT key " AND priority<?5" VXM_CANDIDATE VXM_FIRST}

enum Range { RANGE_ALL, RANGE_REST_OF_PRIORITY, RANGE_LOWER_PRIORITY };

const char *const kByOrder[] = VXM_RANGES("queue=?1");
const char *const kByMsgId[] = VXM_RANGES("msg_id=?2");
const char *const kByCorrelId[] = VXM_RANGES("correl_id=?3");
const char kById[] = VXM_SELECT "id=?7" VXM_CANDIDATE " LIMIT 1";
const char kByToken[] = VXM_SELECT "token=?4" VXM_CANDIDATE " LIMIT 1";

/* The statement of one range of the walk that suits the selection. */
const char *select_sql(const Selection &sel, Range range) {
  if (sel.atCursor) return kById;
  if (sel.matchToken) return kByToken;
  if (sel.matchMsgId) return kByMsgId[range];
  if (sel.matchCorrelId) return kByCorrelId[range];
  return kByOrder[range];
}

bool select_in(Connection &c, const ObjectHandle &h, const Selection &sel, Range range,
               Found *f) {
  Stmt st = c.store.stmt(select_sql(sel, range));
  st.bind(1, h.name);
  if (sel.matchMsgId) st.bind(2, sel.msgId, 24); else st.bind_null(2);
  if (sel.matchCorrelId) st.bind(3, sel.correlId, 24); else st.bind_null(3);
  if (sel.matchToken) st.bind(4, sel.token, 16); else st.bind_null(4);
  if (sel.useCursor) st.bind(5, h.cursor.priority).bind(6, h.cursor.id); else st.bind_null(5);
  if (sel.atCursor) st.bind(7, h.cursor.id); else st.bind_null(7);
  if (st.step() != SQLITE_ROW) return false;
  f->id = st.col_int(0);
  f->priority = st.col_int(1);
  f->persistence = st.col_int(2);
  memset(f->token, 0, 16);
  memcpy(f->token, st.col_blob_ptr(3), st.col_bytes(3) < 16 ? st.col_bytes(3) : 16);
  VXMD def = VXMD_DEFAULT;
  f->md = def;
  memcpy(&f->md, st.col_blob_ptr(4),
         st.col_bytes(4) < static_cast<int>(sizeof(VXMD)) ? st.col_bytes(4) : sizeof(VXMD));
  f->data = st.col_blob(5);
  f->length = f->data.size();
  return true;
}

bool select_in_db(Connection &c, const ObjectHandle &h, const Selection &sel, Found *f) {
  if (!sel.useCursor || sel.atCursor || sel.matchToken) return select_in(c, h, sel, RANGE_ALL, f);
  return select_in(c, h, sel, RANGE_REST_OF_PRIORITY, f) ||
         select_in(c, h, sel, RANGE_LOWER_PRIORITY, f);
}

/* The selection's criteria, as the statements above apply them. */
bool np_matches(const ObjectHandle &h, const Selection &sel, const NpMessage &m) {
  const NpIndex &x = *m.index;
  if (x.putConn != 0 || x.getConn != 0) return false;
  if (sel.atCursor && x.id != h.cursor.id) return false;
  if (sel.useCursor && !(x.priority < h.cursor.priority ||
                         (x.priority == h.cursor.priority && x.id > h.cursor.id)))
    return false;
  return (!sel.matchMsgId || memcmp(x.msgId, sel.msgId, 24) == 0) &&
         (!sel.matchCorrelId || memcmp(x.correlId, sel.correlId, 24) == 0) &&
         (!sel.matchToken || memcmp(x.token, sel.token, 16) == 0);
}

/* Delivery order: higher priority first, then arrival. */
bool before(int64_t priority, int64_t id, int64_t otherPriority, int64_t otherId) {
  return priority != otherPriority ? priority > otherPriority : id < otherId;
}

/* The first message of the mapping in delivery order that the selection
 * takes: one named by an identifier is looked up in its hash chain, any
 * other is the first match along the queue's order (after the cursor). */
NpMessage select_np(NpStore &np, const ObjectHandle &h, const Selection &sel) {
  NpMessage best;
  auto consider = [&](const NpMessage &m) {
    if (np_matches(h, sel, m) &&
        (best.index == nullptr ||
         before(m.index->priority, m.index->id, best.index->priority, best.index->id)))
      best = m;
  };
  const NpPosition cursor{h.cursor.priority, h.cursor.id, h.cursor.npSlot};
  if (sel.atCursor) {
    NpMessage m = np.at(h.name, cursor);
    if (m.index != nullptr) consider(m);
  } else if (sel.matchToken) {
    np.each_with(h.name, NP_TOKEN, sel.token, consider);
  } else if (sel.matchMsgId) {
    np.each_with(h.name, NP_MSG_ID, sel.msgId, consider);
  } else if (sel.matchCorrelId) {
    np.each_with(h.name, NP_CORREL_ID, sel.correlId, consider);
  } else {
    np.walk(h.name, sel.useCursor ? &cursor : nullptr, [&](const NpMessage &m) {
      consider(m);
      return best.index == nullptr;
    });
  }
  return best;
}

/* Finds the message by its index alone (the mapping holds non-persistent
 * messages only); its descriptor and data are read later (read_np). */
bool select_in_np(Connection &c, const ObjectHandle &h, const Selection &sel, Found *f) {
  NpMessage best = select_np(c.store.np(), h, sel);
  if (best.index == nullptr) return false;
  f->npSlot = best.slot;
  f->id = best.index->id;
  f->priority = best.index->priority;
  f->persistence = VXPER_NOT_PERSISTENT;
  f->length = best.index->length;
  memcpy(f->token, best.index->token, 16);
  return true;
}

void read_np(const NpMessage &m, Found *f) {
  f->md = m.body->md;
  f->data.assign(m.body->data, m.body->data + m.body->length);
}

/* The first message in delivery order of both stores; the database is
 * looked at only when it may hold messages of the queue. */
bool select_message(Connection &c, const ObjectHandle &h, const Selection &sel, bool db,
                    Found *f) {
  Found inDb;
  bool np = select_in_np(c, h, sel, f);
  if (!db || !select_in_db(c, h, sel, &inDb)) return np;
  if (!np || before(inDb.priority, inDb.id, f->priority, f->id)) *f = std::move(inDb);
  return true;
}

/* Removes a got message now, or hides it in the unit of work. One of the
 * mapping leaves its queue; its slot stays the connection's until it is
 * read (npOwned). */
bool remove_message(Connection &c, Found &f, const VXGMO *gmo) {
  bool syncpoint = (gmo->Options & VXGMO_SYNCPOINT) ||
                   ((gmo->Options & VXGMO_SYNCPOINT_IF_PERSISTENT) &&
                    f.persistence == VXPER_PERSISTENT);
  if (f.npSlot >= 0) {
    if (syncpoint) {
      c.store.np().set_get_conn(f.npSlot, c.connId);
    } else {
      c.store.np().take_out(f.npSlot);
      f.npOwned = true;
    }
    return true;
  }
  if (syncpoint) c.dbUow = true;
  if (syncpoint)
    return c.store.stmt("UPDATE messages SET get_conn=?2 WHERE id=?1")
        .bind(1, f.id)
        .bind(2, c.connId)
        .run();
  return c.store.stmt("DELETE FROM messages WHERE id=?1").bind(1, f.id).run();
}

/* Answer of an attempt that found messages of the queue held by the unit of
 * work of a dead process: release it, then attempt again. */
const VXLONG kDeadHolder = -1;
/* Answer of an attempt that found nothing while a dead process held the
 * queue's put lock, now taken over: attempt again once repaired. */
const VXLONG kPutterDied = -2;

/* The next message by priority and arrival, of no cursor or identifier:
 * found with the queue's get lock alone, beside puts. */
bool plain(const Selection &sel) {
  return !sel.browse && !sel.useCursor && !sel.atCursor && !sel.matchMsgId &&
         !sel.matchCorrelId && !sel.matchToken;
}

/* One attempt under the locks; see attempt. */
VXLONG attempt_locked(Connection &c, ObjectHandle &h, const Selection &sel, const VXGMO *gmo,
                      VXLONG len, bool checkHolders, Found *f, VXLONG *cc) {
  /* The database's transaction first, then the queue's lock in the
   * mapping. */
  const bool db = c.store.db_may_hold(h.name);
  std::optional<Txn> txn;
  if (db) txn.emplace(c.store, !sel.browse);
  NpLock lock(c.store.np(), h.name, plain(sel) ? NP_GET_SIDE : NP_BOTH_SIDES);
  if ((txn && !txn->ok()) || !lock.ok()) return VXRC_RESOURCE_PROBLEM;
  if (checkHolders && vxm_dead_holder(c.store, h.name, c.connId)) return kDeadHolder;
  if (!select_message(c, h, sel, db, f))
    return c.store.np().puts_stalled() ? kPutterDied : VXRC_NO_MSG_AVAILABLE;
  const bool fits = f->length <= static_cast<size_t>(len);
  const bool refused = !fits && !(gmo->Options & VXGMO_ACCEPT_TRUNCATED_MSG);
  if (!refused && sel.browse) {
    h.cursor = {true, f->priority, f->id, f->npSlot};
  } else if (!refused) {
    if (gmo->Options & VXGMO_MSG_UNDER_CURSOR) h.cursor = {true, f->priority, f->id, f->npSlot};
    if (!remove_message(c, *f, gmo)) return VXRC_RESOURCE_PROBLEM;
  }
  /* A message still in its queue is read under the lock. */
  if (f->npSlot >= 0 && !f->npOwned) read_np(c.store.np().message(f->npSlot), f);
  if (refused) {
    *cc = VXCC_WARNING;
    return VXRC_TRUNCATED_MSG_FAILED;
  }
  if (txn && !txn->commit()) return VXRC_RESOURCE_PROBLEM;
  *cc = fits ? VXCC_OK : VXCC_WARNING;
  return fits ? VXRC_NONE : VXRC_TRUNCATED_MSG_ACCEPTED;
}

/* One attempt; reason 2033 when nothing matches. With checkHolders it
 * first looks for dead holders (kDeadHolder). A non-persistent message got
 * outside a unit of work is copied out of its slot once the locks are
 * given up, so the lock is held for the lists only. */
VXLONG attempt(Connection &c, ObjectHandle &h, const Selection &sel, const VXGMO *gmo,
               VXLONG len, bool checkHolders, Found *f, VXLONG *cc) {
  f->npOwned = false;
  const VXLONG rc = attempt_locked(c, h, sel, gmo, len, checkHolders, f, cc);
  if (f->npOwned) {
    NpStore &np = c.store.np();
    read_np(np.message(f->npSlot), f);
    np.release(f->npSlot);
  }
  return rc;
}

/* Attempts until a message comes, the wait ends or the state forbids. */
VXLONG get_with_wait(Connection &c, ObjectHandle &h, const Selection &sel, const VXGMO *gmo,
                     VXLONG len, Found *f, VXLONG *cc) {
  using Clock = std::chrono::steady_clock;
  const bool wait = (gmo->Options & VXGMO_WAIT) != 0;
  const bool unlimited = gmo->WaitInterval == VXWI_UNLIMITED;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait && !unlimited
                                                                    ? gmo->WaitInterval
                                                                    : 0);
  /* Work of dead processes is backed out first, and again now and then
   * while waiting. */
  bool holdersChecked = false;
  auto nextStateCheck = Clock::now() + kStateCheck;
  /* Counted as a waiter before the last look, so that a put seeing no
   * waiter has made its message visible to that look. */
  std::optional<Store::Waiting> waiting;
  for (;;) {
    uint32_t seen = c.store.changes();
    VXLONG rc = attempt(c, h, sel, gmo, len, !holdersChecked, f, cc);
    holdersChecked = true;
    if (rc == kDeadHolder) {
      vxm_recover_dead(c.store);
      continue;
    }
    if (rc == kPutterDied) continue;
    if (rc != VXRC_NO_MSG_AVAILABLE) return rc;
    if (!wait || (!unlimited && Clock::now() >= deadline)) return VXRC_NO_MSG_AVAILABLE;
    if (!waiting) {
      waiting.emplace(c.store);
      continue;
    }
    auto until = unlimited ? nextStateCheck : std::min(deadline, nextStateCheck);
    bool changed = c.store.wait_change(seen, until);
    if (Clock::now() >= nextStateCheck) {
      nextStateCheck = Clock::now() + kStateCheck;
      std::string status = vxm_qm_status(c);
      if (status == kStatusQuiescing) return VXRC_Q_MGR_QUIESCING;
      if (status == kStatusStopped) return VXRC_Q_MGR_STOPPING;
      holdersChecked = false;
    } else if (!changed && !unlimited) {
      return VXRC_NO_MSG_AVAILABLE;
    }
  }
}

void write_outputs(const ObjectHandle &h, const Found &f, VXMD *md, VXGMO *gmo,
                   VXLONG len, VXPTR buf, PVXLONG pDataLength) {
  size_t copy = f.data.size() < static_cast<size_t>(len) ? f.data.size() : len;
  if (copy > 0) memcpy(buf, f.data.data(), copy);
  *pDataLength = static_cast<VXLONG>(f.data.size());
  if (md != nullptr) vxm_md_copy_out(f.md, md);
  if (has_md(gmo) && !(gmo->Options & VXGMO_NO_PROPERTIES))
    vxm_msg_handle_refresh(gmo->MsgHandle, f.md);
  vxm_set_field_blank(gmo->ResolvedQName, VX_Q_NAME_LENGTH, h.name);
  if (gmo->Version >= VXGMO_VERSION_3) {
    memcpy(gmo->MsgToken, f.token, 16);
    gmo->ReturnedLength = static_cast<VXLONG>(copy);
  }
}

}  // namespace

void vxm_get_retrieve(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG len,
                      VXPTR buf, PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  vxm_get_retrieve(*c.get(), hobj, md, gmo, len, buf, pDataLength, pCC, pRC);
}

void vxm_get_retrieve(Connection &c, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG len,
                      VXPTR buf, PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC) {
  auto it = c.objects.find(hobj);
  if (it == c.objects.end()) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HOBJ_ERROR);
  ObjectHandle &h = it->second;
  VXLONG rc = check_get_args(h, md, gmo, len, buf, pDataLength);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  if (!vxm_call_begin(c, "GET", h.name, pCC, pRC, pDataLength)) return;
  if ((gmo->Options & VXGMO_FAIL_IF_QUIESCING) && vxm_qm_status(c) == kStatusQuiescing)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_Q_MGR_QUIESCING);
  Selection sel;
  rc = make_selection(h, md, gmo, &sel);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  Found f;
  /* Room for the data before the store is locked, not while. */
  f.data.reserve(std::min(static_cast<size_t>(len), static_cast<size_t>(kNpDataMax)));
  VXLONG cc = VXCC_FAILED;
  rc = get_with_wait(c, h, sel, gmo, len, &f, &cc);
  if (cc == VXCC_FAILED) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  if (vxm_fault_find(c, "token", "", nullptr, nullptr)) memset(f.token, 0, sizeof f.token);
  write_outputs(h, f, md, gmo, len, buf, pDataLength);
  vxm_set_codes(pCC, pRC, cc, rc);
}

}  // namespace vxm
