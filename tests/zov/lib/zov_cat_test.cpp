// Message catalogues: the generated catalogues against the compiled message
// tables, damaged files, the cache, the search through NLSPATH and the
// locale fallbacks, hostile locale names and secure execution.
#include "zov/lib/zov_cat.h"
#include "zov/lib/zov_cat_internal.h"
#include "zov/lib/zov_internal.h"
#include "util/rkvxsvc/rk_msg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string catalog_dir() { return QGUARD_CATALOG_DIR; }

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory per test; catalogues are written into it.
class CatDir : public ::testing::Test {
protected:
    // mkdtemp makes a fresh directory from the XXXXXX template. Clearing NLSPATH and the locale
    // variables leaves the catalogue search and locale choice to what each test sets itself.
    void SetUp() override
    {
        char tmpl[] = "/tmp/zovcatXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        unsetenv("NLSPATH");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
    }
    // Clears the secure probe so that secure execution set by one test does not reach the next.
    void TearDown() override
    {
        zov_set_secure_probe(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::string put(const std::string &rel, const std::string &bytes)
    {
        std::string path = dir_ + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string dir_;
};

// A generated catalogue file, paired with the compiled message table it must match and that
// table's row count.
struct Component {
    const char *file;
    const rk_msg_entry *table;
    const uint32_t *rows;
};

const Component kComponents[] = {
    {"rkvxm.cat", vxm_msg_table, &vxm_msg_table_rows}, {"rkvxt.cat", vxt_msg_table, &vxt_msg_table_rows},
    {"rkvxo.cat", vxo_msg_table, &vxo_msg_table_rows}, {"rkvxu.cat", vxu_msg_table, &vxu_msg_table_rows},
    {"rkklv.cat", klv_msg_table, &klv_msg_table_rows},
};

// Every compiled row must come back from set 1 under its message number, both converted through
// the UTF8 handle and with no handle. Rows numbered below 1 are not in the catalogue and give the
// default.
TEST(ZovCatGenerated, EveryMessageEqualsTheCompiledText)
{
    zov_cs_handle utf8 = zov_cs_new("UTF8");
    ASSERT_NE(utf8, nullptr);
    for (const Component &c : kComponents) {
        std::string path = catalog_dir() + "/" + c.file;
        zov_cat *cat = zov_catopen(path.c_str(), 0, nullptr);
        ASSERT_NE(cat, nullptr) << path;
        for (uint32_t i = 0; i < *c.rows; ++i) {
            int number = static_cast<int>(RK_MSG_NUMBER(c.table[i].id));
            const char *want = number >= 1 ? c.table[i].text : "(none)";
            EXPECT_STREQ(zov_catgets(cat, 1, number, "(none)", utf8), want) << c.file << " " << number;
            EXPECT_STREQ(zov_catgets(cat, 1, number, "(none)", nullptr), want) << c.file << " " << number;
        }
        EXPECT_STREQ(zov_catgets(cat, 1, 4095, "dflt", nullptr), "dflt");
        EXPECT_STREQ(zov_catgets(cat, 2, 1, "dflt", nullptr), "dflt");
        EXPECT_EQ(zov_catclose(cat), 0);
    }
}

TEST(ZovCatGenerated, DefaultTextForMissingIds)
{
    zov_cat *cat = zov_catopen((catalog_dir() + "/rkvxu.cat").c_str(), 0, nullptr);
    ASSERT_NE(cat, nullptr);
    // Pairs of set and message: messages 0 and -1, sets -1, 0 and 7, and message 501 next to the
    // existing 500 all give the default.
    const int ids[][2] = {{1, 0}, {1, -1}, {-1, 500}, {0, 500}, {7, 500}, {1, 501}};
    for (const auto &id : ids)
        EXPECT_STREQ(zov_catgets(cat, id[0], id[1], "dflt", nullptr), "dflt") << id[0] << "," << id[1];
    EXPECT_STREQ(zov_catgets(nullptr, 1, 500, "dflt", nullptr), "dflt");
    EXPECT_NE(std::string(zov_catgets(cat, 1, 500, "dflt", nullptr)), "dflt");
}

// Stores v big-endian at off, most significant byte first. The cast to uint32_t turns a negative
// value into its two's-complement bytes, so -1 becomes four 0xff bytes.
void put_be32(std::string *s, size_t off, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*s)[off + i] = static_cast<char>(static_cast<uint32_t>(v) >> (24 - 8 * i));
}

// One field of a catalogue replaced.
struct Patch {
    const char *what;
    size_t off;
    int32_t value;
};

// The generated rkvxu.cat of the messages alone: header at 0, set record at 28, three message
// records at 56, texts from 92.
class Damaged : public CatDir {
protected:
    void SetUp() override
    {
        CatDir::SetUp();
        good_ = read_file(std::string(PLAIN_CATALOG_DIR) + "/rkvxu.cat");
        // The patch offsets below rely on this layout: 92 bytes of header and records, then 275
        // bytes of texts, 367 in all. A changed generated file fails here rather than in a patch
        // aimed at the wrong field.
        ASSERT_EQ(good_.size(), 92u + 275u);
    }
    // The catalogue with the patch applied, opened from a file of its own.
    zov_cat *open_patched(const Patch &p)
    {
        std::string bytes = good_;
        put_be32(&bytes, p.off, p.value);
        // Each patch gets a file named after its offset and value. An open of a cached path
        // returns the cached catalogue, so a shared name could hand back an earlier open instead
        // of reading the patched bytes.
        return zov_catopen(put(std::to_string(p.off) + "_" + std::to_string(p.value), bytes).c_str(), 0, nullptr);
    }
    std::string good_;
};

TEST_F(Damaged, EveryTruncationFailsTheOpen)
{
    // Every proper prefix, from the empty file up to one byte short, must fail; the whole file
    // must then open.
    for (size_t len = 0; len < good_.size(); ++len) {
        std::string path = put("t" + std::to_string(len) + ".cat", good_.substr(0, len));
        errno = 0;
        EXPECT_EQ(zov_catopen(path.c_str(), 0, nullptr), nullptr) << len;
    }
    EXPECT_NE(zov_catopen(put("whole.cat", good_).c_str(), 0, nullptr), nullptr);
}

TEST_F(Damaged, PatchedHeadersAndChainsDoNotOpen)
{
    // The set record at 28 holds its id at 28, next-record link at 32, index at 36, data offset at
    // 40, data length at 44, message count at 48 and invalid mark at 52. A first set at 347 is cut
    // because its 28-byte record would end at 375, past 367.
    const Patch patches[] = {
        {"magic", 0, 0x2a6e617b}, {"major version 2", 8, 2}, {"zero sets", 20, 0},
        {"negative sets", 20, -1}, {"more sets than records fit", 20, 1000000},
        {"two sets, chain ends at the header", 20, 2}, {"first set outside", 24, 1 << 30},
        {"first set negative", 24, -28}, {"first set cut by the end", 24, 367 - 20},
        {"negative set id", 28, -1}, {"index outside", 36, 1 << 30},
        {"index negative", 36, -4}, {"data outside", 40, 360}, {"data negative", 40, -1},
        {"data length beyond the file", 44, 1 << 30}, {"data length negative", 44, -1},
        {"message count beyond the file", 48, 1 << 29}, {"message count negative", 48, -1},
        {"the only set invalid, chain loops", 52, 1},
    };
    for (const Patch &p : patches)
        EXPECT_EQ(open_patched(p), nullptr) << p.what;
}

TEST_F(Damaged, ALoopingChainOfInvalidRecordsEnds)
{
    // Set record 28 marked invalid and pointing at itself: never a valid set.
    std::string bytes = good_;
    // The link at 32 leads back to 28, so the walk over set records must stop on its own, since no
    // valid set is ever reached.
    put_be32(&bytes, 52, 1);
    put_be32(&bytes, 32, 28);
    EXPECT_EQ(zov_catopen(put("loop.cat", bytes).c_str(), 0, nullptr), nullptr);
}

TEST_F(Damaged, BadMessagesGiveDefaultTexts)
{
    // Message records are 12 bytes each from 56: ids at 56, 68 and 80, text offsets at 60, 72 and
    // 84. Each patch spoils one record, yet the catalogue still opens and message 2000 of set 1
    // comes back as the default.
    const Patch patches[] = {
        {"message id 0", 56, 0}, {"ids not ascending", 68, 400}, {"equal ids", 68, 500},
        {"text offset negative", 60, -1}, {"text offset at the data's end", 72, 275},
        {"text offset beyond the data", 84, 100000},
    };
    for (const Patch &p : patches) {
        zov_cat *cat = open_patched(p);
        ASSERT_NE(cat, nullptr) << p.what;
        EXPECT_STREQ(zov_catgets(cat, 1, 2000, "dflt", nullptr), "dflt") << p.what;
    }
    // The last text not terminated inside the set's data.
    std::string bytes = good_;
    // The final byte of the file is the last text's terminator; replacing it leaves that text
    // running off the set's data.
    bytes.back() = 'x';
    zov_cat *cat = zov_catopen(put("unterminated.cat", bytes).c_str(), 0, nullptr);
    ASSERT_NE(cat, nullptr);
    EXPECT_STREQ(zov_catgets(cat, 1, 500, "dflt", nullptr), "dflt");
}

TEST_F(Damaged, SharedTextsAreSizedFromTheirRealSum)
{
    // Every record of the set points at the longest text: the areas for the
    // converted texts must hold three of it, more than twice the data.
    std::string bytes = good_;
    // Setting offsets 60, 72 and 84 to 0 makes the three records share the first text, so the
    // converted areas need three copies of it although the data holds one.
    for (int i = 0; i < 3; ++i)
        put_be32(&bytes, 60 + 12 * i, 0);
    zov_cat *cat = zov_catopen(put("shared.cat", bytes).c_str(), 0, nullptr);
    ASSERT_NE(cat, nullptr);
    std::string first = zov_catgets(cat, 1, 500, "dflt", nullptr);
    EXPECT_EQ(first.substr(0, 12), "KLVDU0500E  ");
    EXPECT_EQ(zov_catgets(cat, 1, 2001, "dflt", nullptr), first);
}

// The sizes of a loaded set stay inside the word: a set that needs more than
// a 32-bit word holds is refused when sized for one, and sized exactly on
// this machine's.
TEST(ZovCatSizes, SetsThatPassTheWordAreRefused)
{
    const std::string text(8u << 20, 'x'); // one text that every message shares
    struct Case {
        const char *what;
        int32_t nmsgs, data_len;
        bool head32, texts32;
    } cases[] = {
        {"small set", 3, 100, true, true},
        {"index and table pass the word", 0x7fffffff, 0, false, false},
        {"the largest data", 1, 0x7fffffff, true, true},
        {"the largest data and text areas", 100, 0x7fffffff, true, false},
        {"texts pass the word", 300, 1, true, false},
        {"both text areas pass the word", 150, 1, true, false},
    };
    // head32 says whether size_set fits a 32-bit limit, and texts32 whether size_texts also fits.
    // Each message's texts need 16777217 bytes. For 300 messages that is about 5.03e9, past the
    // limit. For 150 it is 2.52e9, which fits once, but the two areas need 5.03e9. For 100 it is
    // 1.68e9, and twice that plus 0x7fffffff of data passes the limit.
    for (const Case &c : cases) {
        zov_cat_set s{};
        s.nmsgs = c.nmsgs;
        s.data_len = c.data_len;
        zovcat::SetBytes b;
        EXPECT_EQ(zovcat::size_set(s, UINT32_MAX, &b), c.head32) << c.what;
        ASSERT_TRUE(zovcat::size_set(s, SIZE_MAX, &b)) << c.what;
        EXPECT_EQ(b.block, size_t(c.nmsgs) * sizeof(zov_cat_msg) + size_t(c.data_len) + 1) << c.what;
        // No message array is built for the 0x7fffffff-message case, which stops after the header
        // sizes.
        if (c.nmsgs > 300)
            continue;
        std::vector<zov_cat_msg> msgs(static_cast<size_t>(c.nmsgs));
        for (zov_cat_msg &m : msgs)
            m.utf8 = text.c_str();
        s.msgs = msgs.data();
        // A copy, so that the failing 32-bit attempt leaves b intact for the full-size check.
        zovcat::SetBytes small = b;
        EXPECT_EQ(zovcat::size_set(s, UINT32_MAX, &small) && zovcat::size_texts(s, UINT32_MAX, &small),
                  c.texts32) << c.what;
        const size_t before = b.block;
        ASSERT_TRUE(zovcat::size_texts(s, SIZE_MAX, &b)) << c.what;
        EXPECT_EQ(b.texts, size_t(c.nmsgs) * (2 * text.size() + 1)) << c.what;
        EXPECT_EQ(b.block, before + 2 * b.texts) << c.what;
    }
}

TEST_F(Damaged, NonRegularFilesAreNotRead)
{
    std::string fifo = dir_ + "/fifo.cat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(zov_catopen(fifo.c_str(), 0, nullptr), nullptr);   // no hang on the FIFO
    EXPECT_EQ(zov_catopen(dir_.c_str(), 0, nullptr), nullptr);
}

TEST_F(CatDir, CacheCountsOpensAndEvictsOnlyUnused)
{
    // The cache is process-wide. Slots already present mean other tests opened catalogues first,
    // and the counts below would not hold.
    if (zovcat::cache_slots() != 0)
        GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
    std::string bytes = read_file(catalog_dir() + "/rkvxu.cat");
    std::vector<zov_cat *> cats;
    for (int i = 0; i < 10; ++i)
        cats.push_back(zov_catopen(put("c" + std::to_string(i) + ".cat", bytes).c_str(), 0, nullptr));
    EXPECT_EQ(zovcat::cache_slots(), 10u);
    // The same path twice: the same catalogue, two uses.
    EXPECT_EQ(zov_catopen((dir_ + "/c0.cat").c_str(), 0, nullptr), cats[0]);
    EXPECT_EQ(zov_catclose(cats[0]), 0);
    // Still in use once: an eleventh open grows the cache.
    zov_cat *eleventh = zov_catopen(put("c10.cat", bytes).c_str(), 0, nullptr);
    ASSERT_NE(eleventh, nullptr);
    EXPECT_EQ(zovcat::cache_slots(), 20u);
    EXPECT_EQ(zov_catclose(cats[0]), 0);
    EXPECT_EQ(zov_catclose(cats[0]), -1);   // closed more often than opened
    EXPECT_EQ(zov_catclose(nullptr), -1);

    // Fill the remaining nine slots; then closed entries are evicted, the
    // least recently used first (c3, c5, then c0, last used at its reopen).
    for (int i = 11; i < 20; ++i)
        ASSERT_NE(zov_catopen(put("c" + std::to_string(i) + ".cat", bytes).c_str(), 0, nullptr), nullptr);
    // c5 is closed before c3, yet c3 goes first: the order follows last use, not the time of
    // closing.
    EXPECT_EQ(zov_catclose(cats[5]), 0);
    EXPECT_EQ(zov_catclose(cats[3]), 0);
    ASSERT_NE(zov_catopen(put("c20.cat", bytes).c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(zovcat::cache_slots(), 20u);
    EXPECT_FALSE(zovcat::cache_holds((dir_ + "/c3.cat").c_str()));
    EXPECT_TRUE(zovcat::cache_holds((dir_ + "/c5.cat").c_str()));
    EXPECT_TRUE(zovcat::cache_holds((dir_ + "/c0.cat").c_str()));
    // A reopened entry is found in the cache and is in use again.
    EXPECT_EQ(zov_catopen((dir_ + "/c5.cat").c_str(), 0, nullptr), cats[5]);
    // With c5 in use again, this eviction passes over it and takes c0.
    ASSERT_NE(zov_catopen(put("c21.cat", bytes).c_str(), 0, nullptr), nullptr);
    EXPECT_FALSE(zovcat::cache_holds((dir_ + "/c0.cat").c_str()));
    EXPECT_TRUE(zovcat::cache_holds((dir_ + "/c5.cat").c_str()));
    // With every entry in use the cache grows again.
    ASSERT_NE(zov_catopen(put("c22.cat", bytes).c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(zovcat::cache_slots(), 40u);
}

struct SearchCase {
    const char *nlspath;
    const char *locale;
    int flags;
    std::vector<std::string> paths;
};

TEST(ZovCatSearch, TemplatesLocalesAndFlagsGiveThePathsTried)
{
    // With flags 0, %L yields language and territory without the codeset, then the language alone,
    // then C. Flag 8 leaves out that trailing C try. Colons and semicolons separate templates, yet
    // "c:\msgs\%N" stays one, and an empty NLSPATH tries the name with .cat appended.
    const SearchCase cases[] = {
        {"/x/%L/%N.cat", "de_DE.UTF-8", 0, {"/x/de_DE/msgs.cat", "/x/de/msgs.cat", "/x/de/msgs.cat", "/x/C/msgs.cat"}},
        {"/x/%L/%N.cat", "de_DE.UTF-8", 8, {"/x/de_DE/msgs.cat", "/x/de/msgs.cat", "/x/de/msgs.cat"}},
        {"/x/%L/%N.cat", "de_DE.UTF-8", 2 | 4, {"/x/de_DE/msgs.cat", "/x/C/msgs.cat"}},
        {"/x/%L/%N.cat", "en_US", 0, {"/x/en_US/msgs.cat", "/x/en/msgs.cat", "/x/C/msgs.cat", "/x/C/msgs.cat"}},
        {"/x/%L/%N.cat", "fr_FR", 0, {"/x/fr_FR/msgs.cat", "/x/fr/msgs.cat", "/x/C/msgs.cat"}},
        {"", "de_DE", 0, {"msgs.cat", "msgs.cat", "msgs.cat", "msgs.cat"}},
        {"c:\\msgs\\%N", "C", 0, {"c:\\msgs\\msgs", "c:\\msgs\\msgs"}},
        {"/a/%N:/b/%l-%t-%c-%%-%q%", "ja_JP.eucJP", 2 | 4 | 8, {"/a/msgs", "/b/ja-JP--%%-%q%"}},
        {"/a/%N;/b/%N", "C", 8, {"/a/msgs", "/b/msgs"}},
        {"/a/%l/%t/%c", "en.UTF-8", 2 | 4 | 8, {"/a/en//"}},
    };
    for (const SearchCase &c : cases) {
        setenv("NLSPATH", c.nlspath, 1);
        EXPECT_EQ(zovcat::candidate_paths("msgs", c.flags, c.locale), c.paths) << c.nlspath << " " << c.locale;
    }
    unsetenv("NLSPATH");
}

TEST(ZovCatSearch, HostileLocaleNamesBecomeC)
{
    setenv("NLSPATH", "/x/%L/%N.cat", 1);
    std::string long_name(200, 'a');
    const char *names[] = {"../../x", ".x", "a/b", "de_DE/../../etc", "x y", "de..DE"};
    // Each hostile name must yield paths without "..", and a 200-character name must add at most
    // 31 characters to the path.
    for (const char *n : names)
        for (const std::string &p : zovcat::candidate_paths("msgs", 0, n))
            EXPECT_EQ(p.find(".."), std::string::npos) << n << " gave " << p;
    for (const std::string &p : zovcat::candidate_paths("msgs", 0, long_name.c_str()))
        EXPECT_LE(p.size(), std::string("/x/").size() + 31 + std::string("/msgs.cat").size());
    // A name with territory, codeset and modifier is accepted.
    EXPECT_TRUE(zovcat::safe_locale_name("sr_RS.UTF-8@latin"));
    const char *bad[] = {"", ".", "..", ".x", "a..b", "a/b", "a\\b", "a b", "a%b"};
    for (const char *b : bad)
        EXPECT_FALSE(zovcat::safe_locale_name(b)) << b;
    // Expansions over 1023 bytes are not tried at all.
    std::string deep = "/" + std::string(1015, 'd') + "/%N.cat";
    // The first template expands to 1 + 1015 + 9 = 1025 bytes, so only the second is tried.
    setenv("NLSPATH", (deep + ":/ok/%N").c_str(), 1);
    EXPECT_EQ(zovcat::candidate_paths("msgs", 2 | 4 | 8, "C"), std::vector<std::string>{"/ok/msgs"});
    unsetenv("NLSPATH");
}

TEST_F(CatDir, OpenSearchesAndFallsBack)
{
    std::string bytes = read_file(catalog_dir() + "/rkvxu.cat");
    put("de/rkvxu.cat", bytes);
    put("C/rkvxu.cat", bytes);
    setenv("NLSPATH", (dir_ + "/%L/%N.cat").c_str(), 1);
    zov_loc_handle *de = zov_loc_new("de_DE.UTF-8");
    // With no de_DE directory, the de_DE.UTF-8 locale is found through its language alone, de.
    zov_cat *cat = zov_catopen("rkvxu", 0, de);
    ASSERT_NE(cat, nullptr);
    EXPECT_TRUE(zovcat::cache_holds((dir_ + "/de/rkvxu.cat").c_str()));
    // The environment's locale when none is given: LANG, or with flag 1 LC_ALL first.
    setenv("LANG", "ja_JP", 1);
    setenv("LC_ALL", "de_DE", 1);
    // Without flag 1, LANG decides: no ja catalogue exists, so the search falls back to C, a
    // different catalogue.
    zov_cat *c = zov_catopen("rkvxu", 0, nullptr);
    EXPECT_TRUE(zovcat::cache_holds((dir_ + "/C/rkvxu.cat").c_str()));
    EXPECT_NE(c, cat);
    // Flag 1 lets LC_ALL (de_DE) win, which returns the de catalogue already open.
    EXPECT_EQ(zov_catopen("rkvxu", 1, nullptr), cat);
    // Nothing found: 0 with ENOENT.
    errno = 0;
    EXPECT_EQ(zov_catopen("nothere", 0, de), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(zov_catopen("", 0, de), nullptr);
    EXPECT_EQ(zov_catopen(nullptr, 0, de), nullptr);
    // An existing candidate that does not load ends the search.
    put("de_DE/bad.cat", "not a catalogue");
    put("C/bad.cat", bytes);
    errno = 0;
    // de_DE/bad.cat is tried before C/bad.cat and fails to load, so the open fails with EINVAL
    // even though a good C catalogue exists.
    EXPECT_EQ(zov_catopen("bad", 0, de), nullptr);
    EXPECT_EQ(errno, EINVAL);
    zov_loc_free(de);
}

int secure() { return 1; }

TEST_F(CatDir, SecureExecutionIgnoresTheInheritedEnvironment)
{
    std::string bytes = read_file(catalog_dir() + "/rkvxu.cat");
    put("de/rkvxu.cat", bytes);
    put("C/rkvxu.cat", bytes);
    setenv("NLSPATH", (dir_ + "/%L/%N.cat").c_str(), 1);
    setenv("LANG", "de_DE", 1);
    zov_set_secure_probe(secure);
    // Under secure execution the inherited NLSPATH reads as empty.
    EXPECT_STREQ(zov_get_nlspath(), "");
    EXPECT_EQ(zov_catopen("rkvxu", 0, nullptr), nullptr);   // no current-directory fallback either
    // Set through the setter, the path counts; the locale is still "C".
    zov_prepend_nlspath((dir_ + "/%L/%N.cat").c_str());
    EXPECT_EQ(std::string(zov_get_nlspath()), dir_ + "/%L/%N.cat:");
    ASSERT_NE(zov_catopen("rkvxu", 0, nullptr), nullptr);
    // Only the C catalogue is loaded, because the inherited LANG of de_DE is ignored.
    EXPECT_TRUE(zovcat::cache_holds((dir_ + "/C/rkvxu.cat").c_str()));
    EXPECT_FALSE(zovcat::cache_holds((dir_ + "/de/rkvxu.cat").c_str()));
}

} // namespace
