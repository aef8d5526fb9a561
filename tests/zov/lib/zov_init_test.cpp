// Racing first calls run the set-up once, and the set-up's own conversions
// (reading a link file) see the built-in handles instead of waiting for
// themselves. Its own program: the set-up must not have run before.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "zov_test_support.h"

namespace {

TEST(ZovInit, RacingFirstCallsSetUpOnce) {
  char tmpl[] = "/tmp/zov-init-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(system(("mkdir -p '" + dir + "/codeset'").c_str()), 0);
  std::ifstream table(zovtest::tableDir() + "/CP037", std::ios::binary);
  std::ofstream(dir + "/codeset/CP037", std::ios::binary) << table.rdbuf();
  std::ofstream(dir + "/codeset/LINKED") << "CP037\n";  // read through the default code set
  setenv("ZOVDIR", dir.c_str(), 1);
  setenv("ZOV_CODESET", "linked", 1);

  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<zov_cs_handle> seen(kThreads);
  std::vector<std::string> converted(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) {
      }
      char out[4];
      int n = zov_from_utf8(nullptr, "AB", 2, out, sizeof out);
      converted[i].assign(out, size_t(n));
      seen[i] = zov_get_def_cs();
    });
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(converted[i], "\xC1\xC2");
  }
  EXPECT_STREQ(seen[0]->name, "CP037");
  zov_uninit();
  unsetenv("ZOV_CODESET");
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The built-in UTF-8 handle is the one handle every opener of "UTF8" gets:
// threads converting through it at once, substitutions included, share it
// without a data race.
TEST(ZovInit, ThreadsShareTheBuiltInUtf8Handle) {
  zov_cs_handle u = zov_cs_new("UTF8");
  ASSERT_NE(u, nullptr);
  zov_check_subs(u);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([u] {
      for (int k = 0; k < 200; ++k) {
        zov_ucs2 wide[8];
        char out[16];
        zov_to_ucs2(u, "a\xC3\xA9", 3, wide, 8);
        const zov_ucs2 broken[] = {0xDC00, 'x'};
        zov_from_ucs2(u, broken, 2, out, sizeof out);
        zov_to_utf8(u, "\xF8z", 2, out, sizeof out);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(zov_check_subs(u), (4u * 200u * 2u) & 0xFFFFu);
}

}  // namespace
