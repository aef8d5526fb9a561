/* A process on the threaded library loads the threaded exit module, which
 * binds the threaded libraries and the threaded value-query entry. */
#include <gtest/gtest.h>

#include "vxtest_qm.h"
#include "vxtest_recexit.h"

namespace {

TEST(ThreadedProcess, LoadsTheThreadedModule) {
  for (const char *mode : {"1", "0"}) {
    setenv("VXM_BINDING_MODE", mode, 1);
    vxtest::ExitQm qm{{"A"}};
    vxtest::Connected codes = vxtest::connect(qm.name());
    unsetenv("VXM_BINDING_MODE");
    EXPECT_EQ(codes.cc, VXCC_OK) << mode;
    std::string init = qm.lines("A").at(0);
    EXPECT_NE(init.find("module=threaded"), std::string::npos) << init;
    EXPECT_NE(init.find(std::string("mode=") + mode), std::string::npos) << init;
    vxtest::disconnect(codes.hconn);
  }
}

}  // namespace
