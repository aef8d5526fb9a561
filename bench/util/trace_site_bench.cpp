// Cost of a trace site whose level is off: the level test alone, no lock
// (goal: a few nanoseconds), beside its peer, the same loop without it.
#include "util/rkvxsvc/rk_svc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

rk_svc_subcomp offTable[] = {{"sub", "Sub", 0, 0}, {nullptr, nullptr, 0, 0}};

void BM_TraceSiteLevelOff(benchmark::State &state)
{
    unsetenv("SVC_BOF_DBG");
    rk_svc_handle h = rk_svc_register(offTable, "bof", nullptr);
    RK_TRACE(h, 0, 8, "set up %d\n", 0);
    int i = 0;
    for (auto _ : state) {
        RK_TRACE(h, 0, 8, "\nCII ENTRY: %s %d\n", __func__, i);
        benchmark::DoNotOptimize(++i);
    }
    rk_svc_unregister(h, nullptr);
}
BENCHMARK(BM_TraceSiteLevelOff);

void BM_TraceSiteLevelOff_Peer(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(++i);
}
BENCHMARK(BM_TraceSiteLevelOff_Peer);

} // namespace
