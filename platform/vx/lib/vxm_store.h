/* The queue manager's store: one SQLite database in WAL mode that every
 * connecting process opens. Names and data pass only as bound parameters.
 * Beside it, the file qm.wake holds a change counter in a shared mapping:
 * every commit of any process advances it and wakes the processes blocked
 * on it (waiting gets, writers waiting for the store's write lock). Two more
 * counters there tell a process when what it keeps of the database may be
 * stale: one advances with every commit that changed messages, the other
 * with every commit that changed anything else. Non-persistent messages
 * live beside the database in qm.np (vxm_npstore.h). */
#ifndef VXM_STORE_H
#define VXM_STORE_H

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vxm_npstore.h"

namespace vxm {

/* Writers retry a locked database this many times: the first few tries
 * only yield the processor, the later ones block on the change counter
 * (woken by the holder's commit) for at most kBusyWaitMicros each. */
constexpr int kBusyTries = 10000;
constexpr int kBusyYields = 4;
constexpr int kBusyWaitMicros = 100;

/* The shared change counter and the number of processes blocked on it,
 * apart from the counters that every call reads, so that a change does not
 * take those from the readers' caches. */
struct WakeArea {
  alignas(64) std::atomic<uint32_t> changes;
  std::atomic<uint32_t> waiters;
  alignas(64) std::atomic<uint32_t> messages; /* commits that changed the messages table */
  std::atomic<uint32_t> config;   /* commits that changed any other table */
};

/* Opens <dir>/<name> beside qm.db for reading and writing, made on first
 * use with the owner and mode of qm.db (as SQLite makes its own side files),
 * at least `size` bytes long; it must be a regular file. -1 on failure. */
int vxm_open_side_file(const std::string &dir, const char *name, size_t size);

/* A prepared statement from a store's cache; reset when it goes away. */
class Stmt {
 public:
  Stmt(sqlite3 *db, sqlite3_stmt *s) : db_(db), s_(s) {}
  Stmt(Stmt &&o) noexcept : db_(o.db_), s_(o.s_) { o.s_ = nullptr; }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  /* Resets the statement held so far, then takes the other one. */
  Stmt &operator=(Stmt &&o) noexcept;
  ~Stmt();
  explicit operator bool() const { return s_ != nullptr; }
  Stmt &bind(int i, int64_t v);
  Stmt &bind(int i, const std::string &v);
  Stmt &bind(int i, const void *p, size_t n);
  Stmt &bind_null(int i);
  /* SQLITE_ROW, SQLITE_DONE or an error */
  int step();
  /* Steps to completion; true when done without error. */
  bool run();
  int64_t col_int(int i) const;
  std::string col_text(int i) const;
  std::vector<uint8_t> col_blob(int i) const;
  const void *col_blob_ptr(int i) const;
  int col_bytes(int i) const;

 private:
  sqlite3 *db_;
  sqlite3_stmt *s_;
};

class Store {
 public:
  Store() = default;
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;
  ~Store();
  /* Opens <dir>/qm.db; create makes the file and schema. */
  bool open(const std::string &dir, bool create);
  void close();
  bool is_open() const { return db_ != nullptr; }
  sqlite3 *db() const { return db_; }
  Stmt stmt(const char *sql);
  bool exec(const char *sql);
  std::string error() const;
  /* True when the store holds its tables and passes SQLite's quick check
   * (every page read); else false with what is wrong. */
  bool check(std::string *why);
  /* The change counter: advanced after every commit of any connection. */
  uint32_t changes() const { return wake_->changes.load(); }
  /* Blocks until the change counter is no longer seen or the time comes;
   * false when the time came first. */
  bool wait_change(uint32_t seen, std::chrono::steady_clock::time_point until);
  /* Advances the change counter and wakes its waiters. */
  void announce_change();
  /* The same after a change of the non-persistent messages, which SQLite
   * does not see; with nobody waiting the counter stays, so a get that may
   * wait counts itself as a waiter (Waiting) before its last look. */
  void announce_np_change();
  /* Counts a waiter for its lifetime. */
  class Waiting {
   public:
    explicit Waiting(Store &s) : w_(s.wake_) { w_->waiters.fetch_add(1); }
    ~Waiting() { w_->waiters.fetch_sub(1); }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

   private:
    WakeArea *w_;
  };
  /* Advanced by every commit of any process that changed a table other
   * than the messages: what a connection keeps of them is stale then. */
  uint32_t config_version() const { return wake_->config.load(std::memory_order_acquire); }
  /* False when the database surely holds no message of the queue; one
   * look at it per queue until a commit changes messages again. The last
   * answer is kept with the queue's name, so asking again for the same
   * queue (as a get or put does under the mapping's lock) is one load. */
  bool db_may_hold(const std::string &queue);
  /* The non-persistent messages. */
  NpStore &np() { return np_; }

 private:
  bool map_wake_area(const std::string &dir);
  int64_t first_message_id();
  bool db_may_hold_at(const std::string &queue, uint32_t seen);
  static int on_commit(void *store, sqlite3 *db, const char *name, int pages);
  static void on_update(void *store, int op, const char *db, const char *table, sqlite3_int64);
  static void on_rollback(void *store);
  sqlite3 *db_ = nullptr;
  WakeArea *wake_ = nullptr;
  std::unordered_map<const char *, sqlite3_stmt *> cache_;
  NpStore np_;
  /* What the open transaction changed: messages, other tables. */
  bool changedMessages_ = false, changedConfig_ = false;
  /* Queues seen without messages in the database, and the messages
   * counter then. */
  std::unordered_map<std::string, uint32_t> emptyAt_;
  /* The last answer of db_may_hold, and the messages counter then. */
  struct LastAnswer {
    bool valid = false;
    uint32_t seen = 0;
    bool may = false;
    std::string queue;
  } last_;
};

/* A transaction: BEGIN IMMEDIATE for writers; rolled back unless committed. */
class Txn {
 public:
  Txn(Store &s, bool write);
  ~Txn();
  bool ok() const { return ok_; }
  bool commit();

 private:
  Store &s_;
  bool ok_ = false;
  bool done_ = false;
};

/* Queue-manager attributes kept in the store. */
std::string vxm_attr_get(Store &s, const std::string &key, const std::string &def);
bool vxm_attr_set(Store &s, const std::string &key, const std::string &value);
int64_t vxm_attr_int(Store &s, const std::string &key, int64_t def);

}  // namespace vxm

#endif
