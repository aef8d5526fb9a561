#include "vxm_recover.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "vxm_proc.h"

namespace vxm {

/* The terms put_conn<>0 and get_conn<>0 select the partial indexes of
 * held messages, so ending a unit of work does not walk every message. */
static bool db_commit_rows(Store &s, int64_t connId) {
  return s.stmt("UPDATE messages SET put_conn=0 WHERE put_conn<>0 AND put_conn=?1")
             .bind(1, connId)
             .run() &&
         s.stmt("DELETE FROM messages WHERE get_conn<>0 AND get_conn=?1").bind(1, connId).run();
}

/* A message got in a unit of work that is backed out comes back with its
 * backout count one higher. */
static bool db_count_backouts(Store &s, int64_t connId) {
  std::vector<std::pair<int64_t, VXMD>> got;
  {
    Stmt st = s.stmt("SELECT id, md FROM messages WHERE get_conn<>0 AND get_conn=?1");
    st.bind(1, connId);
    while (st.step() == SQLITE_ROW) {
      VXMD md = VXMD_DEFAULT;
      const size_t n = static_cast<size_t>(st.col_bytes(1));
      memcpy(&md, st.col_blob_ptr(1), n < sizeof md ? n : sizeof md);
      md.BackoutCount++;
      got.emplace_back(st.col_int(0), md);
    }
  }
  for (const auto &m : got)
    if (!s.stmt("UPDATE messages SET md=?2 WHERE id=?1")
             .bind(1, m.first)
             .bind(2, &m.second, sizeof m.second)
             .run())
      return false;
  return true;
}

static bool db_backout_rows(Store &s, int64_t connId) {
  return s.stmt("DELETE FROM messages WHERE put_conn<>0 AND put_conn=?1").bind(1, connId).run() &&
         db_count_backouts(s, connId) &&
         s.stmt("UPDATE messages SET get_conn=0 WHERE get_conn<>0 AND get_conn=?1")
             .bind(1, connId)
             .run();
}

bool vxm_uow_end_np(Store &s, int64_t connId, bool commit) {
  NpLock lock(s.np());
  if (!lock.ok()) return false;
  s.np().end_uow(connId, commit);
  return true;
}

bool vxm_uow_commit_rows(Store &s, int64_t connId) {
  return vxm_uow_end_np(s, connId, true) && db_commit_rows(s, connId);
}

bool vxm_uow_backout_rows(Store &s, int64_t connId) {
  return vxm_uow_end_np(s, connId, false) && db_backout_rows(s, connId);
}

bool vxm_release_conn_rows(Store &s, int64_t connId) {
  if (!vxm_uow_backout_rows(s, connId)) return false;
  {
    NpLock lock(s.np());
    if (!lock.ok()) return false;
    Stmt st = s.stmt("SELECT name FROM queues WHERE owner_conn=?1");
    st.bind(1, connId);
    while (st.step() == SQLITE_ROW) s.np().drop(st.col_text(0));
  }
  return s.stmt("DELETE FROM opens WHERE conn=?1").bind(1, connId).run() &&
         s.stmt("DELETE FROM messages WHERE queue IN"
                " (SELECT name FROM queues WHERE owner_conn=?1)")
             .bind(1, connId)
             .run() &&
         s.stmt("DELETE FROM queues WHERE owner_conn=?1").bind(1, connId).run() &&
         s.stmt("DELETE FROM conns WHERE id=?1").bind(1, connId).run();
}

bool vxm_recover_dead(Store &s) {
  std::vector<int64_t> dead;
  {
    Stmt st = s.stmt("SELECT id, pid, start_time FROM conns");
    while (st.step() == SQLITE_ROW) {
      if (!vxm_proc_alive(st.col_int(1), st.col_int(2))) dead.push_back(st.col_int(0));
    }
  }
  if (dead.empty()) return true;
  Txn txn(s, true);
  if (!txn.ok()) return false;
  for (int64_t id : dead) {
    if (!vxm_release_conn_rows(s, id)) return false;
  }
  return txn.commit();
}

/* A holder of non-persistent messages: alive, dead, or without a row (its
 * release was cut short before the row went). */
enum Holder { HOLDER_ALIVE, HOLDER_DEAD, HOLDER_GONE };

static Holder holder_state(Store &s, int64_t connId) {
  Stmt st = s.stmt("SELECT pid, start_time FROM conns WHERE id=?1");
  st.bind(1, connId);
  if (st.step() != SQLITE_ROW) return HOLDER_GONE;
  return vxm_proc_alive(st.col_int(0), st.col_int(1)) ? HOLDER_ALIVE : HOLDER_DEAD;
}

static bool db_dead_holder(Store &s, const std::string &queue, int64_t ownConn) {
  /* The partial indexes of held messages are walked ("+queue" keeps SQLite
   * from walking the queue instead); no UNION or IN list, which would make
   * SQLite build a temporary table on every get. */
  Stmt st = s.stmt(
      "SELECT c.id, c.pid, c.start_time FROM messages m JOIN conns c ON c.id=m.put_conn"
      " WHERE m.put_conn<>0 AND m.put_conn<>?2 AND +m.queue=?1 UNION ALL"
      " SELECT c.id, c.pid, c.start_time FROM messages m JOIN conns c ON c.id=m.get_conn"
      " WHERE m.get_conn<>0 AND m.get_conn<>?2 AND +m.queue=?1");
  st.bind(1, queue).bind(2, ownConn);
  std::set<int64_t> alive;
  while (st.step() == SQLITE_ROW) {
    if (alive.count(st.col_int(0)) != 0) continue;
    if (!vxm_proc_alive(st.col_int(1), st.col_int(2))) return true;
    alive.insert(st.col_int(0));
  }
  return false;
}

bool vxm_dead_holder(Store &s, const std::string &queue, int64_t ownConn) {
  std::set<int64_t> holders;
  {
    NpLock lock(s.np(), queue);
    if (!lock.ok()) return false;
    if (s.np().held_count(queue) > 0)
      s.np().each(queue, [&](const NpMessage &m) {
        for (int64_t conn : {m.index->putConn, m.index->getConn})
          if (conn != 0 && conn != ownConn) holders.insert(conn);
      });
  }
  for (int64_t conn : holders) {
    Holder state = holder_state(s, conn);
    if (state == HOLDER_DEAD) return true;
    if (state != HOLDER_GONE) continue;
    /* Its messages on this queue; those on others when they are looked at. */
    NpLock lock(s.np(), queue);
    if (!lock.ok()) continue;
    s.np().end_uow(conn, false);
    s.announce_np_change();
  }
  return s.db_may_hold(queue) && db_dead_holder(s, queue, ownConn);
}

bool vxm_recover_queue(Store &s, const std::string &queue) {
  return !vxm_dead_holder(s, queue, 0) || vxm_recover_dead(s);
}

}  // namespace vxm
