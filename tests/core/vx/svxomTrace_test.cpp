// Exit traces of the wrappers: a failed call is traced from level 1, a
// successful one only from level 8. Traces of a component go where its
// SVC_<COMPONENT>_DBG routes them (here all sub-components of vxm at level 1
// to standard error), which this program sets before the first trace.
#include <stdlib.h>

#include <string>

#include "fake_slots.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

VXLONG g_reason;

void fakeOpen(VXHCONN, PVXOD, VXLONG, PVXHOBJ hobj, PVXLONG cc, PVXLONG rc)
{
    *hobj = 1;
    *rc = g_reason;
    *cc = g_reason != 0 ? VXCC_FAILED : VXCC_OK;
}

class WrapperTraces : public EmptyTable {
protected:
    static void SetUpTestSuite()
    {
        setenv("SVC_VXM_DBG", "vxm:*.1:STDERR:", 1);
        uint32_t status = 0;
        rk_svc_init(0, &status);
        // Fill the levels in from the environment now, so that the tests
        // can raise single sub-components afterwards.
        rk_svc_level(vxm_svc_handle, RK_VXM_GENERAL);
    }
    std::string openTraced(VXLONG reason)
    {
        _DL_VXOPEN = fakeOpen;
        g_reason = reason;
        VXOD od = VXOD_DEFAULT;
        VXHOBJ hobj = 0;
        VXLONG cc = 0, rc = 0;
        testing::internal::CaptureStderr();
        svxomVXOPEN(1, &od, VXOO_OUTPUT, &hobj, &cc, &rc);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(WrapperTraces, FailuresFromLevelOneSuccessesFromLevelEight)
{
    ASSERT_EQ(rk_svc_level(vxm_svc_handle, RK_VXM_VXOPEN), 1u);
    std::string failed = openTraced(VXRC_UNKNOWN_OBJECT_NAME);
    EXPECT_NE(failed.find("CII EXIT svxomVXOPEN with VX Status -- \n\t CompCode =:  2;  "
                          "Reason =:  2085"),
              std::string::npos)
        << failed;
    EXPECT_EQ(failed.find("CII ENTRY"), std::string::npos);
    EXPECT_EQ(openTraced(0), "");

    vxm_svc_table[RK_VXM_VXOPEN].level = 8;
    std::string succeeded = openTraced(0);
    EXPECT_NE(succeeded.find("CII ENTRY: svxomVXOPEN"), std::string::npos) << succeeded;
    EXPECT_NE(succeeded.find("CompCode =:  0;  Reason =:  0"), std::string::npos);
    vxm_svc_table[RK_VXM_VXOPEN].level = 1;
}

TEST_F(WrapperTraces, LevelNineShowsTheOpenParametersBeforeAndAfterTheCall)
{
    vxm_svc_table[RK_VXM_VXOPEN].level = 9;
    std::string trace = openTraced(0);
    vxm_svc_table[RK_VXM_VXOPEN].level = 1;
    size_t before = trace.find("*********** VXOPEN parameters ***********");
    ASSERT_NE(before, std::string::npos) << trace;
    size_t after = trace.find("*********** VXOPEN parameters ***********", before + 1);
    ASSERT_NE(after, std::string::npos) << trace;
    EXPECT_NE(trace.find("CII EXIT svxomVXOPEN", before), std::string::npos);
    EXPECT_LT(trace.find("CII EXIT svxomVXOPEN", before), after);
    // The object handle as returned, and the object descriptor after each banner.
    EXPECT_NE(trace.find("  Hobj         : 0\n", before), std::string::npos);
    EXPECT_NE(trace.find("  Hobj         : 1\n", after), std::string::npos);
    EXPECT_NE(trace.find("\n    StrucId  : 'OD  '  Version : 1\n", after), std::string::npos) << trace;
}

TEST_F(WrapperTraces, AnEmptyPropertySlotIsTracedAsFailed)
{
    vxm_svc_table[RK_VXM_UTILITY].level = 2;
    VXLONG cc = 0, rc = 0;
    testing::internal::CaptureStderr();
    svxomVXSETMP(1, 1, nullptr, nullptr, nullptr, 0, 0, nullptr, &cc, &rc);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("VXSETMP not available"), std::string::npos) << trace;
    EXPECT_NE(trace.find("CompCode =:  2;  Reason =:  2195"), std::string::npos);
    vxm_svc_table[RK_VXM_UTILITY].level = 1;
}

} // namespace
