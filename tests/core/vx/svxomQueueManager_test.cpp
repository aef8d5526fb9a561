// Inquiry and whole-message get against a stand-in queue manager, through
// the pointer table filled from the linked queuing library.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/vx/svxom.h"
#include "vxtest_qm.h"

namespace {

class QueueManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fills the table before any svxom call; qm.connect supplies the connection handle the
        // helpers use.
        svxtpInitVx();
        hconn = qm.connect();
    }
    void TearDown() override
    {
        VXLONG cc, rc;
        // Disconnects after every test; the outcome is not checked.
        svxomVXDISC(&hconn, &cc, &rc);
    }
    vxtest::TempQm qm;
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
};

TEST_F(QueueManager, InquiresIntegerAndCharacterAttributes)
{
    VXLONG ccsid = 0, reason = -1;
    EXPECT_EQ(svxomInqQmgrLong(hconn, VXIA_CODED_CHAR_SET_ID, &ccsid, &reason), 0);
    EXPECT_EQ(reason, 0);
    EXPECT_GT(ccsid, 0);
    char dlq[48];
    EXPECT_EQ(svxomInqQmgrString(hconn, VXCA_DEAD_LETTER_Q_NAME, dlq, sizeof dlq), 0);
    // Only the first 24 bytes of the 48-byte field are compared.
    EXPECT_EQ(std::string(dlq, 24), "SYSTEM.DEAD.LETTER.QUEUE");
    const VXLONG ints[] = {VXIA_CONFIGURATION_EVENT, VXIA_COMMAND_EVENT};
    const VXLONG chars[] = {VXCA_Q_MGR_NAME};
    VXLONG values[2] = {-1, -1};
    char name[48];
    EXPECT_EQ(svxomInqQmgr(hconn, 2, ints, values, 1, chars, 48, name, &reason), 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(std::string(name, qm.name().size()), qm.name());
    // 9999 is not a selector, so the call gives 2 with the selector reason.
    EXPECT_EQ(svxomInqQmgrLong(hconn, 9999, &ccsid, &reason), 2);
    EXPECT_EQ(reason, VXRC_SELECTOR_ERROR);
}

TEST_F(QueueManager, GetsAMessageLargerThanTheFirstBuffer)
{
    // The 10000-byte message is larger than the first 4096-byte buffer, so the get must grow the
    // buffer.
    qm.define("BIG.Q");
    vxtest::Conn c(qm);
    VXHOBJ out = c.open("BIG.Q", VXOO_OUTPUT);
    const std::string data(10000, 'm');
    ASSERT_EQ(c.put(out, data).cc, VXCC_OK);
    c.close(&out);

    VXOD od = VXOD_DEFAULT;
    vxtest::set_field(od.ObjectName, 48, "BIG.Q");
    VXHOBJ hobj = VXHO_NONE;
    VXLONG cc = -1, rc = -1;
    svxomVXOPEN(hconn, &od, VXOO_INPUT_SHARED, &hobj, &cc, &rc);
    ASSERT_EQ(cc, VXCC_OK);
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    // Without syncpoint the message leaves the queue at once, so the second get, which reuses the
    // buffer and descriptor, finds none.
    gmo.Options = VXGMO_NO_SYNCPOINT;
    VXLONG length = 0;
    void *buffer = nullptr;
    svxomGetWholeMessage(hconn, hobj, &md, &gmo, &length, &buffer, &cc, &rc);
    EXPECT_EQ(cc, VXCC_OK) << rc;
    ASSERT_EQ(length, 10000);
    EXPECT_EQ(std::string(static_cast<char *>(buffer), 10000), data);
    svxomGetWholeMessage(hconn, hobj, &md, &gmo, &length, &buffer, &cc, &rc);
    EXPECT_EQ(rc, VXRC_NO_MSG_AVAILABLE);
    // One free covers the buffer both gets shared.
    free(buffer);
    svxomVXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
}

} // namespace
