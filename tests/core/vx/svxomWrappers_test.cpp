/*
 * Checks the svxom wrappers against the slot table from fake_slots.h. With every slot empty under
 * the EmptyTable fixture, each wrapper must report a failed completion code with an
 * unexpected-error reason instead of calling through. With a fake assigned to _DL_VXOPEN or
 * _DL_VXXDX, the wrapper must hand its arguments to the fake and return the fake's results
 * untouched. Each test sets the slots it uses before making the call.
 */
#include <functional>
#include <string>

#include "fake_slots.h"

namespace {

// Pairs a wrapper's name, used only to label assertion failures, with a call that writes the
// completion code and reason into the two pointers it is given.
struct Call {
    std::string name;
    std::function<void(PVXLONG, PVXLONG)> invoke;
};

// Each wrapper with arguments that would crash a real call: with its slot
// empty nothing may be called.
const Call kCalls[] = {
    {"VXCONN", [](PVXLONG cc, PVXLONG rc) { svxomVXCONN("QM", nullptr, cc, rc); }},
    {"VXDISC", [](PVXLONG cc, PVXLONG rc) { svxomVXDISC(nullptr, cc, rc); }},
    {"VXOPEN", [](PVXLONG cc, PVXLONG rc) { svxomVXOPEN(1, nullptr, 0, nullptr, cc, rc); }},
    {"VXCLOSE", [](PVXLONG cc, PVXLONG rc) { svxomVXCLOSE(1, nullptr, 0, cc, rc); }},
    {"VXPUT", [](PVXLONG cc, PVXLONG rc) { svxomVXPUT(1, 1, nullptr, nullptr, 0, nullptr, cc, rc); }},
    {"VXPUT1", [](PVXLONG cc, PVXLONG rc) { svxomVXPUT1(1, nullptr, nullptr, nullptr, 0, nullptr, cc, rc); }},
    {"VXGET", [](PVXLONG cc, PVXLONG rc) { svxomVXGET(1, 1, nullptr, nullptr, 0, nullptr, nullptr, cc, rc); }},
    {"VXINQ", [](PVXLONG cc, PVXLONG rc) { svxomVXINQ(1, 1, 0, nullptr, 0, nullptr, 0, nullptr, cc, rc); }},
    {"VXCMIT", [](PVXLONG cc, PVXLONG rc) { svxomVXCMIT(1, cc, rc); }},
    {"VXBACK", [](PVXLONG cc, PVXLONG rc) { svxomVXBACK(1, cc, rc); }},
    {"VXSETMP", [](PVXLONG cc, PVXLONG rc) { svxomVXSETMP(1, 1, nullptr, nullptr, nullptr, 0, 0, nullptr, cc, rc); }},
    {"VXINQMP", [](PVXLONG cc, PVXLONG rc) { svxomVXINQMP(1, 1, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, cc, rc); }},
    {"VXXCNVC", [](PVXLONG cc, PVXLONG rc) { svxomVXXCNVC(1, 0, 0, 0, nullptr, 0, 0, nullptr, nullptr, cc, rc); }},
    {"VXXDX", [](PVXLONG cc, PVXLONG rc) {
         // VXXDX has no completion or reason arguments and reports through its parameter block, so
         // this lambda copies those two fields out. That lets it fit the same shape as the other
         // table entries.
         VXDXP parms = VXDXP_DEFAULT;
         svxomVXXDX(&parms, nullptr, 0, nullptr, 0, nullptr);
         *cc = parms.CompCode;
         *rc = parms.Reason;
     }},
};

using Wrappers = EmptyTable;

TEST_F(Wrappers, EveryEmptySlotFailsTheCallWithUnexpectedError)
{
    for (const Call &call : kCalls) {
        // Both codes start at 0, so a wrapper that returns without writing them fails both
        // expectations.
        VXLONG cc = 0, rc = 0;
        call.invoke(&cc, &rc);
        EXPECT_EQ(cc, VXCC_FAILED) << call.name;
        EXPECT_EQ(rc, VXRC_UNEXPECTED_ERROR) << call.name;
    }
}

// What the fake open saw and answers.
struct OpenSeen {
    // Records what the fake received, so the test can compare the exact handle, pointer and
    // options it got.
    VXHCONN hconn;
    PVXOD od;
    VXLONG options;
} g_open;

void fakeOpen(VXHCONN h, PVXOD od, VXLONG options, PVXHOBJ hobj, PVXLONG cc,
              PVXLONG rc)
{
    g_open = {h, od, options};
    *hobj = 77;
    *cc = VXCC_WARNING;
    *rc = 2045;
}

TEST_F(Wrappers, PassArgumentsAndResultsThroughUnchanged)
{
    _DL_VXOPEN = fakeOpen;
    VXOD od = VXOD_DEFAULT;
    VXHOBJ hobj = 0;
    VXLONG cc = 0, rc = 0;
    // The handle and options are distinctive values whose only job is to arrive at the fake
    // unaltered.
    svxomVXOPEN(5, &od, 0x2020, &hobj, &cc, &rc);
    EXPECT_EQ(g_open.hconn, 5);
    // Comparing pointers shows that the caller's own descriptor reaches the fake, not a copy of
    // it.
    EXPECT_EQ(g_open.od, &od);
    EXPECT_EQ(g_open.options, 0x2020);
    EXPECT_EQ(hobj, 77);
    EXPECT_EQ(cc, VXCC_WARNING);
    EXPECT_EQ(rc, 2045);
}

// Sets the warning and reason in the block it is handed; the test then reads them back from the
// caller's block.
void fakeXdx(PVXDXP parms, PVXMD, VXLONG, VXPTR, VXLONG, VXPTR)
{
    parms->CompCode = VXCC_WARNING;
    parms->Reason = VXRC_NOT_CONVERTED;
}

TEST_F(Wrappers, DataConversionReportsThroughItsParameterBlock)
{
    _DL_VXXDX = fakeXdx;
    VXDXP parms = VXDXP_DEFAULT;
    svxomVXXDX(&parms, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(parms.CompCode, VXCC_WARNING);
    EXPECT_EQ(parms.Reason, VXRC_NOT_CONVERTED);
}

} // namespace
