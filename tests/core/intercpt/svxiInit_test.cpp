// Process start-up of the interceptor and the settings it reads.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/intercpt/svxi.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

TEST(RfhCcsid, OnlyExactlyOneMeansZeroIsAllowed)
{
    struct Case {
        const char *value; // null: unset
        int expected;
    };
    const Case cases[] = {{"1", 1}, {"01", 0}, {" 1", 0}, {"1 ", 0}, {"2", 0}, {"", 0},
                          {nullptr, 0}};
    for (const Case &k : cases) {
        if (k.value != nullptr)
            setenv("AVX_NO_CHECK_RFH_CCSID", k.value, 1);
        else
            unsetenv("AVX_NO_CHECK_RFH_CCSID");
        EXPECT_EQ(canRfhCcsidBeZero(), k.expected) << (k.value ? k.value : "unset");
    }
    unsetenv("AVX_NO_CHECK_RFH_CCSID");
}

// Start-up runs once: its messages come once, the flag is taken from the
// environment then, and later calls only report success.
TEST(CommonInit, InitialisesOnceAndReportsSuccess)
{
    setenv("AVX_NO_CHECK_RFH_CCSID", "1", 1);
    qguard::svc::MessageCapture capture;
    for (int i = 0; i < 3; i++) {
        VXLONG cc = -1, rc = -1;
        EXPECT_EQ(svxiCommonInit(&cc, &rc), 0);
        EXPECT_EQ(cc, VXCC_OK);
        EXPECT_EQ(rc, VXRC_NONE);
    }
    EXPECT_EQ(capture.ids(), (std::vector<uint32_t>{KLVDM1100I, KLVDM1101I, KLVDM1102I}));
    EXPECT_EQ(svxiRfhCcsidCanBeZero, 1);
    EXPECT_NE(getenv("ZOVDIR"), nullptr);
    unsetenv("AVX_NO_CHECK_RFH_CCSID");
}

TEST(VxVersion, StartsAsTwoAndKeepsWhatIsSet)
{
    EXPECT_EQ(svxiGetVxVersion(), SVXI_VX_LOADED_NO_MP);
    svxiSetVxVersion(SVXI_VX_IEP);
    EXPECT_EQ(svxiGetVxVersion(), SVXI_VX_IEP);
    svxiSetVxVersion(SVXI_VX_LOADED_NO_MP);
}

} // namespace
