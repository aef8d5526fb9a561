#include "vxm_nplock.h"

#include <signal.h>
#include <time.h>

#include <chrono>

#include "vxm_futex.h"
#include "vxm_proc.h"

namespace vxm {

namespace {

constexpr uint64_t kSleeping = 1; /* a taker may be asleep on the word */

/* How long a taker spins before it sleeps: the time a few holders keep the
 * lock when processes contend for it, far shorter than a time slice. */
constexpr std::chrono::nanoseconds kSpin{4000};
/* How long a sleeper sleeps before it asks whether the holder lives. */
constexpr long kSleepNanos = 5 * 1000 * 1000;

/* The futex: the word's low 32 bits, which hold the pid and the bit. */
const void *futex_of(const NpMutex &m) {
  const uint32_t *half = reinterpret_cast<const uint32_t *>(&m.word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  ++half;
#endif
  return half;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

bool swap(NpMutex &m, uint64_t seen, uint64_t want) {
  return __atomic_compare_exchange_n(&m.word, &seen, want, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED);
}

/* Spins reading the word only, taking it when it is seen free; false when
 * the time is up. */
bool spin_take(NpMutex &m, uint64_t me) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 1;; ++i) {
    if (__atomic_load_n(&m.word, __ATOMIC_RELAXED) == 0 && swap(m, 0, me)) return true;
    cpu_relax();
    if (i % 16 == 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

/* The word a taker counted among the sleepers writes: with the bit when
 * another is counted, whom the next giver must wake. */
uint64_t mine_as_sleeper(const NpMutex &m, uint64_t me) {
  return __atomic_load_n(&m.sleepers, __ATOMIC_ACQUIRE) > 1 ? me | kSleeping : me;
}

/* Sleeps until the lock is taken: sets the bit, blocks while the word is
 * unchanged, and takes over the lock of a holder found dead after a sleep
 * that did not end by a wake. */
NpTake sleep_take(NpMutex &m, uint64_t me) {
  const struct timespec limit = {0, kSleepNanos};
  __atomic_add_fetch(&m.sleepers, 1u, __ATOMIC_ACQ_REL);
  NpTake got = NP_TAKEN;
  for (;;) {
    uint64_t w = __atomic_load_n(&m.word, __ATOMIC_ACQUIRE);
    if (w == 0) {
      if (swap(m, 0, mine_as_sleeper(m, me))) break;
      continue;
    }
    if ((w & kSleeping) == 0) {
      if (!swap(m, w, w | kSleeping)) continue;
      w |= kSleeping;
    }
    if (vxm_futex_wait(futex_of(m), static_cast<uint32_t>(w), &limit) == ETIMEDOUT &&
        __atomic_load_n(&m.word, __ATOMIC_ACQUIRE) == w && !np_holder_alive(w) &&
        swap(m, w, mine_as_sleeper(m, me))) {
      got = NP_TAKEN_OVER;
      break;
    }
  }
  __atomic_sub_fetch(&m.sleepers, 1u, __ATOMIC_ACQ_REL);
  return got;
}

}  // namespace

uint64_t np_holder_self() {
  static uint64_t self = 0;
  const uint64_t pid = static_cast<uint64_t>(vxm_own_pid());
  uint64_t known = __atomic_load_n(&self, __ATOMIC_RELAXED);
  if ((known & 0xffffffffu) >> 1 == pid) return known;
  const uint32_t stamp = static_cast<uint32_t>(vxm_proc_start_time(static_cast<int64_t>(pid)));
  known = uint64_t{stamp} << 32 | pid << 1;
  __atomic_store_n(&self, known, __ATOMIC_RELAXED);
  return known;
}

/* Dead only when the system says so: a holder wrongly found dead would
 * share its lock, one wrongly found alive only keeps its takers waiting. */
bool np_holder_alive(uint64_t word) {
  const int64_t pid = static_cast<int64_t>((word & 0xffffffffu) >> 1);
  if (pid == 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return false;
  const int64_t start = vxm_proc_start_time(pid);
  if (start == 0) return true; /* there, but its start time cannot be read */
  return static_cast<uint32_t>(start) == static_cast<uint32_t>(word >> 32) &&
         vxm_proc_alive(pid, start);
}

NpTake np_take(NpMutex &m) {
  const uint64_t me = np_holder_self();
  if (swap(m, 0, me) || spin_take(m, me)) return NP_TAKEN;
  return sleep_take(m, me);
}

NpTake np_try_take(NpMutex &m) { return swap(m, 0, np_holder_self()) ? NP_TAKEN : NP_NOT_TAKEN; }

void np_give(NpMutex &m) {
  if ((__atomic_exchange_n(&m.word, uint64_t{0}, __ATOMIC_ACQ_REL) & kSleeping) != 0)
    vxm_futex_wake(futex_of(m), 1);
}

}  // namespace vxm
