/*
 * Counts, lists, clears and inserts a queue's messages, which are held in two places: the shared
 * mapping of non-persistent messages, reached through s.np() under an NpLock, and the SQLite
 * messages table. Each function works on the mapping under the lock first, then queries or changes
 * the database, and adds or merges the two results. A nonzero put_conn or get_conn marks a message
 * that a unit of work holds.
 */
#include "vxm_messages.h"

#include <algorithm>
#include <cstring>

namespace vxm {

// Applies to mapping entries the same filter that the matching kSql statement applies to database
// rows, so both stores count alike.
static bool counted(MsgCount which, int64_t putConn, int64_t getConn) {
  switch (which) {
    case MSGS_ALL: return true;
    case MSGS_PUT: return putConn == 0;
    case MSGS_HELD: return putConn != 0 || getConn != 0;
  }
  return false;
}

int64_t vxm_msg_count(Store &s, const std::string &queue, MsgCount which) {
  // Indexed by MsgCount, so the order MSGS_ALL, MSGS_PUT, MSGS_HELD must match these statements.
  static const char *const kSql[] = {
      "SELECT count(*) FROM messages WHERE queue=?1",
      "SELECT count(*) FROM messages WHERE queue=?1 AND put_conn=0",
      "SELECT count(*) FROM messages WHERE queue=?1 AND (put_conn<>0 OR get_conn<>0)"};
  NpLock lock(s.np(), queue);
  if (!lock.ok()) return -1;
  int64_t n = 0;
  if (which == MSGS_ALL)
    n = s.np().counts(queue).all;
  else
    s.np().each(queue, [&](const NpMessage &m) {
      if (counted(which, m.index->putConn, m.index->getConn)) ++n;
    });
  // When the database may hold none of the queue's messages, the query is skipped; a query that
  // returns no row also leaves the mapping count as the answer.
  if (!s.db_may_hold(queue)) return n;
  Stmt st = s.stmt(kSql[which]);
  st.bind(1, queue);
  return st.step() == SQLITE_ROW ? n + st.col_int(0) : n;
}

bool vxm_msg_room(Store &s, const std::string &queue, int64_t maxDepth) {
  // Otherwise the full count, including held messages, must be below maxDepth: 4 messages with
  // maxDepth 5 leave room, 5 do not.
  if (!s.db_may_hold(queue)) return s.np().below(queue, maxDepth);
  return vxm_msg_count(s, queue, MSGS_ALL) < maxDepth;
}

bool vxm_msg_drop_queue(Store &s, const std::string &queue) {
  NpLock lock(s.np(), queue);
  if (!lock.ok()) return false;
  s.np().drop(queue);
  return s.stmt("DELETE FROM messages WHERE queue=?1").bind(1, queue).run();
}

int64_t vxm_msg_clear(Store &s, const std::string &queue) {
  NpLock lock(s.np(), queue);
  if (!lock.ok()) return -1;
  int64_t n = 0;
  s.np().each(queue, [&](const NpMessage &m) {
    // Messages a unit of work holds stay, matching the database statement's put_conn=0 AND
    // get_conn=0.
    if (m.index->putConn != 0 || m.index->getConn != 0) return;
    s.np().remove(m.slot);
    ++n;
  });
  Stmt st = s.stmt("DELETE FROM messages WHERE queue=?1 AND put_conn=0 AND get_conn=0");
  if (!st.bind(1, queue).run()) return -1;
  // sqlite3_changes gives the rows this DELETE removed on the handle; for example 3 mapping
  // entries and 2 rows give 5.
  return n + sqlite3_changes(s.db());
}

bool vxm_msg_drop_non_persistent(Store &s) {
  // Takes the mapping's lock without a queue name, since every queue's entries are affected.
  NpLock lock(s.np());
  if (!lock.ok()) return false;
  s.np().drop("");
  return s.stmt("DELETE FROM messages WHERE persistence=0").run();
}

static std::vector<uint8_t> bytes(const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Copies index and body into a row that owns its bytes, and keeps the slot, which database rows
// leave at -1.
static MsgRow np_row(const NpMessage &m) {
  return {m.index->id,
          m.index->priority,
          m.index->putConn,
          m.index->getConn,
          bytes(m.index->token, sizeof m.index->token),
          bytes(&m.body->md, sizeof m.body->md),
          bytes(m.body->data, m.body->length),
          m.slot};
}

/* The rows of a statement selecting id, priority, put_conn, get_conn,
 * token, md, data; false when the statement failed before its end. */
static bool add_db_rows(Stmt &st, std::vector<MsgRow> *rows) {
  int rc;
  while ((rc = st.step()) == SQLITE_ROW)
    rows->push_back({st.col_int(0), st.col_int(1), st.col_int(2), st.col_int(3), st.col_blob(4),
                     st.col_blob(5), st.col_blob(6)});
  return rc == SQLITE_DONE;
}

/* Delivery order: priority, then arrival. */
static void sort_for_delivery(std::vector<MsgRow> *rows) {
  std::sort(rows->begin(), rows->end(), [](const MsgRow &a, const MsgRow &b) {
    // Higher priority first, then lower id first, across both stores: priority 5 id 9 comes before
    // priority 3 id 1, and priority 5 id 2 before priority 5 id 9.
    return a.priority != b.priority ? a.priority > b.priority : a.id < b.id;
  });
}

std::vector<MsgRow> vxm_msg_list(Store &s, const std::string &queue) {
  std::vector<MsgRow> rows;
  {
    NpLock lock(s.np(), queue);
    // A mapping that cannot be locked adds nothing, so the list then holds only database rows.
    if (lock.ok()) s.np().each(queue, [&](const NpMessage &m) { rows.push_back(np_row(m)); });
  }
  Stmt st = s.stmt(
      "SELECT id, priority, put_conn, get_conn, token, md, data FROM messages WHERE queue=?1");
  st.bind(1, queue);
  add_db_rows(st, &rows);
  sort_for_delivery(&rows);
  return rows;
}

bool vxm_msg_with_id(Store &s, const std::string &queue, const VXBYTE *msgId,
                     std::vector<MsgRow> *rows) {
  rows->clear();
  {
    NpLock lock(s.np(), queue);
    if (!lock.ok()) return false;
    // each_with narrows the walk by identifier; the memcmp keeps only exact matches on the whole
    // identifier.
    s.np().each_with(queue, NP_MSG_ID, msgId, [&](const NpMessage &m) {
      if (memcmp(m.index->msgId, msgId, sizeof m.index->msgId) == 0) rows->push_back(np_row(m));
    });
  }
  Stmt st = s.stmt(
      "SELECT id, priority, put_conn, get_conn, token, md, data FROM messages"
      " WHERE msg_id=?2 AND queue=?1");
  // 24 is the msgId length the header gives; as a blob it matches the msg_id column that
  // vxm_msg_insert_db writes.
  st.bind(1, queue).bind(2, msgId, 24);
  if (!add_db_rows(st, rows)) return false;
  sort_for_delivery(rows);
  return true;
}

bool vxm_msg_insert_db(Store &s, const std::string &queue, int64_t id, int64_t putConn,
                       const VXBYTE *token, const VXMD &md, const void *data, size_t length) {
  // get_conn starts at 0; msg_id and correl_id are stored apart from the md blob so that lookups
  // such as vxm_msg_with_id can filter on them.
  return s
      .stmt("INSERT INTO messages(id, queue, priority, persistence, put_conn, get_conn,"
            " token, msg_id, correl_id, md, data) VALUES(?1,?2,?3,?4,?5,0,?6,?7,?8,?9,?10)")
      .bind(1, id)
      .bind(2, queue)
      .bind(3, md.Priority)
      .bind(4, md.Persistence)
      .bind(5, putConn)
      .bind(6, token, VX_MSG_TOKEN_LENGTH)
      .bind(7, md.MsgId, sizeof md.MsgId)
      .bind(8, md.CorrelId, sizeof md.CorrelId)
      .bind(9, &md, sizeof md)
      .bind(10, data, length)
      .run();
}

}  // namespace vxm
