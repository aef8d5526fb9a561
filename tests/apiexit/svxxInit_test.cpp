// vxseinit in-process, with a fake entry-point block whose registration call
// records the rows it is given.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <qguard_paths.h>

#include "apiexit/svxx.h"
#include "core/intercpt/svxi.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

// One call to the registration entry, kept with its arguments as given, so the tests can check the
// order of rows, the handle passed back and the entry bound to each row.
struct Registration {
    VXHCONFIG hconfig;
    VXLONG reason, function;
    PVXFUNC entry;
    VXPTR reserved;
};

// Global because the fake registration entry is a plain function pointer with no user data to
// carry state; SetUp clears it before each test and each looped case.
std::vector<Registration> registrations;
// Pairs of (reason, function) that the fake registration answers with failure and reason 2281; any
// row not listed here is accepted.
std::set<std::pair<VXLONG, VXLONG>> rejectedRows;
const VXLONG kRejectReason = 2281;

// Records every call, a rejected one included, so the count shows how far vxseinit got: rejecting
// {1, 9}, the seventh expected row, leaves 7 calls, while rejecting {2, 5}, the last row, still
// leaves 19.
void recordingXep(VXHCONFIG hconfig, VXLONG reason, VXLONG function, PVXFUNC entry,
                  VXPTR reserved, PVXLONG pCC, PVXLONG pRC)
{
    registrations.push_back({hconfig, reason, function, entry, reserved});
    bool reject = rejectedRows.count({reason, function}) != 0;
    *pCC = reject ? VXCC_FAILED : VXCC_OK;
    *pRC = reject ? kRejectReason : VXRC_NONE;
}

// Distinct entries, so that a copy into the wrong slot shows.
void conn(const VXCHAR *, PVXHCONN, PVXLONG, PVXLONG) {}
void disc(PVXHCONN, PVXLONG, PVXLONG) {}
void open(VXHCONN, PVXOD, VXLONG, PVXHOBJ, PVXLONG, PVXLONG) {}
void close(VXHCONN, PVXHOBJ, VXLONG, PVXLONG, PVXLONG) {}
void put(VXHCONN, VXHOBJ, PVXMD, PVXPMO, VXLONG, VXPTR, PVXLONG, PVXLONG) {}
void put1(VXHCONN, PVXOD, PVXMD, PVXPMO, VXLONG, VXPTR, PVXLONG, PVXLONG) {}
void get(VXHCONN, VXHOBJ, PVXMD, PVXGMO, VXLONG, VXPTR, PVXLONG, PVXLONG, PVXLONG) {}
void inq(VXHCONN, VXHOBJ, VXLONG, PVXLONG, VXLONG, PVXLONG, VXLONG, VXCHAR *, PVXLONG, PVXLONG) {}
void cmit(VXHCONN, PVXLONG, PVXLONG) {}
void back(VXHCONN, PVXLONG, PVXLONG) {}
void setmp(VXHCONN, VXHMSG, PVXSMPO, PVXCHARV, PVXPD, VXLONG, VXLONG, VXPTR, PVXLONG, PVXLONG) {}
void inqmp(VXHCONN, VXHMSG, PVXIMPO, PVXCHARV, PVXPD, PVXLONG, VXLONG, VXPTR, PVXLONG, PVXLONG,
           PVXLONG)
{
}
// The tests compare only these entries' addresses with the table slots; each has its own body and
// address, so binding one slot from another shows as a mismatch.
void xdx(PVXDXP, PVXMD, VXLONG, VXPTR, VXLONG, VXPTR) {}
void xcnvc(VXHCONN, VXLONG, VXLONG, VXLONG, VXCHAR *, VXLONG, VXLONG, VXCHAR *, PVXLONG, PVXLONG,
           PVXLONG)
{
}

// Builds a fake entry-point block and the parameters of a connection call before each test; the
// looped tests call SetUp again so that every case starts from the same state.
class Init : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake block leads to no value query: name the toolkit.
        setenv("VXZSP_VENTREL_LOCATION", QG_VENTREL_V8_DIR, 1);
        registrations.clear();
        rejectedRows.clear();
        // Zeroing first leaves every slot not set below null, and leaves the block's reserved
        // pointer null.
        memset(&iep, 0, sizeof iep);
        // The eyecatcher is what marks the block as an entry-point block; the ToolkitAnchor test
        // shows that a lower-case or different eyecatcher is not accepted.
        memcpy(iep.StrucId, VXIEP_STRUC_ID, 4);
        iep.XEP = recordingXep;
        iep.Conn = conn;
        iep.Disc = disc;
        iep.Open = open;
        iep.Close = close;
        iep.Put = put;
        iep.Put1 = put1;
        iep.Get = get;
        iep.Inq = inq;
        iep.Cmit = cmit;
        iep.Back = back;
        iep.Setmp = setmp;
        iep.Inqmp = inqmp;
        iep.Xdx = xdx;
        iep.Xcnvc = xcnvc;
        memset(&parms, 0, sizeof parms);
        memcpy(parms.StrucId, VXAXP_STRUC_ID, 4);
        parms.ExitId = VXXT_API_EXIT;
        parms.ExitReason = VXXR_CONNECTION;
        // vxseinit passes this handle back on every registration, which the first test checks row
        // by row.
        parms.Hconfig = &iep;
        memset(parms.QMgrName, ' ', sizeof parms.QMgrName);
        // 0x5A is filled in so userAreaClear tells whether vxseinit zeroed the area; the tests
        // expect it zeroed only when all 19 rows registered.
        memset(parms.ExitUserArea, 0x5A, sizeof parms.ExitUserArea);
        memset(&context, 0, sizeof context);
        context.Environment = VXXE_APPLICATION;
    }
    bool userAreaClear() const
    {
        static const VXBYTE zero[16] = {};
        return memcmp(parms.ExitUserArea, zero, 16) == 0;
    }
    VXIEP iep;
    VXAXP parms;
    VXAXC context;
    // -1 is a value vxseinit never returns, so the null-argument test can see that neither code
    // was written.
    VXLONG cc = -1, rc = -1;
};

TEST_F(Init, RegistersTheNineteenRowsInOrderAndBindsFromTheBlock)
{
    vxseinit(&parms, &context, &cc, &rc);
    EXPECT_EQ(cc, VXCC_OK);
    EXPECT_EQ(rc, VXRC_NONE);
    // ASSERT rather than EXPECT stops the test before the loop indexes past a shorter vector.
    ASSERT_EQ(registrations.size(), 19u);
    // The (reason, function) pairs in the order vxseinit must register them, compared index by
    // index.
    const VXLONG expected[19][2] = {{2, 3},  {2, 4},  {1, 6},  {2, 6},  {1, 22}, {2, 22}, {1, 9},
                                    {2, 9},  {1, 8},  {2, 8},  {1, 10}, {1, 11}, {2, 10}, {1, 19},
                                    {2, 19}, {1, 21}, {1, 7},  {2, 7},  {2, 5}};
    for (size_t i = 0; i < 19; i++) {
        EXPECT_EQ(registrations[i].reason, expected[i][0]) << i;
        EXPECT_EQ(registrations[i].function, expected[i][1]) << i;
        EXPECT_EQ(registrations[i].hconfig, &iep);
        EXPECT_EQ(registrations[i].reserved, nullptr);
        EXPECT_NE(registrations[i].entry, nullptr);
    }
    // Both connect calls share one exit function.
    EXPECT_EQ(registrations[0].entry, registrations[1].entry);
    // The exit functions have their own signatures and are stored as the generic PVXFUNC, hence
    // the cast for the comparison.
    EXPECT_EQ(registrations[0].entry, reinterpret_cast<PVXFUNC>(svxxConnAfter));
    EXPECT_EQ(registrations[18].entry, reinterpret_cast<PVXFUNC>(svxxDiscAfter));
    EXPECT_TRUE(userAreaClear());
    EXPECT_EQ(svxiGetVxVersion(), SVXI_VX_IEP);
    // Each table slot must hold the block's entry for the same call.
    EXPECT_EQ(_DL_VXCONN, conn);
    EXPECT_EQ(_DL_VXDISC, disc);
    EXPECT_EQ(_DL_VXOPEN, open);
    EXPECT_EQ(_DL_VXCLOSE, close);
    EXPECT_EQ(_DL_VXPUT, put);
    EXPECT_EQ(_DL_VXPUT1, put1);
    EXPECT_EQ(_DL_VXGET, get);
    EXPECT_EQ(_DL_VXINQ, inq);
    EXPECT_EQ(_DL_VXCMIT, cmit);
    EXPECT_EQ(_DL_VXBACK, back);
    EXPECT_EQ(_DL_VXSETMP, setmp);
    EXPECT_EQ(_DL_VXINQMP, inqmp);
    EXPECT_EQ(_DL_VXXDX, xdx);
    EXPECT_EQ(_DL_VXXCNVC, xcnvc);
}

// Every connection refills the table from its block.
TEST_F(Init, RefillsTheTableAtEveryConnection)
{
    // Clearing two slots between the calls proves the second call writes them again; 38 is two
    // full rounds of 19 registrations.
    vxseinit(&parms, &context, &cc, &rc);
    _DL_VXPUT = nullptr;
    _DL_VXGET = nullptr;
    vxseinit(&parms, &context, &cc, &rc);
    EXPECT_EQ(cc, VXCC_OK);
    EXPECT_EQ(_DL_VXPUT, put);
    EXPECT_EQ(_DL_VXGET, get);
    EXPECT_EQ(registrations.size(), 38u);
}

TEST_F(Init, RejectedRows)
{
    struct Case {
        std::set<std::pair<VXLONG, VXLONG>> rejected;
        size_t calls;
        VXLONG cc, rc;
        bool message;
    };
    // Row one: a rejection of these five rows still gives OK, no message and all 19 calls. Rows
    // two and three: any other rejection fails with VXRC_API_EXIT_ERROR, stopping after the
    // rejected row. Row four: once the first row fails, nothing after it is registered.
    const Case cases[] = {
        {{{1, 22}, {2, 22}, {1, 19}, {2, 19}, {1, 21}}, 19, VXCC_OK, VXRC_NONE, false},
        {{{1, 9}}, 7, VXCC_FAILED, VXRC_API_EXIT_ERROR, true},
        {{{2, 5}}, 19, VXCC_FAILED, VXRC_API_EXIT_ERROR, true},
        {{{2, 3}, {1, 22}}, 1, VXCC_FAILED, VXRC_API_EXIT_ERROR, true},
    };
    for (const Case &k : cases) {
        // SetUp is called by hand so that each case starts with empty globals and a refilled user
        // area.
        SetUp();
        rejectedRows = k.rejected;
        qguard::svc::MessageCapture capture;
        vxseinit(&parms, &context, &cc, &rc);
        EXPECT_EQ(registrations.size(), k.calls);
        EXPECT_EQ(cc, k.cc);
        EXPECT_EQ(rc, k.rc);
        // A failure leaves the 0x5A fill in place, and only then does the message come.
        EXPECT_EQ(userAreaClear(), !k.message);
        EXPECT_EQ(capture.count(KLVDM1900E), k.message ? 1u : 0u);
        if (k.message) {
            // The one insert is the reason the rejected registration returned.
            EXPECT_EQ(capture.inserts(KLVDM1900E), std::vector<std::string>{"2281"});
        }
    }
}

// Calls the exit does nothing for: codes 0, nothing registered, the user
// area untouched.
TEST_F(Init, SkipsChannelAgentsConsolesAndOtherCalls)
{
    struct Case {
        VXLONG environment, exitId, exitReason;
        bool registers;
    };
    // Application, command-server and crossing-exit connections register; channel agents,
    // consoles, other exit ids and the before or after reasons leave everything untouched with
    // 0/0.
    const Case cases[] = {
        {VXXE_APPLICATION, VXXT_API_EXIT, VXXR_CONNECTION, true},
        {VXXE_COMMAND_SERVER, VXXT_API_EXIT, VXXR_CONNECTION, true},
        {VXXE_APPLICATION, VXXT_API_CROSSING_EXIT, VXXR_CONNECTION, true},
        {VXXE_CHANNEL_AGENT, VXXT_API_EXIT, VXXR_CONNECTION, false},
        {VXXE_CHANNEL_AGENT_SERVER, VXXT_API_EXIT, VXXR_CONNECTION, false},
        {VXXE_COMMAND_CONSOLE, VXXT_API_EXIT, VXXR_CONNECTION, false},
        {VXXE_APPLICATION, 0, VXXR_CONNECTION, false},
        {VXXE_APPLICATION, 3, VXXR_CONNECTION, false},
        {VXXE_APPLICATION, VXXT_API_EXIT, VXXR_BEFORE, false},
        {VXXE_APPLICATION, VXXT_API_EXIT, VXXR_AFTER, false},
    };
    for (const Case &k : cases) {
        SetUp();
        context.Environment = k.environment;
        parms.ExitId = k.exitId;
        parms.ExitReason = k.exitReason;
        vxseinit(&parms, &context, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK);
        EXPECT_EQ(rc, VXRC_NONE);
        EXPECT_EQ(registrations.size(), k.registers ? 19u : 0u) << k.environment << k.exitId;
        EXPECT_EQ(userAreaClear(), k.registers);
    }
}

TEST_F(Init, NullArgumentsChangeNothing)
{
    struct Case {
        bool parms, context, cc, rc;
        const char *line;
    };
    const Case cases[] = {
        {true, true, false, true, "pCompCode and pReason must not be null"},
        {true, true, true, false, "pCompCode and pReason must not be null"},
        {true, false, true, true, "pExitContext must not be null"},
        {false, true, true, true, "pExitParms must not be null"},
    };
    for (const Case &k : cases) {
        SetUp();
        // The complaint about a null argument goes to standard error, so it is captured there.
        testing::internal::CaptureStderr();
        vxseinit(k.parms ? &parms : nullptr, k.context ? &context : nullptr,
                 k.cc ? &cc : nullptr, k.rc ? &rc : nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(k.line), std::string::npos) << err;
        // Both codes stay at -1 even when only one pointer is null: no code is written when any
        // argument is missing.
        EXPECT_EQ(cc, -1);
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(registrations.empty());
        EXPECT_FALSE(userAreaClear());
    }
}

// Only an entry-point block's reserved pointer reaches the toolkit binding.
TEST(ToolkitAnchor, OnlyFromAnEntryPointBlock)
{
    int target = 0;
    // Copies the start of VXIEP: a four-byte eyecatcher, five VXLONG fields and then the reserved
    // pointer, and the static_assert ties this copy to the real layout.
    struct Block {
        char eye[4];
        VXLONG fields[5];
        void *reserved; // where an entry-point block keeps it
    };
    Block iep = {{'I', 'E', 'P', ' '}, {}, &target};
    Block other = {{'Z', 'S', 'A', 'X'}, {}, &target};
    Block lower = {{'i', 'e', 'p', ' '}, {}, &target};
    static_assert(offsetof(Block, reserved) == offsetof(VXIEP, Reserved), "layout");
    EXPECT_EQ(svxxToolkitAnchor(&iep), &target);
    EXPECT_EQ(svxxToolkitAnchor(&other), nullptr);
    EXPECT_EQ(svxxToolkitAnchor(&lower), nullptr);
    // A null block gives null rather than being read.
    EXPECT_EQ(svxxToolkitAnchor(nullptr), nullptr);
}

} // namespace
