#include "vxm_npstore.h"

#include <errno.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "vxm_md.h"
#include "vxm_nplock.h"
#include "vxm_proc.h"
#include "vxm_store.h"

namespace vxm {

namespace {

constexpr uint32_t kNpFree = 0;
constexpr uint32_t kNpLive = 1;
constexpr uint32_t kNpOwned = 2; /* a process's, in no queue */

/* The state word of a slot the process owns; its kind; its owner. */
uint32_t owned_by(int64_t pid) { return kNpOwned | static_cast<uint32_t>(pid) << 2; }
uint32_t kind_of(uint32_t state) { return state & 3; }
int64_t owner_of(uint32_t state) { return state >> 2; }
constexpr int kKeyBuckets = 512; /* per queue and kind of identifier */
/* A queue of at most this many messages is not kept in key chains: a
 * selection by an identifier reads its messages instead, cheaper than
 * writing the chains' lines on every put and get. */
constexpr int kUnchainedMax = 8;
constexpr int kStash = 4;        /* free slots a queue keeps for its next puts */
constexpr int64_t kIdBlock = 256; /* identifiers a queue takes at once */

/* Names the layout, so a mapping of another layout starts empty. */
const char kMagic[16] = "VXMNP11";

/* A list of slots, linked through one of their NpLinks; two bytes a slot
 * number, so a queue's list ends fit in one cache line. */
struct NpList {
  int16_t head, tail;
};
static_assert(kNpSlots <= INT16_MAX, "a slot number fits a list's head and tail");

/* The words a putter and a getter holding different locks both reach (list
 * ends and links, the counts) are read with acquire and written with
 * release: a message a link reaches is seen whole. */
template <typename T>
T ld(const T &v) {
  return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}
template <typename T, typename U>
void st(T &v, U x) {
  __atomic_store_n(&v, static_cast<T>(x), __ATOMIC_RELEASE);
}

std::string boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id.substr(0, 39);
}

}  // namespace

/* A queue with messages here, or without any since it last had some. Its
 * hash, name and chained change with the global lock and both of its own
 * held, or with every lock (readers without a lock read the hash only).
 * Each part has cache lines of its own: the get lock's and the put lock's;
 * the name, which takers read and nobody writes while the queue keeps its
 * entry; what a get writes under the get lock, in one line; what a put
 * writes under the put lock, in one line; the rest, which freeing slots,
 * units of work and selections by identifier use (the get lock). The lists
 * by priority have their heads on the get side's line and their tails on
 * the put side's; the queue's count is what was linked less what was taken
 * out. */
struct alignas(64) NpQueue {
  NpMutex lock;    /* the get lock */
  NpMutex putLock;
  uint64_t hash; /* 0: the entry was never given to a queue */
  char name[VX_Q_NAME_LENGTH];
  int32_t chained; /* every message is in the key chains (else none is) */
  alignas(64) int64_t removed;
  int32_t held;
  int16_t head[kNpPriorities];
  alignas(64) int64_t added;
  int64_t removedSeen; /* `removed` as a putter last read it */
  /* Identifiers taken from the shared counter in a block, given to the
   * queue's next messages (idNext == idEnd: none kept). */
  int64_t idNext, idEnd;
  int16_t tail[kNpPriorities];
  alignas(64) int32_t stashed; /* free slots kept in stash */
  int32_t stash[kStash];
  NpList heldList;
  NpList keyBucket[kNpKeys][kKeyBuckets];
};
static_assert(offsetof(NpQueue, head) + sizeof(NpQueue::head) - offsetof(NpQueue, removed) <= 64,
              "what a get writes under the get lock is one cache line");
static_assert(offsetof(NpQueue, tail) + sizeof(NpQueue::tail) - offsetof(NpQueue, added) <= 64,
              "what a put writes under the put lock is one cache line");

struct NpHeader {
  char magic[16];
  uint64_t bytes;          /* the layout: its size and parameters */
  uint32_t slots, dataMax;
  char boot[40];
  NpMutex lock;            /* the global lock: free slots, entries' queues */
  alignas(64) int32_t freeSlot; /* free slots, through order.next */
  alignas(64) int64_t nextId;
  alignas(64) uint32_t damaged; /* a holder died: rebuild before use */
  int64_t pendingConn;     /* a unit of work being ended, finished by repair */
  int32_t pendingCommit;
  /* Built from the slots (rebuild): */
  NpQueue queues[kNpQueues];
  NpIndex index[kNpSlots];
  NpBody body[kNpSlots];
};

/* FNV-1a of the bytes. */
static uint64_t fnv1a(const void *bytes, size_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t NpStore::hash(const std::string &queue) {
  const uint64_t h = fnv1a(queue.data(), queue.size());
  return h != 0 ? h : 1; /* 0 marks an entry without a queue */
}

namespace {

NpLinks &order_of(NpIndex &x) { return x.order; }
NpLinks &held_of(NpIndex &x) { return x.held; }
/* The links of the hash chain of one kind of identifier. */
auto key_links(int kind) {
  return [kind](NpIndex &x) -> NpLinks & { return x.key[kind]; };
}

/* Appending reads and writes the tail, and the head only of an empty
 * list; the slot is linked last, so a getter that reaches it sees it
 * whole. */
template <typename Of>
void append(NpHeader *h, int16_t &head, int16_t &tail, int slot, Of of) {
  NpLinks &n = of(h->index[slot]);
  const int last = ld(tail);
  st(n.prev, last);
  st(n.next, -1);
  if (last >= 0)
    st(of(h->index[last]).next, slot);
  else
    st(head, slot);
  st(tail, slot);
}

/* Taking out the first of a list leaves its next one's prev as it was:
 * the first's prev is never read (nothing goes before the first), so the
 * common get writes no neighbour's line. The tail is read and written only
 * when the slot is the last (it has no next). */
template <typename Of>
void detach(NpHeader *h, int16_t &head, int16_t &tail, int slot, Of of) {
  NpLinks &n = of(h->index[slot]);
  const int next = ld(n.next), prev = ld(n.prev);
  const bool first = ld(head) == slot, last = next < 0;
  if (first)
    st(head, next);
  else
    st(of(h->index[prev]).next, next);
  if (last)
    st(tail, first ? -1 : prev);
  else if (!first)
    st(of(h->index[next]).prev, prev);
  st(n.prev, -1);
  st(n.next, -1);
}

template <typename Of>
void append(NpHeader *h, NpList &l, int slot, Of of) {
  append(h, l.head, l.tail, slot, of);
}

template <typename Of>
void detach(NpHeader *h, NpList &l, int slot, Of of) {
  detach(h, l.head, l.tail, slot, of);
}

int64_t count_of(const NpQueue &q) { return ld(q.added) - ld(q.removed); }

size_t key_size(int kind) { return kind == NP_TOKEN ? VX_MSG_TOKEN_LENGTH : 24; }

const VXBYTE *key_of(const NpIndex &x, int kind) {
  return kind == NP_MSG_ID ? x.msgId : kind == NP_CORREL_ID ? x.correlId : x.token;
}

/* The queue's hash chain of a key; all-zero keys select nothing and are
 * in none. */
NpList *key_chain(NpQueue &q, int kind, const VXBYTE *key) {
  if (vxm_all_zero(key, key_size(kind))) return nullptr;
  return &q.keyBucket[kind][fnv1a(key, key_size(kind)) % kKeyBuckets];
}

bool same_queue(const NpIndex &x, uint64_t queueHash, const char *queue) {
  return x.queueHash == queueHash && strncmp(x.queue, queue, VX_Q_NAME_LENGTH) == 0;
}

bool names(const NpQueue &q, uint64_t queueHash, const char *queue) {
  return q.hash == queueHash && strncmp(q.name, queue, VX_Q_NAME_LENGTH) == 0;
}

/* The entry of the queue, with every lock or the global one held. */
int find_queue(const NpHeader *h, const char *queue, uint64_t queueHash) {
  for (int i = 0; i < kNpQueues; ++i) {
    const int e = static_cast<int>((queueHash + i) % kNpQueues);
    if (names(h->queues[e], queueHash, queue)) return e;
  }
  return -1;
}

/* The entry that seems to be the queue's, looked for without a lock: its
 * name is checked once its lock is held. */
int probe_queue(const NpHeader *h, uint64_t queueHash) {
  for (int i = 0; i < kNpQueues; ++i) {
    const int e = static_cast<int>((queueHash + i) % kNpQueues);
    if (__atomic_load_n(&h->queues[e].hash, __ATOMIC_ACQUIRE) == queueHash) return e;
  }
  return -1;
}

void name_queue(NpQueue &q, const char *queue, uint64_t queueHash) {
  q.idNext = q.idEnd = 0; /* the last queue's block is below this one's ids */
  memset(q.name, 0, sizeof q.name);
  strncpy(q.name, queue, sizeof q.name);
  __atomic_store_n(&q.hash, queueHash, __ATOMIC_RELEASE);
}

/* An entry without messages, with every lock held; -1 when none. */
int unused_queue(const NpHeader *h, uint64_t queueHash) {
  for (int i = 0; i < kNpQueues; ++i) {
    const int e = static_cast<int>((queueHash + i) % kNpQueues);
    if (count_of(h->queues[e]) == 0) return e;
  }
  return -1;
}

bool is_held(const NpIndex &x) { return x.putConn != 0 || x.getConn != 0; }

/* Enters a message in the queue's key chains. */
void chain_keys(NpHeader *h, NpQueue &q, int slot) {
  for (int k = 0; k < kNpKeys; ++k) {
    NpList *chain = key_chain(q, k, key_of(h->index[slot], k));
    if (chain != nullptr) append(h, *chain, slot, key_links(k));
  }
}

/* Enters every message of the queue in its key chains, which are kept
 * from now on until the queue is empty. */
void chain_queue(NpHeader *h, NpQueue &q) {
  for (int16_t first : q.head)
    for (int s = first; s >= 0; s = h->index[s].order.next) chain_keys(h, q, s);
  q.chained = 1;
}

/* Enters a live slot in its queue's lists, and chains when it keeps them.
 * Counted before it can be reached: a count read beside it is never
 * short. */
void link(NpHeader *h, int e, int slot) {
  NpIndex &x = h->index[slot];
  NpQueue &q = h->queues[e];
  x.queueEntry = e;
  st(q.added, q.added + 1);
  append(h, q.head[x.priority], q.tail[x.priority], slot, order_of);
  if (q.chained) chain_keys(h, q, slot);
  if (is_held(x)) {
    append(h, q.heldList, slot, held_of);
    ++q.held;
  }
}

/* Takes a slot out of everything link entered it in. */
void unlink(NpHeader *h, int slot) {
  NpIndex &x = h->index[slot];
  NpQueue &q = h->queues[x.queueEntry];
  detach(h, q.head[x.priority], q.tail[x.priority], slot, order_of);
  for (int k = 0; q.chained && k < kNpKeys; ++k) {
    NpList *chain = key_chain(q, k, key_of(x, k));
    if (chain != nullptr) detach(h, *chain, slot, key_links(k));
  }
  if (is_held(x)) {
    detach(h, q.heldList, slot, held_of);
    --q.held;
  }
  st(q.removed, q.removed + 1);
  /* Every chain is empty. A queue that keeps chains has no plain puts,
   * so its count is exact here. */
  if (q.chained && count_of(q) == 0) q.chained = 0;
}

/* Sets who holds a live message, keeping the held list. */
void set_conns(NpHeader *h, int slot, int64_t putConn, int64_t getConn) {
  NpIndex &x = h->index[slot];
  const bool was = is_held(x);
  __atomic_store_n(&x.putConn, putConn, __ATOMIC_RELEASE);
  __atomic_store_n(&x.getConn, getConn, __ATOMIC_RELEASE);
  if (was == is_held(x)) return;
  NpQueue &q = h->queues[x.queueEntry];
  if (was) {
    detach(h, q.heldList, slot, held_of);
    --q.held;
  } else {
    append(h, q.heldList, slot, held_of);
    ++q.held;
  }
}

void push_free(NpHeader *h, int slot) {
  h->index[slot].order.next = h->freeSlot;
  h->freeSlot = slot;
}

int pop_free(NpHeader *h) {
  const int slot = h->freeSlot;
  if (slot >= 0) h->freeSlot = h->index[slot].order.next;
  return slot;
}

void empty_queue(NpQueue &q) {
  __atomic_store_n(&q.hash, uint64_t{0}, __ATOMIC_RELEASE);
  memset(q.name, 0, sizeof q.name);
  q.added = q.removed = q.removedSeen = 0;
  q.held = q.chained = q.stashed = 0;
  q.idNext = q.idEnd = 0;
  for (int16_t &first : q.head) first = -1;
  for (int16_t &last : q.tail) last = -1;
  q.heldList = {-1, -1};
  for (auto &kind : q.keyBucket)
    for (NpList &l : kind) l = {-1, -1};
}

/* Frees the slots owned by processes that are gone (with every lock: no
 * slot changes hands meanwhile). */
void free_dead_owners(NpHeader *h) {
  for (int s = kNpSlots - 1; s >= 0; --s) {
    NpIndex &x = h->index[s];
    if (kind_of(x.state) != kNpOwned ||
        vxm_proc_alive(owner_of(x.state), vxm_proc_start_time(owner_of(x.state))))
      continue;
    __atomic_store_n(&x.state, kNpFree, __ATOMIC_RELEASE);
    push_free(h, s);
  }
}

/* Builds the entries, lists, chains and counts again from the slots'
 * states, the live ones in arrival order; every free slot, and every slot
 * of an owner that is gone, goes to the shared free list. */
void rebuild(NpHeader *h) {
  for (NpQueue &q : h->queues) empty_queue(q);
  h->freeSlot = -1;
  std::vector<int> live;
  for (int s = kNpSlots - 1; s >= 0; --s) {
    if (h->index[s].state == kNpLive)
      live.push_back(s);
    else if (kind_of(h->index[s].state) != kNpOwned)
      push_free(h, s);
  }
  free_dead_owners(h);
  std::sort(live.begin(), live.end(),
            [h](int a, int b) { return h->index[a].id < h->index[b].id; });
  for (int s : live) {
    const NpIndex &x = h->index[s];
    int e = find_queue(h, x.queue, x.queueHash);
    if (e < 0) { /* each queue with messages had an entry, so one is free */
      e = unused_queue(h, x.queueHash);
      name_queue(h->queues[e], x.queue, x.queueHash);
    }
    link(h, e, s);
  }
}

bool layout_current(const NpHeader *h, const std::string &boot) {
  return memcmp(h->magic, kMagic, sizeof kMagic) == 0 && h->bytes == sizeof(NpHeader) &&
         h->slots == kNpSlots && h->dataMax == kNpDataMax && boot == h->boot;
}

/* Starts an empty mapping: no message, new locks, the identifier counter. */
void start_empty(NpHeader *h, const std::string &boot, int64_t firstId) {
  memset(h->magic, 0, sizeof h->magic);
  memset(h->index, 0, sizeof h->index);
  h->lock = NpMutex{};
  for (NpQueue &q : h->queues) q.lock = q.putLock = NpMutex{};
  h->bytes = sizeof(NpHeader);
  h->slots = kNpSlots;
  h->dataMax = kNpDataMax;
  h->nextId = firstId;
  h->damaged = 0;
  h->pendingConn = 0;
  h->pendingCommit = 0;
  rebuild(h);
  snprintf(h->boot, sizeof h->boot, "%s", boot.c_str());
  std::atomic_thread_fence(std::memory_order_release);
  memcpy(h->magic, kMagic, sizeof kMagic);
}

/* A lock taken over from a holder that died leaves the mapping damaged:
 * the next taker of every lock builds it again. */
bool owned(NpHeader *h, NpTake got) {
  if (got == NP_TAKEN_OVER) __atomic_store_n(&h->damaged, 1u, __ATOMIC_RELEASE);
  return got != NP_NOT_TAKEN;
}

/* Waits as long as the holder lives: a take always ends holding the lock. */
void take(NpHeader *h, NpMutex &m) { owned(h, np_take(m)); }

bool try_take(NpHeader *h, NpMutex &m) { return owned(h, np_try_take(m)); }

void give(NpMutex &m) { np_give(m); }

bool damaged(const NpHeader *h) { return __atomic_load_n(&h->damaged, __ATOMIC_ACQUIRE) != 0; }

/* With the global lock: the queue's entry, or a free one (never given, or
 * without messages and not locked) given to it and returned with both its
 * locks held (*locked); -1 when there is none. */
int find_or_give(NpHeader *h, const char *queue, uint64_t queueHash, bool *locked) {
  int e = find_queue(h, queue, queueHash);
  if (e >= 0) return e;
  for (int i = 0; i < kNpQueues; ++i) {
    e = static_cast<int>((queueHash + i) % kNpQueues);
    NpQueue &q = h->queues[e];
    if (!try_take(h, q.lock)) continue;
    if (!try_take(h, q.putLock)) {
      give(q.lock);
      continue;
    }
    if (count_of(q) == 0 && !damaged(h)) {
      name_queue(q, queue, queueHash);
      *locked = true;
      return e;
    }
    give(q.putLock);
    give(q.lock);
  }
  return -1;
}

}  // namespace

bool NpStore::open(const std::string &dir, const std::function<int64_t()> &first_id) {
  close();
  int fd = vxm_open_side_file(dir, "qm.np", sizeof(NpHeader));
  if (fd < 0) return false;
  /* One process at a time checks and, when needed, starts the mapping. */
  bool ok = flock(fd, LOCK_EX) == 0;
  void *p = ok ? mmap(nullptr, sizeof(NpHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
               : MAP_FAILED;
  if (p != MAP_FAILED) {
    h_ = static_cast<NpHeader *>(p);
    size_ = sizeof(NpHeader);
    const std::string boot = boot_id();
    if (!layout_current(h_, boot)) start_empty(h_, boot, first_id());
  }
  /* Explicitly: the mapping keeps the open file, and with it the flock. */
  flock(fd, LOCK_UN);
  ::close(fd);
  if (p == MAP_FAILED || !ok) {
    close();
    return false;
  }
  pid_ = 0;
  owner_here();
  return true;
}

void NpStore::close() {
  if (h_ != nullptr && owner_here()) {
    for (int *kept : {&spare_, &done_})
      if (*kept >= 0) free_owned(*kept);
  }
  spare_ = done_ = -1;
  if (h_ != nullptr) munmap(h_, size_);
  h_ = nullptr;
  depth_ = 0;
  held_ = HELD_NONE;
  entry_ = -1;
}

/* Every queue's locks in order (its get lock, then its put lock), then the
 * global one; a damaged mapping is repaired before anything else. */
void NpStore::lock_all() {
  for (NpQueue &q : h_->queues) {
    take(h_, q.lock);
    take(h_, q.putLock);
  }
  take(h_, h_->lock);
  held_ = HELD_ALL;
  if (damaged(h_)) repair();
}

/* The sides of an entry's locks, the get lock first. */
void NpStore::take_sides(int e, NpSide side) {
  if (side & NP_GET_SIDE) take(h_, h_->queues[e].lock);
  if (side & NP_PUT_SIDE) take(h_, h_->queues[e].putLock);
  sides_ = side;
}

void NpStore::give_sides() {
  if (sides_ & NP_PUT_SIDE) give(h_->queues[entry_].putLock);
  if (sides_ & NP_GET_SIDE) give(h_->queues[entry_].lock);
  sides_ = 0;
}

/* With the get side held: the put side too, so no put runs meanwhile. A
 * put lock taken over from a dead holder leaves the mapping damaged, to be
 * repaired by the next taker; what its holder left half done is in no
 * slot's state, which alone the repair reads. */
void NpStore::hold_puts() {
  if (held_ != HELD_QUEUE || entry_ < 0 || (sides_ & NP_PUT_SIDE)) return;
  take(h_, h_->queues[entry_].putLock);
  sides_ |= NP_PUT_SIDE;
}

/* The queue's locks: its entry is looked for without a lock and checked
 * once locked; a queue without one is given one under the global lock,
 * both its locks held. With every entry taken the queue has no message
 * here and nothing is locked (entry_ -1). A damaged mapping is repaired
 * first. A put side alone serves a queue that keeps no key chains. */
void NpStore::lock_queue(const std::string &queue, uint64_t queueHash, NpSide side) {
  const char *name = queue.c_str();
  for (bool slow = false;; slow = true) {
    bool locked = false;
    int e = slow ? -1 : probe_queue(h_, queueHash);
    if (e < 0) {
      take(h_, h_->lock);
      e = find_or_give(h_, name, queueHash, &locked);
      give(h_->lock);
    }
    entry_ = e;
    sides_ = 0;
    if (locked)
      sides_ = NP_BOTH_SIDES;
    else if (e >= 0)
      take_sides(e, side);
    if (damaged(h_)) {
      if (e >= 0) give_sides();
      lock_all();
      unlock_all();
      continue;
    }
    if (e >= 0 && !names(h_->queues[e], queueHash, name)) {
      give_sides(); /* given to another queue meanwhile */
      continue;
    }
    if (e >= 0 && sides_ == NP_PUT_SIDE && h_->queues[e].chained) {
      give_sides();
      side = NP_BOTH_SIDES;
      continue;
    }
    /* Fetched at once for writing: every put or get writes that line. */
    if (e >= 0)
      __builtin_prefetch(sides_ == NP_PUT_SIDE ? &h_->queues[e].added : &h_->queues[e].removed, 1);
    return;
  }
}

void NpStore::unlock_all() {
  give(h_->lock);
  for (int e = kNpQueues - 1; e >= 0; --e) {
    give(h_->queues[e].putLock);
    give(h_->queues[e].lock);
  }
  held_ = HELD_NONE;
}

bool NpStore::lock(const std::string &queue, NpSide side) {
  if (depth_ > 0) {
    if (held_ == HELD_QUEUE && queue != queue_) return false;
    ++depth_;
    return true;
  }
  const uint64_t queueHash = hash(queue);
  if (queue.size() > VX_Q_NAME_LENGTH) return false;
  lock_queue(queue, queueHash, side);
  held_ = HELD_QUEUE;
  queue_ = queue;
  depth_ = 1;
  return true;
}

bool NpStore::lock() {
  if (depth_ > 0) {
    if (held_ != HELD_ALL) return false;
    ++depth_;
    return true;
  }
  lock_all();
  depth_ = 1;
  return true;
}

void NpStore::unlock() {
  if (--depth_ > 0) return;
  if (held_ == HELD_ALL) {
    unlock_all();
  } else {
    if (entry_ >= 0) give_sides();
    held_ = HELD_NONE;
  }
  entry_ = -1;
}

/* A holder died: what finds messages is built again from the slots, and
 * a unit of work it was ending is ended. */
void NpStore::repair() {
  rebuild(h_);
  if (h_->pendingConn != 0) end_uow(h_->pendingConn, h_->pendingCommit != 0);
  __atomic_store_n(&h_->damaged, 0u, __ATOMIC_RELEASE);
}

int NpStore::entry_of(const std::string &queue) const {
  if (held_ == HELD_QUEUE) return entry_;
  return find_queue(h_, queue.c_str(), hash(queue));
}

/* A free slot for the queue: one it keeps, else one of the shared list
 * (under the global lock, unless every lock is held); -1 when none. */
int NpStore::take_slot(int e) {
  NpQueue *q = e >= 0 ? &h_->queues[e] : nullptr;
  if (q != nullptr && q->stashed > 0) return q->stash[--q->stashed];
  if (held_ == HELD_ALL) return pop_free(h_);
  take(h_, h_->lock);
  const int slot = pop_free(h_);
  give(h_->lock);
  return slot;
}

/* A slot freed: kept by the queue's entry (its lock held) for its next
 * puts, else given to the shared list. */
void NpStore::free_slot(int slot, int e) {
  NpQueue *q = e >= 0 ? &h_->queues[e] : nullptr;
  if (q != nullptr && q->stashed < kStash) {
    q->stash[q->stashed++] = slot;
  } else if (held_ == HELD_ALL) {
    push_free(h_, slot);
  } else {
    take(h_, h_->lock);
    push_free(h_, slot);
    give(h_->lock);
  }
}

static NpMessage message_at(NpHeader *h, int slot) {
  return NpMessage{slot, &h->index[slot], &h->body[slot]};
}

/* True when this process opened the store; a process forked from it owns
 * none of its slots (they stay its parent's) and names itself from now. */
bool NpStore::owner_here() {
  if (pid_ == vxm_own_pid()) return true;
  pid_ = vxm_own_pid();
  spare_ = done_ = -1;
  return false;
}

/* Makes a slot out of every queue this process's. */
void NpStore::own(int slot) {
  __atomic_store_n(&h_->index[slot].state, owned_by(pid_), __ATOMIC_RELEASE);
}

/* Frees a slot this store owns, into the stash of the queue whose get
 * lock is held, else into the shared list. */
void NpStore::free_owned(int slot) {
  __atomic_store_n(&h_->index[slot].state, kNpFree, __ATOMIC_RELEASE);
  free_slot(slot, depth_ > 0 && held_ == HELD_QUEUE && (sides_ & NP_GET_SIDE) ? entry_ : -1);
}

/* With no free slot left: frees the slots of owners that died, with every
 * lock; at most every 100 ms per store, as it reads every slot. */
bool NpStore::reclaim() {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - reclaimedAt_ < 100 || !lock()) return false;
  reclaimedAt_ = now;
  free_dead_owners(h_);
  const bool freed = h_->freeSlot >= 0;
  unlock();
  return freed;
}

int NpStore::reserve() {
  if (!owner_here() || depth_ > 0) return -1;
  for (int *kept : {&spare_, &done_}) {
    if (*kept < 0) continue;
    const int slot = *kept;
    *kept = -1;
    return slot;
  }
  for (bool again = true; again; again = reclaim()) {
    take(h_, h_->lock);
    const int slot = damaged(h_) ? -1 : pop_free(h_);
    if (slot >= 0) own(slot);
    give(h_->lock);
    if (slot >= 0) return slot;
  }
  return -1;
}

/* What fits a slot and a queue's lists. */
static bool storable(const std::string &queue, const VXMD &md, size_t length) {
  return length <= kNpDataMax && queue.size() <= VX_Q_NAME_LENGTH && md.Priority >= 0 &&
         md.Priority < kNpPriorities;
}

bool NpStore::fill(int slot, const std::string &queue, const VXBYTE *token, const VXMD &md,
                   const void *data, size_t length) {
  if (!storable(queue, md, length)) return false;
  NpBody &b = h_->body[slot];
  b.md = md;
  b.length = static_cast<uint32_t>(length);
  if (length > 0) memcpy(b.data, data, length);
  NpIndex &x = h_->index[slot];
  x.length = b.length;
  memset(x.queue, 0, sizeof x.queue);
  memcpy(x.queue, queue.data(), queue.size());
  memcpy(x.token, token, sizeof x.token);
  memcpy(x.msgId, md.MsgId, sizeof x.msgId);
  memcpy(x.correlId, md.CorrelId, sizeof x.correlId);
  x.priority = md.Priority;
  x.queueHash = hash(queue);
  return true;
}

bool NpStore::publish(int slot, int64_t id, int64_t putConn) {
  NpIndex &x = h_->index[slot];
  int e = held_ == HELD_QUEUE ? entry_ : find_queue(h_, x.queue, x.queueHash);
  if (e < 0 && held_ == HELD_ALL && (e = unused_queue(h_, x.queueHash)) >= 0)
    name_queue(h_->queues[e], x.queue, x.queueHash);
  if (e < 0) return false;
  __atomic_store_n(&x.id, id, __ATOMIC_RELAXED);
  x.putConn = putConn;
  x.getConn = 0;
  __atomic_store_n(&x.state, kNpLive, __ATOMIC_RELEASE);
  link(h_, e, slot);
  /* A slot for the next put: one given back, else one the queue keeps
   * (with its get lock). */
  NpQueue &q = h_->queues[e];
  if (spare_ < 0 && done_ >= 0) {
    spare_ = done_;
    done_ = -1;
  } else if (spare_ < 0 && (sides_ & NP_GET_SIDE) && q.stashed > 0 && owner_here()) {
    spare_ = q.stash[--q.stashed];
    own(spare_);
  }
  return true;
}

/* The last message of a list is taken out with the put lock held too: a
 * putter appending to it would write its link and the list's ends. */
void NpStore::take_out(int slot) {
  if (owner_here() && done_ >= 0) free_owned(done_);
  done_ = -1;
  if (ld(h_->index[slot].order.next) < 0) hold_puts();
  unlink(h_, slot);
  own(slot);
}

NpMessage NpStore::message(int slot) const { return message_at(h_, slot); }

void NpStore::release(int slot) {
  if (spare_ < 0)
    spare_ = slot;
  else if (done_ < 0)
    done_ = slot;
  else
    free_owned(slot);
}

/* A queue with an entry takes its identifiers from a block of its own, so
 * that its puts do not all write the shared counter; a block is always
 * above every identifier given before it. An identifier taken from the
 * counter with every lock held may be above a queue's block: every block
 * is dropped then, so each queue's identifiers keep rising. */
int64_t NpStore::next_id() {
  if (held_ == HELD_QUEUE && entry_ >= 0) {
    hold_puts();
    NpQueue &q = h_->queues[entry_];
    if (q.idNext == q.idEnd) {
      q.idNext = __atomic_fetch_add(&h_->nextId, kIdBlock, __ATOMIC_RELAXED);
      q.idEnd = q.idNext + kIdBlock;
    }
    return q.idNext++;
  }
  if (held_ == HELD_ALL)
    for (NpQueue &q : h_->queues) q.idNext = q.idEnd = 0;
  return __atomic_fetch_add(&h_->nextId, 1, __ATOMIC_RELAXED);
}

bool NpStore::insert(const std::string &queue, int64_t id, int64_t putConn,
                     const VXBYTE *token, const VXMD &md, const void *data, size_t length) {
  if (!storable(queue, md, length)) return false;
  const int e = entry_of(queue);
  const int slot = e >= 0 || held_ == HELD_ALL ? take_slot(e) : -1;
  if (slot < 0) return false;
  fill(slot, queue, token, md, data, length);
  if (publish(slot, id, putConn)) return true;
  free_slot(slot, e); /* every lock held, and no entry for the queue */
  return false;
}

NpMessage NpStore::at(const std::string &queue, const NpPosition &p) const {
  if (p.slot < 0 || p.slot >= kNpSlots) return {};
  const NpIndex &x = h_->index[p.slot];
  /* The slot may be another queue's, changing under its lock: identifiers
   * are never given twice, so the same one is this queue's message, which
   * stays while this queue's lock is held. */
  if (__atomic_load_n(&x.state, __ATOMIC_ACQUIRE) != kNpLive ||
      __atomic_load_n(&x.id, __ATOMIC_RELAXED) != p.id ||
      !same_queue(x, hash(queue), queue.c_str()))
    return {};
  return message_at(h_, p.slot);
}

/* Offers the messages of one list from `slot` on; false once f stops. */
bool NpStore::walk_list(int slot, const std::function<bool(const NpMessage &)> &f) {
  for (int s = slot; s >= 0;) {
    /* Fetched for writing: a get takes the message out, writing its
     * line. */
    __builtin_prefetch(&h_->index[s], 1);
    const int next = ld(h_->index[s].order.next);
    if (!f(message_at(h_, s))) return false;
    s = next;
  }
  return true;
}

/* With puts running beside the walk: a list of a priority above the chosen
 * message's that was empty when the walk passed it may have messages now.
 * Those are offered too, so that what f chose was first in delivery order
 * at one moment. Only puts fill an empty list, and only this walk empties
 * one, so each list is offered again at most once. */
void NpStore::offer_arrivals(int e, int chosen, int16_t *seen,
                             const std::function<bool(const NpMessage &)> &f) {
  const NpQueue &q = h_->queues[e];
  for (int p = kNpPriorities - 1; p > chosen; --p) {
    const int16_t first = ld(q.head[p]);
    if (first == seen[p]) continue;
    seen[p] = first;
    if (!walk_list(first, f)) {
      chosen = p;
      p = kNpPriorities;
    }
  }
}

/* With the get side alone, a queue with held messages is walked with the
 * put side too: the walk then passes messages it does not take, which a
 * put's arrival behind them would not show. */
void NpStore::walk(const std::string &queue, const NpPosition *after,
                   const std::function<bool(const NpMessage &)> &f) {
  const int e = entry_of(queue);
  if (e < 0 || (after != nullptr && after->priority < 0)) return;
  if (h_->queues[e].held > 0) hold_puts();
  const int16_t *heads = h_->queues[e].head;
  int top = kNpPriorities - 1, start = ld(heads[top]);
  if (after != nullptr && after->priority < kNpPriorities) {
    top = static_cast<int>(after->priority);
    NpMessage last = at(queue, *after);
    if (last.index != nullptr) {
      start = ld(last.index->order.next);
    } else { /* it went: the first later arrival of its priority */
      start = ld(heads[top]);
      while (start >= 0 && h_->index[start].id <= after->id)
        start = ld(h_->index[start].order.next);
    }
  }
  const bool putsRun = held_ == HELD_QUEUE && !(sides_ & NP_PUT_SIDE);
  int16_t seen[kNpPriorities];
  for (int p = top; p >= 0; --p) {
    seen[p] = static_cast<int16_t>(p == top ? start : ld(heads[p]));
    if (walk_list(seen[p], f)) continue;
    if (putsRun && after == nullptr) offer_arrivals(e, p, seen, f);
    return;
  }
}

void NpStore::each(const std::string &queue,
                   const std::function<void(const NpMessage &)> &f) {
  if (!queue.empty())
    return walk(queue, nullptr, [&f](const NpMessage &m) {
      f(m);
      return true;
    });
  for (int s = 0; s < kNpSlots; ++s)
    if (h_->index[s].state == kNpLive) f(message_at(h_, s));
}

void NpStore::each_with(const std::string &queue, NpKey kind, const VXBYTE *key,
                        const std::function<void(const NpMessage &)> &f) {
  const int e = entry_of(queue);
  if (e < 0 || vxm_all_zero(key, key_size(kind))) return;
  /* Its puts would have to chain their messages. */
  hold_puts();
  NpQueue &q = h_->queues[e];
  auto offer = [&](int s) {
    if (memcmp(key_of(h_->index[s], kind), key, key_size(kind)) == 0) f(message_at(h_, s));
  };
  if (!q.chained && count_of(q) <= kUnchainedMax) {
    for (int16_t first : q.head)
      for (int s = first; s >= 0; s = h_->index[s].order.next) offer(s);
    return;
  }
  if (!q.chained) chain_queue(h_, q);
  for (int s = key_chain(q, kind, key)->head; s >= 0;) {
    const int next = h_->index[s].key[kind].next;
    offer(s);
    s = next;
  }
}

NpCounts NpStore::counts(const std::string &queue) const {
  const int e = entry_of(queue);
  if (e < 0) return {};
  return {count_of(h_->queues[e]), h_->queues[e].held};
}

int64_t NpStore::held_count(const std::string &queue) const {
  const int e = entry_of(queue);
  return e < 0 ? 0 : h_->queues[e].held;
}

/* A putter reads what gets took out only when the count it last read
 * leaves no room: the count of messages taken out only grows. */
bool NpStore::below(const std::string &queue, int64_t limit) {
  const int e = entry_of(queue);
  if (e < 0) return limit > 0;
  NpQueue &q = h_->queues[e];
  if (q.added - q.removedSeen < limit) return true;
  q.removedSeen = ld(q.removed);
  return q.added - q.removedSeen < limit;
}

bool NpStore::puts_stalled() {
  if (held_ != HELD_QUEUE || entry_ < 0 || (sides_ & NP_PUT_SIDE)) return false;
  const uint64_t holder = ld(h_->queues[entry_].putLock.word);
  if (holder == 0 || np_holder_alive(holder)) return false;
  hold_puts();
  return damaged(h_);
}

void NpStore::remove(int slot) {
  if (ld(h_->index[slot].order.next) < 0) hold_puts();
  unlink(h_, slot);
  __atomic_store_n(&h_->index[slot].state, kNpFree, __ATOMIC_RELEASE);
  free_slot(slot, h_->index[slot].queueEntry);
}

void NpStore::set_get_conn(int slot, int64_t conn) {
  set_conns(h_, slot, h_->index[slot].putConn, conn);
}

void NpStore::end_uow(int64_t conn, bool commit) {
  if (held_ == HELD_ALL) {
    h_->pendingCommit = commit ? 1 : 0;
    __atomic_store_n(&h_->pendingConn, conn, __ATOMIC_RELEASE);
  }
  for (int e = 0; e < kNpQueues; ++e) {
    if (held_ == HELD_QUEUE && e != entry_) continue;
    const NpQueue &q = h_->queues[e];
    for (int s = q.held > 0 ? q.heldList.head : -1; s >= 0;) {
      const NpIndex &x = h_->index[s];
      const int next = x.held.next;
      if (x.putConn == conn) {
        if (commit)
          set_conns(h_, s, 0, x.getConn);
        else
          remove(s);
      } else if (x.getConn == conn) {
        if (commit) {
          remove(s);
        } else {
          h_->body[s].md.BackoutCount++;
          set_conns(h_, s, x.putConn, 0);
        }
      }
      s = next;
    }
  }
  if (held_ == HELD_ALL) __atomic_store_n(&h_->pendingConn, int64_t{0}, __ATOMIC_RELEASE);
}

void NpStore::drop(const std::string &queue) {
  each(queue, [this](const NpMessage &m) { remove(m.slot); });
}

}  // namespace vxm
