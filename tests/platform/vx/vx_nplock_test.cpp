/* The lock of the non-persistent store between processes: it excludes
 * whether its takers spin or sleep, a holder that dies while others sleep
 * on it is found and its lock taken over, and a holder is known by its pid
 * and the stamp of its process, so a pid used again is no holder. */
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vxm_nplock.h"
#include "vxm_proc.h"
#include "vxtest_qm.h"

using vxm::NpMutex;

namespace {

/* The lock and what it guards, in memory shared with forked children. */
struct Shared {
  NpMutex lock;
  int64_t count;
  int32_t inside;
  int32_t overlaps;
};

class VxNpLock : public ::testing::Test {
 protected:
  void SetUp() override {
    void *p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    s = new (p) Shared{};
  }
  void TearDown() override { munmap(s, sizeof(Shared)); }
  Shared *s = nullptr;
};

/* Waits for a child up to a limit, then kills it; true when it ended by
 * itself with status 0. */
bool ended_well(pid_t child, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* A child that takes the lock and keeps it until it is killed. */
pid_t holder(NpMutex &m) {
  return vxtest::forked_holder([&m] { return vxm::np_take(m) == vxm::NP_TAKEN; });
}

/* Processes take the lock in turn, holding it briefly (takers spin) or for
 * longer than a taker spins (they sleep and are woken): never two hold it
 * at once, no increment is lost and nobody is left asleep. */
TEST_F(VxNpLock, ProcessesNeverHoldItTogetherAndNoneIsLeftAsleep) {
  struct Case {
    const char *name;
    std::chrono::microseconds hold;
    int takes;
  };
  const Case cases[] = {{"brief holds", std::chrono::microseconds(0), 20000},
                        {"holds longer than a spin", std::chrono::microseconds(30), 500}};
  const int processes = 4;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    *s = Shared{};
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
      pid_t child = fork();
      if (child == 0) {
        for (int i = 0; i < c.takes; ++i) {
          if (vxm::np_take(s->lock) != vxm::NP_TAKEN) _exit(1);
          if (__atomic_exchange_n(&s->inside, 1, __ATOMIC_RELAXED) != 0)
            __atomic_add_fetch(&s->overlaps, 1, __ATOMIC_RELAXED);
          const int64_t seen = s->count;
          const auto until = std::chrono::steady_clock::now() + c.hold;
          while (std::chrono::steady_clock::now() < until) {
          }
          s->count = seen + 1;
          __atomic_store_n(&s->inside, 0, __ATOMIC_RELAXED);
          vxm::np_give(s->lock);
        }
        _exit(0);
      }
      children.push_back(child);
    }
    for (pid_t child : children) EXPECT_TRUE(ended_well(child, std::chrono::seconds(60)));
    EXPECT_EQ(s->overlaps, 0);
    EXPECT_EQ(s->count, int64_t{processes} * c.takes);
    EXPECT_EQ(s->lock.word, 0u) << "given back";
    EXPECT_EQ(s->lock.sleepers, 0u) << "no taker left counted asleep";
  }
}

/* A holder killed while a taker sleeps on its lock: the taker takes it
 * over, whether the dead holder is already reaped or still a zombie. */
TEST_F(VxNpLock, AHolderKilledWhileATakerSleepsIsTakenOver) {
  for (bool reaped : {true, false}) {
    SCOPED_TRACE(reaped ? "reaped" : "a zombie");
    *s = Shared{};
    pid_t child = holder(s->lock);
    ASSERT_GT(child, 0);
    auto taker = std::async(std::launch::async, [this] { return vxm::np_take(s->lock); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t sleepers = 0;
    while ((sleepers = __atomic_load_n(&s->lock.sleepers, __ATOMIC_ACQUIRE)) == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sleepers, 1u) << "the taker sleeps";
    kill(child, SIGKILL);
    if (reaped) waitpid(child, nullptr, 0);
    ASSERT_EQ(taker.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the taker hangs on the dead holder's lock";
    EXPECT_EQ(taker.get(), vxm::NP_TAKEN_OVER);
    EXPECT_EQ(s->lock.word, vxm::np_holder_self()) << "no other sleeper: no bit";
    vxm::np_give(s->lock);
    EXPECT_EQ(s->lock.word, 0u);
    if (!reaped) waitpid(child, nullptr, 0);
  }
}

/* The holder a word names lives only while its pid runs with the stamp the
 * word holds: a pid used again by another process is no holder. */
TEST_F(VxNpLock, AHolderLivesWhileItsPidRunsWithItsStamp) {
  const uint64_t self = vxm::np_holder_self();
  const uint64_t otherStamp = self ^ (uint64_t{1} << 32);
  pid_t live = holder(s->lock); /* alive, not reaped until the end */
  ASSERT_GT(live, 0);
  const uint64_t liveWord = s->lock.word;
  pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  while (waitid(P_PID, zombie, nullptr, WEXITED | WNOWAIT) != 0) {
  }
  const uint64_t zombieWord =
      uint64_t{static_cast<uint32_t>(vxm::vxm_proc_start_time(zombie))} << 32 | uint64_t(zombie) << 1;
  struct Case {
    const char *name;
    uint64_t word;
    bool alive;
  } cases[] = {
      {"free", 0, false},
      {"this process", self, true},
      {"this process, the sleepers' bit set", self | 1, true},
      {"this pid with another stamp", otherStamp, false},
      {"a live child", liveWord, true},
      {"a zombie", zombieWord, false},
  };
  for (const Case &c : cases) EXPECT_EQ(vxm::np_holder_alive(c.word), c.alive) << c.name;
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  waitpid(zombie, nullptr, 0);
  EXPECT_FALSE(vxm::np_holder_alive(liveWord)) << "killed and reaped";
}

/* Processes reaped while another thread reads what the system says of
 * them: the answer turns to "gone", never to a fault (their process
 * entries vanish between opening and reading them). */
TEST_F(VxNpLock, AProcessReapedWhileReadIsGoneNotAFault) {
  for (int i = 0; i < 300; ++i) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    const int64_t start = vxm::vxm_proc_start_time(child);
    const uint64_t word = uint64_t{static_cast<uint32_t>(start)} << 32 | uint64_t(child) << 1;
    auto reaper = std::async(std::launch::async, [child] { return waitpid(child, nullptr, 0); });
    while (vxm::vxm_proc_start_time(child) != 0) {
    }
    EXPECT_EQ(reaper.get(), child);
    EXPECT_FALSE(vxm::np_holder_alive(word));
  }
}

/* A lock whose word names this pid with another stamp was taken by an
 * earlier process with the same pid: a taker takes it over; a try never
 * does. */
TEST_F(VxNpLock, ALockOfAnEarlierProcessWithTheSamePidIsTakenOver) {
  const uint64_t stale = vxm::np_holder_self() ^ (uint64_t{1} << 32);
  s->lock.word = stale;
  EXPECT_EQ(vxm::np_try_take(s->lock), vxm::NP_NOT_TAKEN);
  EXPECT_EQ(s->lock.word, stale);
  EXPECT_EQ(vxm::np_take(s->lock), vxm::NP_TAKEN_OVER);
  EXPECT_EQ(s->lock.word, vxm::np_holder_self());
  vxm::np_give(s->lock);
  EXPECT_EQ(vxm::np_try_take(s->lock), vxm::NP_TAKEN);
  vxm::np_give(s->lock);
}

}  // namespace
