// Parsing and comparing a typical signer DN, as the signer check on every
// protected get does, each beside its peer: the same work done with bare
// OpenSSL names (X509_NAME built entry by entry from the DN's text, which
// holds no escapes, and X509_NAME_cmp).
#include "util/dn/svxud.h"

#include <benchmark/benchmark.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>

namespace {

const char kSigner[] = "CN=Alice Example, OU=Payments, O=Example Bank AG, L=Frankfurt, C=DE";
const char kPolicySigner[] = "CN=Alice Example,OU=Payments,O=Example Bank AG,L=Frankfurt,C=DE";

// The peer's parse: the DN split at ',' and '=' (blanks after a ',' skipped)
// into the entries of a new X509_NAME.
X509_NAME *bareName(const char *text)
{
    X509_NAME *name = X509_NAME_new();
    const std::string dn(text);
    for (size_t at = 0; at < dn.size();) {
        const size_t comma = std::min(dn.find(',', at), dn.size());
        const size_t equals = dn.find('=', at);
        if (equals >= comma)
            break;
        const std::string type = dn.substr(at, equals - at);
        const std::string value = dn.substr(equals + 1, comma - equals - 1);
        X509_NAME_add_entry_by_txt(name, type.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0);
        at = dn.find_first_not_of(' ', comma + 1);
    }
    return name;
}

void BM_ProcessDN(benchmark::State &state)
{
    for (auto _ : state) {
        SvxudDn *dn = svxudProcessDN(kSigner, nullptr, nullptr);
        benchmark::DoNotOptimize(dn);
        svxudDestroyDN(&dn);
    }
}
BENCHMARK(BM_ProcessDN);

void BM_ProcessDN_Peer(benchmark::State &state)
{
    for (auto _ : state) {
        X509_NAME *name = bareName(kSigner);
        benchmark::DoNotOptimize(name);
        X509_NAME_free(name);
    }
}
BENCHMARK(BM_ProcessDN_Peer);

void BM_CompareDNStrings(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(svxudCompareDNStrings(kSigner, kPolicySigner));
}
BENCHMARK(BM_CompareDNStrings);

void BM_CompareDNStrings_Peer(benchmark::State &state)
{
    for (auto _ : state) {
        X509_NAME *a = bareName(kSigner), *b = bareName(kPolicySigner);
        if (X509_NAME_cmp(a, b) != 0)
            state.SkipWithError("the peer's names differ");
        X509_NAME_free(a);
        X509_NAME_free(b);
    }
}
BENCHMARK(BM_CompareDNStrings_Peer);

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

void BM_CompareParsedDNs_Peer(benchmark::State &state)
{
    X509_NAME *a = bareName(kSigner), *b = bareName(kPolicySigner);
    for (auto _ : state)
        benchmark::DoNotOptimize(X509_NAME_cmp(a, b));
    X509_NAME_free(a);
    X509_NAME_free(b);
}
BENCHMARK(BM_CompareParsedDNs_Peer);

} // namespace
