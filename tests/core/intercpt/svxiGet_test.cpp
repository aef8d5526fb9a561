// The get steps' own rules in this process: argument checks in their
// order, and get options raised to version 3 with the added fields at
// their defaults.
#include <gtest/gtest.h>

#include <string.h>

#include "core/intercpt/svxiGet.h"
#include "core/intercpt/svxiGetStep.h"

namespace {

struct Arguments {
    VXAXP parms{};
    VXHCONN hconn = 1;
    VXHOBJ hobj = 1;
    VXMD md = VXMD_DEFAULT;
    PVXMD pmd = &md;
    VXGMO gmo = VXGMO_DEFAULT;
    PVXGMO pgmo = &gmo;
    VXLONG bufferLength = 10;
    char buffer[10] = {0};
    VXPTR pbuffer = buffer;
    VXLONG dataLength = 0;
    PVXLONG pdataLength = &dataLength;
};

TEST(GetArguments, CheckedInOrder)
{
    // Each row removes one argument and every argument checked after it.
    const char *const names[] = {"buffer length", "buffer", "connection handle", "object handle",
                                 "exit parameters", "get options", "descriptor", "data length"};
    const VXLONG reasons[] = {2005, 2004, 2018, 2019, 2195, 2186, 2026, 2010};
    for (int missing = 0; missing < 8; missing++) {
        SCOPED_TRACE(names[missing]);
        Arguments a;
        bool gone[8];
        for (int i = 0; i < 8; i++)
            gone[i] = i >= missing;
        VXLONG reason = 0;
        int rc = svxiGetValidateInput(gone[4] ? nullptr : &a.parms, gone[2] ? nullptr : &a.hconn,
                                      gone[3] ? nullptr : &a.hobj, gone[6] ? nullptr : &a.pmd,
                                      gone[5] ? nullptr : &a.pgmo, gone[0] ? nullptr : &a.bufferLength,
                                      gone[1] ? nullptr : &a.pbuffer, gone[7] ? nullptr : &a.pdataLength,
                                      &reason);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(reason, reasons[missing]);
    }
    Arguments a;
    VXLONG reason = 0;
    EXPECT_EQ(svxiGetValidateInput(&a.parms, &a.hconn, &a.hobj, &a.pmd, &a.pgmo, &a.bufferLength, &a.pbuffer,
                                   &a.pdataLength, &reason),
              0);
    a.bufferLength = -1;
    EXPECT_EQ(svxiGetValidateInput(&a.parms, &a.hconn, &a.hobj, &a.pmd, &a.pgmo, &a.bufferLength, &a.pbuffer,
                                   &a.pdataLength, &reason),
              2);
    EXPECT_EQ(reason, 2005);
    a.bufferLength = 10;
    a.pgmo = nullptr;
    EXPECT_EQ(svxiGetValidateInput(&a.parms, &a.hconn, &a.hobj, &a.pmd, &a.pgmo, &a.bufferLength, &a.pbuffer,
                                   &a.pdataLength, &reason),
              2);
    EXPECT_EQ(reason, 2186);
}

// Options of an earlier version that meet a save area or a copy holding
// other values: the fields a raise adds are the defaults, so that a
// version-1 get by identifier still matches by identifier.
TEST(GetOptions, RaisedToVersion3WithDefaults)
{
    for (VXLONG version : {1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        VXGMO gmo;
        memset(&gmo, 0x5A, sizeof gmo);
        gmo.Version = version;
        gmo.Options = VXGMO_BROWSE_NEXT;
        VXGMO before = gmo;
        svxiRaiseGmoToVersion3(&gmo);
        EXPECT_EQ(gmo.Version, version < 3 ? 3 : version);
        EXPECT_EQ(gmo.Options, VXGMO_BROWSE_NEXT);
        EXPECT_EQ(gmo.MatchOptions, version < 2 ? VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID : before.MatchOptions);
        const VXBYTE zero[16] = {0};
        EXPECT_EQ(memcmp(gmo.MsgToken, version < 3 ? zero : before.MsgToken, 16), 0);
        EXPECT_EQ(gmo.ReturnedLength, version < 3 ? VXRL_UNDEFINED : before.ReturnedLength);
        EXPECT_EQ(gmo.MsgHandle, before.MsgHandle) << "a version-4 field is not touched";
    }
}

// The wait of a get the step makes in place of the application's (after a
// lost race, say): the rest of the application's interval, counted from
// the start of its call, never the whole interval again; none when its
// interval has run out; an unlimited wait unlimited however long it has
// lasted; no wait when the application's get waits not, nor for a
// consumer's delivery (no call start). The step's own options come in
// waiting with an interval of their own: whether and how long the get
// waits is the application's alone.
TEST(KeptWait, TheRestOfTheApplicationsInterval)
{
    struct Case {
        const char *what;
        VXLONG options, interval; // the application's
        int64_t calledBefore;     // ms since its call began; -1: a consumer's delivery
        bool waits;
        VXLONG atMost, atLeast;   // the interval given, when it waits
    } cases[] = {
        {"the rest of a limited wait", VXGMO_WAIT, 60000, 20000, true, 40000, 0},
        {"a wait that has run out", VXGMO_WAIT, 3000, 20000, true, 0, 0},
        {"an unlimited wait, long after its start", VXGMO_WAIT, VXWI_UNLIMITED, 600000, true, VXWI_UNLIMITED,
         VXWI_UNLIMITED},
        {"no wait", VXGMO_BROWSE_FIRST, 60000, 0, false, 0, 0},
        {"a consumer's delivery", VXGMO_WAIT, VXWI_UNLIMITED, -1, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ConnContext ctx{};
        ctx.getGmo = VXGMO_DEFAULT;
        ctx.getGmo.Options = c.options;
        ctx.getGmo.WaitInterval = c.interval;
        ctx.getCalledAt = c.calledBefore < 0 ? 0 : svxiget::monotonicMs() - c.calledBefore;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_WAIT | VXGMO_BROWSE_FIRST;
        gmo.WaitInterval = 12345;
        svxiget::keepWait(&ctx, &gmo);
        EXPECT_EQ((gmo.Options & VXGMO_WAIT) != 0, c.waits);
        EXPECT_EQ(gmo.Options & VXGMO_BROWSE_FIRST, VXGMO_BROWSE_FIRST);
        if (!c.waits)
            continue;
        EXPECT_LE(gmo.WaitInterval, c.atMost);
        EXPECT_GE(gmo.WaitInterval, c.atLeast);
    }
}

} // namespace
