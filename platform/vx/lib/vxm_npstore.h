/* Non-persistent messages kept in a shared mapping of <qmdir>/qm.np, as a
 * real queue manager keeps them in memory: no SQLite, no disk sync, and
 * locks of one shared word each (vxm_nplock.h) instead of file locks. Messages larger than
 * a slot, or arriving when every slot or every queue entry is taken, go to
 * the SQLite store.
 *
 * Every change of a message becomes visible by one store to a slot's state
 * word (a new message, a removed one) or one field (held by a unit of work,
 * released); the one change of many slots (ending a unit of work) is noted
 * first and finished by the repair after its holder's death. Those words
 * are the truth. A slot can also be owned by one process, out of every
 * queue: a put fills such a slot without a lock and links it under the
 * queue's put lock, a get unlinks under the get lock and copies the
 * message out after; the owner's pid is in the slot's state word, so the slots of a
 * process that died are freed by the repair, or when the free slots run
 * out (those of one whose pid another process has taken, once that one
 * ends too). Beside them the mapping keeps what finds messages fast: an
 * entry per queue with messages here (up to kNpQueues of them), holding the
 * queue's messages in lists by priority in arrival order, its counts, hash
 * chains by message identifier, correlation identifier and token, the list
 * of its messages held by units of work and a few free slots of its own.
 * A queue of a few messages keeps no hash chains (a get by an identifier
 * reads them all); a deeper one gets them at its first such get and keeps
 * them until it is empty.
 *
 * Each queue entry has two locks, so work on different queues does not
 * contend and on one queue a put and a get overlap. A plain put (a message
 * of no unit of work into a slot it owns, on a queue that keeps no key
 * chains) takes the put lock only: it gives the message its identifier and
 * appends it to the tail of its priority's list. A plain get (the next
 * message by priority and arrival, no selection, no cursor) takes the get
 * lock only: it takes the message at the head of the first list that has
 * one. Everything else takes both, the get lock first. The two sides meet
 * at one message only: the putter writes the tail's next link (read by a
 * getter with acquire) and, on an empty list, its head; a getter that would
 * take out the last message of a list, one that finds held messages on the
 * queue, or one about to build key chains, takes the put lock too before it
 * writes anything. What each side writes under its own lock (the get side:
 * the heads and the count of messages taken out; the put side: the tails,
 * the count of messages linked and the block of identifiers) is one cache
 * line each, apart from the locks' and from the queue's name, which takers
 * read first: with many processes on one queue each line a holder touches
 * costs a transfer from the core that wrote it last. A get that finds
 * nothing while the holder of the put lock is dead takes that lock over.
 * A short global lock guards the shared free slots and the giving
 * of entries to queues; a holder takes it only inside a queue's locks, and
 * its death can only lose free slots. Work on many queues at once (ending a
 * unit of work, dropping everything, the repair) takes every lock in order.
 * A lock names its holder (pid and a stamp of its process); a taker that
 * finds the holder of the lock it waits for dead takes the lock over and
 * marks the mapping damaged, and the next taker takes every lock and builds
 * the entries again from the slots. The message identifiers of both stores come from one counter kept
 * here (a queue with an entry takes them in blocks, each above the last),
 * so priority and arrival order hold across both. After a reboot
 * (another boot id) the mapping starts empty. */
#ifndef VXM_NPSTORE_H
#define VXM_NPSTORE_H

#include <vx/vxc.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vxm {

constexpr int kNpSlots = 4096;
constexpr uint32_t kNpDataMax = 16 * 1024;
constexpr int kNpPriorities = 10; /* 0 to 9 */
constexpr int kNpQueues = 48;     /* queues with messages here at once */

/* The identifiers a get selects by, each with a hash chain of its own
 * (those every message has first: see NpIndex). */
enum NpKey { NP_MSG_ID, NP_TOKEN, NP_CORREL_ID, kNpKeys };

/* Neighbours in a list of slots (-1: none; the first's prev means
 * nothing). */
struct NpLinks {
  int32_t prev, next;
};

/* The part of a slot a selection reads: kept apart from the bodies, so
 * that walking a queue touches a few pages only. What a get or a put reads
 * and writes under the queue's lock (the state, what a selection compares,
 * the links of the lists and of the chains every message is in) fills the
 * first cache line, so that a slot last touched by another process costs
 * one transfer. */
struct alignas(64) NpIndex {
  /* The kind (kNpFree, kNpLive, kNpOwned) and, when owned, the owner's
   * pid; written last (release). */
  uint32_t state;
  int32_t priority;
  int64_t id;
  int64_t putConn;  /* unit of work that put it (0: committed) */
  int64_t getConn;  /* unit of work that got it (0: available) */
  int32_t queueEntry;     /* the queue's entry */
  uint32_t length;        /* of the data */
  NpLinks order;          /* the queue's list of its priority; free slots */
  NpLinks key[kNpKeys];   /* the queue's hash chains */
  NpLinks held;           /* the queue's messages held by a unit of work */
  uint64_t queueHash;
  char queue[VX_Q_NAME_LENGTH];
  VXBYTE token[VX_MSG_TOKEN_LENGTH];
  VXBYTE msgId[24], correlId[24];
};
static_assert(offsetof(NpIndex, key) + NP_CORREL_ID * sizeof(NpLinks) == 64,
              "the chains every message is in end the first cache line");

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

/* A place in a queue's delivery order: after the message (priority, id),
 * which was in `slot` when it was seen. */
struct NpPosition {
  int64_t priority = 0, id = 0;
  int slot = -1;
};

/* The sides of a queue's locks a holder takes (see the top). */
enum NpSide { NP_GET_SIDE = 1, NP_PUT_SIDE = 2, NP_BOTH_SIDES = 3 };

/* A queue's messages: all of them, and those a unit of work holds. */
struct NpCounts {
  int64_t all = 0, held = 0;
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

  /* The locks of one queue (both, or one side of them), or (without a
   * queue) every lock. Nested takers take nothing more: a queue inside the
   * same queue or inside every lock. A taker waits as long as the holder
   * lives. False only for a queue name too long or a nesting that would
   * break the order of the locks. With the get side alone, what needs the
   * put side too takes it then; a put side alone is for publish, next_id
   * and below only. */
  bool lock(const std::string &queue, NpSide side = NP_BOTH_SIDES);
  bool lock();
  void unlock();

  /* The identifier of the next message of the queue whose lock is held,
   * of either store: above every one it had before. */
  int64_t next_id();
  /* True when the queue holds fewer than `limit` messages here. */
  bool below(const std::string &queue, int64_t limit);
  /* With a queue's get side alone, after a get found nothing: true when
   * the holder of its put lock died, which this store then took over; the
   * mapping is repaired by the next taker. */
  bool puts_stalled();

  /* A put in three steps: a slot this store owns (-1: none is free), needs
   * no lock; the message written into it, without a lock (false when it is
   * too large for a slot); with the queue's lock, the slot made the queue's
   * message (false when the queue has no entry: the slot stays owned). */
  int reserve();
  bool fill(int slot, const std::string &queue, const VXBYTE *token, const VXMD &md,
            const void *data, size_t length);
  bool publish(int slot, int64_t id, int64_t putConn);
  /* With the queue's lock: the message leaves its queue and its slot
   * becomes this store's, to be read without a lock (owned) and then given
   * back (release). A slot reserve gave and no publish took is given back
   * so too. */
  void take_out(int slot);
  void release(int slot);
  /* The message in a slot: owned, or with its queue's lock held. */
  NpMessage message(int slot) const;

  /* The rest is called with the lock of the queue named, or every lock. */
  /* Stores a message; false when it is too large or no slot is free. */
  bool insert(const std::string &queue, int64_t id, int64_t putConn, const VXBYTE *token,
              const VXMD &md, const void *data, size_t length);
  /* Every message of the queue in delivery order (priority, then arrival),
   * from the first after `after` when given, while f returns true. f may
   * remove the message it is given. */
  void walk(const std::string &queue, const NpPosition *after,
            const std::function<bool(const NpMessage &)> &f);
  /* Every message of the queue (all queues when empty, with every lock);
   * f may remove the message it is given. */
  void each(const std::string &queue, const std::function<void(const NpMessage &)> &f);
  /* The messages of the queue whose identifier of that kind may be `key`
   * (a few others too), in no order; none for an all-zero key. A queue
   * too deep to be read through gets its key chains here. */
  void each_with(const std::string &queue, NpKey kind, const VXBYTE *key,
                 const std::function<void(const NpMessage &)> &f);
  /* The message at the position, if it is still there. */
  NpMessage at(const std::string &queue, const NpPosition &p) const;
  NpCounts counts(const std::string &queue) const;
  /* Those a unit of work holds only: with the get side alone, it reads no
   * line the puts write. */
  int64_t held_count(const std::string &queue) const;
  void remove(int slot);
  void set_get_conn(int slot, int64_t conn);
  /* A unit of work ends: commit makes its puts visible and drops its gets,
   * backout drops its puts and makes its gets available again. With every
   * lock it ends on every queue at once (finished by the repair when its
   * ender dies); with a queue's lock, on that queue only (for a unit of work
   * whose process is gone). */
  void end_uow(int64_t conn, bool commit);
  /* Drops every message of the queue, or (with every lock) every message
   * when empty. */
  void drop(const std::string &queue);

  static uint64_t hash(const std::string &queue);

 private:
  enum Held { HELD_NONE, HELD_QUEUE, HELD_ALL };
  void lock_queue(const std::string &queue, uint64_t queueHash, NpSide side);
  void take_sides(int e, NpSide side);
  void give_sides();
  void hold_puts();
  bool walk_list(int slot, const std::function<bool(const NpMessage &)> &f);
  void offer_arrivals(int e, int chosen, int16_t *seen,
                      const std::function<bool(const NpMessage &)> &f);
  void lock_all();
  void unlock_all();
  int entry_of(const std::string &queue) const;
  int take_slot(int e);
  void free_slot(int slot, int e);
  void free_owned(int slot);
  void own(int slot);
  bool owner_here();
  bool reclaim();
  void repair();
  NpHeader *h_ = nullptr;
  size_t size_ = 0;
  int depth_ = 0;
  Held held_ = HELD_NONE;
  int entry_ = -1; /* the queue entry held (-1: the queue has none) */
  int sides_ = 0;  /* of its locks, those held (NpSide) */
  std::string queue_; /* the queue held */
  /* Slots this store owns: one for the next put, one given back while
   * another was kept (freed under the next lock). */
  int spare_ = -1, done_ = -1;
  int64_t pid_ = 0; /* the owner they name */
  int64_t reclaimedAt_ = 0;     /* when reserve last freed dead owners' slots */
};

/* Holds a queue's lock, or every lock, for a scope. */
class NpLock {
 public:
  explicit NpLock(NpStore &s) : s_(s), ok_(s.lock()) {}
  NpLock(NpStore &s, const std::string &queue, NpSide side = NP_BOTH_SIDES)
      : s_(s), ok_(s.lock(queue, side)) {}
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
