/*
 * Answers questions about processes and users from the operating system: this process's pid,
 * cached and reset in a forked child; whether a pid still names the same living process, judged by
 * the start time /proc reports; and login, program, user and group names from the password and
 * group databases.
 */
#include "vxm_proc.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

extern char *program_invocation_short_name;

namespace vxm {

namespace {
// Zero means the pid is not known yet; the fork child handler resets it, so a forked child reads
// its own pid and not its parent's.
std::atomic<int64_t> g_ownPid{0};
void forget_own_pid() { g_ownPid.store(0); }
}  // namespace

int64_t vxm_own_pid() {
  int64_t pid = g_ownPid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static std::once_flag once;
  // call_once registers the fork handler once per process, however many threads reach this line.
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, forget_own_pid); });
  pid = getpid();
  g_ownPid.store(pid, std::memory_order_relaxed);
  return pid;
}

/* Reads the state (field 3) and start time (field 22) of a process; false
 * when it is gone, even while it is being read (the read then fails with
 * ESRCH, which a stream would throw). */
static bool read_stat(int64_t pid, char *state, int64_t *startTime) {
  char path[64], buf[4096];
  snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  const std::string text(buf, static_cast<size_t>(n));
  // The command name sits in parentheses and may hold spaces or ')', so fields are counted from
  // the last ')'; field 3, the state, begins two characters after it.
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields are read one by one from 3 up to 22; a stat line that ends before field 22 returns
  // false.
  for (int i = 3; i <= 22 && (fields >> field); ++i) {
    if (i == 3) *state = field[0];
    if (i == 22) {
      *startTime = strtoll(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

int64_t vxm_proc_start_time(int64_t pid) {
  char state = 0;
  int64_t start = 0;
  return read_stat(pid, &state, &start) ? start : 0;
}

bool vxm_proc_alive(int64_t pid, int64_t startTime) {
  if (pid <= 0) return false;
  // Signal 0 tests existence only; an error other than ESRCH, such as EPERM for another user's
  // process, falls through to the /proc check.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  char state = 0;
  int64_t start = 0;
  /* A zombie or a reused pid counts as dead. */
  return read_stat(pid, &state, &start) && start == startTime && state != 'Z';
}

std::string vxm_login_name() {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res != nullptr)
    return res->pw_name;
  return std::to_string(getuid());
}

std::string vxm_program_name() { return program_invocation_short_name; }

bool vxm_user_exists(const std::string &user) {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  return getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &res) == 0 && res != nullptr;
}

std::vector<std::string> vxm_user_groups(const std::string &user) {
  std::vector<std::string> names;
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwnam_r(user.c_str(), &pw, buf, sizeof buf, &res) != 0 || res == nullptr)
    return names;
  int count = 64;
  std::vector<gid_t> gids(count);
  // When 64 entries are too few, getgrouplist fails and sets count to the number needed; the
  // second call uses that size.
  if (getgrouplist(user.c_str(), res->pw_gid, gids.data(), &count) < 0) {
    gids.resize(count);
    if (getgrouplist(user.c_str(), res->pw_gid, gids.data(), &count) < 0) return names;
  }
  gids.resize(count);
  for (gid_t g : gids) {
    struct group gr, *gres = nullptr;
    char gbuf[8192];
    if (getgrgid_r(g, &gr, gbuf, sizeof gbuf, &gres) == 0 && gres != nullptr)
      names.push_back(gres->gr_name);
  }
  return names;
}

}  // namespace vxm
