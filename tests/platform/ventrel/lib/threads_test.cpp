// Many threads on one environment and credential, as the engine runs them:
// protect and unprotect concurrently; each thread reads its own last
// operation's attributes without any lock.
//
// scripts/test.sh also runs it under ThreadSanitizer (build/tsan).
// libcrypto itself is not instrumented; the library's own state (handle
// registry, certificate cache, token lock, attribute store) is.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "idup_harness.h"
#include "token_maker.h"

namespace {

TEST(Threads, SharedEnvironmentKeepsResultsPerThread) {
  Identity alice, bob;
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &alice));
  ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_BOB"), "bob", &bob));
  PemIdentity foreign(pki().get("VTR_PKI_FOREIGN_CERT"), pki().get("VTR_PKI_FOREIGN_KEY"));
  const std::vector<unsigned char> bad = makeSigned({&foreign}, "bad", "SHA256");
  constexpr int kThreads = 8, kRounds = 6;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string data = "thread " + std::to_string(t) + " round " + std::to_string(i);
        Protected p = protect(alice, VTR_PROTECT_SIGN_ENCRYPT, VTR_QOP_SIGN_SHA256, VTR_QOP_ENC_AES256,
                              {"CN=bob,O=Test,C=XX"}, data);
        // Odd threads unprotect a token of an untrusted signer in between.
        if (t % 2 == 1) {
          Unprotected u = unprotect(bob, bad);
          const std::string failed = credText(bob, VALIDATIONFAIL_SUBJECT);
          if (u.outcome.minor != OXLE_SIGNER_NOT_VALID || failed.rfind("CN=foreign", 0) != 0) ++failures;
        }
        Unprotected u = unprotect(bob, p.token);
        if (!p.outcome.ok() || !u.outcome.ok() || u.clear != data || credText(bob, VALIDATIONFAIL_SUBJECT) != "")
          ++failures;
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
