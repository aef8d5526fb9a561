/* Futex calls on a 32-bit word in a mapping shared by processes (never
 * FUTEX_PRIVATE: waiters and wakers are different processes). */
#ifndef VXM_FUTEX_H
#define VXM_FUTEX_H

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vxm {

/* Blocks while *word holds `seen`, for at most `rel` (none: no limit);
 * 0 when woken, else the errno (EAGAIN: it held something else,
 * ETIMEDOUT, EINTR). */
inline int vxm_futex_wait(const void *word, uint32_t seen, const struct timespec *rel) {
  if (syscall(SYS_futex, word, FUTEX_WAIT, seen, rel, nullptr, 0) == 0) return 0;
  return errno;
}

/* Wakes up to `count` processes blocked on the word. */
inline void vxm_futex_wake(const void *word, int count) {
  syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

}  // namespace vxm

#endif
