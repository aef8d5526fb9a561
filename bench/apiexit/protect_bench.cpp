/* The cost of a protected put of 1 KiB through the qguard exit (integrity;
 * privacy for bob), and in the same loop its peer: alice's bare OpenSSL CMS
 * signing (and enveloping) of the same data followed by the bare stand-in
 * put to a queue manager without the exit. Goal: at least 0.9 of the
 * peer's rate, that is at most 1/0.9 of its time. Needs the test PKI
 * (scripts/bench.sh makes it: ctest -R ventrel_pki.setup). */
#include <stdlib.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <vx/vxc.h>

#include "bare_cms.h"
#include "bench_open.h"
#include "side_by_side.h"
#include "vxm_admin.h"

namespace {

const VtrPkiEnv &pki() {
  static const VtrPkiEnv env = [] {
    VtrPkiEnv e;
    if (!vtrPkiEnvLoad(&e)) bareCmsDie("no test PKI");
    return e;
  }();
  return env;
}

/* BARE and EXIT (whose qm.ini loads the exit) in a private data directory,
 * each with the queues INTEG and PRIV; on EXIT they have integrity and
 * privacy policies, and keystore.conf names alice's key database. */
void setPolicy(const std::string &qm, const char *queue, bool privacy) {
  std::string cmd = std::string(POLEDIT) + " -m " + qm + " -p " + queue + " -s SHA256 -a '" +
                    pki().get("VTR_PKI_ALICE_DN") + "'";
  if (privacy) cmd += " -e AES256 -r '" + pki().get("VTR_PKI_BOB_DN") + "'";
  if (system((cmd + " >/dev/null 2>&1").c_str()) != 0) abort();
}

const benchqm::QueueManagers &qms() {
  static const benchqm::QueueManagers names = [] {
    const std::string dir = benchqm::privateDataDir("protectbench");
    benchqm::useKeystore(dir, pki().get("VTR_PKI_KDB_ALICE"));
    benchqm::QueueManagers q = benchqm::makeQueueManagers(dir, {"INTEG", "PRIV"});
    setPolicy(q.exit, "INTEG", false);
    setPolicy(q.exit, "PRIV", true);
    return q;
  }();
  return names;
}

/* A connection with one queue open for output. */
struct Putter {
  std::string qm, queue;
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  Putter(const std::string &qmName, const std::string &queueName) : qm(qmName), queue(queueName) {
    char name[48];
    memset(name, ' ', sizeof name);
    memcpy(name, qm.data(), qm.size());
    VXLONG cc, rc;
    VXCONN(name, &h, &cc, &rc);
    if (cc != VXCC_OK) abort();
    VXOD od = VXOD_DEFAULT;
    memset(od.ObjectName, ' ', 48);
    memcpy(od.ObjectName, queue.data(), queue.size());
    VXOPEN(h, &od, VXOO_OUTPUT, &hobj, &cc, &rc);
    if (cc != VXCC_OK) abort();
  }
  ~Putter() {
    VXLONG cc, rc;
    VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
    VXDISC(&h, &cc, &rc);
  }
  bool put(const void *data, size_t length) {
    VXMD md = VXMD_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = VXPMO_NO_SYNCPOINT;
    VXLONG cc, rc;
    VXPUT(h, hobj, &md, &pmo, static_cast<VXLONG>(length), const_cast<void *>(data), &cc, &rc);
    return cc == VXCC_OK;
  }
  void clear() {
    std::ostringstream out;
    vxm::vxm_admin_clear_queue(qm, queue, out, std::cerr);
  }
};

/* state.range(0): 0 integrity, 1 privacy. */
void BM_ProtectedPut1KiB(benchmark::State &state) {
  const bool privacy = state.range(0) == 1;
  const char *queue = privacy ? "PRIV" : "INTEG";
  static BareCms cms;
  static bool loaded = false;
  if (!loaded) {
    bareCmsLoad(pki(), &cms);
    loaded = true;
  }
  Putter withExit(qms().exit, queue), bare(qms().bare, queue);
  const std::string payload(1024, 'x');
  SideBySide pair;
  int64_t n = 0;
  for (auto _ : state) {
    state.SetIterationTime(pair.ours([&] {
      if (!withExit.put(payload.data(), payload.size())) state.SkipWithError("protected put failed");
    }));
    pair.peer([&] {
      std::vector<unsigned char> token = bareCmsProtect(cms, privacy, payload);
      if (!bare.put(token.data(), token.size())) state.SkipWithError("bare put failed");
    });
    if (++n % 512 == 0) {
      withExit.clear();
      bare.clear();
    }
  }
  pair.report(state, 1 / 0.9);
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ProtectedPut1KiB)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
