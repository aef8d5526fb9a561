// The get steps around real gets in this process: what the application's
// buffer keeps when a get fails after processing, and the flags the steps
// leave behind.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/intercpt/svxiGet.h"
#include "engine_env.h"
#include "opened_queue_qm.h"

namespace {

namespace pm = protected_msg;

const std::string kData = std::string(300, 'y') + " clear";

using GetSteps = OpenedQueueQm;

bool zeroed(const std::vector<char> &buffer)
{
    for (char c : buffer)
        if (c != 0)
            return false;
    return true;
}

// After a failed signer check the buffer holds only zero bytes, whether
// the message came in the application's buffer or through a re-get.
TEST_F(GetSteps, FailedCheckLeavesOnlyZeroBytes)
{
    protect(SVXOP_QOP_INTEGRITY, {"CN=bob,O=Test,C=XX"});
    for (VXLONG size : {4096, 400}) {
        SCOPED_TRACE(size);
        put(pm::message(pm::object(1), kData));
        Got g = get(size);
        EXPECT_EQ(g.cc, VXCC_FAILED);
        EXPECT_EQ(g.reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(g.dataLength, 0);
        EXPECT_TRUE(zeroed(g.buffer));
    }
}

// A get that fails after its processing wrote the clear message (the
// removal after the browse fails) leaves none of it in the buffer.
TEST_F(GetSteps, FailureAfterProcessingClearsTheBuffer)
{
    protect(SVXOP_QOP_INTEGRITY, {});
    put(pm::message(pm::object(1), kData));
    // This process's gets of APP.Q: the application's (2080), the browse,
    // then the removal, which fails.
    ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "GET", "object=APP.Q", "nth=3", "count=1", "cc=2",
                      "reason=2195"})
                  .status,
              0);
    Got g = get(400);
    EXPECT_EQ(g.cc, VXCC_FAILED);
    EXPECT_EQ(g.reason, 2195);
    EXPECT_EQ(g.dataLength, 0);
    EXPECT_TRUE(zeroed(g.buffer));
    Got again = get(4096);
    EXPECT_EQ(again.cc, VXCC_OK) << again.reason;
    EXPECT_EQ(std::string(again.buffer.data(), static_cast<size_t>(again.dataLength)), kData);
}

// Whatever reason the queue manager's get answers with, a message it handed
// over is processed: a protected one reaches the application clear, any
// other is refused without its bytes and goes to the error queue.
TEST_F(GetSteps, EveryAnswerWithAMessageIsProcessed)
{
    protect(SVXOP_QOP_INTEGRITY, {});
    const std::string raw = "an unprotected message";
    for (VXLONG warning : {VXRC_NOT_CONVERTED, VXRC_CONVERTED_MSG_TOO_BIG}) {
        SCOPED_TRACE(warning);
        put(pm::message(pm::object(1), kData));
        Got clear = get(4096, 0, VXCCSI_Q_MGR, warning);
        EXPECT_EQ(clear.cc, VXCC_OK) << clear.reason;
        EXPECT_EQ(std::string(clear.buffer.data(), static_cast<size_t>(clear.dataLength)), kData);
        put(raw);
        Got refused = get(4096, 0, VXCCSI_Q_MGR, warning);
        EXPECT_EQ(refused.cc, VXCC_FAILED);
        EXPECT_EQ(refused.reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(refused.dataLength, 0);
        EXPECT_TRUE(zeroed(refused.buffer));
    }
    EXPECT_EQ(drain("SYSTEM.PROTECTION.ERROR.QUEUE"), 2u);
}

// A browse whose message another party takes after the queue manager's
// answer (the message did not fit) and before the re-done browse goes on
// with the next message, as the queue manager's own browse would; only with
// none left does it end with 2033.
TEST_F(GetSteps, BrowseOfATakenMessageGoesOnWithTheNext)
{
    struct Case {
        const char *what;
        std::vector<std::string> queued;
        bool next;    // browse next after a browse first that was handed the first
        size_t taken; // messages another party takes, from the first on
        VXLONG cc, reason;
        std::string data;
        size_t left;
    };
    const Case cases[] = {
        {"browse first", {"first", "second"}, false, 1, VXCC_OK, VXRC_NONE, "second", 1},
        {"browse next", {"first", "second", "third"}, true, 2, VXCC_OK, VXRC_NONE, "third", 1},
        {"browse first, none left", {"first"}, false, 1, VXCC_FAILED, VXRC_NO_MSG_AVAILABLE, "", 0},
        {"browse next, none left", {"first", "second"}, true, 2, VXCC_FAILED, VXRC_NO_MSG_AVAILABLE, "", 0},
    };
    protect(SVXOP_QOP_INTEGRITY, {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &m : c.queued)
            put(pm::message(pm::object(1), m + kData));
        if (c.next) {
            ASSERT_EQ(get(4096, 0, VXCCSI_Q_MGR, 0, VXGMO_BROWSE_FIRST).cc, VXCC_OK);
        }
        Got g = get(400, 0, VXCCSI_Q_MGR, 0, c.next ? VXGMO_BROWSE_NEXT : VXGMO_BROWSE_FIRST,
                    [&] { ASSERT_EQ(drain("APP.Q", c.taken), c.taken); });
        EXPECT_EQ(g.cc, c.cc);
        EXPECT_EQ(g.reason, c.reason);
        if (c.cc == VXCC_OK) {
            EXPECT_EQ(std::string(g.buffer.data(), static_cast<size_t>(g.dataLength)), c.data + kData);
        }
        EXPECT_EQ(drain("APP.Q"), c.left);
        hobj = openQueue(); // a handle without a browse cursor
        protect(SVXOP_QOP_INTEGRITY, {});
    }
    EXPECT_EQ(drain("SYSTEM.PROTECTION.ERROR.QUEUE"), 0u);
}

// Without message tokens (the queue manager returns all-zero ones) two
// messages with the same identifiers cannot be told apart: a browse that
// is re-done is refused rather than handed the other message, and the
// next browse goes past the refused one.
TEST_F(GetSteps, BrowseOfMessagesThatCannotBeToldApartIsRefused)
{
    protect(SVXOP_QOP_INTEGRITY, {});
    ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "token"}).status, 0);
    VXBYTE ids[VX_MSG_ID_LENGTH];
    memset(ids, 'd', sizeof ids);
    put(pm::message(pm::object(1), "first" + kData), ids);
    put(pm::message(pm::object(1), "second" + kData), ids);
    Got first = get(4096, 0, VXCCSI_Q_MGR, 0, VXGMO_BROWSE_FIRST);
    ASSERT_EQ(first.cc, VXCC_OK) << first.reason;
    EXPECT_EQ(std::string(first.buffer.data(), static_cast<size_t>(first.dataLength)), "first" + kData);
    Got second = get(400, 0, VXCCSI_Q_MGR, 0, VXGMO_BROWSE_NEXT);
    EXPECT_EQ(second.cc, VXCC_FAILED);
    EXPECT_EQ(second.reason, VXRC_SECURITY_ERROR);
    EXPECT_TRUE(zeroed(second.buffer));
    Got past = get(4096, 0, VXCCSI_Q_MGR, 0, VXGMO_BROWSE_NEXT);
    EXPECT_EQ(past.reason, VXRC_NO_MSG_AVAILABLE);
    EXPECT_EQ(drain("APP.Q"), 2u);
    EXPECT_EQ(drain("SYSTEM.PROTECTION.ERROR.QUEUE"), 0u);
}

// An after step that finds the before step failed only clears the flag.
TEST_F(GetSteps, AfterAFailedBeforeStepTheFlagIsClear)
{
    VXLONG bufferLength = 10, dataLength = 0, cc = 2, reason = 2019;
    char buffer[10];
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    PVXMD pmd = &md;
    PVXGMO pgmo = &gmo;
    VXPTR pbuffer = buffer;
    PVXLONG pDataLength = &dataLength;
    VXHCONN h = hconn;
    VXHOBJ o = 4711; // unknown to the interceptor
    svxiGetBefore(&parms, nullptr, &h, &o, &pmd, &pgmo, &bufferLength, &pbuffer, &pDataLength, &cc, &reason);
    EXPECT_EQ(cc, VXCC_FAILED);
    EXPECT_EQ(reason, VXRC_HOBJ_ERROR);
    EXPECT_EQ(parms.ExitResponse, VXXCC_SKIP_FUNCTION);
    EXPECT_EQ(context->errorInBefore, 1);
    svxiGetAfter(&parms, nullptr, &h, &o, &pmd, &pgmo, &bufferLength, &pbuffer, &pDataLength, &cc, &reason);
    EXPECT_EQ(context->errorInBefore, 0);
    EXPECT_EQ(cc, VXCC_FAILED);
}

} // namespace
