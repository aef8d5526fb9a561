// Display and export texts of one policy with 1, 100 and 10,000 DNs, beside
// the peer: the same DNs written with snprintf one after the other.
//
// Goal: the cost per DN at 10,000 DNs (counter per_dn_ns) is within twice
// the cost per DN at 100; vs_snprintf is the ratio to the peer.
#include "cmd/policy/svxtpDisplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A privacy policy whose signers and recipients are the same n DNs, some
// with characters that need escaping.
struct BenchPolicy {
    explicit BenchPolicy(int n)
    {
        svxopCreateCleanPolicy(&policy);
        strcpy(policy.policyName, "APP.QUEUE");
        policy.qop = SVXOP_QOP_PRIVACY;
        policy.signAlg = SVXOP_SIGN_SHA256;
        policy.encAlg = SVXOP_ENC_AES256;
        for (int i = 0; i < n; i++)
            dns.push_back("CN=User " + std::to_string(i) + ",OU=\"Dept $" + std::to_string(i % 7) +
                          "\",O=Example\\, Inc.,C=GB");
        for (std::string &dn : dns)
            pointers.push_back(&dn[0]);
        pointers.push_back(nullptr);
        policy.signerDNs = pointers.data();
        policy.recipientDNs = pointers.data();
    }
    SvxopPolicy policy;
    std::vector<std::string> dns;
    std::vector<char *> pointers;
};

// The peer: every DN written into one buffer with snprintf.
size_t peerText(const BenchPolicy &p, std::vector<char> *buffer)
{
    size_t at = 0;
    for (const std::string &dn : p.dns)
        at += static_cast<size_t>(
            snprintf(buffer->data() + at, buffer->size() - at, "\n  %s", dn.c_str()));
    return at;
}

void run(benchmark::State &state, const std::function<char *(const BenchPolicy &)> &build)
{
    const BenchPolicy p(static_cast<int>(state.range(0)));
    Clock::duration ours{};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        char *text = build(p);
        ours += Clock::now() - start;
        benchmark::DoNotOptimize(text);
        free(text);
    }
    std::vector<char> buffer(p.dns.size() * 64 + 1);
    Clock::time_point start = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); i++)
        benchmark::DoNotOptimize(peerText(p, &buffer));
    Clock::duration peer = Clock::now() - start;
    double oursNs = std::chrono::duration<double, std::nano>(ours).count();
    double peerNs = std::chrono::duration<double, std::nano>(peer).count();
    state.counters["per_dn_ns"] =
        oursNs / static_cast<double>(state.iterations()) / static_cast<double>(p.dns.size());
    state.counters["vs_snprintf"] = peerNs > 0 ? oursNs / peerNs : 0;
}

void BM_DisplayText(benchmark::State &state)
{
    run(state, [](const BenchPolicy &p) { return svxtpDnListText(p.policy.signerDNs); });
}

void BM_ExportLine(benchmark::State &state)
{
    run(state, [](const BenchPolicy &p) { return svxtpExportLine("QM1", "APP.QUEUE", &p.policy); });
}

BENCHMARK(BM_DisplayText)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_ExportLine)->Arg(1)->Arg(100)->Arg(10000);

} // namespace
