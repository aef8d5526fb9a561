/* Non-persistent messages kept in a shared mapping of <qmdir>/qm.np, as a
 * real queue manager keeps them in memory: no SQLite, no disk sync, and a
 * process-shared robust mutex instead of file locks. Messages larger than a
 * slot, or arriving when every slot is taken, go to the SQLite store.
 *
 * Every change becomes visible by one store to a slot's state word (a new
 * message) or one field (held by a unit of work, released), so a process
 * killed while it holds the lock leaves the slots whole; the one change of
 * many slots (ending a unit of work) is noted first and finished by the next
 * holder of the lock. The message identifiers of both stores come from one
 * counter kept here, so priority and arrival order hold across both. After
 * a reboot (another boot id) the mapping starts empty. */
#ifndef VXM_NPSTORE_H
#define VXM_NPSTORE_H

#include <vx/vxc.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vxm {

constexpr int kNpSlots = 4096;
constexpr uint32_t kNpDataMax = 16 * 1024;

/* The part of a slot a selection reads: kept apart from the bodies, so
 * that walking a queue touches a few pages only. */
struct NpIndex {
  uint32_t state;   /* kNpFree or kNpLive, written last (release) */
  int32_t priority;
  int64_t id;
  int64_t putConn;  /* unit of work that put it (0: committed) */
  int64_t getConn;  /* unit of work that got it (0: available) */
  uint64_t queueHash;
  char queue[VX_Q_NAME_LENGTH];
  VXBYTE token[VX_MSG_TOKEN_LENGTH];
  VXBYTE msgId[24], correlId[24];
};

/* The message itself. */
struct NpBody {
  VXMD md;
  uint32_t length;
  uint8_t data[kNpDataMax];
};

struct NpHeader;

/* A message as the store takes and gives it. */
struct NpMessage {
  int slot = -1;
  const NpIndex *index = nullptr;
  const NpBody *body = nullptr;
};

class NpStore {
 public:
  NpStore() = default;
  NpStore(const NpStore &) = delete;
  NpStore &operator=(const NpStore &) = delete;
  ~NpStore() { close(); }
  /* Maps <dir>/qm.np (made with the mode and owner of qm.db); first_id gives
   * the first message identifier when the mapping starts empty. */
  bool open(const std::string &dir, const std::function<int64_t()> &first_id);
  void close();

  /* The lock, taken by the outermost of nested holders of this store;
   * false when it cannot be taken (a holder died while repairing). */
  bool lock();
  void unlock();

  /* The rest is called with the lock held. */
  int64_t next_id();
  /* Stores a message; false when it is too large or no slot is free. */
  bool insert(const std::string &queue, int64_t id, int64_t putConn, const VXBYTE *token,
              const VXMD &md, const void *data, size_t length);
  /* Every message of the queue (all queues when empty), in no order. */
  void each(const std::string &queue, const std::function<void(const NpMessage &)> &f) const;
  void remove(int slot);
  void set_get_conn(int slot, int64_t conn);
  /* A unit of work ends: commit makes its puts visible and drops its gets,
   * backout drops its puts and makes its gets available again. */
  void end_uow(int64_t conn, bool commit);
  /* Drops every message of the queue, or every message when empty. */
  void drop(const std::string &queue);

  static uint64_t hash(const std::string &queue);

 private:
  void repair();
  NpHeader *h_ = nullptr;
  size_t size_ = 0;
  int depth_ = 0;
};

/* Holds a store's lock for a scope. */
class NpLock {
 public:
  explicit NpLock(NpStore &s) : s_(s), ok_(s.lock()) {}
  ~NpLock() {
    if (ok_) s_.unlock();
  }
  NpLock(const NpLock &) = delete;
  NpLock &operator=(const NpLock &) = delete;
  bool ok() const { return ok_; }

 private:
  NpStore &s_;
  bool ok_;
};

}  // namespace vxm

#endif
