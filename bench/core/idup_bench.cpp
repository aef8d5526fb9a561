// The protection engine's protect and unprotect of 1 KiB and 64 KiB, for
// integrity and privacy (RSA-2048, SHA-256, AES-256), on one and eight
// threads sharing one environment, each iteration beside bare OpenSSL CMS
// with the same keys, the peer (goal: the engine at most 1.1 times its
// time; with eight threads, by each thread's processor time).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <qguard_paths.h>

#include "bare_cms.h"
#include "engine_credentials.h"
#include "pki_env.h"
#include "side_by_side.h"

namespace {

struct Setup {
    VtrPkiEnv pki;
    SvxodCredentials *alice = nullptr, *bob = nullptr;
    std::string bobDn;
    char *recipients[2] = {nullptr, nullptr};
    SvxodProtectionInfo integrity{}, privacy{};
    SvxodProtectionOptions *integrityOptions = nullptr, *privacyOptions = nullptr;
    BareCms bare;
};

Setup &setup()
{
    static Setup *s = [] {
        auto *st = new Setup;
        if (!vtrPkiEnvLoad(&st->pki))
            bareCmsDie("no test PKI");
        setenv("VXZSP_VENTREL_LOCATION", QG_VENTREL_V8_DIR, 1);
        if (svxodInitialize(SVXOD_MODE_IEP, nullptr, nullptr) != 0)
            bareCmsDie("cannot bind the toolkit");
        st->alice = engineCredentials(st->pki.get("VTR_PKI_KDB_ALICE"), "alice");
        st->bob = engineCredentials(st->pki.get("VTR_PKI_KDB_BOB"), "bob");
        if (st->alice == nullptr || st->bob == nullptr)
            bareCmsDie("cannot open the key databases");
        st->bobDn = st->pki.get("VTR_PKI_BOB_DN");
        st->recipients[0] = &st->bobDn[0];
        st->integrity.qop = SVXOD_QOP_INTEGRITY;
        st->integrity.signAlg = SVXOD_SIGN_SHA256;
        st->integrity.encAlg = SVXOD_ENC_NONE;
        st->privacy = st->integrity;
        st->privacy.qop = SVXOD_QOP_PRIVACY;
        st->privacy.encAlg = SVXOD_ENC_AES256;
        st->privacy.recipients = st->recipients;
        if (svxodInitializeProtectionSettings(&st->integrity, st->alice, &st->integrityOptions, 1) != 0 ||
            svxodInitializeProtectionSettings(&st->privacy, st->alice, &st->privacyOptions, 1) != 0)
            bareCmsDie("cannot make the protection options");
        bareCmsLoad(st->pki, &st->bare);
        return st;
    }();
    return *s;
}

// ---- the engine ---------------------------------------------------------------

std::vector<unsigned char> engineProtect(bool privacy, const std::string &data)
{
    Setup &s = setup();
    unsigned char *token = nullptr;
    int32_t length = 0, cc = 0, reason = 0;
    if (svxodProtectMessage(s.alice, privacy ? &s.privacy : &s.integrity,
                            privacy ? s.privacyOptions : s.integrityOptions, data.data(),
                            static_cast<int32_t>(data.size()), &token, &length, &cc, &reason) != 0)
        bareCmsDie("engine protect failed");
    std::vector<unsigned char> out(token, token + length);
    free(token);
    return out;
}

void engineUnprotect(const std::vector<unsigned char> &token)
{
    SvxodProtectionInfo info;
    unsigned char *clear = nullptr;
    int32_t length = 0, cc = 0, reason = 0;
    if (svxodUnProtectMessage(setup().bob, token.data(), static_cast<int32_t>(token.size()), &clear, &length, 0,
                              &info, &cc, &reason) != 0)
        bareCmsDie("engine unprotect failed");
    free(clear);
}

// ---- side by side -----------------------------------------------------------------

// Runs the engine's and the bare step alternately and reports both, timed
// by the clock given.
template <class Clock, class Engine, class Bare>
void alternate(benchmark::State &state, Engine engine, Bare bare)
{
    SideBySideBy<Clock> pair;
    for (auto _ : state) {
        pair.ours(engine);
        pair.peer(bare);
    }
    pair.report(state, 1.1);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One thread is timed by the wall clock; several by each thread's processor
// time, so that a thread waiting for a processor on a loaded machine adds
// nothing to either side, while work the threads share still counts.
template <class Engine, class Bare>
void sideBySide(benchmark::State &state, Engine engine, Bare bare)
{
    if (state.threads() == 1)
        alternate<std::chrono::steady_clock>(state, engine, bare);
    else
        alternate<ThreadCpuClock>(state, engine, bare);
}

void BM_Protect(benchmark::State &state)
{
    const bool privacy = state.range(1) != 0;
    const std::string data(static_cast<size_t>(state.range(0)), 'm');
    sideBySide(
        state, [&] { benchmark::DoNotOptimize(engineProtect(privacy, data)); },
        [&] { benchmark::DoNotOptimize(bareCmsProtect(setup().bare, privacy, data)); });
}

void BM_Unprotect(benchmark::State &state)
{
    const bool privacy = state.range(1) != 0;
    const std::string data(static_cast<size_t>(state.range(0)), 'm');
    const std::vector<unsigned char> engineToken = engineProtect(privacy, data);
    const std::vector<unsigned char> bareToken = bareCmsProtect(setup().bare, privacy, data);
    sideBySide(
        state, [&] { engineUnprotect(engineToken); }, [&] { bareCmsUnprotect(setup().bare, privacy, bareToken); });
}

// 1 KiB and 64 KiB; second argument 0 integrity, 1 privacy.
void Cases(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bytes", "privacy"});
    for (int64_t size : {1 << 10, 64 << 10})
        for (int64_t privacy : {0, 1})
            b->Args({size, privacy});
    b->Threads(1)->Threads(8)->UseRealTime();
}

BENCHMARK(BM_Protect)->Apply(Cases);
BENCHMARK(BM_Unprotect)->Apply(Cases);

} // namespace
