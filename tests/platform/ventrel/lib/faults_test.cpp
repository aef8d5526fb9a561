// The fault variant: injected failures come back as configured, and after
// every failure path the caller can release all it holds (live objects back
// to zero).
#include <gtest/gtest.h>

#include <cstdlib>

#include "idup_harness.h"

extern "C" long vtr_faults_live_objects(void);

namespace {

TEST(Faults, InjectedFailuresAndLiveObjects) {
  // Read once, at the first call into the library.
  setenv("VTR_FAULTS",
         "idup_establish_env@2=851968/4;idup_se_alloc_protect_options@1=0/1;"
         "idup_se_singlebuffer_protect@2=917504/7;vtroxle_import_recipient_cert@1=0/60",
         1);
  ASSERT_EQ(vtr_faults_live_objects(), 0);
  {
    Identity ok;
    ASSERT_TRUE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &ok));
    Identity failing;
    EXPECT_FALSE(openIdentity(pki().get("VTR_PKI_KDB_ALICE"), "alice", &failing));
    EXPECT_EQ(failing.failed.major, GSS_S_FAILURE);
    EXPECT_EQ(failing.failed.minor, OXLE_VENTREL_ERROR);

    OM_uint32 minor = 0;
    EXPECT_EQ(idup_se_alloc_protect_options(&minor), nullptr);
    EXPECT_EQ(minor, OXLE_MEMORY_FAILURE);

    gss_buffer_desc dn = textBuffer("CN=bob,O=Test,C=XX");
    gss_name_t name = GSS_C_NO_NAME;
    EXPECT_EQ(vtroxle_import_recipient_cert(ok.cred, &dn, nullptr, nullptr, nullptr, nullptr, &name),
              static_cast<int>(OXLE_CERT_NOT_VALID));
    EXPECT_EQ(name, GSS_C_NO_NAME);

    Protected first = protect(ok, VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256, 0, {}, "one");
    EXPECT_TRUE(first.outcome.ok());
    Protected second = protect(ok, VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256, 0, {}, "two");
    EXPECT_EQ(second.outcome.major, GSS_S_BAD_QOP);
    EXPECT_EQ(second.outcome.minor, OXLE_BAD_QOP_ALG);
    EXPECT_GT(vtr_faults_live_objects(), 0);
  }
  EXPECT_EQ(vtr_faults_live_objects(), 0);
}

}  // namespace
