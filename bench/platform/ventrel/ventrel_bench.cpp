// Protect and unprotect of 1 KiB, 64 KiB and 1 MiB for integrity and privacy
// (RSA-2048, SHA-256, AES-256), on one and eight threads sharing one
// environment, each beside its peer: bare OpenSSL CMS signing/enveloping and
// decryption/verification with the same keys (bare_cms.h). The library
// should stay within 1.1 times the peer, and a 1 MiB unprotect should cost
// the same (within 1.2 times) after other work of the process as after only
// itself. Each thread calls the library and the peer in turn, so that both
// sides share the same moments of a loaded machine, and each call counts the
// processor time of its thread: a thread that waits for a processor (the
// machine may run far more threads than it has processors) adds nothing to
// either side, while work that threads share (spinning on a contended
// cache line, a lock's own work) still counts.
// Needs the test PKI (ctest -R ventrel_pki.setup; scripts/bench.sh makes it).
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_cms.h"
#include "pki_env.h"
#include "side_by_side.h"
#include "ventrel_idup.h"

namespace {

struct Side {
  oxle_cred_id_t cred = nullptr;
  gss_cred_id_t idc = GSS_C_NO_CREDENTIAL;
  idup_env_t env = nullptr;
};

struct Setup {
  VtrPkiEnv pki;
  Side alice, bob;
  idup_target_info *toBob = nullptr;
  BareCms bare;
};

void die(const char *what) { bareCmsDie(what); }

void openSide(const std::string &kdb, const std::string &label, Side *s) {
  OM_uint32 minor = 0;
  gss_buffer_desc db{kdb.size(), const_cast<char *>(kdb.data())};
  const std::string text = kdb + "\n" + label;
  gss_buffer_desc nameText{text.size(), const_cast<char *>(text.data())};
  gss_name_t name = GSS_C_NO_NAME;
  if (oxle_establish_creds(&db, GSS_C_NO_BUFFER, OXLEGetOID(1), &minor, &s->cred) != 0 ||
      gss_import_name(&minor, &nameText, OXLEGetOID(1), &name) != 0 ||
      idup_acquire_cred_with_auth(name, s->cred, GSS_C_INDEFINITE, OXLEGetOID(7), 0, &minor, &s->idc, nullptr,
                                  nullptr, nullptr) != 0 ||
      idup_establish_env(s->idc, GSS_C_NO_OID, nullptr, 3600, nullptr, &minor, &s->env, nullptr, nullptr, nullptr,
                         GSS_C_NO_OID_SET) != 0)
    die("cannot open the key databases");
  gss_release_name(&minor, &name);
}

Setup &setup() {
  static Setup *s = [] {
    auto *st = new Setup;
    if (!vtrPkiEnvLoad(&st->pki)) die("no test PKI");
    openSide(st->pki.get("VTR_PKI_KDB_ALICE"), "alice", &st->alice);
    openSide(st->pki.get("VTR_PKI_KDB_BOB"), "bob", &st->bob);
    OM_uint32 minor = 0, count = 0;
    st->toBob = idup_alloc_target_info(&minor);
    const std::string dn = st->pki.get("VTR_PKI_BOB_DN");
    gss_buffer_desc dnBuf{dn.size(), const_cast<char *>(dn.data())};
    gss_name_t bob = GSS_C_NO_NAME;
    if (vtroxle_import_recipient_cert(st->alice.cred, &dnBuf, nullptr, nullptr, nullptr, nullptr, &bob) != 0 ||
        idup_add_name_set_member(st->toBob->targ_names, bob, &minor, &count) != 0)
      die("cannot import bob");
    gss_release_name(&minor, &bob);
    bareCmsLoad(st->pki, &st->bare);
    return st;
  }();
  return *s;
}

std::string payload(int64_t size) { return std::string(static_cast<size_t>(size), 'm'); }

// Alice protects data (for bob, with privacy) into out, the library's own
// buffer, which the caller releases.
void libProtectInto(bool privacy, const std::string &data, gss_buffer_desc *out) {
  Setup &s = setup();
  idup_se_protect_options opts{privacy ? VTR_PROTECT_SIGN_ENCRYPT : VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256,
                               privacy ? VTR_QOP_ENC_AES256 : 0u};
  gss_buffer_desc in{data.size(), const_cast<char *>(data.data())};
  OM_uint32 minor = 0, ignored = 0;
  if (idup_se_singlebuffer_protect(s.alice.env, &opts, privacy ? s.toBob : nullptr, &in, &minor, out, &ignored) != 0)
    die("protect failed");
}

// A token kept for the unprotect cases.
std::vector<unsigned char> libProtect(bool privacy, const std::string &data) {
  gss_buffer_desc out{0, nullptr};
  libProtectInto(privacy, data, &out);
  std::vector<unsigned char> token(static_cast<unsigned char *>(out.value),
                                   static_cast<unsigned char *>(out.value) + out.length);
  OM_uint32 minor = 0;
  gss_release_buffer(&minor, &out);
  return token;
}

void libUnprotect(const std::vector<unsigned char> &token) {
  Setup &s = setup();
  OM_uint32 minor = 0;
  idup_se_pidu_information *pidu = idup_se_alloc_pidu_information(&minor);
  gss_buffer_desc in{token.size(), const_cast<unsigned char *>(token.data())}, out{0, nullptr};
  if (idup_se_singlebuffer_unprotect(s.bob.env, &in, nullptr, &minor, &out, pidu) != 0) die("unprotect failed");
  gss_release_buffer(&minor, &out);
  idup_se_release_pidu_information(&minor, &pidu);
}

// A case: the library's call and the peer's in turn on each thread.
template <class Ours, class Peer>
void libraryCase(benchmark::State &state, const Ours &ours, const Peer &peer) {
  SideBySideBy<ThreadCpuClock> pair;
  for (auto _ : state) {
    pair.ours(ours);
    pair.peer(peer);
  }
  pair.report(state, 1.1);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

struct ProtectCalls {
  bool privacy;
  std::string data;
  explicit ProtectCalls(const benchmark::State &state)
      : privacy(state.range(1) != 0), data(payload(state.range(0))) {}
  // The token stays in the library's buffer, as a careful caller keeps it.
  void ours() const {
    gss_buffer_desc out{0, nullptr};
    libProtectInto(privacy, data, &out);
    benchmark::DoNotOptimize(out.value);
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, &out);
  }
  void peer() const { benchmark::DoNotOptimize(bareCmsProtect(setup().bare, privacy, data)); }
};

// Each side unprotects a token of its own making.
struct UnprotectCalls {
  bool privacy;
  std::vector<unsigned char> libToken, bareToken;
  explicit UnprotectCalls(const benchmark::State &state)
      : privacy(state.range(1) != 0),
        libToken(libProtect(privacy, payload(state.range(0)))),
        bareToken(bareCmsProtect(setup().bare, privacy, payload(state.range(0)))) {}
  void ours() const { libUnprotect(libToken); }
  void peer() const { bareCmsUnprotect(setup().bare, privacy, bareToken); }
};

template <class Calls>
void runCase(benchmark::State &state) {
  const Calls calls(state);
  libraryCase(state, [&] { calls.ours(); }, [&] { calls.peer(); });
}

void BM_Protect(benchmark::State &state) { runCase<ProtectCalls>(state); }
void BM_Unprotect(benchmark::State &state) { runCase<UnprotectCalls>(state); }

// A 1 MiB privacy unprotect right after other work of the process (a 1 MiB
// protect, a 64 KiB unprotect and the bare calls, untimed), beside the same
// unprotect right after only itself.
void BM_UnprotectAfterOtherWork(benchmark::State &state) {
  const std::string data = payload(1 << 20);
  const std::vector<unsigned char> token = libProtect(true, data);
  const std::vector<unsigned char> small = libProtect(true, payload(64 << 10));
  const auto unprotect = [&] { libUnprotect(token); };
  SideBySideBy<ThreadCpuClock> pair;
  for (auto _ : state) {
    benchmark::DoNotOptimize(libProtect(true, data));
    libUnprotect(small);
    bareCmsUnprotect(setup().bare, true, bareCmsProtect(setup().bare, true, data));
    pair.ours(unprotect);
    pair.peer(unprotect);
  }
  pair.report(state, 1.2);
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_UnprotectAfterOtherWork)->UseRealTime();

// Sizes 1 KiB, 64 KiB, 1 MiB; second argument 0 integrity, 1 privacy.
void Sizes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"bytes", "privacy"});
  for (int64_t size : {1 << 10, 64 << 10, 1 << 20}) {
    for (int64_t privacy : {0, 1}) b->Args({size, privacy});
  }
  b->UseRealTime();
}

void Cases(benchmark::internal::Benchmark *b) { Sizes(b->Threads(1)->Threads(8)); }

BENCHMARK(BM_Protect)->Apply(Cases);
BENCHMARK(BM_Unprotect)->Apply(Cases);

}  // namespace
