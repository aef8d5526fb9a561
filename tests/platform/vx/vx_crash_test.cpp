/* Processes killed at random points of their work: no committed persistent
 * message is lost, and none is delivered twice. Writers and getters run in
 * forked children that report each step on a pipe as it is done; the test
 * kills them after a random number of steps, while they keep working. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "vxtest_qm.h"

namespace {

using vxtest::TempQm;

/* Writes one report line ("P 12"); the child ends when nobody reads. */
void report(int fd, char kind, long n) {
  std::string line = std::string(1, kind) + " " + std::to_string(n) + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(0);
}

/* In a child: connects and opens Q1; ends the child on failure. */
VXHOBJ child_open(const TempQm &qm, VXHCONN *h) {
  char name[48];
  vxtest::set_field(name, sizeof name, qm.name());
  VXLONG cc, rc;
  VXCONN(name, h, &cc, &rc);
  if (cc != VXCC_OK) _exit(3);
  VXOD od = VXOD_DEFAULT;
  vxtest::set_field(od.ObjectName, 48, "Q1");
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  VXOPEN(*h, &od, VXOO_OUTPUT | VXOO_INPUT_SHARED, &hobj, &cc, &rc);
  if (cc != VXCC_OK) _exit(3);
  return hobj;
}

/* Puts persistent messages first, first+1, ...: every odd pair under
 * syncpoint with a commit; "P n" once n is committed. */
[[noreturn]] void writer(const TempQm &qm, int fd, long first) {
  VXHCONN h;
  VXHOBJ hobj = child_open(qm, &h);
  for (long n = first;; n += 2) {
    const bool unit = (n / 2) % 2 == 1;
    for (long m : {n, n + 1}) {
      VXMD md = VXMD_DEFAULT;
      md.Persistence = VXPER_PERSISTENT;
      VXPMO pmo = VXPMO_DEFAULT;
      pmo.Options = unit ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT;
      std::string data = std::to_string(m);
      VXLONG cc, rc;
      VXPUT(h, hobj, &md, &pmo, static_cast<VXLONG>(data.size()), data.data(), &cc, &rc);
      if (cc != VXCC_OK) _exit(4);
      if (!unit) report(fd, 'P', m);
    }
    if (unit) {
      VXLONG cc, rc;
      VXCMIT(h, &cc, &rc);
      if (cc != VXCC_OK) _exit(5);
      report(fd, 'P', n);
      report(fd, 'P', n + 1);
    }
  }
}

/* Gets under syncpoint until the queue is empty: "G n" once got, "C n"
 * once committed. */
[[noreturn]] void getter(const TempQm &qm, int fd) {
  VXHCONN h;
  VXHOBJ hobj = child_open(qm, &h);
  for (;;) {
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Options = VXGMO_SYNCPOINT;
    char buf[64];
    VXLONG cc, rc, len = 0;
    VXGET(h, hobj, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
    if (rc == VXRC_NO_MSG_AVAILABLE) _exit(0);
    if (cc != VXCC_OK) _exit(4);
    long n = std::stol(std::string(buf, static_cast<size_t>(len)));
    report(fd, 'G', n);
    VXCMIT(h, &cc, &rc);
    if (cc != VXCC_OK) _exit(5);
    report(fd, 'C', n);
  }
}

/* Runs body in a child, lets it report `steps` lines, kills it (unless it
 * ended first) and returns everything it reported. */
template <typename Body>
std::string run_killed(int steps, Body body) {
  int p[2];
  if (pipe(p) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    body(p[1]);
  }
  close(p[1]);
  std::string out;
  char buf[4096];
  bool killed = false;
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
    if (!killed && std::count(out.begin(), out.end(), '\n') >= steps) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(killed ? WIFSIGNALED(status) || WEXITSTATUS(status) == 0
                     : WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status << " after\n" << out;
  return out;
}

/* What the children reported, by kind. */
struct Reports {
  std::multiset<long> put, committed;
  std::set<long> pending;  /* got, commit not reported */

  void add(const std::string &out) {
    std::istringstream in(out);
    char kind;
    long n;
    while (in >> kind >> n) {
      if (kind == 'P') put.insert(n);
      if (kind == 'G') pending.insert(n);
      if (kind == 'C') {
        committed.insert(n);
        pending.erase(n);
      }
    }
  }
};

/* Gets (without syncpoint) all that is left on Q1. */
std::vector<long> drain(const TempQm &qm) {
  vxtest::Conn c(qm);
  VXHOBJ hobj = c.open("Q1", VXOO_INPUT_SHARED);
  std::vector<long> left;
  for (;;) {
    vxtest::Got g = c.get(hobj, VXGMO_NO_SYNCPOINT, 64);
    if (g.rc == VXRC_NO_MSG_AVAILABLE) break;
    EXPECT_EQ(g.cc, VXCC_OK) << g.rc;
    if (g.cc != VXCC_OK) break;
    left.push_back(std::stol(g.data));
  }
  return left;
}

TEST(VxCrash, KilledWritersAndGettersLoseNothingCommittedAndDeliverNothingTwice) {
  TempQm qm;
  qm.define("Q1");
  std::random_device seed;
  const unsigned s = seed();
  SCOPED_TRACE("seed " + std::to_string(s));
  std::mt19937 random(s);
  Reports r;
  for (long round = 0; round < 6; ++round) {
    const int putSteps = std::uniform_int_distribution<int>(1, 40)(random);
    r.add(run_killed(putSteps, [&](int fd) { writer(qm, fd, round * 100000); }));
    const int getSteps = std::uniform_int_distribution<int>(1, 2 * putSteps)(random);
    r.add(run_killed(getSteps, [&](int fd) { getter(qm, fd); }));
  }
  std::map<long, int> delivered;
  for (long n : r.committed) ++delivered[n];
  for (long n : drain(qm)) ++delivered[n];
  for (const auto &d : delivered) EXPECT_EQ(d.second, 1) << "message " << d.first;
  for (long n : r.put)
    EXPECT_TRUE(delivered.count(n) == 1 || r.pending.count(n) == 1) << "message " << n << " lost";
  EXPECT_FALSE(r.put.empty());
}

}  // namespace
