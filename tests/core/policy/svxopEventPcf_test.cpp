/*
 * Checks the PCF bodies built for policy events: svxopCfgPcf for configuration events, svxopCmdPcf
 * for command events, and the argument checks of svxopCmdEvent and svxopCfgEvent. Each builder
 * hands back an allocated buffer and its length into a Body. The Body parses that buffer into a
 * PCF message, so a test can walk the parameter ids in order or look one up by id. configHeader
 * gives the header a configuration event body is built under. commandLine gives the context of a
 * call made from the command line, which carries no message descriptor.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/policy/svxopEvents.h"
#include "core/vx/svxom.h"
#include "policy_records.h"

using policytest::Policy;

namespace {

// A parsed event body that owns its buffer.
struct Body {
    void *buffer = nullptr;
    VXLONG length = 0;
    // The message is created up front so parse has somewhere to put its result; the destructor
    // releases both it and the builder's buffer.
    PFCmessage *message = svxomCreatePcfMessage();
    ~Body()
    {
        svxomFreePcfMessage(message);
        free(buffer);
    }
    bool parse() { return svxomBufferToPcf(buffer, length, message) == 0; }
    VXCFH header() const
    {
        VXCFH h;
        // The header is copied out rather than cast, so it is read correctly whatever the
        // alignment of the buffer.
        memcpy(&h, buffer, sizeof h);
        return h;
    }
    void *find(VXLONG id) const
    {
        // Every parameter is read through VXCFIN to get its id, which relies on each structure
        // type holding the id at the same place; the first match is returned.
        for (void *p = svxomGetNextParam(message, nullptr); p; p = svxomGetNextParam(message, p))
            if (static_cast<VXCFIN *>(p)->Parameter == id)
                return p;
        return nullptr;
    }
    std::vector<VXLONG> ids() const
    {
        std::vector<VXLONG> out;
        for (void *p = svxomGetNextParam(message, nullptr); p; p = svxomGetNextParam(message, p))
            out.push_back(static_cast<VXCFIN *>(p)->Parameter);
        return out;
    }
};

VXCFH configHeader()
{
    VXCFH h = DefaultCFH;
    h.Type = VXCFT_EVENT;
    h.Version = 2;
    h.Command = VXCMD_CONFIG_EVENT;
    h.CompCode = 1;
    h.Reason = VXRC_CONFIG_CREATE_OBJECT;
    return h;
}

SvxopEventContext commandLine()
{
    return {SVXOP_ORIGIN_COMMAND_LINE, SVXOP_EVENT_ALL, nullptr, 0, nullptr};
}

TEST(ConfigEventBody, SignerListOnlyForSignaturesAsLongAsTheLongestDN)
{
    Policy p("Q1", 2, 0, {"CN=ABCDEFG", "CN=ABCDEFGHIJK"});
    SvxopEventContext ctx = commandLine();
    VXCFH h = configHeader();
    Body b;
    VXLONG reason = 0;
    ASSERT_EQ(svxopCfgPcf("QM1", &ctx, &p, &h, &b.buffer, &b.length, &reason), 0) << reason;
    ASSERT_TRUE(b.parse());
    // There are ten top-level parameters, matching the header's ParameterCount; no recipient list
    // appears, because the policy has neither encryption nor recipients.
    EXPECT_EQ(b.ids(), (std::vector<VXLONG>{3045, 7002, 1011, 3047, 1016, 2112, 238, 235,
                                            236, 2113}));
    EXPECT_EQ(b.header().ParameterCount, 10);
    PVXCFSL signers = static_cast<PVXCFSL>(b.find(VXCA_SIGNER_DN));
    // StringLength is the length of the longest DN, 14 for CN=ABCDEFGHIJK, so the 10-character
    // CN=ABCDEFG is padded with 4 blanks to fill its slot.
    EXPECT_EQ(signers->StringLength, 14);
    EXPECT_EQ(signers->Count, 2);
    EXPECT_EQ(std::string(signers->Strings, 14), "CN=ABCDEFG    ");
    PVXCFBS sid = static_cast<PVXCFBS>(b.find(VXBACF_EVENT_SECURITY_ID));
    // A call from the command line has no descriptor, so the 40-byte security id is all zero.
    EXPECT_EQ(sid->StringLength, 40);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(sid->String), 40), std::string(40, '\0'));
    EXPECT_EQ(static_cast<PVXCFIN>(b.find(VXIACF_OBJECT_TYPE))->Value, VXOT_PROT_POLICY);
}

// Lists of DNs of any length stay aligned: each list is padded with zero
// bytes to a multiple of four, so the structure after it starts aligned.
TEST(ConfigEventBody, DNListsOfOddLengthsKeepTheStructuresAligned)
{
    Policy p("Q1", 2, 3, {"CN=ABC"}, {"CN=B", "CN=C"});
    SvxopEventContext ctx = commandLine();
    VXCFH h = configHeader();
    Body b;
    VXLONG reason = 0;
    ASSERT_EQ(svxopCfgPcf("QM1", &ctx, &p, &h, &b.buffer, &b.length, &reason), 0);
    ASSERT_TRUE(b.parse());
    PVXCFSL signers = static_cast<PVXCFSL>(b.find(VXCA_SIGNER_DN));
    PVXCFSL recipients = static_cast<PVXCFSL>(b.find(VXCA_RECIPIENT_DN));
    ASSERT_NE(recipients, nullptr);
    EXPECT_EQ(signers->StringLength, 6);
    // The string list's 24-byte fixed part plus the 6-byte DN rounded up to 8 gives 32.
    EXPECT_EQ(signers->StrucLength, 32);
    EXPECT_EQ(recipients->StringLength, 4);
    // The signer list ends on a four-byte boundary, so the recipient list after it starts at an
    // offset divisible by four.
    EXPECT_EQ((reinterpret_cast<char *>(recipients) - static_cast<char *>(b.buffer)) % 4, 0);
    EXPECT_EQ(b.length % 4, 0);
}

TEST(ConfigEventBody, SecurityIdentifierFromTheAccountingToken)
{
    VXMD md = VXMD_DEFAULT;
    md.AccountingToken[0] = 28;
    md.AccountingToken[1] = 0xA1;
    md.AccountingToken[2] = 0xA2;
    for (int i = 3; i <= 28; i++)
        md.AccountingToken[i] = static_cast<VXBYTE>(i);
    md.AccountingToken[31] = 11;
    memcpy(md.UserIdentifier, "operator    ", 12);
    SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_MESSAGE, SVXOP_EVENT_ALL, &md, 0, nullptr};
    Policy p("Q1", 0, 0);
    VXCFH h = configHeader();
    Body b;
    VXLONG reason = 0;
    ASSERT_EQ(svxopCfgPcf("QM1", &ctx, &p, &h, &b.buffer, &b.length, &reason), 0);
    ASSERT_TRUE(b.parse());
    const VXBYTE *sid = static_cast<PVXCFBS>(b.find(VXBACF_EVENT_SECURITY_ID))->String;
    const VXBYTE head[] = {35, 1, 0xA1, 0xA2, 0, 0, 0, 0, 0, 5, 3, 4};
    // Only the leading bytes of the security id and two later bytes are checked, not the whole
    // identifier.
    EXPECT_EQ(memcmp(sid, head, sizeof head), 0);
    EXPECT_EQ(sid[35], 28);
    EXPECT_EQ(sid[36], 0);
    PVXCFST user = static_cast<PVXCFST>(b.find(VXCACF_EVENT_USER_ID));
    // The user id is taken as all 12 bytes, trailing blanks included.
    EXPECT_EQ(std::string(user->String, 12), "operator    ");
    // A command message without its descriptor cannot give a user.
    SvxopEventContext noMd = {SVXOP_ORIGIN_COMMAND_MESSAGE, 0, nullptr, 0, nullptr};
    Body none;
    // With no descriptor to take the user from, the build fails with completion code 2 and
    // VXRC_MD_ERROR.
    EXPECT_EQ(svxopCfgPcf("QM1", &noMd, &p, &h, &none.buffer, &none.length, &reason), 2);
    EXPECT_EQ(reason, VXRC_MD_ERROR);
}

TEST(CommandEventBody, FromTheCommandLineTheDataIsBuiltFromTheRecord)
{
    Policy p("Q1", 2, 0, {"CN=AB"});
    SvxopEventContext ctx = commandLine();
    Body b;
    VXLONG reason = 0;
    ASSERT_EQ(svxopCmdPcf("QM1", &ctx, &p, VXCMD_INQUIRE_PROT_POLICY, &b.buffer, &b.length,
                          &reason),
              0);
    VXCFH h = b.header();
    EXPECT_EQ(h.Command, VXCMD_COMMAND_EVENT);
    EXPECT_EQ(h.Reason, VXRC_COMMAND_PCF);
    // ParameterCount 2 counts only the two top-level groups, not the structures nested inside
    // them.
    EXPECT_EQ(h.ParameterCount, 2);
    const VXCFH expected = {VXCFT_EVENT, 36, 2, VXCMD_COMMAND_EVENT, 1, VXCFC_LAST,
                            VXCC_WARNING, VXRC_COMMAND_PCF, 2};
    EXPECT_EQ(memcmp(&h, &expected, sizeof h), 0);
    // Group 8001 with four parameters, then group 8002 and the 2112 string:
    // seven structures to walk.
    VXCFH all = h;
    all.ParameterCount = 7;
    // The parser reads the count from the buffer, so the copy held there is raised to 7 to make it
    // walk into both groups; the expected ids leave out the two group structures themselves.
    memcpy(b.buffer, &all, sizeof all);
    ASSERT_TRUE(b.parse());
    EXPECT_EQ(b.ids(), (std::vector<VXLONG>{3045, 1011, 3047, 1021, 2112}));
    VXCFGR group;
    // The first group starts straight after the 36-byte header.
    memcpy(&group, static_cast<char *>(b.buffer) + 36, sizeof group);
    EXPECT_EQ(group.Parameter, VXGACF_COMMAND_CONTEXT);
    EXPECT_EQ(group.ParameterCount, 4);
}

TEST(CommandEventBody, FromACommandMessageItsContextAndDataAreUsed)
{
    VXMD md = VXMD_DEFAULT;
    memcpy(md.PutApplName, "requester", 9);
    md.PutApplType = VXAT_UNIX;
    const char data[] = "ABCDEFGHIJKLMNOP";
    SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_MESSAGE, SVXOP_EVENT_ALL, &md, 16,
                             const_cast<char *>(data)};
    Policy p("Q1", 0, 0);
    Body b;
    VXLONG reason = 0;
    ASSERT_EQ(svxopCmdPcf("QM1", &ctx, &p, VXCMD_DELETE_PROT_POLICY, &b.buffer, &b.length,
                          &reason),
              0);
    VXCFGR group;
    memcpy(&group, static_cast<char *>(b.buffer) + 36, sizeof group);
    // A command message gives the context group nine parameters, where a call from the command
    // line gives four.
    EXPECT_EQ(group.ParameterCount, 9);
    // The 16 data bytes of the command message end the body unchanged.
    EXPECT_EQ(std::string(static_cast<char *>(b.buffer) + b.length - 16, 16), data);
}

TEST(CommandEvent, RefusesBadArgumentsBeforeAnyPut)
{
    Policy p("Q1", 0, 0);
    SvxopEventContext ctx = commandLine();
    VXLONG cc = 0, reason = 0;
    // No queue manager exists in this test, so each failure comes from an argument check; the
    // later calls pass 205 so that only the named argument is off.
    svxopCmdEvent(1, "QM1", &ctx, &p, 209, 0, nullptr, &cc, &reason);
    EXPECT_EQ(cc, VXCC_FAILED);
    EXPECT_EQ(reason, VXRC_COMMAND_PCF);
    svxopCmdEvent(1, nullptr, &ctx, &p, 205, 0, nullptr, &cc, &reason);
    EXPECT_EQ(reason, VXRC_Q_MGR_NAME_ERROR);
    svxopCmdEvent(1, "QM1", &ctx, nullptr, 205, 0, nullptr, &cc, &reason);
    EXPECT_EQ(reason, VXRC_OBJECT_NAME_ERROR);
    VXBYTE correlId[24];
    // Each svxopCfgEvent call leaves out a single argument (the policy, the context or the
    // correlation id buffer), and each omission gets its own reason.
    svxopCfgEvent(1, "QM1", &ctx, nullptr, nullptr, 0, correlId, &cc, &reason);
    EXPECT_EQ(reason, VXRC_OBJECT_NAME_ERROR);
    svxopCfgEvent(1, "QM1", nullptr, &p, nullptr, 0, correlId, &cc, &reason);
    EXPECT_EQ(reason, VXRC_UNEXPECTED_ERROR);
    svxopCfgEvent(1, "QM1", &ctx, &p, nullptr, 0, nullptr, &cc, &reason);
    EXPECT_EQ(reason, VXRC_CORREL_ID_ERROR);
    EXPECT_EQ(cc, VXCC_FAILED);
}

} // namespace
