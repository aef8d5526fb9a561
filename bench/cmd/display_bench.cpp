// Display and export texts of one policy with 1, 100 and 10,000 DNs, beside
// the peer: the same DNs written with snprintf one after the other.
//
// Goal: the cost per DN at 10,000 DNs is within twice the cost per DN at
// 100 (the Scaling cases: one text of 10,000 DNs beside 100 texts of 100).
#include "cmd/policy/svxtpDisplay.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "side_by_side.h"

namespace {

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

using Build = char *(*)(const BenchPolicy &);

char *displayText(const BenchPolicy &p) { return svxtpDnListText(p.policy.signerDNs); }

char *exportLine(const BenchPolicy &p) { return svxtpExportLine("QM1", "APP.QUEUE", &p.policy); }

void buildOnce(Build build, const BenchPolicy &p)
{
    char *text = build(p);
    benchmark::DoNotOptimize(text);
    free(text);
}

void textCase(benchmark::State &state, Build build)
{
    const BenchPolicy p(static_cast<int>(state.range(0)));
    for (auto _ : state)
        buildOnce(build, p);
    state.SetLabel("peer=BM_DnText_Peer/" + std::to_string(state.range(0)));
}

void BM_DisplayText(benchmark::State &state) { textCase(state, displayText); }

void BM_ExportLine(benchmark::State &state) { textCase(state, exportLine); }

// The peer: every DN written into one buffer with snprintf.
void BM_DnText_Peer(benchmark::State &state)
{
    const BenchPolicy p(static_cast<int>(state.range(0)));
    std::vector<char> buffer(p.dns.size() * 64 + 1);
    for (auto _ : state) {
        size_t at = 0;
        for (const std::string &dn : p.dns)
            at += static_cast<size_t>(
                snprintf(buffer.data() + at, buffer.size() - at, "\n  %s", dn.c_str()));
        benchmark::DoNotOptimize(at);
    }
}

// One text of 10,000 DNs beside 100 texts of 100 DNs: the same number of
// DNs, so the ratio is that of the costs per DN.
void scalingCase(benchmark::State &state, Build build)
{
    const BenchPolicy large(10000), small(100);
    SideBySide pair;
    for (auto _ : state) {
        pair.ours([&] { buildOnce(build, large); });
        pair.peer([&] {
            for (int i = 0; i < 100; i++)
                buildOnce(build, small);
        });
    }
    pair.report(state, 2);
}

void BM_DisplayTextScaling(benchmark::State &state) { scalingCase(state, displayText); }

void BM_ExportLineScaling(benchmark::State &state) { scalingCase(state, exportLine); }

BENCHMARK(BM_DisplayText)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_ExportLine)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_DnText_Peer)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_DisplayTextScaling);
BENCHMARK(BM_ExportLineScaling);

} // namespace
