/*
 * Tests the queue-manager inquiry helpers svxomInqQmgr, svxomInqQmgrLong and svxomInqQmgrString
 * against fake open, inquire and close calls placed in the pointer table. The fakes record the
 * open options, the selectors and integer count passed to inquire, and how many closes happen.
 * They fail with reasons a test sets in the global g_qmgr. The cases show that the helpers return
 * 0 on success, and return 2 with the failing call's reason on failure. They also show a close
 * after a successful open even when the inquire fails, none after a failed open, and refusal of a
 * null or zero-length string buffer.
 */
#include <string.h>

#include <vector>

#include "fake_slots.h"

namespace {

struct FakeQmgr {
    // Zero makes the open succeed; any other value becomes the failing reason.
    VXLONG openReason = 0;
    VXLONG inqReason = 0;
    int closes = 0;
    VXLONG openOptions = 0;
    std::vector<VXLONG> selectors;
    // -1 means no inquire has been made.
    VXLONG intCount = -1;
} g_qmgr;

// Checks that the queue manager is being opened and hands back handle 9, with the completion code
// derived from the reason the test set.
void fakeOpen(VXHCONN, PVXOD od, VXLONG options, PVXHOBJ hobj, PVXLONG cc,
              PVXLONG rc)
{
    EXPECT_EQ(od->ObjectType, VXOT_Q_MGR);
    g_qmgr.openOptions = options;
    *hobj = 9;
    *rc = g_qmgr.openReason;
    *cc = *rc ? VXCC_FAILED : VXCC_OK;
}

void fakeInq(VXHCONN, VXHOBJ, VXLONG count, PVXLONG selectors, VXLONG intCount,
             PVXLONG ints, VXLONG charLength, VXCHAR *chars, PVXLONG cc,
             PVXLONG rc)
{
    // All count selectors are copied, integer and character alike, so a test can check their
    // order.
    g_qmgr.selectors.assign(selectors, selectors + count);
    g_qmgr.intCount = intCount;
    *rc = g_qmgr.inqReason;
    *cc = *rc ? VXCC_FAILED : VXCC_OK;
    if (*rc)
        return;
    // ints[i] is 100 + i, so the second integer returned is 101.
    for (VXLONG i = 0; i < intCount; i++)
        ints[i] = 100 + i;
    // Only 4 bytes are written; the string test relies on the helper having zero-filled the rest.
    if (charLength >= 4)
        memcpy(chars, "QMGR", 4);
}

void fakeClose(VXHCONN, PVXHOBJ hobj, VXLONG, PVXLONG cc, PVXLONG rc)
{
    g_qmgr.closes++;
    *hobj = 0;
    *cc = VXCC_OK;
    *rc = 0;
}

class Inquiry : public EmptyTable {
protected:
    void SetUp() override
    {
        EmptyTable::SetUp();
        // Resets the global so recorded selectors and close counts start fresh in each test.
        g_qmgr = FakeQmgr();
        _DL_VXOPEN = fakeOpen;
        _DL_VXINQ = fakeInq;
        _DL_VXCLOSE = fakeClose;
    }
};

TEST_F(Inquiry, PutsIntegerSelectorsBeforeCharacterSelectors)
{
    const VXLONG ints[] = {51, 99};
    const VXLONG chars[] = {2006};
    VXLONG intOut[2] = {0, 0};
    char charOut[48] = {0};
    VXLONG reason = -1;
    // Connection 1, two integer selectors with their output array, one character selector and a
    // 48-byte character buffer; a result of 0 means success.
    EXPECT_EQ(svxomInqQmgr(1, 2, ints, intOut, 1, chars, 48, charOut, &reason), 0);
    EXPECT_EQ(reason, 0);
    // The helper passes a single selector array with the integers first: 51, 99, then 2006.
    EXPECT_EQ(g_qmgr.selectors, (std::vector<VXLONG>{51, 99, 2006}));
    EXPECT_EQ(g_qmgr.intCount, 2);
    EXPECT_EQ(g_qmgr.openOptions, VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING);
    EXPECT_EQ(intOut[1], 101);
    EXPECT_EQ(g_qmgr.closes, 1);
}

TEST_F(Inquiry, AFailedOpenFailsWithItsReason)
{
    g_qmgr.openReason = VXRC_Q_MGR_QUIESCING;
    VXLONG value = 0, reason = 0;
    // A failed open returns 2 with the open's reason and leads to no close, as the final check
    // shows.
    EXPECT_EQ(svxomInqQmgr(1, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, &reason), 2);
    EXPECT_EQ(reason, VXRC_Q_MGR_QUIESCING);
    EXPECT_EQ(svxomInqQmgrLong(1, 2, &value, &reason), 2);
    EXPECT_EQ(reason, VXRC_Q_MGR_QUIESCING);
    EXPECT_EQ(g_qmgr.closes, 0);
}

TEST_F(Inquiry, AFailedInquireStillClosesTheQueueManager)
{
    g_qmgr.inqReason = VXRC_SELECTOR_ERROR;
    VXLONG value = 0, reason = 0;
    char text[48];
    EXPECT_EQ(svxomInqQmgrLong(1, 2, &value, &reason), 2);
    EXPECT_EQ(reason, VXRC_SELECTOR_ERROR);
    EXPECT_EQ(svxomInqQmgrString(1, 2006, text, sizeof text), 2);
    // One close for each of the two failed inquiries.
    EXPECT_EQ(g_qmgr.closes, 2);
}

TEST_F(Inquiry, StringInquiryZeroFillsAndRefusesAMissingBuffer)
{
    char text[8];
    memset(text, '#', sizeof text);
    // The buffer is pre-filled with '#', so the NUL after "QMGR" can only come from the helper's
    // zero fill.
    EXPECT_EQ(svxomInqQmgrString(1, 2015, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "QMGR");
    // A null buffer or a length of 0 each give 2.
    EXPECT_EQ(svxomInqQmgrString(1, 2015, nullptr, 8), 2);
    EXPECT_EQ(svxomInqQmgrString(1, 2015, text, 0), 2);
}

} // namespace
