// Trace displays of the queuing calls and structures: what each writes for
// given parameters and structure versions.
#include "display_fixture.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Call = std::function<void(rk_svc_handle, uint32_t, uint32_t)>;

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += text;
    return out;
}

// Displays show an address as eight lower-case hex digits of its low 32 bits; the expected texts
// are built the same way, so they match on 32- and 64-bit builds.
std::string low32(const void *p)
{
    char text[16];
    snprintf(text, sizeof text, "%.8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// The name field of 48 characters without a terminator, as queuing
// structures hold it, followed by bytes that must never be shown.
struct Name48 {
    char name[48];
    char after[8];
};

TEST_F(Displays, CallBannersWithAbsentStructures)
{
    VXHCONN hconn = 5;
    VXHOBJ hobj = 7, hsub = 8;
    VXLONG cc = 2, rc = 2085, length = 42;
    VXSD sd = VXSD_DEFAULT;
    Name48 qmgr;
    // The name field is filled completely and "NOTSHOWN" follows it, so the display must print
    // exactly the 48 characters and stop.
    memset(qmgr.name, 'Q', sizeof qmgr.name);
    memcpy(qmgr.after, "NOTSHOWN", 8);
    // The VXSUB banner prints the descriptor's address, so the expected text is built from it.
    const std::string sdAt = low32(&sd);
    struct Case {
        const char *name;
        Call call;
        std::string text;
    } cases[] = {
        {"conn",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             rkvx_display_vxconn_parms(h, s, l, "QM1", &hconn, &cc, &rc);
         },
         "\n*********** VXCONN parameters ***********\n\n  QMgrName    : 'QM1'\n  Hconn       : "
         "'5'\n  CompCode    : '2'\n  Reason      : '2085'\n\n"},
        {"conn, nothing returned yet",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             // With the output pointers null the banner prints 0 for the connection handle, the
             // completion code and the reason.
             rkvx_display_vxconn_parms(h, s, l, qmgr.name, nullptr, nullptr, nullptr);
         },
         "\n*********** VXCONN parameters ***********\n\n  QMgrName    : '" + std::string(48, 'Q') +
             "'\n  Hconn       : '0'\n  CompCode    : '0'\n  Reason      : '0'\n\n"},
        {"connx",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             // A null name prints as empty quotes, and a null connect-options pointer adds a
             // closing "VXCNO is NULL" line.
             rkvx_display_vxconnx_parms(h, s, l, nullptr, nullptr, &hconn, &cc, &rc);
         },
         "\n*********** VXCONNX parameters ***********\n\n  QMgrName    : ''\n  pConnectOpts: X "
         "'00000000'\n  Hconn       : '5'\n  CompCode    : '2'\n  Reason      : '2085'\n\n"
         "---- VXCNO is NULL ----\n\n"},
        {"disc",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             rkvx_display_vxdisc_parms(h, s, l, &hconn, &cc, &rc);
         },
         "\n*********** VXDISC parameters ***********\n\n  Hconn       : '5'\n  CompCode    : "
         "'2'\n  Reason      : '2085'\n\n"},
        {"open",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             // Options print in hex without padding, 0x2010 as X'2010'; in this banner Hobj,
             // CompCode and Reason are unquoted, unlike in VXCONN.
             rkvx_display_vxopen_parms(h, s, l, 5, nullptr, 0x2010, &hobj, &cc, &rc);
         },
         "\n*********** VXOPEN parameters ***********\n\n  Hconn        : '5'\n  pObjDesc     : "
         "X'00000000'\n  Options      : X'2010'\n  Hobj         : 7\n  CompCode     : 2\n  Reason  "
         "     : 2085\n\n---- VXOD is NULL ----\n\n"},
        // a subscription descriptor is shown by address only
        {"sub",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             rkvx_display_vxsub_parms(h, s, l, 5, &sd, &hobj, &hsub, &cc, &rc);
         },
         "\n*********** VXSUB parameters ***********\n\n  Hconn        : '5'\n  pObjDesc     : X'" +
             sdAt +
             "'\n  Hobj         : 7\n  HSub         : 8\n  CompCode     : 2\n  Reason       : "
             "2085\n\n"},
        {"close",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             rkvx_display_vxclose_parms(h, s, l, 5, &hobj, 0, &cc, &rc);
         },
         "\n*********** VXCLOSE parameters ***********\n\n  Hconn        : '5'\n  Hobj         : "
         "'7'\n  Options      : X'0'\n  CompCode     : 2\n  Reason       : 2085\n\n"},
        {"put",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             // Each null structure pointer adds its own "is NULL" line after the banner, in the
             // order of the parameters.
             rkvx_display_vxput_parms(h, s, l, 5, 7, nullptr, nullptr, 0, nullptr, &cc, &rc);
         },
         "\n*********** VXPUT parameters ***********\n\n  Hconn        : '5'\n  Hobj         : "
         "'7'\n  pMsgDesc     : X'00000000'\n  pPutMsgOpts  : X'00000000'\n  BufferLength : 0\n  "
         "pBuffer      : X'00000000'\n  CompCode     : 2\n  Reason       : 2085\n\n---- VXMD is "
         "NULL ----\n\n---- PutMsgOpts is NULL ----\n\n"},
        {"put1",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             rkvx_display_vxput1_parms(h, s, l, 5, nullptr, nullptr, nullptr, 3, nullptr, &cc, &rc);
         },
         "\n*********** VXPUT1 parameters ***********\n\n  Hconn        : '5'\n  pObjDesc     : "
         "X'00000000''\n  pMsgDesc     : X'00000000'\n  pPutMsgOpts  : X'00000000'\n  "
         "BufferLength : 3\n  pBuffer      : X'00000000'\n  CompCode     : 2\n  Reason       : "
         "2085\n\n---- VXOD is NULL ----\n\n---- VXMD is NULL ----\n\n---- PutMsgOpts is NULL "
         "----\n\n"},
        {"get",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             rkvx_display_vxget_parms(h, s, l, 5, 7, nullptr, nullptr, 100, nullptr, &length, &cc,
                                      &rc);
         },
         "\n*********** VXGET parameters ***********\n\n  Hconn        : '5'\n  Hobj         : "
         "'7'\n  pMsgDesc     : X'00000000'\n  pGetMsgOpts  : X'00000000'\n  BufferLength : 100\n "
         " pBuffer      : X'00000000'\n  DataLength   : 42\n  CompCode     : 2\n  Reason       : "
         "2085\n\n---- VXMD is NULL ----\n\n---- VXGMO is NULL ----\n\n"},
        {"callback",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             // With null data length, completion code and reason the callback banner prints 0 for
             // each of them.
             rkvx_display_vxcallback_parms(h, s, l, 5, 7, nullptr, nullptr, 100, nullptr,
                                           nullptr, nullptr, nullptr);
         },
         "\n*********** VX Callback parameters ***********\n\n  Hconn        : '5'\n  Hobj     "
         "    : '7'\n  pMsgDesc     : X'00000000'\n  pGetMsgOpts  : X'00000000'\n  BufferLength "
         ": 100\n  pBuffer      : X'00000000'\n  DataLength   : 0\n  CompCode     : 0\n  Reason  "
         "     : 0\n\n---- VXMD is NULL ----\n\n---- VXGMO is NULL ----\n\n"},
        {"cb",
         [&](rk_svc_handle h, uint32_t s, uint32_t l) {
             rkvx_display_vxcb_parms(h, s, l, 5, 7, nullptr, nullptr, 4096, &cc, &rc);
         },
         "\n*********** VX CB parameters ***********\n\n  Hconn        : '5'\n  Hobj         : "
         "'7'\n  pMsgDesc     : X'00000000'\n  pGetMsgOpts  : X'00000000'\n  MaxMsgLength : "
         "4096\n  CompCode     : 2\n  Reason       : 2085\n\n---- VXMD is NULL ----\n\n---- VXGMO "
         "is NULL ----\n\n"},
    };
    // Each case's whole output is compared, so a change in spacing or a lost blank line fails the
    // case.
    for (const Case &c : cases)
        EXPECT_EQ(shown(c.call), c.text) << c.name;
}

// Level 9 is past the level 8 that the fixture's SVC_DSP_DBG setting turns on, so none of the four
// calls may write anything.
TEST_F(Displays, NothingBelowTheSubComponentsLevel)
{
    VXMD md = VXMD_DEFAULT;
    testing::internal::CaptureStdout();
    rkvx_display_vxmd(handle_, 0, 9, &md);
    rkvx_display_vxconn_parms(handle_, 0, 9, "QM1", nullptr, nullptr, nullptr);
    rkvx_display_dump_buffer(handle_, 0, 9, "x", 1);
    rkvx_debug(handle_, 0, 9, "f", 1, "text");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Gives each field its own recognisable value so that one field's display cannot be mistaken for
// another's; ReplyToQ fills all 48 bytes, and only Version differs between calls.
VXMD sampleMd(VXLONG version)
{
    VXMD md = VXMD_DEFAULT;
    md.Version = version;
    md.Report = 1;
    md.MsgType = 8;
    md.Expiry = -1;
    md.Encoding = 546;
    md.CodedCharSetId = 1208;
    memcpy(md.Format, "VXSTR   ", 8);
    md.Priority = 4;
    md.Persistence = 1;
    for (int i = 0; i < 24; i++) {
        md.MsgId[i] = static_cast<VXBYTE>(i);
        // CorrelId runs F0 to FF and then starts again at F0, so its 24 bytes show the wrap.
        md.CorrelId[i] = static_cast<VXBYTE>(0xF0 + i % 16);
        md.GroupId[i] = 0xAB;
    }
    memset(md.ReplyToQ, 'R', sizeof md.ReplyToQ); // fills the field: no terminator
    memcpy(md.UserIdentifier, "alice       ", 12);
    md.AccountingToken[0] = 0x16;
    md.PutApplType = VXAT_UNIX;
    memcpy(md.PutApplName, "vxmput", 7);
    memcpy(md.PutDate, "20261214", 8);
    memcpy(md.PutTime, "23595900", 8);
    md.MsgSeqNumber = 3;
    md.Offset = 100;
    md.MsgFlags = 8;
    md.OriginalLength = 500;
    return md;
}

TEST_F(Displays, MessageDescriptor)
{
    // For version 1 the display shows GroupId as zeros and MsgSeqNumber '1', Offset '0', MsgFlags
    // '0', OriginalLength '-1' in place of the values set by sampleMd; with version 2 the set
    // values appear, as checked below.
    VXMD md = sampleMd(1);
    std::string out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxmd(h, s, l, &md); });
    // MsgId and CorrelId show 24 bytes as 48 upper-case hex digits; AccountingToken shows 32 bytes
    // as 64 digits, 16 followed by 62 zeros.
    std::string want =
        "\n---- MsgDesc : X'" + low32(&md) +
        "' ----\n\n    StrucId  : 'MD  '  Version : 1\n    Report   : 1  MsgType : 8\n    Expiry "
        "  : -1  Feedback : 0\n    Encoding : 546  CodedCharSetId : 1208\n    Format : 'VXSTR   "
        "'\n    Priority : 4  Persistence : 1\n    MsgId : "
        "X'000102030405060708090A0B0C0D0E0F1011121314151617'\n    CorrelID : "
        "X'F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFFF0F1F2F3F4F5F6F7'\n    BackoutCount : 0\n    "
        "ReplyToQ     : '" +
        std::string(48, 'R') +
        "'\n    ReplyToQMgr  : ''\n    ** Identity Context\n    UserIdentifier : 'alice       "
        "'\n    AccountingToken : \n   X'16" +
        std::string(62, '0') +
        "'\n    ApplIdentityData : ''\n    ** Origin Context\n    PutApplType    : 'VXAT_UNIX'\n "
        "   PutApplName    : 'vxmput'\n    PutDate  : '20261214'\n    PutTime  : '23595900'\n    "
        "ApplOriginData : ''\n\n    GroupId : X'" +
        std::string(32, '0') +
        "'\n    MsgSeqNumber   : '1'\n    Offset         : '0'\n    MsgFlags       : '0'\n    "
        "OriginalLength : '-1'\n\n";
    EXPECT_EQ(out, want);

    md = sampleMd(2);
    out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxmd(h, s, l, &md); });
    EXPECT_NE(out.find("    GroupId : X'" + repeat("AB", 24) + "'\n    MsgSeqNumber   : '3'\n    Offset         : '100'\n    MsgFlags       : '8'\n    OriginalLength : '500'\n"),
              std::string::npos)
        << out;
}

TEST_F(Displays, ObjectDescriptorVersions)
{
    // One block holds the descriptor and its records: object records are reached through
    // ObjectRecOffset, counted from the descriptor's start, and response records through
    // ResponseRecPtr, so both ways of finding records are covered.
    struct alignas(8) Od {
        VXOD od;
        VXOR objects[2];
        VXRR responses[2];
    } d;
    // Clearing the whole block first leaves every record field not set below at zero, which the
    // expected lines rely on.
    memset(&d, 0, sizeof d);
    d.od = VXOD_DEFAULT;
    memcpy(d.od.ObjectName, "Q1", 3);
    memcpy(d.od.ObjectQMgrName, "QM1", 4);
    d.od.RecsPresent = 2;
    d.od.ObjectRecOffset = static_cast<VXLONG>(offsetof(Od, objects));
    d.od.ResponseRecPtr = d.responses;
    memset(d.objects[0].ObjectName, 'N', 48);
    memcpy(d.objects[0].ObjectQMgrName, "QMA", 4);
    memcpy(d.objects[1].ObjectName, "B", 2);
    // Only the second response has non-zero codes, so the list shows CC 0 RC 0 for record 1 and CC
    // 2 RC 2085 for record 2.
    d.responses[1] = {2, 2085};
    memset(d.od.AlternateSecurityId, 0x5A, sizeof d.od.AlternateSecurityId);
    memcpy(d.od.ResolvedQName, "RQ", 3);

    // For version 1 RecsPresent shows 0 and both record pointers zero although they are set, and
    // no distribution list appears; version 2 shows the offsets, the pointer and the list; version
    // 3 adds the security id in hex, 40 bytes of 0x5A, and the resolved names.
    struct Case {
        VXLONG version;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    } cases[] = {
        {1,
         {"    RecsPresent: 0    KnownDestCount: 0\n", "    ObjRecPtr: 00000000\n    RspRecPtr: 00000000\n",
          "    AltSecId : ''\n    ResolvedQName   : ''\n"},
         {"Distribution List"}},
        {2,
         {"    RecsPresent: 2    KnownDestCount: 0\n",
          "    ObjRecOffset:   " + std::to_string(offsetof(Od, objects)) + " RspRecOffset:   0\n",
          "    RspRecPtr: " + low32(d.responses) + "\n    Distribution List:\n        1: QMgr: 'QMA' Q: '" +
              std::string(48, 'N') + "' CC: 0 RC: 0\n        2: QMgr: '' Q: 'B' CC: 2 RC: 2085\n",
          "    AltSecId : ''\n"},
         {}},
        // version 3: the security id in hex and the resolved names
        {3,
         {"    AltSecId : '" + repeat("5A", 40) + "'\n    ResolvedQName   : 'RQ'\n    ResolvedQMgrName: ''\n"},
         {}},
    };
    for (const Case &c : cases) {
        d.od.Version = c.version;
        std::string out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxod(h, s, l, &d.od); });
        // The header lines must start the output at position 0; the per-version lines may then
        // appear anywhere after them.
        EXPECT_EQ(out.find("\n---- objdesc : X'" + low32(&d.od) + "' ----\n\n    StrucId  : 'OD  '  Version : " +
                           std::to_string(c.version) + "\n    ObjType  : 1\n    ObjName  : 'Q1'\n    ObjQMgrName: 'QM1'\n"),
                  0u)
            << out;
        for (const std::string &line : c.lines)
            EXPECT_NE(out.find(line), std::string::npos) << c.version << "\n" << out << "\nwanted:\n" << line;
        for (const std::string &text : c.absent)
            EXPECT_EQ(out.find(text), std::string::npos) << c.version << out;
    }
}

TEST_F(Displays, ObjectDescriptorAtAnOddAddressShowsOnlyThatLine)
{
    alignas(8) unsigned char bytes[sizeof(VXOD) + 8] = {};
    // Two bytes past an 8-aligned start makes an unaligned descriptor; the display prints only the
    // unaligned line and none of its fields.
    const VXOD *od = reinterpret_cast<const VXOD *>(bytes + 2);
    char want[64];
    // Addresses print as the text services print %p: upper-case digits, no prefix.
    snprintf(want, sizeof want, "---- VXOD(%lX) is unaligned ----\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(od)));
    EXPECT_EQ(shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxod(h, s, l, od); }), want);
}

TEST_F(Displays, PutOptionsWithRecords)
{
    // Records of message id (24 bytes) and feedback (4 bytes).
    struct alignas(8) Pmo {
        VXPMO pmo;
        unsigned char puts[2][28];
        VXRR responses[2];
    } p;
    memset(&p, 0, sizeof p);
    p.pmo = VXPMO_DEFAULT;
    p.pmo.Version = 2;
    p.pmo.RecsPresent = 2;
    // Flags 1 and 8 together are 9; the output shows the message id and the feedback of each
    // 28-byte record.
    p.pmo.PutMsgRecFields = 1 | 8;
    // Put records are reached through the pointer and response records through the offset from the
    // structure's start.
    p.pmo.PutMsgRecPtr = p.puts;
    p.pmo.ResponseRecOffset = static_cast<VXLONG>(offsetof(Pmo, responses));
    for (int r = 0; r < 2; r++) {
        // Record 0 is all 0x11 and record 1 all 0x22, giving 48 '1's and 48 '2's on the MsgId
        // lines.
        memset(p.puts[r], 0x11 * (r + 1), 24);
        VXLONG feedback = 300 + r;
        memcpy(p.puts[r] + 24, &feedback, 4);
        p.responses[r] = {r, 2000 + r};
    }
    std::string out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxpmo(h, s, l, &p.pmo); });
    std::string tail =
        "    RecsPresent      : 2  \n    PutMsgRecFields  : 9\n    PutMsgRecOffset  : 0\n    ResponseRecOffset: " +
        std::to_string(offsetof(Pmo, responses)) + "\n    PutMsgRecPtr     : X'" + low32(p.puts) +
        "'\n    ResponseRecPtr   : X'00000000'\n    Put Message Records:\n        1: MsgId:     " +
        std::string(48, '1') + "\n           Feedback:  300\n        2: MsgId:     " + std::string(48, '2') +
        "\n           Feedback:  301\n    Response Records:\n        1: CompCode: 0, Reason: 2000\n        2: "
        "CompCode: 1, Reason: 2001\n\n";
    // Only the end of the output is compared; the ASSERT comes first so substr never gets a start
    // past the end.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;

    // Version 1: no version-2 fields and no records.
    p.pmo.Version = 1;
    out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxpmo(h, s, l, &p.pmo); });
    // With version 1, RecsPresent and PutMsgRecFields show 0 and no record lists follow.
    EXPECT_NE(out.find("    RecsPresent      : 0  \n    PutMsgRecFields  : 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    ResponseRecPtr   : X'00000000'\n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Records:"), std::string::npos) << out;
}

TEST_F(Displays, GetOptionsVersions)
{
    VXGMO gmo = VXGMO_DEFAULT;
    // The expected Options line is the combined value of both flags in eight hex digits.
    gmo.Options = VXGMO_WAIT | VXGMO_CONVERT;
    gmo.WaitInterval = 500;
    gmo.MatchOptions = 3;
    gmo.GroupStatus = 'G';
    memset(gmo.MsgToken, 0xC3, sizeof gmo.MsgToken);
    gmo.ReturnedLength = 77;
    gmo.Reserved2 = 9;
    gmo.MsgHandle = 0x123456789abcLL;
    // For version 1 the fields after WaitInterval show fixed values rather than those set; version
    // 3 shows MatchOptions, GroupStatus and MsgToken but still fixed Reserved2 and MsgHandle;
    // version 4 shows Reserved2 and the low 32 bits of MsgHandle, 0x123456789abc giving 56789abc.
    struct Case {
        VXLONG version;
        std::string tail;
    } cases[] = {
        {1, "    MatchOptions   : 0\n    GroupStatus    : ' '\n    SegmentStatus  : ' '\n    Segmentation   : ' '\n    "
            "Reserved1      : ' '\n    MsgToken       : '" + std::string(32, '0') +
                "'\n    ReturnedLength : -1\n    Reserved2      : '32'\n    MsgHandle      : X'00000020'\n\n"},
        {3, "    MatchOptions   : 3\n    GroupStatus    : 'G'\n    SegmentStatus  : ' '\n    Segmentation   : ' '\n    "
            "Reserved1      : ' '\n    MsgToken       : 'C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3'\n    ReturnedLength : 77\n"
            "    Reserved2      : '32'\n    MsgHandle      : X'00000020'\n\n"},
        {4, "    ReturnedLength : 77\n    Reserved2      : '9'\n    MsgHandle      : X'56789abc'\n\n"},
    };
    for (const Case &c : cases) {
        gmo.Version = c.version;
        std::string out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxgmo(h, s, l, &gmo); });
        EXPECT_EQ(out.find("\n---- GMO X'" + low32(&gmo) + "' ----\n\n    StrucId  : 'GMO '  Version : " +
                           std::to_string(c.version) + "\n    Options  : X'00004001'\n    WaitInterval : 500\n"),
                  0u)
            << out;
        // The ASSERT keeps the substr start inside the output.
        ASSERT_GE(out.size(), c.tail.size());
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.version;
    }
}

TEST_F(Displays, ConnectOptionsVersions)
{
    VXCNO cno = VXCNO_DEFAULT;
    cno.Options = 0x40;
    cno.ClientConnOffset = 24;
    // The pointer aims at the structure itself, so the expected address is known.
    cno.ClientConnPtr = &cno;
    for (VXLONG version : {1, 2}) {
        cno.Version = version;
        std::string out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_vxcno(h, s, l, &cno); });
        // Version 1 shows ClientConnOffset 0 and a zero pointer although both are set; version 2
        // shows 24 and the address.
        EXPECT_EQ(out, "\n---- ConOpts : X'" + low32(&cno) + "' ----\n\n    StrucId  : 'CNO '  Version : " +
                           std::to_string(version) + "\n    Options  : X'40'\n    ClientConnOffset : " +
                           (version == 2 ? "24" : "0") + "\n    ClientConnPtr : X'" +
                           (version == 2 ? low32(&cno) : "00000000") + "'\n\n");
    }
}

TEST_F(Displays, RkvxHeader)
{
    // 104 header bytes and eight more after them that must not show.
    alignas(8) unsigned char header[104 + 8];
    memset(header, 0, sizeof header);
    memcpy(header, "RKVX", 4);
    header[4] = 2;
    header[6] = 1;
    // Read by value, these are HeaderSize 104, DataOffset 104, protection 8 (PRIVACY PROTECTION),
    // CCSID 1208 and OrigSize 9; byte 4 gives the major version 2, byte 5 left 0 the minor, and
    // byte 6 the HeaderEncoding 1.
    VXLONG values[] = {104, 104, 8, 1208, 9};
    for (int i = 0; i < 5; i++)
        memcpy(header + 8 + 4 * i, &values[i], 4);
    memcpy(header + 32, "VXSTR   ", 8);
    // A queue name of 48 characters fills its field: nothing after it shows.
    memset(header + 56, 'P', 48);
    memcpy(header + 104, "NOTSHOWN", 8);
    // Byte 7 is shown as the Dynamic number and byte 40 decides whether Flag reads Set; with both
    // at 1 the 48-character queue name shows, with both at 0 it reads 'NULL'.
    struct Case {
        unsigned char dynamic;
        unsigned char flag;
        std::string tail;
    } cases[] = {
        {1, 1, "  Flag is 'Set'\n  Dynamic Queue is '" + std::string(48, 'P') + "'\n\n"},
        {0, 0, "  Flag is 'not Set'\n  Dynamic Queue is 'NULL'\n\n"},
    };
    for (const Case &c : cases) {
        header[7] = c.dynamic;
        header[40] = c.flag;
        std::string out = shown([&](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_rkvx_header(h, s, l, header); });
        EXPECT_EQ(out, "\n---- RKVX Header ----\n\n  StructID : 'RKVX'\n  MajorVersion : '2' MinorVersion : '0'\n  "
                       "HeaderEncoding : 1\n  HeaderCCSID is : 1208\n  Dynamic Queue  : " +
                           std::to_string(c.dynamic) +
                           "\n  HeaderSize     : 104\n  DataOffset     : 104\n  Protection Type: PRIVACY "
                           "PROTECTION\n  OrigFormat is  : 'VXSTR   '\n  OrigSize       : 9\n" + c.tail);
    }
    // A null header gives only this line, with no leading blank line.
    EXPECT_EQ(shown([](rk_svc_handle h, uint32_t s, uint32_t l) { rkvx_display_rkvx_header(h, s, l, nullptr); }),
              "---- RKVX Header is NULL ----\n");
}

TEST(DisplayTexts, Tables)
{
    struct Reason {
        unsigned long code;
        const char *text;
    } reasons[] = {
        {0, "SUCCESS"},
        {1, "OXLE : Memory allocation failure"},
        {37, "OXLE : General internal failure; i.e., break, pragmatically \"should not occur case\""},
        {44, "OXLE : Invalid PKCS7 message"},
        {45, nullptr},
        {46, "OXLE : Message Digest Error"},
        {63, "OXLE : Signer certificate has a bad validity date"},
        {64, "Unknown OXLE reason code "},
        {~0ul, "Unknown OXLE reason code "},
    };
    // Code 45 is expected to give a null pointer rather than a text, while every code from 64 up
    // gives the unknown text.
    for (const Reason &r : reasons) {
        const char *text = rkvx_display_oxle_reason(r.code);
        if (r.text == nullptr) {
            EXPECT_EQ(text, nullptr) << r.code;
        } else {
            EXPECT_STREQ(text, r.text) << r.code;
        }
    }
    // Only 0 and the single bits 1, 2, 4, 8 and 16 have names; 3, a combination of two bits, and
    // -1 are unknown.
    struct Named {
        long value;
        const char *text;
    } protections[] = {
        {0, "NO PROTECTION"}, {1, "AUTHENTICATION ONLY"}, {2, "DATA PROTECTION ONLY"},
        {4, "INTEGRITY PROTECTION"}, {8, "PRIVACY PROTECTION"}, {16, "CHAINNING PROTECTION"},
        {3, "UNKNOWN PROTECTION"}, {-1, "UNKNOWN PROTECTION"},
    };
    for (const Named &n : protections)
        EXPECT_STREQ(rkvx_protect_type_string(n.value), n.text) << n.value;
    Named types[] = {
        {-1, "VXAT_UNKNOWN"}, {0, "VXAT_NO_CONTEXT"}, {6, "VXAT_UNIX"}, {14, "VXAT_VOS"},
        {19, "VXAT_TXN_BRIDGE"}, {22, "VXAT_NOTES_AGENT"}, {26, "VXAT_BROKER"}, {28, "VXAT_JAVA"},
        {29, "VXAT_DQM"}, {15, "UNKNOW APPL TYPE"}, {27, "UNKNOW APPL TYPE"}, {-2, "UNKNOW APPL TYPE"},
    };
    for (const Named &n : types)
        EXPECT_STREQ(strApplType(n.value), n.text) << n.value;
    // Of the 105 values from -5 to 99 exactly 23 have a name, so adding or removing a table entry
    // changes this count.
    int named = 0;
    for (long v = -5; v < 100; v++)
        named += strcmp(strApplType(v), "UNKNOW APPL TYPE") != 0;
    EXPECT_EQ(named, 23);
    Named mapErrors[] = {
        {0, "RKVXMAP : SUCCESS"}, {1, "RKVXMAP : MEMORY ALLOCATION FAILURE"},
        {14, "RKVXMAP : INTERNAL ERROR"}, {15, "RKVXMAP : UNKNOWN ERROR"},
        {-1, "RKVXMAP : UNKNOWN ERROR"}, {LONG_MAX, "RKVXMAP : UNKNOWN ERROR"},
    };
    for (const Named &n : mapErrors)
        EXPECT_STREQ(rkvx_display_map_error(n.value), n.text) << n.value;
    // Counts the values from -5 to 99 whose text has the RKVXMAP prefix but is not the unknown
    // text: 15 in all.
    int known = 0;
    for (long v = -5; v < 100; v++)
        known += strncmp(rkvx_display_map_error(v), "RKVXMAP : ", 10) == 0 &&
                 strcmp(rkvx_display_map_error(v), "RKVXMAP : UNKNOWN ERROR") != 0;
    EXPECT_EQ(known, 15);
}

// Put-message record fields as text: whole, or empty when the room is
// short of the longest text of the field's kind; never past the room.
TEST(DisplayTexts, PutMessageRecordFields)
{
    unsigned char field[40];
    // Byte i is 0x10 * i + 0x0f cut to one byte, so neighbours differ and the pattern repeats
    // every 16 bytes: 0F, 1F and so on up to FF, then 0F again.
    for (size_t i = 0; i < sizeof field; i++)
        field[i] = static_cast<unsigned char>(0x10 * i + 0x0f);
    std::string hex24, hex32;
    for (size_t i = 0; i < 32; i++) {
        char two[3];
        snprintf(two, sizeof two, "%02X", field[i]);
        (i < 24 ? hex24 : hex32) += two;
    }
    // hex24 holds the first 24 bytes and hex32 all 32, both as upper-case hex digits.
    hex32 = hex24 + hex32;
    unsigned char negative[4], largest[4];
    // INT32_MIN gives the longest text a VXLONG can have, eleven characters with the sign.
    const VXLONG minus = INT32_MIN, most = INT32_MAX;
    memcpy(negative, &minus, 4);
    memcpy(largest, &most, 4);
    using Format = size_t (*)(char *, size_t, const VXBYTE *);
    struct Case {
        const char *name;
        Format format;
        const unsigned char *field;
        size_t room;
        std::string text;
    } cases[] = {
        {"24 bytes", pmr_format_vxbyte24, field, PMR_VXBYTE24_TEXT, hex24},
        {"24 bytes, ample room", pmr_format_vxbyte24, field, 100, hex24},
        {"24 bytes, one short", pmr_format_vxbyte24, field, PMR_VXBYTE24_TEXT - 1, ""},
        {"32 bytes", pmr_format_vxbyte32, field, PMR_VXBYTE32_TEXT, hex32},
        {"32 bytes, one short", pmr_format_vxbyte32, field, PMR_VXBYTE32_TEXT - 1, ""},
        {"most negative", pmr_format_vxlong, negative, PMR_VXLONG_TEXT, "-2147483648"},
        {"largest", pmr_format_vxlong, largest, PMR_VXLONG_TEXT, "2147483647"},
        {"number, one short", pmr_format_vxlong, largest, PMR_VXLONG_TEXT - 1, ""},
    };
    for (const Case &c : cases) {
        char out[101];
        memset(out, '#', sizeof out);
        // Each formatter returns the number of characters written, 0 when the room is short, and
        // ends the text with a terminator inside the room, so the byte at the room's end stays
        // '#'.
        EXPECT_EQ(c.format(out, c.room, c.field), c.text.size()) << c.name;
        EXPECT_EQ(std::string(out), c.text) << c.name;
        EXPECT_EQ(out[c.room], '#') << c.name;
    }
    char untouched = '#';
    // With zero room nothing at all is written, not even a terminator.
    EXPECT_EQ(pmr_format_vxlong(&untouched, 0, largest), 0u);
    EXPECT_EQ(pmr_format_vxbyte24(&untouched, 0, field), 0u);
    EXPECT_EQ(untouched, '#');
}

} // namespace
