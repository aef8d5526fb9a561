/* Opens through the qguard exit while four administrators change the
 * policies of four other queues over and over (poledit in loops), against
 * the same opens with no one writing policies: of a protected queue
 * (/0) and of a queue without a policy (/1). Each open reads the queue's
 * policy; while a writer holds the index the read waits for its commit.
 * The ratio shows what the writers cost the opens. Needs the test PKI
 * (scripts/bench.sh makes it: ctest -R ventrel_pki.setup). */
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <vx/vxc.h>

#include "bench_open.h"
#include "pki_env.h"

extern char **environ;

namespace {

const char kProtected[] = "PROTECTED";
const char kUnprotected[] = "UNPROTECTED";

const VtrPkiEnv &pki() {
  static const VtrPkiEnv env = [] {
    VtrPkiEnv e;
    if (!vtrPkiEnvLoad(&e)) abort();
    return e;
  }();
  return env;
}

/* The data directory and the queue manager whose qm.ini loads the exit,
 * with an integrity policy on PROTECTED naming alice, this process's
 * signer. */
struct Setting {
  std::string dir, qm;
};

const Setting &setting() {
  static const Setting s = [] {
    Setting made;
    made.dir = benchqm::privateDataDir("policyeditbench");
    benchqm::useKeystore(made.dir, pki().get("VTR_PKI_KDB_ALICE"));
    made.qm = benchqm::makeQueueManagers(made.dir, {kProtected, kUnprotected}).exit;
    const std::string cmd = std::string(POLEDIT) + " -m " + made.qm + " -p " + kProtected +
                            " -s SHA256 -a '" + pki().get("VTR_PKI_ALICE_DN") + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) abort();
    return made;
  }();
  return s;
}

/* A shell loop that runs poledit on the queue, switching its signature
 * algorithm each time, until the stop file exists. */
const char kEditorLoop[] =
    "a=SHA1 b=SHA256\n"
    "while [ ! -e \"$0\" ]; do\n"
    "  \"$1\" -m \"$2\" -p \"$3\" -s $a -e NONE >/dev/null 2>&1\n"
    "  t=$a a=$b b=$t\n"
    "done\n";

/* Four editor loops, each on a queue of its own, for as long as the
 * object lives. */
class Editors {
 public:
  Editors() : stop_(setting().dir + "/editors.stop") {
    unlink(stop_.c_str());
    for (int i = 0; i < 4; i++) {
      const std::string queue = "EDITED." + std::to_string(i);
      std::vector<std::string> argv = {"/bin/sh", "-c", kEditorLoop, stop_, POLEDIT, setting().qm, queue};
      std::vector<char *> args;
      for (std::string &a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args.data(), environ) != 0) abort();
      pids_.push_back(pid);
    }
    /* Long enough for every loop to be writing. */
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~Editors() {
    std::ofstream(stop_).put('\n');
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    unlink(stop_.c_str());
  }

 private:
  std::string stop_;
  std::vector<pid_t> pids_;
};

/* Opens and closes the queue on a connection that holds it open once
 * already (credentials acquired); a failed open ends the run. */
void opens(benchmark::State &state) {
  const std::string queue = state.range(0) == 0 ? kProtected : kUnprotected;
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXHOBJ held = VXHO_UNUSABLE_HOBJ;
  benchqm::connectAndOpen(setting().qm, queue, VXOO_INPUT_SHARED, &h, &held);
  VXOD od = VXOD_DEFAULT;
  memset(od.ObjectName, ' ', sizeof od.ObjectName);
  memcpy(od.ObjectName, queue.data(), queue.size());
  for (auto _ : state) {
    VXOD each = od;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
    VXLONG cc, rc;
    VXOPEN(h, &each, VXOO_INPUT_SHARED, &hobj, &cc, &rc);
    if (cc != VXCC_OK) {
      state.SkipWithError(("open failed with reason " + std::to_string(rc)).c_str());
      break;
    }
    VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
  }
  benchqm::closeAndDisconnect(&h, &held);
}

void BM_OpenWhilePoliciesAreWritten(benchmark::State &state) {
  Editors editors;
  opens(state);
}
BENCHMARK(BM_OpenWhilePoliciesAreWritten)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

/* The peer: the same opens with no one writing policies. */
void BM_OpenWhilePoliciesAreWritten_Peer(benchmark::State &state) { opens(state); }
BENCHMARK(BM_OpenWhilePoliciesAreWritten_Peer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
