/*
 * Gives every process one shared view of the queue manager's SQLite database. Store::open opens
 * the database, maps qm.wake, installs the busy, commit (WAL), update and rollback callbacks,
 * switches to WAL mode and, on create, builds the schema. It then opens the non-persistent store.
 * During a transaction, on_update marks which kind of table changed; on_commit turns those marks
 * into advances of the shared counters and wakes blocked processes; on_rollback drops the marks.
 * Stmt wraps statements borrowed from Store's cache and returns them reset, and Txn brackets work
 * in BEGIN/COMMIT with rollback on scope exit.
 */
#include "vxm_store.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "vxm_futex.h"

namespace vxm {

// Run only when the store is created; every statement is IF NOT EXISTS, so running it on an
// existing store leaves it as it is. messages_order serves reads in priority-descending, then id
// order within a queue, and the two partial indexes hold only rows that some connection holds
// (put_conn or get_conn not 0).
static const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS attrs(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS queues(name TEXT PRIMARY KEY, kind INTEGER NOT NULL,"
    " def_priority INTEGER NOT NULL, def_persistence INTEGER NOT NULL,"
    " max_msg_length INTEGER NOT NULL, max_depth INTEGER NOT NULL,"
    " owner_conn INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " queue TEXT NOT NULL, priority INTEGER NOT NULL, persistence INTEGER NOT NULL,"
    " put_conn INTEGER NOT NULL DEFAULT 0, get_conn INTEGER NOT NULL DEFAULT 0,"
    " token BLOB NOT NULL, msg_id BLOB NOT NULL, correl_id BLOB NOT NULL,"
    " md BLOB NOT NULL, data BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS messages_order ON messages(queue, priority DESC, id);"
    "CREATE INDEX IF NOT EXISTS messages_token ON messages(token);"
    "CREATE INDEX IF NOT EXISTS messages_msg_id ON messages(queue, msg_id, priority DESC, id);"
    "CREATE INDEX IF NOT EXISTS messages_correl_id"
    " ON messages(queue, correl_id, priority DESC, id);"
    "CREATE INDEX IF NOT EXISTS messages_put_held ON messages(put_conn) WHERE put_conn<>0;"
    "CREATE INDEX IF NOT EXISTS messages_get_held ON messages(get_conn) WHERE get_conn<>0;"
    "CREATE TABLE IF NOT EXISTS conns(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " pid INTEGER NOT NULL, start_time INTEGER NOT NULL, user TEXT NOT NULL,"
    " program TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS opens(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " conn INTEGER NOT NULL, queue TEXT NOT NULL, options INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS opens_queue ON opens(queue);"
    "CREATE TABLE IF NOT EXISTS hooks(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " kind TEXT NOT NULL, call TEXT NOT NULL DEFAULT '', object TEXT NOT NULL DEFAULT '',"
    " origin TEXT NOT NULL DEFAULT '', pid INTEGER NOT NULL DEFAULT 0,"
    " nth INTEGER NOT NULL DEFAULT 1, count INTEGER NOT NULL DEFAULT 1,"
    " seen INTEGER NOT NULL DEFAULT 0, cc INTEGER NOT NULL DEFAULT 2,"
    " reason INTEGER NOT NULL DEFAULT 0, datalen INTEGER NOT NULL DEFAULT -1,"
    " principal TEXT NOT NULL DEFAULT '', op TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS authrecs(object TEXT NOT NULL, ptype TEXT NOT NULL,"
    " principal TEXT NOT NULL, ops INTEGER NOT NULL, PRIMARY KEY(object, ptype, principal));";

/* The tables of the schema, which a sound store holds. */
static const char kTablesQuery[] =
    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN"
    " ('attrs','queues','messages','conns','opens','hooks','authrecs')";
// Must equal the number of names listed in kTablesQuery (seven); the subs table made on demand by
// subscriptions is not among them.
static const int kTables = 7;

Stmt::~Stmt() {
  if (s_ != nullptr) {
    /* A writing statement left at its first row (RETURNING) is finished:
     * an autocommit then happens in a step, which runs the commit hook that
     * advances the counters; a reset would commit without it. */
    if (sqlite3_stmt_busy(s_) && !sqlite3_stmt_readonly(s_))
      while (sqlite3_step(s_) == SQLITE_ROW) {
      }
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
}

// The destructor call finishes and resets the statement held so far, so it goes back to the cache
// clean; nulling o.s_ keeps the moved-from object's destructor from resetting the statement now
// owned here.
Stmt &Stmt::operator=(Stmt &&o) noexcept {
  if (this != &o) {
    this->~Stmt();
    db_ = o.db_;
    s_ = o.s_;
    o.s_ = nullptr;
  }
  return *this;
}

Stmt &Stmt::bind(int i, int64_t v) {
  if (s_) sqlite3_bind_int64(s_, i, v);
  return *this;
}

Stmt &Stmt::bind(int i, const std::string &v) {
  // The explicit length keeps embedded NUL bytes, and SQLITE_TRANSIENT makes SQLite copy the text,
  // so the string may go away before the step.
  if (s_) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt &Stmt::bind(int i, const void *p, size_t n) {
  // A null pointer would bind SQL NULL, which the NOT NULL blob columns reject; a zero-length blob
  // is therefore bound from this byte.
  static const char empty = 0;
  if (s_) sqlite3_bind_blob(s_, i, n ? p : &empty, static_cast<int>(n), SQLITE_TRANSIENT);
  return *this;
}

Stmt &Stmt::bind_null(int i) {
  if (s_) sqlite3_bind_null(s_, i);
  return *this;
}

// A statement whose prepare failed answers SQLITE_MISUSE, so run() on it returns false instead of
// crashing.
int Stmt::step() { return s_ ? sqlite3_step(s_) : SQLITE_MISUSE; }

bool Stmt::run() {
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

int64_t Stmt::col_int(int i) const { return sqlite3_column_int64(s_, i); }

// A NULL column comes back as an empty string.
std::string Stmt::col_text(int i) const {
  const unsigned char *t = sqlite3_column_text(s_, i);
  return t ? std::string(reinterpret_cast<const char *>(t), sqlite3_column_bytes(s_, i))
           : std::string();
}

std::vector<uint8_t> Stmt::col_blob(int i) const {
  const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(s_, i));
  return std::vector<uint8_t>(p, p + sqlite3_column_bytes(s_, i));
}

const void *Stmt::col_blob_ptr(int i) const { return sqlite3_column_blob(s_, i); }

int Stmt::col_bytes(int i) const { return sqlite3_column_bytes(s_, i); }

/* The WAL frames after which a commit copies the log back into the
 * database (SQLite's own default, which the commit hook takes over). */
static const int kCheckpointPages = 1000;

/* Blocks on the counter while it holds `seen`, for at most `micros`. */
static void wait_on(WakeArea *w, uint32_t seen, int64_t micros) {
  // Splits the microseconds into seconds and nanoseconds, e.g. 1500000 becomes {1, 500000000}.
  struct timespec rel = {static_cast<time_t>(micros / 1000000),
                         static_cast<long>(micros % 1000000) * 1000};
  // The waiter is counted before the counter is compared, so an announcer that advances it after
  // this load sees a non-zero waiters count and wakes; the futex wait itself returns at once if
  // the value already moved.
  w->waiters.fetch_add(1);
  if (w->changes.load() == seen) vxm_futex_wait(&w->changes, seen, &rel);
  w->waiters.fetch_sub(1);
}

// Returning 0 makes SQLite give up with SQLITE_BUSY. After 4 yields, each of the remaining 9996
// tries blocks for at most 100 microseconds on the next commit of any process, about one second in
// all.
static int busy_handler(void *area, int tries) {
  if (tries >= kBusyTries) return 0;
  if (tries < kBusyYields) {
    sched_yield();
  } else {
    WakeArea *w = static_cast<WakeArea *>(area);
    wait_on(w, w->changes.load(), kBusyWaitMicros);
  }
  return 1;
}

// The wake system call is skipped when no process is counted as waiting.
void Store::announce_change() {
  wake_->changes.fetch_add(1);
  if (wake_->waiters.load() != 0) vxm_futex_wake(&wake_->changes, INT_MAX);
}

/* The change was made under the mapping's lock, given up before this: a
 * waiter counted after the fence looks at the queue after the change. */
void Store::announce_np_change() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (wake_->waiters.load(std::memory_order_relaxed) != 0) announce_change();
}

/* A commit that wrote the database: the counters of what it changed (both
 * when SQLite reported no row, as for a whole table emptied at once), then
 * the change counter. */
int Store::on_commit(void *store, sqlite3 *db, const char *name, int pages) {
  // A commit with neither mark set is credited to both counters, so no cache survives a change
  // SQLite did not report row by row. The marks are cleared before the next transaction begins.
  Store *s = static_cast<Store *>(store);
  bool unknown = !s->changedMessages_ && !s->changedConfig_;
  if (s->changedMessages_ || unknown) s->wake_->messages.fetch_add(1, std::memory_order_release);
  if (s->changedConfig_ || unknown) s->wake_->config.fetch_add(1, std::memory_order_release);
  s->changedMessages_ = s->changedConfig_ = false;
  s->announce_change();
  // Passive checkpoints never wait for readers; they copy what they can once the log holds 1000
  // frames or more.
  if (pages >= kCheckpointPages)
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

void Store::on_update(void *store, int, const char *, const char *table, sqlite3_int64) {
  Store *s = static_cast<Store *>(store);
  (strcmp(table, "messages") == 0 ? s->changedMessages_ : s->changedConfig_) = true;
}

void Store::on_rollback(void *store) {
  Store *s = static_cast<Store *>(store);
  // Without this, the next commit would be credited with changes the rollback undid.
  s->changedMessages_ = s->changedConfig_ = false;
}

// Needs qm.db to exist, since the new file takes its permission bits. O_NOFOLLOW refuses a
// symbolic link, and O_NONBLOCK keeps the open from blocking on a FIFO before S_ISREG rejects it.
// Ownership is copied only for a new, empty file when running as root. The file is grown to size
// but never shrunk.
int vxm_open_side_file(const std::string &dir, const char *name, size_t size) {
  struct stat db;
  if (stat((dir + "/qm.db").c_str(), &db) != 0) return -1;
  int fd = ::open((dir + "/" + name).c_str(),
                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, db.st_mode & 0777);
  if (fd < 0) return -1;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size == 0 && geteuid() == 0 && fchown(fd, db.st_uid, db.st_gid) != 0) ok = false;
  if (ok && st.st_size < static_cast<off_t>(size)) ok = ftruncate(fd, size) == 0;
  if (ok) return fd;
  ::close(fd);
  return -1;
}

/* Maps <dir>/qm.wake. */
bool Store::map_wake_area(const std::string &dir) {
  int fd = vxm_open_side_file(dir, "qm.wake", sizeof(WakeArea));
  if (fd < 0) return false;
  // The descriptor is closed right after mapping; the shared mapping stays valid without it.
  void *p = mmap(nullptr, sizeof(WakeArea), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return false;
  wake_ = static_cast<WakeArea *>(p);
  return true;
}

/* Above every identifier the messages table has given (0 when it cannot
 * be read: a damaged store, which nothing puts to). */
int64_t Store::first_message_id() {
  // Takes the larger of the highest id present and the AUTOINCREMENT sequence, plus one: rows up
  // to 40 with a sequence of 57 give 58. The result is handed to np_.open as a callback.
  Stmt st = stmt(
      "SELECT max(coalesce((SELECT max(id) FROM messages), 0),"
      " coalesce((SELECT seq FROM sqlite_sequence WHERE name='messages'), 0)) + 1");
  return st.step() == SQLITE_ROW ? st.col_int(0) : 1;
}

bool Store::db_may_hold(const std::string &queue) {
  // A repeat question for the same queue with an unchanged messages counter is answered from last_
  // without touching the database.
  uint32_t seen = wake_->messages.load(std::memory_order_acquire);
  if (last_.valid && last_.seen == seen && last_.queue == queue) return last_.may;
  last_ = {true, seen, db_may_hold_at(queue, seen), queue};
  return last_.may;
}

bool Store::db_may_hold_at(const std::string &queue, uint32_t seen) {
  // An entry holds the messages counter at which the queue was found empty; any later commit that
  // changes messages advances the counter and makes the entry stale.
  auto it = emptyAt_.find(queue);
  if (it != emptyAt_.end() && it->second == seen) return false;
  Stmt st = stmt("SELECT EXISTS(SELECT 1 FROM messages WHERE queue=?1)");
  st.bind(1, queue);
  // A failed query answers true, so a read error never hides messages.
  if (st.step() != SQLITE_ROW || st.col_int(0) != 0) return true;
  emptyAt_[queue] = seen;
  return false;
}

// Loops because a wake may come from a timeout or a spurious return; the remaining time is
// recomputed each round, and a zero or negative remainder ends the wait.
bool Store::wait_change(uint32_t seen, std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (wake_->changes.load() != seen) return true;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    wait_on(wake_, seen, left);
  }
}

Store::~Store() { close(); }

bool Store::open(const std::string &dir, bool create) {
  // Closing first lets open be called again on the same Store.
  close();
  std::string path = dir + "/qm.db";
  // NOMUTEX leaves the connection without SQLite's own serialization, so one Store must not be
  // used by two threads at once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    close();
    return false;
  }
  if (!map_wake_area(dir)) {
    close();
    return false;
  }
  // Installed only after the mapping, because the busy handler and on_commit dereference the wake
  // area.
  sqlite3_busy_handler(db_, busy_handler, wake_);
  sqlite3_wal_hook(db_, on_commit, this);
  sqlite3_update_hook(db_, on_update, this);
  sqlite3_rollback_hook(db_, on_rollback, this);
  if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
      (create && !exec(kSchema)) || !np_.open(dir, [this] { return first_message_id(); })) {
    close();
    return false;
  }
  return true;
}

// Cached statements are finalized before sqlite3_close_v2, which otherwise would defer the close.
// The mapping goes last because closing may still commit through on_commit.
void Store::close() {
  np_.close();
  emptyAt_.clear();
  last_.valid = false;
  for (auto &e : cache_) sqlite3_finalize(e.second);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (wake_ != nullptr) munmap(wake_, sizeof(WakeArea));
  wake_ = nullptr;
}

// The cache is keyed by the pointer, not the text, so callers pass string literals; a failed
// prepare is not cached and is retried on the next call, e.g. once the subs table exists.
Stmt Store::stmt(const char *sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return Stmt(db_, it->second);
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
    return Stmt(db_, nullptr);
  cache_[sql] = s;
  return Stmt(db_, s);
}

bool Store::exec(const char *sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Store::error() const { return db_ ? sqlite3_errmsg(db_) : "store not open"; }

bool Store::check(std::string *why) {
  // quick_check(1) stops at the first problem and reports "ok" when there is none.
  Stmt quick = stmt("PRAGMA quick_check(1)");
  if (quick.step() != SQLITE_ROW) {
    *why = error();
    return false;
  }
  *why = quick.col_text(0);
  if (*why != "ok") return false;
  // Assigning an empty Stmt resets the quick_check statement before the second query runs.
  quick = Stmt(nullptr, nullptr);
  Stmt tables = stmt(kTablesQuery);
  if (tables.step() == SQLITE_ROW && tables.col_int(0) == kTables) return true;
  *why = "tables missing";
  return false;
}

Txn::Txn(Store &s, bool write) : s_(s) {
  // BEGIN IMMEDIATE takes the write lock at the start, so a writer waits here through the busy
  // handler rather than mid-transaction.
  ok_ = s_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Txn::~Txn() {
  if (ok_ && !done_) s_.exec("ROLLBACK");
}

// done_ is set before COMMIT, so a failed commit is rolled back once here and not again by the
// destructor.
bool Txn::commit() {
  if (!ok_ || done_) return false;
  done_ = true;
  if (s_.exec("COMMIT")) return true;
  s_.exec("ROLLBACK");
  return false;
}

std::string vxm_attr_get(Store &s, const std::string &key, const std::string &def) {
  Stmt st = s.stmt("SELECT value FROM attrs WHERE key=?1");
  st.bind(1, key);
  return st.step() == SQLITE_ROW ? st.col_text(0) : def;
}

bool vxm_attr_set(Store &s, const std::string &key, const std::string &value) {
  return s.stmt("INSERT INTO attrs(key, value) VALUES(?1, ?2)"
                " ON CONFLICT(key) DO UPDATE SET value=excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

int64_t vxm_attr_int(Store &s, const std::string &key, int64_t def) {
  std::string v = vxm_attr_get(s, key, "");
  // A missing or empty value gives def; text strtoll cannot read gives 0.
  return v.empty() ? def : strtoll(v.c_str(), nullptr, 10);
}

}  // namespace vxm
