/*
 * Checks that svxtpInitVx returns 0 and fills the ten command slots, with the connect and get
 * slots bound to the VXCONN and VXGET functions. The property and conversion slots (SETMP, INQMP,
 * XDX, XCNVC) must stay null.
 */
#include "fake_slots.h"

namespace {

using InitVx = EmptyTable;

TEST_F(InitVx, FillsExactlyTheTenSlotsOfTheCommands)
{
    EXPECT_EQ(svxtpInitVx(), 0);
    const void *filled[] = {(void *)_DL_VXCONN, (void *)_DL_VXDISC, (void *)_DL_VXOPEN,
                            (void *)_DL_VXCLOSE, (void *)_DL_VXPUT, (void *)_DL_VXPUT1,
                            (void *)_DL_VXGET,  (void *)_DL_VXINQ,  (void *)_DL_VXCMIT,
                            (void *)_DL_VXBACK};
    for (const void *slot : filled)
        EXPECT_NE(slot, nullptr);
    EXPECT_EQ((void *)_DL_VXCONN, (void *)VXCONN);
    EXPECT_EQ((void *)_DL_VXGET, (void *)VXGET);
    EXPECT_EQ((void *)_DL_VXSETMP, nullptr);
    EXPECT_EQ((void *)_DL_VXINQMP, nullptr);
    EXPECT_EQ((void *)_DL_VXXDX, nullptr);
    EXPECT_EQ((void *)_DL_VXXCNVC, nullptr);
}

} // namespace
