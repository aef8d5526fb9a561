/* The cost of the qguard exit on an unprotected queue: a 1 KiB put+get
 * round trip, and a connect+disconnect, each on a queue manager that loads
 * the exit and, in the same loop, on one that does not. The counter
 * "ratio" is the exit's rate over the bare rate (goal for the round trip:
 * at least 0.95). */
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <vx/vxc.h>

#include "vxm_admin.h"

namespace {

using Clock = std::chrono::steady_clock;

/* Two queue managers in a private data directory for the whole run: BARE
 * and EXIT (whose qm.ini loads the exit), each with the queue Q. */
struct QueueManagers {
  std::string bare, exit;
};

const QueueManagers &qms() {
  static const QueueManagers names = [] {
    static char dir[] = "/tmp/exitbench.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    setenv("VXM_DATA_PATH", dir, 1);
    atexit([] { std::filesystem::remove_all(dir); });
    QueueManagers q{"BARE_" + std::to_string(getpid()), "EXIT_" + std::to_string(getpid())};
    std::ostringstream out;
    for (const std::string &qm : {q.bare, q.exit})
      if (vxm::vxm_admin_create(qm, out, std::cerr) != 0 ||
          vxm::vxm_admin_define(qm, "Q", {}, false, out, std::cerr) != 0)
        abort();
    std::ofstream ini(std::string(dir) + "/qmgrs/" + q.exit + "/qm.ini", std::ios::app);
    ini << "ApiExit:\n  Name=qguard\n  Module=" QGUARD_MODULE "\n  ModuleThreaded=" QGUARD_MODULE_R
           "\n  Function=vxseinit\n";
    return q;
  }();
  return names;
}

VXHCONN connect_qm(const std::string &qm) {
  char name[48];
  memset(name, ' ', sizeof name);
  memcpy(name, qm.data(), qm.size());
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXLONG cc, rc;
  VXCONN(name, &h, &cc, &rc);
  if (cc != VXCC_OK) abort();
  return h;
}

void disconnect(VXHCONN *h) {
  VXLONG cc, rc;
  VXDISC(h, &cc, &rc);
}

/* A connection with Q open for output and input. */
struct Session {
  VXHCONN h;
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  explicit Session(const std::string &qm) : h(connect_qm(qm)) {
    VXOD od = VXOD_DEFAULT;
    memset(od.ObjectName, ' ', 48);
    od.ObjectName[0] = 'Q';
    VXLONG cc, rc;
    VXOPEN(h, &od, VXOO_OUTPUT | VXOO_INPUT_SHARED, &hobj, &cc, &rc);
    if (cc != VXCC_OK) abort();
  }
  ~Session() {
    VXLONG cc, rc;
    VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
    disconnect(&h);
  }
  /* One round trip; its duration. */
  Clock::duration roundTrip(const std::string &payload, benchmark::State &state) {
    char buf[2048];
    VXMD md = VXMD_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    VXMD gmd = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    VXLONG cc, rc, len = 0;
    Clock::time_point start = Clock::now();
    VXPUT(h, hobj, &md, &pmo, static_cast<VXLONG>(payload.size()),
          const_cast<char *>(payload.data()), &cc, &rc);
    VXGET(h, hobj, &gmd, &gmo, sizeof buf, buf, &len, &cc, &rc);
    Clock::duration took = Clock::now() - start;
    if (cc != VXCC_OK || len != static_cast<VXLONG>(payload.size()))
      state.SkipWithError("round trip failed");
    return took;
  }
};

/* Counters: the bare rate, and the exit's rate over it. */
void report(benchmark::State &state, Clock::duration exitTime, Clock::duration bareTime) {
  double exitSeconds = std::chrono::duration<double>(exitTime).count();
  double bareSeconds = std::chrono::duration<double>(bareTime).count();
  state.counters["bare_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / bareSeconds);
  state.counters["ratio"] = bareSeconds / exitSeconds;
}

void BM_PutGetRoundTrip1KiB(benchmark::State &state) {
  Session withExit(qms().exit), bare(qms().bare);
  const std::string payload(1024, 'x');
  Clock::duration exitTime{}, bareTime{};
  for (auto _ : state) {
    Clock::duration e = withExit.roundTrip(payload, state);
    exitTime += e;
    bareTime += bare.roundTrip(payload, state);
    state.SetIterationTime(std::chrono::duration<double>(e).count());
  }
  report(state, exitTime, bareTime);
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PutGetRoundTrip1KiB)->UseManualTime();

void BM_ConnectDisconnect(benchmark::State &state) {
  Clock::duration exitTime{}, bareTime{};
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    VXHCONN h = connect_qm(qms().exit);
    disconnect(&h);
    Clock::duration e = Clock::now() - start;
    exitTime += e;
    start = Clock::now();
    h = connect_qm(qms().bare);
    disconnect(&h);
    bareTime += Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(e).count());
  }
  report(state, exitTime, bareTime);
}
BENCHMARK(BM_ConnectDisconnect)->UseManualTime();

}  // namespace
