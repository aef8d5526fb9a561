// Parsing and comparing a typical signer DN, as the signer check on every
// protected get does.
#include "util/dn/svxud.h"

#include <benchmark/benchmark.h>

namespace {

// The two DNs hold the same entries and differ only in the blank after each comma, so the
// comparisons below see one name written two ways.
const char kSigner[] = "CN=Alice Example, OU=Payments, O=Example Bank AG, L=Frankfurt, C=DE";
const char kPolicySigner[] = "CN=Alice Example,OU=Payments,O=Example Bank AG,L=Frankfurt,C=DE";

// Each iteration parses and then destroys one DN, so its time includes the allocation and release,
// not the parse alone.
void BM_ProcessDN(benchmark::State &state)
{
    for (auto _ : state) {
        SvxudDn *dn = svxudProcessDN(kSigner, nullptr, nullptr);
        benchmark::DoNotOptimize(dn);
        svxudDestroyDN(&dn);
    }
}
BENCHMARK(BM_ProcessDN);

void BM_CompareDNStrings(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(svxudCompareDNStrings(kSigner, kPolicySigner));
}
BENCHMARK(BM_CompareDNStrings);

// Both DNs are parsed once before the loop, so only the comparison of parsed names is timed.
void BM_CompareParsedDNs(benchmark::State &state)
{
    SvxudDn *a = svxudProcessDN(kSigner, nullptr, nullptr);
    SvxudDn *b = svxudProcessDN(kPolicySigner, nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(svxudCompareDNs(a, b));
    svxudDestroyDN(&a);
    svxudDestroyDN(&b);
}
BENCHMARK(BM_CompareParsedDNs);

} // namespace
