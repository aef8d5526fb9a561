/*
 * Tests svxomGetWholeMessage against a fake get placed in the get slot of the pointer table. The
 * fake records each buffer length and correlation id it is given and answers from a queue holding
 * one message. The fixture resets the queue and fills the slot before each test, then frees
 * whatever buffer the call under test left behind. The cases show that the first buffer is 4096
 * bytes or the caller's length, and that it grows to the length a truncated get reports. They also
 * show that the retry carries the caller's correlation id, and that a reported length which would
 * not grow the buffer ends with a resource-problem reason.
 */
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fake_slots.h"

namespace {

// A queue of one message of kMessageLength bytes, as seen by the fake get.
struct FakeQueue {
    // 10000 is larger than the 4096-byte first buffer the first test expects, so a default queue
    // causes exactly one truncated get before the message fits.
    VXLONG messageLength = 10000;
    // Any value of zero or more replaces the true length in *dataLength, so a test can report a
    // length that would not grow the buffer.
    VXLONG reportedLength = -1; // -1: the message length
    // When nonzero, the get fails at once with this reason and reportedLength, and md is left
    // untouched.
    VXLONG reason = 0;          // a fixed outcome instead of the message
    std::vector<VXLONG> bufferLengths;
    std::vector<std::vector<VXBYTE>> correlIds;
} g_queue;

// Records the call first, so failing gets are counted too. It then either fails with the fixed
// reason or overwrites the descriptor's ids and encoding, reports a length, and fails with
// truncation when the buffer is shorter than the message.
void fakeGet(VXHCONN, VXHOBJ, PVXMD md, PVXGMO, VXLONG bufferLength,
             VXPTR buffer, PVXLONG dataLength, PVXLONG cc, PVXLONG rc)
{
    g_queue.bufferLengths.push_back(bufferLength);
    // The 24 CorrelId bytes as they were handed in, before this call overwrites them.
    g_queue.correlIds.emplace_back(md->CorrelId, md->CorrelId + 24);
    if (g_queue.reason != 0) {
        *cc = VXCC_FAILED;
        *rc = g_queue.reason;
        *dataLength = g_queue.reportedLength;
        return;
    }
    // A get overwrites the descriptor with the message's fields.
    memset(md->CorrelId, 0x5A, sizeof md->CorrelId);
    memset(md->MsgId, 0x5B, sizeof md->MsgId);
    md->Encoding = 0x222;
    *dataLength = g_queue.reportedLength >= 0 ? g_queue.reportedLength
                                              : g_queue.messageLength;
    // The descriptor has already been overwritten at this point. That is why the first test checks
    // that the second get still sees the caller's 0x11 correlation id.
    if (bufferLength < g_queue.messageLength) {
        *cc = VXCC_FAILED;
        *rc = VXRC_TRUNCATED_MSG_FAILED;
        return;
    }
    // Fills exactly messageLength bytes, so byte 9999 is the last 'x' the first test reads.
    memset(buffer, 'x', static_cast<size_t>(g_queue.messageLength));
    *cc = VXCC_OK;
    *rc = VXRC_NONE;
}

class WholeMessage : public EmptyTable {
protected:
    void SetUp() override
    {
        EmptyTable::SetUp();
        // g_queue is global, so it is reset here to keep settings and recorded calls from carrying
        // over between tests.
        g_queue = FakeQueue();
        _DL_VXGET = fakeGet;
        // This fill differs from the fake's 0x5A, so a test can tell the caller's correlation id
        // from one a get wrote.
        memset(md.CorrelId, 0x11, sizeof md.CorrelId);
    }
    void TearDown() override
    {
        // Frees the buffer svxomGetWholeMessage allocated; free of nullptr does nothing.
        free(buffer);
        EmptyTable::TearDown();
    }
    void get()
    {
        // Handles 1 and 2 are ignored by fakeGet; each test's starting length decides the first
        // buffer.
        svxomGetWholeMessage(1, 2, &md, &gmo, &length, &buffer, &cc, &rc);
    }
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    VXLONG length = 0, cc = -1, rc = -1;
    void *buffer = nullptr;
};

TEST_F(WholeMessage, GrowsToTheReportedLengthAndSelectsTheSameMessageAgain)
{
    get();
    EXPECT_EQ(cc, VXCC_OK);
    EXPECT_EQ(length, 10000);
    // With length 0 the first get uses 4096 bytes, and the second uses the 10000 that the
    // truncated get reported.
    ASSERT_EQ(g_queue.bufferLengths, (std::vector<VXLONG>{4096, 10000}));
    const std::vector<VXBYTE> callers(24, 0x11);
    EXPECT_EQ(g_queue.correlIds[0], callers);
    EXPECT_EQ(g_queue.correlIds[1], callers);
    EXPECT_EQ(static_cast<char *>(buffer)[9999], 'x');
}

TEST_F(WholeMessage, NoMessageEndsAtOnceWithTheBufferAllocated)
{
    g_queue.reason = VXRC_NO_MSG_AVAILABLE;
    get();
    EXPECT_EQ(cc, VXCC_FAILED);
    EXPECT_EQ(rc, VXRC_NO_MSG_AVAILABLE);
    // A failure other than truncation stops after one get, yet the buffer stays allocated and
    // TearDown frees it.
    EXPECT_EQ(g_queue.bufferLengths.size(), 1u);
    EXPECT_NE(buffer, nullptr);
}

// A queue manager that reports a length no larger than the buffer it was
// given would make the get loop for ever.
TEST_F(WholeMessage, ALengthThatDoesNotGrowEndsWithResourceProblem)
{
    // 4096 equals the first buffer, 100 and 0 are smaller, and -5 is negative, so none of them
    // lets the buffer grow.
    for (VXLONG reported : {4096, 100, 0, -5}) {
        g_queue = FakeQueue();
        g_queue.reason = VXRC_TRUNCATED_MSG_FAILED;
        g_queue.reportedLength = reported;
        // Resetting length makes each round start again from the 4096-byte first buffer.
        length = 0;
        get();
        EXPECT_EQ(cc, VXCC_FAILED) << reported;
        EXPECT_EQ(rc, VXRC_RESOURCE_PROBLEM) << reported;
        EXPECT_EQ(g_queue.bufferLengths.size(), 1u) << reported;
    }
}

TEST_F(WholeMessage, StartsWithTheCallersLength)
{
    // A caller's length larger than the message becomes the first buffer, so one get is enough and
    // length comes back as 10000.
    length = 20000;
    get();
    EXPECT_EQ(g_queue.bufferLengths, (std::vector<VXLONG>{20000}));
    EXPECT_EQ(length, 10000);
}

} // namespace
