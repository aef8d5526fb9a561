// Message ids: component codes, decoding, and the generated id constants.
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_svc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected codes match a base-40 count of the three letters with 'a' as 0: vxm is 21*1600 +
// 23*40 + 12 = 34532 = 0x86e4, and klv is 10*1600 + 11*40 + 21 = 0x404d; "@@@" comes out as
// 39*1641 = 63999.
TEST(MessageId, ComponentCodesOfTheSystem)
{
    struct Case {
        const char *name;
        int32_t code;
    } cases[] = {
        {"vxm", 0x86e4}, {"vxt", 0x86eb}, {"vxo", 0x86e6}, {"vxu", 0x86ec}, {"klv", 0x404d},
        {"aaa", 0},      {"@@@", 63999},
        // not three letters of the alphabet
        {"VXM", -1},     {"vx", -1},      {"vxmm", -1},    {"v!m", -1},     {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rk_msg__comp_code(c.name), c.code) << c.name;
}

TEST(MessageId, Decoding)
{
    struct Case {
        uint32_t id;
        const char *tech;
        const char *comp;
        uint32_t number;
    } cases[] = {
        {0x386e45f7u, "rk", "vxm", 1527},
        {0x3404d000u, "rk", "klv", 0},
        {0x00000013u, "???", "aaa", 19},
        {0x1404d001u, "dce", "klv", 1},
        {0x2404d001u, "dfs", "klv", 1},
        {0x4404d001u, "???", "klv", 1},
        {0xf0000000u, "???", "aaa", 0},
        // codes of 64000 and above have no first letter
        {0x3fa00000u, "rk", "?aa", 0},
        {0x3ffff000u, "rk", "?+p", 0},
    };
    for (const Case &c : cases) {
        // Three letters and the terminating NUL.
        char tech[4];
        char comp[4];
        rk_msg__inq_tech(c.id, tech);
        rk_msg__inq_comp(c.id, comp);
        EXPECT_STREQ(tech, c.tech) << std::hex << c.id;
        EXPECT_STREQ(comp, c.comp) << std::hex << c.id;
        EXPECT_EQ(RK_MSG_NUMBER(c.id), c.number) << std::hex << c.id;
    }
}

// A catalogue name is the technology, the component and ".cat", apart from the rules in the case
// comments.
TEST(MessageId, CatalogueNames)
{
    struct Case {
        uint32_t id;
        const char *name;
    } cases[] = {
        {KLVDM1527E, "rkvxm.cat"},
        {0x386eb000u, "rkvxt.cat"},
        {0x3404d000u, "rkklv.cat"},
        // "dce" is written "rkb"; other technologies keep their names
        {0x1404d001u, "rkbklv.cat"},
        {0x2404d001u, "dfsklv.cat"},
        {0x0404d001u, "???klv.cat"},
        {0x3fa00000u, "rk?aa.cat"},
        // ISV ids: the id shifted right by 14 bits
        {0x4404d001u, "dce011013.cat"},
        {0x5fffffffu, "dce017fff.cat"},
        {0xffffffffu, "????+p.cat"},
    };
    for (const Case &c : cases) {
        char name[RK_MSG_CAT_NAME_SIZE];
        rk_msg__cat_name(c.id, name);
        EXPECT_STREQ(name, c.name) << std::hex << c.id;
    }
}

TEST(MessageId, EncodingAndGeneratedConstants)
{
    // 1527 = 0x5f7 and 3501 = 0xdad fill the low twelve bits under vxm's code 0x86e4.
    EXPECT_EQ(RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXM, 1527), 0x386e45f7u);
    EXPECT_EQ(RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXM, 3501), 0x386e4dadu);
    EXPECT_EQ(KLVDM1527E, 0x386e45f7u);
    EXPECT_EQ(KLVDU2000E, RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXU, 2000));
    EXPECT_EQ(KLVDT3003E, RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXT, 3003));
    EXPECT_EQ(KLVDO2036E, RK_MSG_ID(RK_SVC_TECH_RK, RK_MSG_COMP_VXO, 2036));
    // Attributes of the severity letter.
    EXPECT_EQ(KLVDM1001E_ATTR, RK_SVC_ERROR);
    EXPECT_EQ(KLVDO2002W_ATTR, RK_SVC_WARNING);
    EXPECT_EQ(KLVDM1412I_ATTR, RK_SVC_NOTICE);
    // _ARGS lists the conversions of the message text in order and is empty for a message with
    // none.
    EXPECT_STREQ(KLVDM1403E_ARGS, "%d%s");
    EXPECT_STREQ(KLVDM1001E_ARGS, "");
}

} // namespace
