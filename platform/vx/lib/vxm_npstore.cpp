#include "vxm_npstore.h"

#include <errno.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <vector>

#include "vxm_md.h"
#include "vxm_store.h"

namespace vxm {

namespace {

constexpr uint32_t kNpFree = 0;
constexpr uint32_t kNpLive = 1;
constexpr int kQueueBuckets = 1024;
constexpr int kKeyBuckets = 512;

/* Names the layout, so a mapping of another layout starts empty. */
const char kMagic[16] = "VXMNP4";

/* A list of slots, linked through one of their NpLinks. */
struct NpList {
  int32_t head, tail;
};

std::string boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id.substr(0, 39);
}

}  // namespace

/* A queue that has messages here: its lists by priority and its counts. */
struct NpQueue {
  uint64_t hash;
  char name[VX_Q_NAME_LENGTH];
  int32_t next; /* in its hash bucket, or among the free entries */
  int32_t count, held;
  NpList list[kNpPriorities];
};

struct NpHeader {
  char magic[16];
  uint64_t bytes;          /* the layout: its size and parameters */
  uint32_t slots, dataMax;
  char boot[40];
  pthread_mutex_t lock;
  uint32_t busy;           /* the lock is held: takers spin on this word */
  int64_t nextId;
  int64_t pendingConn;     /* a unit of work being ended, finished by repair */
  int32_t pendingCommit;
  /* Built from the slots (rebuild): */
  int32_t freeSlot;        /* free slots, through order.next */
  int32_t freeQueue;       /* free queue entries, through next */
  NpList held;
  int32_t queueBucket[kQueueBuckets];
  NpList keyBucket[kNpKeys][kKeyBuckets];
  NpQueue queues[kNpSlots]; /* a queue here has a message, so this many do */
  NpIndex index[kNpSlots];
  NpBody body[kNpSlots];
};

uint64_t NpStore::hash(const std::string &queue) {
  uint64_t h = 1469598103934665603ull; /* FNV-1a */
  for (unsigned char ch : queue) h = (h ^ ch) * 1099511628211ull;
  return h;
}

namespace {

NpLinks &order_of(NpIndex &x) { return x.order; }
NpLinks &held_of(NpIndex &x) { return x.held; }
/* The links of the hash chain of one kind of identifier. */
auto key_links(int kind) {
  return [kind](NpIndex &x) -> NpLinks & { return x.key[kind]; };
}

template <typename Of>
void append(NpHeader *h, NpList &l, int slot, Of of) {
  NpLinks &n = of(h->index[slot]);
  n.prev = l.tail;
  n.next = -1;
  if (l.tail >= 0)
    of(h->index[l.tail]).next = slot;
  else
    l.head = slot;
  l.tail = slot;
}

template <typename Of>
void detach(NpHeader *h, NpList &l, int slot, Of of) {
  NpLinks &n = of(h->index[slot]);
  if (n.prev >= 0)
    of(h->index[n.prev]).next = n.next;
  else
    l.head = n.next;
  if (n.next >= 0)
    of(h->index[n.next]).prev = n.prev;
  else
    l.tail = n.prev;
  n.prev = n.next = -1;
}

size_t key_size(int kind) { return kind == NP_TOKEN ? VX_MSG_TOKEN_LENGTH : 24; }

const VXBYTE *key_of(const NpIndex &x, int kind) {
  return kind == NP_MSG_ID ? x.msgId : kind == NP_CORREL_ID ? x.correlId : x.token;
}

/* The hash chain of a key; all-zero keys select nothing and are in none. */
NpList *key_chain(NpHeader *h, uint64_t queueHash, int kind, const VXBYTE *key) {
  if (vxm_all_zero(key, key_size(kind))) return nullptr;
  uint64_t v = queueHash ^ static_cast<uint64_t>(kind);
  for (size_t i = 0; i < key_size(kind); ++i) v = (v ^ key[i]) * 1099511628211ull;
  return &h->keyBucket[kind][v % kKeyBuckets];
}

bool same_queue(const NpIndex &x, uint64_t queueHash, const char *queue) {
  return x.queueHash == queueHash && strncmp(x.queue, queue, VX_Q_NAME_LENGTH) == 0;
}

int find_queue(const NpHeader *h, const char *queue, uint64_t queueHash) {
  for (int e = h->queueBucket[queueHash % kQueueBuckets]; e >= 0; e = h->queues[e].next) {
    const NpQueue &q = h->queues[e];
    if (q.hash == queueHash && strncmp(q.name, queue, VX_Q_NAME_LENGTH) == 0) return e;
  }
  return -1;
}

int add_queue(NpHeader *h, const char *queue, uint64_t queueHash) {
  int e = h->freeQueue;
  NpQueue &q = h->queues[e];
  h->freeQueue = q.next;
  q.hash = queueHash;
  memcpy(q.name, queue, sizeof q.name);
  q.count = q.held = 0;
  for (NpList &l : q.list) l = {-1, -1};
  int32_t &bucket = h->queueBucket[queueHash % kQueueBuckets];
  q.next = bucket;
  bucket = e;
  return e;
}

void release_queue(NpHeader *h, int e) {
  int32_t *p = &h->queueBucket[h->queues[e].hash % kQueueBuckets];
  while (*p != e) p = &h->queues[*p].next;
  *p = h->queues[e].next;
  h->queues[e].next = h->freeQueue;
  h->freeQueue = e;
}

bool is_held(const NpIndex &x) { return x.putConn != 0 || x.getConn != 0; }

/* Enters a live slot in its queue's list, the key chains and the held list. */
void link(NpHeader *h, int slot) {
  NpIndex &x = h->index[slot];
  int e = find_queue(h, x.queue, x.queueHash);
  if (e < 0) e = add_queue(h, x.queue, x.queueHash);
  NpQueue &q = h->queues[e];
  x.queueEntry = e;
  append(h, q.list[x.priority], slot, order_of);
  ++q.count;
  for (int k = 0; k < kNpKeys; ++k) {
    NpList *chain = key_chain(h, x.queueHash, k, key_of(x, k));
    if (chain != nullptr) append(h, *chain, slot, key_links(k));
  }
  if (is_held(x)) {
    append(h, h->held, slot, held_of);
    ++q.held;
  }
}

/* Takes a slot out of everything link entered it in. */
void unlink(NpHeader *h, int slot) {
  NpIndex &x = h->index[slot];
  NpQueue &q = h->queues[x.queueEntry];
  detach(h, q.list[x.priority], slot, order_of);
  for (int k = 0; k < kNpKeys; ++k) {
    NpList *chain = key_chain(h, x.queueHash, k, key_of(x, k));
    if (chain != nullptr) detach(h, *chain, slot, key_links(k));
  }
  if (is_held(x)) {
    detach(h, h->held, slot, held_of);
    --q.held;
  }
  if (--q.count == 0) release_queue(h, x.queueEntry);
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
    detach(h, h->held, slot, held_of);
    --q.held;
  } else {
    append(h, h->held, slot, held_of);
    ++q.held;
  }
}

void free_slot(NpHeader *h, int slot) {
  h->index[slot].order.next = h->freeSlot;
  h->freeSlot = slot;
}

/* Builds the lists, chains and counts again from the slots' states, the
 * live ones in arrival order. */
void rebuild(NpHeader *h) {
  for (int32_t &b : h->queueBucket) b = -1;
  for (auto &kind : h->keyBucket)
    for (NpList &l : kind) l = {-1, -1};
  h->held = {-1, -1};
  for (int e = 0; e < kNpSlots; ++e) h->queues[e].next = e + 1 < kNpSlots ? e + 1 : -1;
  h->freeQueue = 0;
  h->freeSlot = -1;
  std::vector<int> live;
  for (int s = kNpSlots - 1; s >= 0; --s) {
    if (h->index[s].state == kNpLive)
      live.push_back(s);
    else
      free_slot(h, s);
  }
  std::sort(live.begin(), live.end(),
            [h](int a, int b) { return h->index[a].id < h->index[b].id; });
  for (int s : live) link(h, s);
}

bool layout_current(const NpHeader *h, const std::string &boot) {
  return memcmp(h->magic, kMagic, sizeof kMagic) == 0 && h->bytes == sizeof(NpHeader) &&
         h->slots == kNpSlots && h->dataMax == kNpDataMax && boot == h->boot;
}

/* Starts an empty mapping: no message, a new lock, the identifier counter. */
bool start_empty(NpHeader *h, const std::string &boot, int64_t firstId) {
  memset(h->magic, 0, sizeof h->magic);
  memset(h->index, 0, sizeof h->index);
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&h->lock, &a);
  pthread_mutexattr_destroy(&a);
  if (rc != 0) return false;
  h->busy = 0;
  h->bytes = sizeof(NpHeader);
  h->slots = kNpSlots;
  h->dataMax = kNpDataMax;
  h->nextId = firstId;
  h->pendingConn = 0;
  h->pendingCommit = 0;
  rebuild(h);
  snprintf(h->boot, sizeof h->boot, "%s", boot.c_str());
  std::atomic_thread_fence(std::memory_order_release);
  memcpy(h->magic, kMagic, sizeof kMagic);
  return true;
}

/* A taker that finds the lock held spins for about a microsecond (far
 * longer than anyone holds it, far shorter than a time slice) before it
 * blocks in the kernel: handing the lock over through the kernel costs
 * every taker a sleep and a wake-up. It tries the lock only when the busy
 * word says it is free, so spinners leave the holder's cache line alone. */
constexpr int kSpinTries = 64;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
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
    if (!layout_current(h_, boot)) ok = start_empty(h_, boot, first_id());
  }
  /* Explicitly: the mapping keeps the open file, and with it the flock. */
  flock(fd, LOCK_UN);
  ::close(fd);
  if (p == MAP_FAILED || !ok) {
    close();
    return false;
  }
  return true;
}

void NpStore::close() {
  if (h_ != nullptr) munmap(h_, size_);
  h_ = nullptr;
  depth_ = 0;
}

bool NpStore::lock() {
  if (depth_++ > 0) return true;
  int rc = pthread_mutex_trylock(&h_->lock);
  for (int i = 0; rc == EBUSY && i < kSpinTries; ++i) {
    cpu_relax();
    if (__atomic_load_n(&h_->busy, __ATOMIC_RELAXED) == 0) rc = pthread_mutex_trylock(&h_->lock);
  }
  if (rc == EBUSY) rc = pthread_mutex_lock(&h_->lock);
  if (rc == EOWNERDEAD) {
    repair();
    rc = pthread_mutex_consistent(&h_->lock);
  }
  if (rc == 0) {
    __atomic_store_n(&h_->busy, 1u, __ATOMIC_RELAXED);
    return true;
  }
  depth_ = 0;
  return false;
}

void NpStore::unlock() {
  if (--depth_ > 0) return;
  __atomic_store_n(&h_->busy, 0u, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&h_->lock);
}

/* The holder died: what finds messages is built again from the slots, and
 * a unit of work it was ending is ended. */
void NpStore::repair() {
  rebuild(h_);
  if (h_->pendingConn != 0) end_uow(h_->pendingConn, h_->pendingCommit != 0);
}

int64_t NpStore::next_id() { return h_->nextId++; }

bool NpStore::insert(const std::string &queue, int64_t id, int64_t putConn,
                     const VXBYTE *token, const VXMD &md, const void *data, size_t length) {
  if (length > kNpDataMax || queue.size() > VX_Q_NAME_LENGTH || md.Priority < 0 ||
      md.Priority >= kNpPriorities || h_->freeSlot < 0)
    return false;
  const int slot = h_->freeSlot;
  h_->freeSlot = h_->index[slot].order.next;
  NpBody &b = h_->body[slot];
  b.md = md;
  b.length = static_cast<uint32_t>(length);
  if (length > 0) memcpy(b.data, data, length);
  NpIndex &x = h_->index[slot];
  memset(x.queue, 0, sizeof x.queue);
  memcpy(x.queue, queue.data(), queue.size());
  memcpy(x.token, token, sizeof x.token);
  memcpy(x.msgId, md.MsgId, sizeof x.msgId);
  memcpy(x.correlId, md.CorrelId, sizeof x.correlId);
  x.priority = md.Priority;
  x.queueHash = hash(queue);
  x.id = id;
  x.putConn = putConn;
  x.getConn = 0;
  __atomic_store_n(&x.state, kNpLive, __ATOMIC_RELEASE);
  link(h_, slot);
  return true;
}

static NpMessage message_at(NpHeader *h, int slot) {
  return NpMessage{slot, &h->index[slot], &h->body[slot]};
}

NpMessage NpStore::at(const std::string &queue, const NpPosition &p) const {
  if (p.slot < 0 || p.slot >= kNpSlots) return {};
  const NpIndex &x = h_->index[p.slot];
  /* Identifiers are never given twice: the same one is the same message. */
  if (x.state != kNpLive || x.id != p.id || !same_queue(x, hash(queue), queue.c_str())) return {};
  return message_at(h_, p.slot);
}

void NpStore::walk(const std::string &queue, const NpPosition *after,
                   const std::function<bool(const NpMessage &)> &f) const {
  const int e = find_queue(h_, queue.c_str(), hash(queue));
  if (e < 0 || (after != nullptr && after->priority < 0)) return;
  const NpList *lists = h_->queues[e].list;
  int top = kNpPriorities - 1, start = lists[top].head;
  if (after != nullptr && after->priority < kNpPriorities) {
    top = static_cast<int>(after->priority);
    NpMessage last = at(queue, *after);
    if (last.index != nullptr) {
      start = last.index->order.next;
    } else { /* it went: the first later arrival of its priority */
      start = lists[top].head;
      while (start >= 0 && h_->index[start].id <= after->id) start = h_->index[start].order.next;
    }
  }
  for (int p = top; p >= 0; --p) {
    for (int s = p == top ? start : lists[p].head; s >= 0;) {
      const int next = h_->index[s].order.next;
      if (!f(message_at(h_, s))) return;
      s = next;
    }
  }
}

void NpStore::each(const std::string &queue,
                   const std::function<void(const NpMessage &)> &f) const {
  if (!queue.empty())
    return walk(queue, nullptr, [&f](const NpMessage &m) {
      f(m);
      return true;
    });
  for (int s = 0; s < kNpSlots; ++s)
    if (h_->index[s].state == kNpLive) f(message_at(h_, s));
}

void NpStore::each_with(const std::string &queue, NpKey kind, const VXBYTE *key,
                        const std::function<void(const NpMessage &)> &f) const {
  const uint64_t want = hash(queue);
  const NpList *chain = key_chain(h_, want, kind, key);
  for (int s = chain != nullptr ? chain->head : -1; s >= 0;) {
    const NpIndex &x = h_->index[s];
    const int next = x.key[kind].next;
    if (same_queue(x, want, queue.c_str()) && memcmp(key_of(x, kind), key, key_size(kind)) == 0)
      f(message_at(h_, s));
    s = next;
  }
}

NpCounts NpStore::counts(const std::string &queue) const {
  const int e = find_queue(h_, queue.c_str(), hash(queue));
  if (e < 0) return {};
  return {h_->queues[e].count, h_->queues[e].held};
}

void NpStore::remove(int slot) {
  unlink(h_, slot);
  __atomic_store_n(&h_->index[slot].state, kNpFree, __ATOMIC_RELEASE);
  free_slot(h_, slot);
}

void NpStore::set_get_conn(int slot, int64_t conn) {
  set_conns(h_, slot, h_->index[slot].putConn, conn);
}

void NpStore::end_uow(int64_t conn, bool commit) {
  h_->pendingCommit = commit ? 1 : 0;
  __atomic_store_n(&h_->pendingConn, conn, __ATOMIC_RELEASE);
  for (int s = h_->held.head; s >= 0;) {
    const NpIndex &x = h_->index[s];
    const int next = x.held.next;
    if (x.putConn == conn) {
      if (commit)
        set_conns(h_, s, 0, x.getConn);
      else
        remove(s);
    } else if (x.getConn == conn) {
      if (commit)
        remove(s);
      else
        set_conns(h_, s, x.putConn, 0);
    }
    s = next;
  }
  __atomic_store_n(&h_->pendingConn, int64_t{0}, __ATOMIC_RELEASE);
}

void NpStore::drop(const std::string &queue) {
  each(queue, [this](const NpMessage &m) { remove(m.slot); });
}

}  // namespace vxm
