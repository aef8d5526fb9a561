// Cost of a trace site whose level is off: the level test alone, no lock.
// Batches of the site in a loop alternate with batches of the same loop
// without it (the peer), in one run; counters ours_ns and peer_ns are the
// two per iteration, site_ns their difference. Goal: the site adds at most
// 2 ns to the loop, given as the ratio the harness checks,
// goal = (peer_ns + 2) / peer_ns.
#include "util/rkvxsvc/rk_svc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

rk_svc_subcomp offTable[] = {{"sub", "Sub", 0, 0}, {nullptr, nullptr, 0, 0}};

const double goalSiteNs = 2.0;

void BM_TraceSiteLevelOff(benchmark::State &state)
{
    unsetenv("SVC_BOF_DBG");
    rk_svc_handle h = rk_svc_register(offTable, "bof", nullptr);
    RK_TRACE(h, 0, 8, "set up %d\n", 0);
    using clock = std::chrono::steady_clock;
    const int batch = 4096;
    clock::duration ours{};
    clock::duration theirs{};
    long n = 0;
    int i = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        for (int k = 0; k < batch; k++) {
            RK_TRACE(h, 0, 8, "\nCII ENTRY: %s %d\n", __func__, i);
            benchmark::DoNotOptimize(++i);
        }
        auto t1 = clock::now();
        for (int k = 0; k < batch; k++)
            benchmark::DoNotOptimize(++i);
        auto t2 = clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        n += batch;
    }
    rk_svc_unregister(h, nullptr);
    double oursNs = std::chrono::duration<double, std::nano>(ours).count() / double(n);
    double peerNs = std::chrono::duration<double, std::nano>(theirs).count() / double(n);
    state.counters["ours_ns"] = oursNs;
    state.counters["peer_ns"] = peerNs;
    state.counters["site_ns"] = oursNs - peerNs;
    state.counters["ratio"] = oursNs / peerNs;
    state.counters["goal"] = (peerNs + goalSiteNs) / peerNs;
}
BENCHMARK(BM_TraceSiteLevelOff);

} // namespace
