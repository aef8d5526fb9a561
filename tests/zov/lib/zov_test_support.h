// Helpers of the text-services tests: the generated tables, handles that
// free themselves, and a clean process-wide state per test.
#ifndef ZOV_TEST_SUPPORT_H
#define ZOV_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zov/lib/zov_cs.h"

namespace zovtest {

// The directory that holds codeset/ with the generated tables.
inline std::string zovDir() {
  std::string d = ZOV_TEST_CODESET_DIR;
  return d.substr(0, d.rfind('/'));
}
inline std::string tableDir() { return ZOV_TEST_CODESET_DIR; }

struct CsFree {
  void operator()(zov_cs *h) const { zov_cs_free(h); }
};
using Cs = std::unique_ptr<zov_cs, CsFree>;

// Opens a generated table by name; fails the test when it does not open.
inline Cs open(const char *name) {
  Cs h(zov_cs_new(name));
  EXPECT_NE(h, nullptr) << name;
  return h;
}

// Each test starts uninitialised with ZOVDIR at the generated tables.
class ZovTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zov_uninit();
    zov_set_dir(zovDir().c_str());
  }
  void TearDown() override { zov_uninit(); }
};

inline std::string bytes(const char *s, size_t n) { return std::string(s, n); }

}  // namespace zovtest

#endif
