/* Baseline costs of the stand-in queuing product, for comparing the
 * protection overhead against: bare put+get round trips of 1 KiB messages
 * (one and eight threads, a connection and a queue each) and a refused
 * exclusive open. The deep-queue cases show how a get by identifier, a
 * round trip and a browse step scale with the messages already queued
 * (goal: 1,000 messages cost at most twice what one does). */
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <vx/vxc.h>

#include "vxm_admin.h"

namespace {

constexpr int kQueues = 8;

/* A queue manager in a private data directory for the whole run. */
const std::string &bench_qm() {
  static const std::string name = [] {
    static char dir[] = "/tmp/vxbench.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    setenv("VXM_DATA_PATH", dir, 1);
    atexit([] { std::filesystem::remove_all(dir); });
    std::string qm = "BENCH_" + std::to_string(getpid());
    std::ostringstream out;
    if (vxm::vxm_admin_create(qm, out, std::cerr) != 0) abort();
    for (int i = 0; i < kQueues; ++i)
      if (vxm::vxm_admin_define(qm, "BENCH.Q" + std::to_string(i), {}, false, out, std::cerr))
        abort();
    return qm;
  }();
  return name;
}

VXHCONN connect_qm() {
  char name[48];
  memset(name, ' ', sizeof name);
  memcpy(name, bench_qm().data(), bench_qm().size());
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXLONG cc, rc;
  VXCONN(name, &h, &cc, &rc);
  if (cc != VXCC_OK) abort();
  return h;
}

VXHOBJ open_queue(VXHCONN h, const std::string &queue, VXLONG options, VXLONG *rc) {
  VXOD od = VXOD_DEFAULT;
  memset(od.ObjectName, ' ', 48);
  memcpy(od.ObjectName, queue.data(), queue.size());
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  VXLONG cc;
  VXOPEN(h, &od, options, &hobj, &cc, rc);
  return hobj;
}

void BM_PutGetRoundTrip1KiB(benchmark::State &state) {
  VXHCONN h = connect_qm();
  VXLONG rc;
  std::string queue = "BENCH.Q" + std::to_string(state.thread_index() % kQueues);
  VXHOBJ hobj = open_queue(h, queue, VXOO_OUTPUT | VXOO_INPUT_SHARED, &rc);
  std::string payload(1024, 'x');
  char buf[2048];
  for (auto _ : state) {
    VXMD md = VXMD_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    VXLONG cc, len = 0;
    VXPUT(h, hobj, &md, &pmo, 1024, payload.data(), &cc, &rc);
    VXMD gmd = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    VXGET(h, hobj, &gmd, &gmo, sizeof buf, buf, &len, &cc, &rc);
    if (cc != VXCC_OK || len != 1024) state.SkipWithError("round trip failed");
  }
  state.SetBytesProcessed(state.iterations() * 1024);
  VXLONG cc;
  VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
  VXDISC(&h, &cc, &rc);
}
BENCHMARK(BM_PutGetRoundTrip1KiB)->Threads(1)->Threads(8)->UseRealTime();

void BM_RefusedExclusiveOpen(benchmark::State &state) {
  VXHCONN holder = connect_qm(), other = connect_qm();
  VXLONG rc;
  VXHOBJ held = open_queue(holder, "BENCH.Q0", VXOO_INPUT_EXCLUSIVE, &rc);
  for (auto _ : state) {
    open_queue(other, "BENCH.Q0", VXOO_INPUT_EXCLUSIVE, &rc);
    if (rc != VXRC_OBJECT_IN_USE) state.SkipWithError("exclusive open not refused");
  }
  VXLONG cc;
  VXCLOSE(holder, &held, VXCO_NONE, &cc, &rc);
  VXDISC(&holder, &cc, &rc);
  VXDISC(&other, &cc, &rc);
}
BENCHMARK(BM_RefusedExclusiveOpen);

/* A queue of its own holding `depth` 1 KiB messages, each with its own
 * correlation identifier, opened for output, input and browse. */
struct DeepQueue {
  VXHCONN h = connect_qm();
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  std::string payload = std::string(1024, 'x');
  char buf[2048];

  explicit DeepQueue(int64_t depth) {
    static int next = 0;
    std::string queue = "BENCH.DEEP." + std::to_string(next++);
    std::ostringstream out;
    if (vxm::vxm_admin_define(bench_qm(), queue, {}, false, out, std::cerr)) abort();
    VXLONG rc;
    hobj = open_queue(h, queue, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE, &rc);
    for (int64_t i = 0; i < depth; ++i)
      if (put(static_cast<uint32_t>(i) + 1) != VXCC_OK) abort();
  }
  ~DeepQueue() {
    VXLONG cc, rc;
    VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
    VXDISC(&h, &cc, &rc);
  }
  static VXMD with_correl_id(uint32_t n) {
    VXMD md = VXMD_DEFAULT;
    memcpy(md.CorrelId, &n, sizeof n);
    return md;
  }
  VXLONG put(uint32_t correl) {
    VXMD md = with_correl_id(correl);
    VXPMO pmo = VXPMO_DEFAULT;
    VXLONG cc, rc;
    VXPUT(h, hobj, &md, &pmo, 1024, payload.data(), &cc, &rc);
    return cc;
  }
  VXLONG get(VXMD *md, VXLONG options, VXLONG *rc) {
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    gmo.Options = options;
    gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
    VXLONG cc, len = 0;
    VXGET(h, hobj, md, &gmo, sizeof buf, buf, &len, &cc, rc);
    return cc;
  }
};

/* A message put behind `depth` others and got back by its identifier. */
void BM_GetByCorrelIdDeepQueue(benchmark::State &state) {
  DeepQueue q(state.range(0));
  const uint32_t wanted = 0xFFFFFFFF;
  for (auto _ : state) {
    VXMD md = DeepQueue::with_correl_id(wanted);
    VXLONG rc;
    if (q.put(wanted) != VXCC_OK || q.get(&md, VXGMO_NONE, &rc) != VXCC_OK)
      state.SkipWithError("get by identifier failed");
  }
}
BENCHMARK(BM_GetByCorrelIdDeepQueue)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

/* A put and a get of the head with `depth` messages queued. */
void BM_PutGetDeepQueue(benchmark::State &state) {
  DeepQueue q(state.range(0));
  for (auto _ : state) {
    VXMD md = VXMD_DEFAULT;
    VXLONG rc;
    if (q.put(0) != VXCC_OK || q.get(&md, VXGMO_NONE, &rc) != VXCC_OK)
      state.SkipWithError("round trip failed");
  }
}
BENCHMARK(BM_PutGetDeepQueue)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

/* One browse-next step through a queue of `depth` messages, starting
 * again from the head at its end. */
void BM_BrowseNextDeepQueue(benchmark::State &state) {
  DeepQueue q(state.range(0));
  VXLONG options = VXGMO_BROWSE_FIRST;
  for (auto _ : state) {
    VXMD md = VXMD_DEFAULT;
    VXLONG rc;
    if (q.get(&md, options, &rc) == VXCC_OK) {
      options = VXGMO_BROWSE_NEXT;
    } else if (rc == VXRC_NO_MSG_AVAILABLE) {
      options = VXGMO_BROWSE_FIRST;
    } else {
      state.SkipWithError("browse failed");
    }
  }
}
BENCHMARK(BM_BrowseNextDeepQueue)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
