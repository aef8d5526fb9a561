/* The cost of the qguard exit on an unprotected queue: a 1 KiB put+get
 * round trip, and a connect+disconnect, each on a queue manager that loads
 * the exit and, in the same loop, its peer: the same calls on one that does
 * not. Goal for the round trip: at most 1.10 times the bare one's time. */
#include <stdlib.h>

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <vx/vxc.h>

#include "bench_open.h"
#include "side_by_side.h"

namespace {

/* Two queue managers in a private data directory for the whole run: BARE
 * and EXIT (whose qm.ini loads the exit), each with the queue Q. */
const benchqm::QueueManagers &qms() {
  static const benchqm::QueueManagers names = [] {
    const std::string dir = benchqm::privateDataDir("exitbench");
    return benchqm::makeQueueManagers(dir, {"Q"});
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
  /* One round trip. */
  void roundTrip(const std::string &payload, benchmark::State &state) {
    char buf[2048];
    VXMD md = VXMD_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    VXMD gmd = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    VXLONG cc, rc, len = 0;
    VXPUT(h, hobj, &md, &pmo, static_cast<VXLONG>(payload.size()),
          const_cast<char *>(payload.data()), &cc, &rc);
    VXGET(h, hobj, &gmd, &gmo, sizeof buf, buf, &len, &cc, &rc);
    if (cc != VXCC_OK || len != static_cast<VXLONG>(payload.size()))
      state.SkipWithError("round trip failed");
  }
};

void BM_PutGetRoundTrip1KiB(benchmark::State &state) {
  Session withExit(qms().exit), bare(qms().bare);
  const std::string payload(1024, 'x');
  SideBySide pair;
  for (auto _ : state) {
    state.SetIterationTime(pair.ours([&] { withExit.roundTrip(payload, state); }));
    pair.peer([&] { bare.roundTrip(payload, state); });
  }
  pair.report(state, 1.10);
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PutGetRoundTrip1KiB)->UseManualTime();

/* A connect+disconnect. */
void connectDisconnect(const std::string &qm) {
  VXHCONN h = connect_qm(qm);
  disconnect(&h);
}

void BM_ConnectDisconnect(benchmark::State &state) {
  SideBySide pair;
  for (auto _ : state) {
    state.SetIterationTime(pair.ours([] { connectDisconnect(qms().exit); }));
    pair.peer([] { connectDisconnect(qms().bare); });
  }
  pair.report(state);
}
BENCHMARK(BM_ConnectDisconnect)->UseManualTime();

}  // namespace
