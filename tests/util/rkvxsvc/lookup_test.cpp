// Message lookup: catalogue through the cache, else the message tables,
// else the unknown-message text; the locale and UTF-8 forms, the cache's
// classes, explanations of ids and status values. Each test runs in a
// process of its own (CTest): SVC_NOXPGCAT is read once per process.
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rkvxsvc.h"
#include "zov/lib/zov_loc.h"

#include "test_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

const uint32_t kSigner = 0x386e45f7u;   // KLVDM1527E
const uint32_t kCode = 0x386e44b3u;     // KLVDM1203E
const uint32_t kUnknown = 0x386e43e7u;  // vxm 999

void useTestCatalogues()
{
    zov_set_nlspath(LOOKUP_CATALOGS "/%L/%N");
    setenv("LANG", "C", 1);
}

std::string take(char *text)
{
    std::string s = text != nullptr ? text : "(null)";
    free(text);
    return s;
}

TEST(Lookup, CatalogueThenTablesThenUnknown)
{
    useTestCatalogues();
    struct Case {
        uint32_t id;
        std::string text;
        uint32_t status;
    } cases[] = {
        {kSigner, "KLVDM1527E   From the catalogue: signer not authorised.", 0},
        // Not in the test catalogue: the table's text.
        {0x386e43e8u, "KLVDM1000E   Tarvex", 0},
        {kUnknown, "Unknown message number 0x386e43e7", 8},
        // No catalogue of the component: the tables.
        {0x386ec7d0u, "KLVDU2000E   ", 0},
    };
    for (const Case &c : cases) {
        uint32_t status = 77;
        std::string text = take(rk_msg_get_msg(c.id, &status));
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << std::hex << c.id;
        EXPECT_EQ(status, c.status) << std::hex << c.id;
        status = 77;
        std::string utf8 = take(rk_msg_get_msg_utf8(c.id, &status));
        EXPECT_EQ(utf8, text) << std::hex << c.id;
        EXPECT_EQ(status, c.status) << std::hex << c.id;
    }
}

TEST(Lookup, DisabledCataloguesStillServeTheUtf8Form)
{
    setenv("SVC_NOXPGCAT", "1", 1);
    useTestCatalogues();
    uint32_t status = 77;
    EXPECT_EQ(take(rk_msg_get_msg(kSigner, &status)).substr(0, 13), "KLVDM1527E   ");
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(take(rk_msg_get_msg(kSigner, &status)).find("catalogue"), std::string::npos);
    EXPECT_EQ(rk_msg_get_cat_msg(kSigner, &status), nullptr);
    EXPECT_EQ(status, 15u);
    EXPECT_EQ(take(rk_msg_get_msg_utf8(kSigner, &status)),
              "KLVDM1527E   From the catalogue: signer not authorised.");
}

TEST(Lookup, TablesAreSearchedWithinTheirRangesOnly)
{
    setenv("SVC_NOXPGCAT", "1", 1);
    uint32_t status = 77;
    rk_msg_define_msg_table(vxm_msg_table, vxm_msg_table_rows, &status);
    ASSERT_EQ(status, 0u);
    // vxm 3501 lies within the vxm range but in no row: a description.
    EXPECT_EQ(take(rk_msg_get_msg(0x386e4dadu, &status)), "Unknown message number 0x386e4dad");
    EXPECT_EQ(status, 8u);
}

TEST(Lookup, LocaleFormsCheckTheLevelFirstAndShareTheProcessLocale)
{
    useTestCatalogues();
    uint32_t status = 77;
    EXPECT_EQ(rk_msg_get_locale_cat_msg(kSigner, nullptr, "NO-SUCH-CODESET", 5, &status), nullptr);
    EXPECT_EQ(status, 16u);
    EXPECT_EQ(rk_msg_get_locale_cat_msg(0, nullptr, nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(rk_msg_get_locale_cat_msg(kSigner, nullptr, "NO-SUCH-CODESET", 4, &status), nullptr);
    EXPECT_EQ(status, 12u);
    EXPECT_EQ(take(rk_msg_get_locale_cat_msg(kCode, nullptr, nullptr, 4, &status)),
              "KLVDM1203E   From the catalogue: code %d.");
    EXPECT_EQ(take(rk_msg_get_locale_cat_msg(kCode, "C", rk_svc_utf8_cs, 4, &status)),
              "KLVDM1203E   From the catalogue: code %d.");
    // Not in the catalogue, and a locale whose catalogue the fallbacks
    // forbidden by level 0 do not reach.
    EXPECT_EQ(rk_msg_get_locale_cat_msg(0x386e43e8u, nullptr, nullptr, 4, &status), nullptr);
    EXPECT_EQ(status, 15u);
    EXPECT_EQ(rk_msg_get_locale_cat_msg(kSigner, "de_DE", nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, 11u);
    EXPECT_EQ(take(rk_msg_get_locale_cat_msg(kSigner, "de_DE", nullptr, 4, &status)).substr(0, 10),
              "KLVDM1527E");

    rk_msg__lock();
    rk_msg_cat_entry *none = rk_msg__cat_open(kSigner, nullptr, 0, &status);
    rk_msg_cat_entry *named = rk_msg__cat_open(kSigner, rkvxsvc_get_locale_name(), 0, &status);
    rk_msg__unlock();
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(none, named);
}

// Catalogues of nine components in a directory of their own, copies of a
// vxm catalogue; NLSPATH then points there.
std::string nineCatalogues(const std::string &vxmCatalogue, uint32_t ids[9])
{
    std::string dir = tempDir("rk_cats");
    mkdir((dir + "/C").c_str(), 0755);
    std::ifstream in(vxmCatalogue, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(image.empty()) << vxmCatalogue;
    for (int i = 0; i < 9; i++) {
        char comp[4] = {'q', 'q', static_cast<char>('a' + i), '\0'};
        std::ofstream(dir + "/C/rk" + comp + ".cat", std::ios::binary) << image;
        ids[i] = RK_MSG_ID(3, rk_msg__comp_code(comp), 1527);
    }
    zov_set_nlspath((dir + "/%L/%N").c_str());
    setenv("LANG", "C", 1);
    return dir;
}

bool fromTestCatalogue(uint32_t id, uint32_t level = 4)
{
    uint32_t status = 0;
    std::string text = take(rk_msg_get_locale_cat_msg(id, nullptr, nullptr, level, &status));
    EXPECT_EQ(status, 0u) << text;
    return text.find("From the catalogue") != std::string::npos;
}

TEST(Lookup, CacheKeepsEightPerClassMostRecentFirst)
{
    uint32_t ids[9];
    nineCatalogues(LOOKUP_CATALOGS "/C/rkvxm.cat", ids);
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(fromTestCatalogue(ids[i])) << i;
    // Catalogues opened from now on have the tables' texts; cached ones
    // keep answering from the test catalogue.
    nineCatalogues(REAL_CATALOGS "/rkvxm.cat", ids);
    EXPECT_TRUE(fromTestCatalogue(ids[0])); // now the most recent
    EXPECT_FALSE(fromTestCatalogue(ids[8])); // pushes out ids[1]
    EXPECT_TRUE(fromTestCatalogue(ids[0]));
    EXPECT_FALSE(fromTestCatalogue(ids[1]));  // opened again: pushes out ids[2]
    for (int i = 3; i < 8; i++)
        EXPECT_TRUE(fromTestCatalogue(ids[i])) << i;
    // Another fallback level is another class: opened afresh.
    EXPECT_FALSE(fromTestCatalogue(ids[3], 0));
}

TEST(Lookup, UnreadableCatalogueIsNotPermitted)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    uint32_t ids[9];
    std::string dir = nineCatalogues(LOOKUP_CATALOGS "/C/rkvxm.cat", ids);
    chmod((dir + "/C/rkqqa.cat").c_str(), 0);
    uint32_t status = 77;
    EXPECT_EQ(rk_msg_cat_open(ids[0], &status), nullptr);
    EXPECT_EQ(status, 13u);
}

TEST(Lookup, DebugVariablePrintsEveryOpen)
{
    useTestCatalogues();
    setenv("RKSVC_DEBUG_MSG", "", 1);
    uint32_t status = 77;
    CaptureStderr();
    free(rk_msg_get_msg(kSigner, &status));
    free(rk_msg_get_msg(kSigner, &status));
    std::string err = GetCapturedStderr();
    EXPECT_EQ(occurrences(err, "NLSPATH=" LOOKUP_CATALOGS "/%L/%N\n"), 2u) << err;
    EXPECT_EQ(occurrences(err, "ZOVDIR="), 2u) << err;
    EXPECT_EQ(occurrences(err, "catopen(rkvxm.cat) status = 00000000\n"), 2u) << err;
}

TEST(Lookup, Explanations)
{
    useTestCatalogues();
    struct Case {
        uint32_t id;
        std::string text;
        int32_t status;
    } cases[] = {
        {19, "status 0x00000013 (??? / aaa)", -1},
        {kSigner, "KLVDM1527E   From the catalogue: signer not authorised. (rk / vxm)", 0},
        {kUnknown, "status 0x386e43e7 (rk / vxm)", -1},
        {0x186e45f7u, "status 0x186e45f7 (rk / vxm)", -1},
        // ISV ids: their catalogue is dce<id >> 14>.cat.
        {0x40000005u, "status 0x40000005", -1},
    };
    for (const Case &c : cases) {
        char buffer[1024];
        int32_t status = 77;
        rk_error_inq_text(c.id, buffer, &status);
        EXPECT_EQ(std::string(buffer), c.text);
        EXPECT_EQ(status, c.status);
        rk_error_inq_text(c.id, buffer, nullptr);
    }
}

} // namespace

namespace {

// Descriptions are catalogue texts only: the tables never hold them, and
// rk_svc__translate puts the catalogue's into the sub-component table.
TEST(Lookup, TranslateTakesDescriptionsFromTheCatalogue)
{
    zov_set_nlspath(REAL_CATALOGS "/%N");
    rk_svc_subcomp table[] = {
        {"general", "untranslated", 0x386e4dadu, 0}, // vxm 3501
        {"none", "no id", 0, 0},
        {"missing", "not in the catalogue", 0x386e4fffu, 0},
        {nullptr, nullptr, 0, 0}};
    rk_svc_handle handle = rk_svc_register(table, "vxm", nullptr);
    uint32_t status = 77;
    rk_svc__translate(handle, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_STREQ(table[0].description, "VX general codes");
    EXPECT_STREQ(table[1].description, "no id");
    EXPECT_STREQ(table[2].description, "not in the catalogue");
    EXPECT_EQ(rk_msg_get_default_msg(0x386e4dadu, &status), nullptr);
    // Once per handle.
    free(const_cast<char *>(table[0].description));
    table[0].description = "again";
    rk_svc__translate(handle, &status);
    EXPECT_STREQ(table[0].description, "again");
    // Every description of the five tables is in its catalogue, the same text.
    for (rk_svc_subcomp *t : {vxm_svc_table, vxt_svc_table, klv_svc_table, vxo_svc_table,
                              vxu_svc_table})
        for (rk_svc_subcomp *row = t; row->name != nullptr; row++)
            EXPECT_EQ(take(rk_msg_get_locale_cat_msg(row->desc_msgid, nullptr, nullptr, 4, &status)),
                      row->description)
                << row->name;
    rk_svc_unregister(handle, nullptr);
}

} // namespace
