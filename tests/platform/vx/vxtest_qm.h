/* Test helpers for the VX stand-in: a uniquely named queue manager in a
 * private data directory, and running the product's programs as processes.
 *
 *   vxtest::TempQm qm;              // creates it; removed with the object
 *   qm.adm({"define", qm.name(), "Q1"});
 *   auto r = vxtest::run({vxtest::bin("vxmput"), qm.name(), "Q1", "hello"});
 *   VXHCONN h = qm.connect();       // in-process connection (libvxm)
 *
 * TempQm points VXM_DATA_PATH of this process (and so of every child it
 * starts) at a fresh directory, so parallel tests never share anything; the
 * previous value comes back when it goes. Programs started with run() for a
 * TempQm other than the last one made need qm.activate() first. */
#ifndef VXTEST_QM_H
#define VXTEST_QM_H

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qguard_paths.h>
#include <vx/vxc.h>

#include "vxtest_exec.h"

namespace vxtest {

inline std::string bin(const char *program) { return std::string(QG_VXM_BINDIR) + "/" + program; }

/* An unprivileged user ("nobody") for children of a suite run as root. */
constexpr uid_t kNobody = 65534;
/* True when this process may start children as another user. */
inline bool can_switch_user() { return geteuid() == 0; }

struct RunResult {
  int status = -1;  /* exit status, or 128 + signal */
  std::string out, err;
  pid_t pid = -1;   /* the child's process id */
};

/* The files in the log directory sub (of the data directory) whose names
 * start with prefix and that the process with this pid wrote. */
inline std::vector<std::string> logs_of(pid_t pid, const char *sub, const char *prefix) {
  std::vector<std::string> paths;
  const std::string dir = std::string(QG_VXZSP_VAR_PATH) + sub;
  const std::string suffix = "-" + std::to_string(pid) + ".log";
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        paths.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return paths;
}

/* Removes the message and trace logs that an earlier process with this pid
 * left in the shared log directories, so that a run's log holds only its own
 * records even when pids are reused. */
inline void remove_stale_logs(pid_t pid) {
  for (const char *sub : {"/log", "/trace"})
    for (const char *prefix : {"msg__", "trace__"})
      for (const std::string &path : logs_of(pid, sub, prefix)) unlink(path.c_str());
}

/* The message log files of a process (catalogued messages of severity
 * FATAL, ERROR and WARNING go there). */
inline std::vector<std::string> messageLogs(pid_t pid) { return logs_of(pid, "/log", "msg__"); }

/* A forked child that does `ready`, says so when it returns true and then
 * waits to be killed (holding what it took); its pid, or -1 when it did
 * not get ready (it is gone then). */
inline pid_t forked_holder(const std::function<bool()> &ready) {
  int done[2];
  if (pipe(done) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    char byte = 'r';
    if (!ready() || write(done[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(2);
  }
  close(done[1]);
  char byte = 0;
  const bool holds = read(done[0], &byte, 1) == 1;
  close(done[0]);
  if (!holds && child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

/* A child process with its standard output (and error) on pipes; user
 * other than 0: it runs as that user, with that user's group only. */
class Child {
 public:
  explicit Child(const std::vector<std::string> &argv, const std::string &input = "",
                 uid_t user = 0) {
    int in[2], out[2], err[2], go[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0 || pipe(go) != 0)
      throw std::runtime_error("pipe");
    gid_t group = 0;
    if (user != 0) {
      struct passwd pw, *res = nullptr;
      char buf[4096];
      if (getpwuid_r(user, &pw, buf, sizeof buf, &res) != 0 || res == nullptr)
        throw std::runtime_error("no user " + std::to_string(user));
      group = res->pw_gid;
    }
    pid_ = fork();
    if (pid_ == 0) {
      /* Waits until the parent has cleared this pid's old logs. */
      char token;
      close(go[1]);
      if (read(go[0], &token, 1) != 1) _exit(125);
      close(go[0]);
      if (user != 0 && (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(user) != 0))
        _exit(126);
      exec_on_pipes(in, out, err, argv);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(go[0]);
    remove_stale_logs(pid_);
    if (write(go[1], "g", 1) != 1) input_failed_ = true;
    close(go[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) input_failed_ = true;
    close(in[1]);
    out_ = out[0];
    err_ = err[0];
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    close(out_);
    close(err_);
  }
  pid_t pid() const { return pid_; }
  /* Reads standard output until it holds text (true) or the child closes
   * it or the timeout passes (false). */
  bool wait_for(const std::string &text, int timeoutMs = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (stdout_.find(text) == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0 || !read_some(out_, &stdout_, left)) return false;
    }
    return true;
  }
  void kill(int sig) { ::kill(pid_, sig); }
  /* Waits for the end; collects the rest of both outputs. */
  RunResult wait() {
    RunResult r;
    drain_both();
    int status = 0;
    if (!reaped_) waitpid(pid_, &status, 0);
    reaped_ = true;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.pid = pid_;
    r.out = stdout_;
    r.err = stderr_;
    return r;
  }

 private:
  /* Reads both outputs to their end together, so that a child filling the
   * pipe of one while the other is read never blocks. */
  void drain_both() {
    struct pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string *into[2] = {&stdout_, &stderr_};
    while (p[0].fd >= 0 || p[1].fd >= 0) {
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < 2; i++) {
        if (p[i].fd < 0 || p[i].revents == 0) continue;
        char buf[4096];
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n > 0)
          into[i]->append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
          p[i].fd = -1;
      }
    }
  }
  static bool read_some(int fd, std::string *into, int timeoutMs) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into->append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool reaped_ = false, input_failed_ = false;
  std::string stdout_, stderr_;
};

/* What the message logs of a process hold, one file after another. */
inline std::string messageLogText(pid_t pid) {
  std::string all;
  for (const std::string &path : messageLogs(pid)) {
    std::ifstream in(path);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

/* Standard error of the run followed by its message log. */
inline std::string withLog(const RunResult &r) { return r.err + messageLogText(r.pid); }

inline RunResult run(const std::vector<std::string> &argv, const std::string &input = "",
                     uid_t user = 0) {
  Child c(argv, input, user);
  return c.wait();
}

/* Blank-padded fixed field from text. */
inline void set_field(char *field, size_t len, const std::string &text) {
  size_t n = text.size() < len ? text.size() : len;
  memcpy(field, text.data(), n);
  memset(field + n, ' ', len - n);
}

/* A queue manager of its own in a private data directory. */
class TempQm {
 public:
  TempQm() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxtest.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = buf.data();
    const char *previous = getenv("VXM_DATA_PATH");
    hadPrevious_ = previous != nullptr;
    if (hadPrevious_) previous_ = previous;
    activate();
    static std::atomic<int> counter{0};
    name_ = "T" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    RunResult r = adm({"create", name_});
    if (r.status != 0) throw std::runtime_error("vxmadm create failed: " + r.err);
  }
  TempQm(const TempQm &) = delete;
  TempQm &operator=(const TempQm &) = delete;
  ~TempQm() {
    run({"/bin/rm", "-rf", dir_});
    if (hadPrevious_)
      setenv("VXM_DATA_PATH", previous_.c_str(), 1);
    else
      unsetenv("VXM_DATA_PATH");
  }
  /* Points VXM_DATA_PATH at this queue manager's directory again (done by
   * adm() and connect(), so that several TempQm objects can live at once). */
  void activate() const { setenv("VXM_DATA_PATH", dir_.c_str(), 1); }
  const std::string &name() const { return name_; }
  const std::string &dataPath() const { return dir_; }
  /* Runs vxmadm with the arguments (as user, when not 0). */
  RunResult adm(const std::vector<std::string> &args, uid_t user = 0) const {
    activate();
    std::vector<std::string> argv = {bin("vxmadm")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, "", user);
  }
  /* A figure of the queue as `vxmadm list` shows it (field "depth",
   * "opens", ...); -1 for a queue it does not list. */
  long listed(const std::string &queue, const std::string &field) const {
    const std::string out = adm({"list", name_}).out;
    const size_t at = out.find("QUEUE name=" + queue + " ");
    if (at == std::string::npos) return -1;
    const size_t value = out.find(" " + field + "=", at);
    return value == std::string::npos ? -1 : std::stol(out.substr(value + field.size() + 2));
  }
  /* Adds a hook (vxmadm hook QM ARGS...): its id, -1 when refused. */
  long add_hook(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {"hook", name_};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = adm(argv).out;
    const size_t at = out.find("HOOK id=");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 8));
  }
  /* The calls the hook has seen so far (-1: no such hook). */
  long hook_seen(long id) const {
    const std::string out = adm({"hook", name_, "list"}).out;
    const size_t at = out.find("HOOK id=" + std::to_string(id) + " ");
    return at == std::string::npos ? -1 : std::stol(out.substr(out.find(" seen=", at) + 6));
  }
  /* Waits until the hook has seen count calls (a paused one among them):
   * false when that does not come within a minute. */
  bool await_hook_seen(long id, long count) const {
    for (int i = 0; i < 6000; i++) {
      if (hook_seen(id) >= count) return true;
      usleep(10000);
    }
    return false;
  }
  /* Clears a hook: a call it paused goes on. */
  void clear_hook(long id) const {
    EXPECT_EQ(adm({"hook", name_, "clear", std::to_string(id)}).status, 0);
  }
  /* Lets every user reach and write the data directory and the store, so
   * that only the queue manager's own authority stands in their way. */
  void open_files_to_all() const {
    RunResult r = run({"/bin/chmod", "-R", "a+rwX", dir_});
    if (r.status != 0) throw std::runtime_error("chmod failed: " + r.err);
  }
  /* Defines a local queue (attributes as vxmadm takes them). */
  void define(const std::string &queue, const std::vector<std::string> &attrs = {}) const {
    std::vector<std::string> args = {"define", name_, queue};
    args.insert(args.end(), attrs.begin(), attrs.end());
    RunResult r = adm(args);
    if (r.status != 0) throw std::runtime_error("vxmadm define failed: " + r.err);
  }
  /* An in-process connection; fails the test when refused. */
  VXHCONN connect() const {
    activate();
    char name[48];
    set_field(name, sizeof name, name_);
    VXHCONN h = VXHC_UNUSABLE_HCONN;
    VXLONG cc = -1, rc = -1;
    VXCONN(name, &h, &cc, &rc);
    EXPECT_EQ(cc, VXCC_OK) << "connect reason " << rc;
    return h;
  }

 private:
  std::string dir_, name_, previous_;
  bool hadPrevious_ = false;
};

/* Outcome of one call. */
struct Codes {
  VXLONG cc = -1, rc = -1;
};

/* The descriptor of a request with every field of its identity set: the
 * correlation identifier (24 bytes) given, the group identifier "group-of-
 * the-message!!!!" (version 2), reply-to queue REPLY.Q of queue manager
 * REPLY.QM, message type 1, report options 0x100, feedback 300, priority
 * 7; not persistent, expiring after 600000 tenths of a second. The message
 * identifier is left to the caller. */
inline VXMD request_md(const std::string &correlId) {
  VXMD md = VXMD_DEFAULT;
  md.Version = VXMD_VERSION_2;
  memcpy(md.CorrelId, correlId.data(), std::min(correlId.size(), sizeof md.CorrelId));
  memcpy(md.GroupId, "group-of-the-message!!!!", sizeof md.GroupId);
  set_field(md.ReplyToQ, 48, "REPLY.Q");
  set_field(md.ReplyToQMgr, 48, "REPLY.QM");
  md.MsgType = VXMT_REQUEST;
  md.Report = 0x100;
  md.Feedback = 300;
  md.Priority = 7;
  md.Persistence = VXPER_NOT_PERSISTENT;
  md.Expiry = 600000;
  return md;
}

/* Result of a get: codes, data placed, descriptor and get options after. */
struct Got {
  VXLONG cc = -1, rc = -1, dataLength = -1;
  std::string data;
  VXMD md = VXMD_DEFAULT;
  VXGMO gmo = VXGMO_DEFAULT;
};

/* An in-process connection with short forms of the common calls. */
class Conn {
 public:
  explicit Conn(const TempQm &qm) : h_(qm.connect()) {}
  ~Conn() {
    if (h_ != VXHC_UNUSABLE_HCONN) {
      VXLONG cc, rc;
      VXDISC(&h_, &cc, &rc);
    }
  }
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;
  VXHCONN h() const { return h_; }

  /* Opens a queue (or with ObjectType 5 and an empty name, the queue
   * manager); returns the handle, codes in *codes. */
  VXHOBJ open(const std::string &queue, VXLONG options, Codes *codes = nullptr,
              VXLONG objectType = VXOT_Q, const std::string &altUser = "") {
    VXOD od = VXOD_DEFAULT;
    od.ObjectType = objectType;
    set_field(od.ObjectName, 48, queue);
    set_field(od.AlternateUserId, 12, altUser);
    Codes c;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
    VXOPEN(h_, &od, options, &hobj, &c.cc, &c.rc);
    if (codes != nullptr) *codes = c;
    else EXPECT_EQ(c.cc, VXCC_OK) << "open " << queue << " reason " << c.rc;
    return hobj;
  }
  Codes close(VXHOBJ *hobj) {
    Codes c;
    VXCLOSE(h_, hobj, VXCO_NONE, &c.cc, &c.rc);
    return c;
  }
  /* Puts data; md (optional) is input and output. */
  Codes put(VXHOBJ hobj, const std::string &data, VXLONG options = VXPMO_NO_SYNCPOINT,
            VXMD *md = nullptr) {
    VXMD local = VXMD_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = options;
    Codes c;
    VXPUT(h_, hobj, md ? md : &local, &pmo, static_cast<VXLONG>(data.size()),
          data.empty() ? nullptr : const_cast<char *>(data.data()), &c.cc, &c.rc);
    return c;
  }
  /* Gets with the given options into a buffer of bufLen bytes; gmo and md
   * start as given (defaults: VXGMO version 3, match none). */
  Got get(VXHOBJ hobj, VXLONG options, VXLONG bufLen = 4096, const VXGMO *gmoIn = nullptr,
          const VXMD *mdIn = nullptr) {
    Got g;
    if (gmoIn != nullptr) {
      g.gmo = *gmoIn;
    } else {
      g.gmo.Version = VXGMO_VERSION_3;
      g.gmo.MatchOptions = VXMO_NONE;
    }
    g.gmo.Options = options;
    if (mdIn != nullptr) g.md = *mdIn;
    /* One buffer for every get of the connection: a large buffer made for
     * each get cost a long sanitized test most of its time. */
    if (buffer_.size() < static_cast<size_t>(bufLen) + 1) buffer_.resize(static_cast<size_t>(bufLen) + 1);
    VXGET(h_, hobj, &g.md, &g.gmo, bufLen, buffer_.data(), &g.dataLength, &g.cc, &g.rc);
    if (g.cc != VXCC_FAILED)
      g.data.assign(buffer_.data(), static_cast<size_t>(std::min(g.dataLength, bufLen)));
    return g;
  }
  Codes commit() {
    Codes c;
    VXCMIT(h_, &c.cc, &c.rc);
    return c;
  }
  Codes backout() {
    Codes c;
    VXBACK(h_, &c.cc, &c.rc);
    return c;
  }

 private:
  VXHCONN h_;
  std::vector<char> buffer_;
};

}  // namespace vxtest

#endif
