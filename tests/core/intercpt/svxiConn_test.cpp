// The connect-after and disconnect-after steps against a stand-in queue
// manager, through the pointer table filled from the linked queuing library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/intercpt/svxi.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/svc_capture.h"
#include "vxtest_qm.h"

namespace {

// Exit parameters and context as the exit driver hands them over. The user area starts filled with
// 0xAB, so a step that clears it can be told apart from one that never touched it.
struct Exit {
    VXAXP parms;
    VXAXC context;
    explicit Exit(const std::string &qmName)
    {
        memset(&parms, 0, sizeof parms);
        memset(&context, 0, sizeof context);
        vxtest::set_field(parms.QMgrName, sizeof parms.QMgrName, qmName);
        memset(parms.ExitUserArea, 0xAB, sizeof parms.ExitUserArea);
    }
    // True when the first 16 bytes of the user area, where the context pointer is kept, are all
    // zero.
    bool userAreaClear() const
    {
        static const VXBYTE zero[16] = {};
        return memcmp(parms.ExitUserArea, zero, 16) == 0;
    }
};

// True while the handle still names a live connection.
bool connected(VXHCONN hconn)
{
    // Any successful inquiry shows that the connection is still live; svxomInqQmgrLong returns 0
    // on success.
    VXLONG rc = 0, ccsid = 0;
    return svxomInqQmgrLong(hconn, VXIA_CODED_CHAR_SET_ID, &ccsid, &rc) == 0;
}

class ConnAfter : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint32_t status = 0;
        rk_svc_init(0, &status);
        // Fills the queuing pointer table that the steps call through; this must happen before any
        // step runs.
        svxtpInitVx();
    }
    // Connects and runs the connect-after step; the codes start as the
    // connect left them.
    void connectAfter(Exit &exit, VXLONG *cc, VXLONG *rc, PVXAXP parms)
    {
        // The connect comes first, so the step starts from a live handle and the codes a
        // successful connect leaves.
        hconn = qm.connect();
        PVXHCONN pHconn = &hconn;
        *cc = VXCC_OK;
        *rc = VXRC_NONE;
        // The name is passed blank-padded to 48 characters, as the fixed queue manager field holds
        // it.
        char name[48];
        vxtest::set_field(name, sizeof name, qm.name());
        svxiConnAfter(parms, &exit.context, name, nullptr, &pHconn, cc, rc);
    }
    void TearDown() override
    {
        VXLONG cc, rc;
        // Disconnects only when a test left a connection open; a test whose step already
        // disconnected sets hconn to unusable beforehand.
        if (hconn != VXHC_UNUSABLE_HCONN)
            svxomVXDISC(&hconn, &cc, &rc);
    }
    vxtest::TempQm qm;
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
};

TEST_F(ConnAfter, MakesTheContextWithTheQueueManagersProperties)
{
    struct Case {
        const char *deadq;     // DEADQ setting; null keeps the default
        const char *ccsid;
        std::string dlqName;
        VXLONG qmgrCcsid;
    };
    // The first two cases expect the dead-letter name padded with blanks to 48 characters (for
    // example MY.DLQ plus 42 spaces), while an empty DEADQ expects the default name with no
    // padding.
    const Case cases[] = {
        {nullptr, "CCSID=819", "SYSTEM.DEAD.LETTER.QUEUE" + std::string(24, ' '), 819},
        {"DEADQ=MY.DLQ", "CCSID=1208", "MY.DLQ" + std::string(42, ' '), 1208},
        {"DEADQ=", "CCSID=37", "SYSTEM.DEAD.LETTER.QUEUE", 37},
    };
    // All cases share one queue manager, so settings carry over from case to case; the CCSID is
    // set anew each time, and DEADQ only when the case gives one.
    for (const Case &k : cases) {
        if (k.deadq != nullptr) {
            ASSERT_EQ(qm.adm({"set", qm.name(), k.deadq}).status, 0);
        }
        ASSERT_EQ(qm.adm({"set", qm.name(), k.ccsid}).status, 0);
        Exit exit(qm.name());
        VXLONG cc, rc;
        connectAfter(exit, &cc, &rc, &exit.parms);
        EXPECT_EQ(cc, VXCC_OK);
        EXPECT_EQ(rc, VXRC_NONE);
        ConnContext *context = svxiGetConnContext(&exit.parms);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(std::string(context->qmgrName), qm.name());
        EXPECT_EQ(std::string(context->dlqName), k.dlqName);
        EXPECT_EQ(context->qmgrCcsid, k.qmgrCcsid);
        EXPECT_EQ(context->objectList, nullptr);
        EXPECT_EQ(context->errorInBefore, 0);
        EXPECT_TRUE(connected(hconn));
        // Disconnect-after frees the context and clears the user area but leaves the connection
        // open; the explicit TearDown below closes it.
        svxiDiscAfter(&exit.parms, &exit.context, nullptr, &cc, &rc);
        EXPECT_TRUE(exit.userAreaClear());
        // Calling TearDown here and then resetting hconn lets the next case connect afresh, and
        // keeps the fixture's own TearDown from disconnecting twice.
        TearDown();
        hconn = VXHC_UNUSABLE_HCONN;
    }
}

TEST_F(ConnAfter, QueueManagerNameIsCutAtWhiteSpace)
{
    Exit exit(qm.name());
    // Puts a tab and an X right after the name inside the padded field; the context must still
    // hold only the name.
    memcpy(exit.parms.QMgrName + qm.name().size(), "\tX", 2);
    VXLONG cc, rc;
    connectAfter(exit, &cc, &rc, &exit.parms);
    ConnContext *context = svxiGetConnContext(&exit.parms);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(std::string(context->qmgrName), qm.name());
    svxiDiscAfter(&exit.parms, &exit.context, nullptr, &cc, &rc);
}

// A failing inquiry fails the connect with its reason, disconnects the new
// connection and leaves no context.
TEST_F(ConnAfter, FailedInquiryFailsTheConnect)
{
    struct Case {
        std::vector<std::string> hook;
        VXLONG reason;
        uint32_t message; // 0: none
    };
    const Case cases[] = {
        {{"deny", "inq"}, VXRC_NOT_AUTHORIZED, KLVDM1419E},
        {{"fail", "INQ", "reason=2161"}, VXRC_Q_MGR_QUIESCING, 0},
        {{"fail", "INQ", "reason=2102"}, VXRC_RESOURCE_PROBLEM, KLVDM1418E},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = {"hook", qm.name()};
        args.insert(args.end(), k.hook.begin(), k.hook.end());
        ASSERT_EQ(qm.adm(args).status, 0);
        qguard::svc::MessageCapture capture;
        Exit exit(qm.name());
        // The user area is zeroed so that userAreaClear can show that the failed step stored no
        // context.
        memset(exit.parms.ExitUserArea, 0, 16);
        VXLONG cc, rc;
        connectAfter(exit, &cc, &rc, &exit.parms);
        EXPECT_EQ(cc, VXCC_FAILED);
        EXPECT_EQ(rc, k.reason);
        EXPECT_TRUE(exit.userAreaClear());
        EXPECT_FALSE(connected(hconn));
        if (k.message != 0) {
            EXPECT_EQ(capture.ids(), std::vector<uint32_t>{k.message});
            EXPECT_EQ(capture.inserts(k.message), std::vector<std::string>{std::to_string(k.reason)});
        } else {
            EXPECT_TRUE(capture.ids().empty());
        }
        // Clears the hooks, so the next case runs with only its own hook in place.
        ASSERT_EQ(qm.adm({"hook", qm.name(), "clear", "all"}).status, 0);
        // The step already disconnected, so TearDown must not disconnect again.
        hconn = VXHC_UNUSABLE_HCONN;
    }
}

TEST_F(ConnAfter, BadArgumentsAndFailedConnects)
{
    Exit exit(qm.name());
    memset(exit.parms.ExitUserArea, 0, 16);
    VXLONG cc = VXCC_OK, rc = VXRC_NONE;
    // No code pointers: nothing happens.
    PVXHCONN none = nullptr;
    // With no completion-code pointer the step returns at once, and the reason stays as it was.
    svxiConnAfter(&exit.parms, &exit.context, nullptr, nullptr, &none, nullptr, &rc);
    EXPECT_EQ(rc, VXRC_NONE);
    // No connection handle.
    svxiConnAfter(&exit.parms, &exit.context, nullptr, nullptr, nullptr, &cc, &rc);
    EXPECT_EQ(cc, VXCC_FAILED);
    EXPECT_EQ(rc, VXRC_HCONN_ERROR);
    cc = VXCC_OK;
    svxiConnAfter(&exit.parms, &exit.context, nullptr, nullptr, &none, &cc, &rc);
    EXPECT_EQ(rc, VXRC_HCONN_ERROR);
    // A connect the queue manager refused: no context, codes kept.
    VXHCONN dead = VXHC_UNUSABLE_HCONN;
    PVXHCONN pDead = &dead;
    cc = VXCC_FAILED;
    rc = VXRC_Q_MGR_NAME_ERROR;
    // Codes that show a refused connect make the step build no context and keep those codes
    // unchanged.
    svxiConnAfter(&exit.parms, &exit.context, nullptr, nullptr, &pDead, &cc, &rc);
    EXPECT_EQ(cc, VXCC_FAILED);
    EXPECT_EQ(rc, VXRC_Q_MGR_NAME_ERROR);
    EXPECT_TRUE(exit.userAreaClear());
    // No exit parameters: the connection is disconnected.
    connectAfter(exit, &cc, &rc, nullptr);
    EXPECT_EQ(cc, VXCC_FAILED);
    EXPECT_EQ(rc, VXRC_UNEXPECTED_ERROR);
    EXPECT_FALSE(connected(hconn));
    hconn = VXHC_UNUSABLE_HCONN;
}

// Disconnect-after frees the context and everything it owns (the sanitizer
// build checks nothing leaks); a failed disconnect keeps it.
TEST_F(ConnAfter, DisconnectFreesTheContextUnlessTheDisconnectFailed)
{
    Exit exit(qm.name());
    VXLONG cc, rc;
    connectAfter(exit, &cc, &rc, &exit.parms);
    ConnContext *context = svxiGetConnContext(&exit.parms);
    ASSERT_NE(context, nullptr);
    // Pushes three nodes, each with its own object and one signer, onto the front of the list;
    // together with the token buffer, freeing the context must release every nested allocation.
    for (int i = 0; i < 3; i++) {
        auto *node = static_cast<SvxiObjectNode *>(calloc(1, sizeof(SvxiObjectNode)));
        node->object = static_cast<SvxiObject *>(calloc(1, sizeof(SvxiObject)));
        node->object->policy.signerDNs = static_cast<char **>(calloc(2, sizeof(char *)));
        node->object->policy.signerDNs[0] = strdup("CN=signer");
        node->next = context->objectList;
        context->objectList = node;
    }
    context->getMsgToken = static_cast<VXBYTE *>(calloc(1, 16));
    context->errorInBefore = 1;

    cc = VXCC_FAILED;
    rc = VXRC_HCONN_ERROR;
    // A failed disconnect keeps the context in place but resets errorInBefore to 0.
    svxiDiscAfter(&exit.parms, &exit.context, nullptr, &cc, &rc);
    EXPECT_EQ(svxiGetConnContext(&exit.parms), context);
    EXPECT_EQ(context->errorInBefore, 0);

    cc = VXCC_OK;
    rc = VXRC_NONE;
    // Null exit parameters are ignored, and the context stays where it was.
    svxiDiscAfter(nullptr, &exit.context, nullptr, &cc, &rc);
    EXPECT_EQ(svxiGetConnContext(&exit.parms), context);
    // A successful disconnect frees everything and clears the user area, and cc stays OK.
    svxiDiscAfter(&exit.parms, &exit.context, nullptr, &cc, &rc);
    EXPECT_TRUE(exit.userAreaClear());
    EXPECT_EQ(cc, VXCC_OK);
}

} // namespace
