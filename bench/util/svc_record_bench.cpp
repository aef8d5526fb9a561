// A catalogued message written to a routed text log file, against its peer:
// fprintf and fflush of the same line to a file of its own, in the same run
// (goal: the ratio at most 3). Both files restart every 100000 records.
// The text comes from the build's catalogue, as in a started process.
#include "util/rkvxsvc/rk_svc.h"
#include "zov/lib/zov_loc.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void BM_MessageToTextFileVsFprintf(benchmark::State &state)
{
    char tmpl[] = "/tmp/rk_bench_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string log = dir + "/svc.log";
    zov_set_nlspath(BENCH_CATALOGS "/%N");
    rk_svc_init(0, nullptr);
    uint32_t status = 0;
    rk_svc_routing(("NOTICE:FILE.2.100000:" + log).c_str(), &status);
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXPUT, RK_SVC_NOTICE, KLVDM1400E, 1);
    std::string line;
    std::getline(std::ifstream(log), line);
    FILE *peer = fopen((dir + "/peer.log").c_str(), "a");
    using clock = std::chrono::steady_clock;
    clock::duration ours{};
    clock::duration theirs{};
    long n = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXPUT, RK_SVC_NOTICE, KLVDM1400E, 1);
        auto t1 = clock::now();
        fprintf(peer, "%s\n", line.c_str());
        fflush(peer);
        auto t2 = clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        if (++n % 100000 == 0)
            (void)!ftruncate(fileno(peer), 0);
    }
    fclose(peer);
    double oursNs = std::chrono::duration<double, std::nano>(ours).count() / double(n);
    double theirsNs = std::chrono::duration<double, std::nano>(theirs).count() / double(n);
    state.counters["ours_ns"] = oursNs;
    state.counters["peer_ns"] = theirsNs;
    state.counters["ratio"] = oursNs / theirsNs;
    state.counters["goal"] = 3;
    std::string cleanup = "rm -rf " + dir;
    (void)!system(cleanup.c_str());
}
BENCHMARK(BM_MessageToTextFileVsFprintf);

} // namespace
