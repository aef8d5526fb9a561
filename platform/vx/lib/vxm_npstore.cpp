#include "vxm_npstore.h"

#include <errno.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "vxm_store.h"

namespace vxm {

namespace {

constexpr uint32_t kNpFree = 0;
constexpr uint32_t kNpLive = 1;

/* Names the layout, so a mapping of another layout starts empty. */
const char kMagic[16] = "VXMNP2";

std::string boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id.substr(0, 39);
}

}  // namespace

struct NpHeader {
  char magic[16];
  uint32_t slots, dataMax; /* the layout */
  char boot[40];
  pthread_mutex_t lock;
  int64_t nextId;
  int64_t pendingConn;     /* a unit of work being ended, finished by repair */
  int32_t pendingCommit;
  uint32_t used;           /* slots [0, used) may be live */
  NpIndex index[kNpSlots];
  NpBody body[kNpSlots];
};

uint64_t NpStore::hash(const std::string &queue) {
  uint64_t h = 1469598103934665603ull; /* FNV-1a */
  for (unsigned char ch : queue) h = (h ^ ch) * 1099511628211ull;
  return h;
}

static bool layout_current(const NpHeader *h, const std::string &boot) {
  return memcmp(h->magic, kMagic, sizeof kMagic) == 0 && h->slots == kNpSlots &&
         h->dataMax == kNpDataMax && boot == h->boot;
}

/* Starts an empty mapping: no message, a new lock, the identifier counter. */
static bool start_empty(NpHeader *h, const std::string &boot, int64_t firstId) {
  memset(h->magic, 0, sizeof h->magic);
  memset(h->index, 0, sizeof h->index);
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&h->lock, &a);
  pthread_mutexattr_destroy(&a);
  if (rc != 0) return false;
  h->slots = kNpSlots;
  h->dataMax = kNpDataMax;
  h->nextId = firstId;
  h->pendingConn = 0;
  h->pendingCommit = 0;
  h->used = 0;
  snprintf(h->boot, sizeof h->boot, "%s", boot.c_str());
  std::atomic_thread_fence(std::memory_order_release);
  memcpy(h->magic, kMagic, sizeof kMagic);
  return true;
}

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

/* A taker that finds the lock held retries for about a microsecond (far
 * longer than anyone holds it, far shorter than a time slice) before it
 * blocks in the kernel: handing the lock over through the kernel costs
 * every taker a sleep and a wake-up. */
constexpr int kSpinTries = 64;

static void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

bool NpStore::lock() {
  if (depth_++ > 0) return true;
  int rc = pthread_mutex_trylock(&h_->lock);
  for (int i = 0; rc == EBUSY && i < kSpinTries; ++i) {
    cpu_relax();
    rc = pthread_mutex_trylock(&h_->lock);
  }
  if (rc == EBUSY) rc = pthread_mutex_lock(&h_->lock);
  if (rc == EOWNERDEAD) {
    repair();
    rc = pthread_mutex_consistent(&h_->lock);
  }
  if (rc == 0) return true;
  depth_ = 0;
  return false;
}

void NpStore::unlock() {
  if (--depth_ == 0) pthread_mutex_unlock(&h_->lock);
}

/* The holder died: a unit of work it was ending is ended. */
void NpStore::repair() {
  if (h_->pendingConn != 0) end_uow(h_->pendingConn, h_->pendingCommit != 0);
}

int64_t NpStore::next_id() { return h_->nextId++; }

bool NpStore::insert(const std::string &queue, int64_t id, int64_t putConn,
                     const VXBYTE *token, const VXMD &md, const void *data, size_t length) {
  if (length > kNpDataMax || queue.size() > VX_Q_NAME_LENGTH) return false;
  uint32_t slot = 0;
  while (slot < h_->used && h_->index[slot].state != kNpFree) ++slot;
  if (slot == kNpSlots) return false;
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
  if (slot == h_->used) h_->used = slot + 1;
  __atomic_store_n(&x.state, kNpLive, __ATOMIC_RELEASE);
  return true;
}

void NpStore::each(const std::string &queue,
                   const std::function<void(const NpMessage &)> &f) const {
  const uint64_t want = hash(queue);
  for (uint32_t i = 0; i < h_->used; ++i) {
    const NpIndex &x = h_->index[i];
    if (x.state != kNpLive) continue;
    if (!queue.empty() &&
        (x.queueHash != want || strncmp(x.queue, queue.c_str(), sizeof x.queue) != 0))
      continue;
    f(NpMessage{static_cast<int>(i), &x, &h_->body[i]});
  }
}

void NpStore::remove(int slot) {
  __atomic_store_n(&h_->index[slot].state, kNpFree, __ATOMIC_RELEASE);
  while (h_->used > 0 && h_->index[h_->used - 1].state == kNpFree) --h_->used;
}

void NpStore::set_get_conn(int slot, int64_t conn) {
  __atomic_store_n(&h_->index[slot].getConn, conn, __ATOMIC_RELEASE);
}

void NpStore::end_uow(int64_t conn, bool commit) {
  h_->pendingCommit = commit ? 1 : 0;
  __atomic_store_n(&h_->pendingConn, conn, __ATOMIC_RELEASE);
  for (uint32_t i = 0; i < h_->used; ++i) {
    NpIndex &x = h_->index[i];
    if (x.state != kNpLive) continue;
    if (x.putConn == conn) {
      if (commit)
        __atomic_store_n(&x.putConn, int64_t{0}, __ATOMIC_RELEASE);
      else
        remove(static_cast<int>(i));
    } else if (x.getConn == conn) {
      if (commit)
        remove(static_cast<int>(i));
      else
        __atomic_store_n(&x.getConn, int64_t{0}, __ATOMIC_RELEASE);
    }
  }
  __atomic_store_n(&h_->pendingConn, int64_t{0}, __ATOMIC_RELEASE);
}

void NpStore::drop(const std::string &queue) {
  each(queue, [this](const NpMessage &m) { remove(m.slot); });
}

}  // namespace vxm
