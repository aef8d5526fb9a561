// Configuration-file reader: line syntax, provider filter, path rule and the
// whole-file read.
#include "core/usermap/svxuc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Copies every key/value pair in list order, following next from head and casting each element to
// SvxucConfigItem.
Items itemsOf(SvxuList *list)
{
    Items out;
    for (SvxuListNode *n = list->head; n != nullptr; n = n->next) {
        auto *item = static_cast<SvxucConfigItem *>(n->element);
        out.emplace_back(item->key, item->value);
    }
    return out;
}

struct Parsed {
    int rc;
    Items items;
};

// Parses into a fresh list and copies the items out before the list is freed, so the result holds
// only std::strings.
Parsed parse(const std::string &text)
{
    SvxuList *list = SvxuListCreate();
    Parsed p{svxucParseConfigFile(text.c_str(), list), {}};
    p.items = itemsOf(list);
    svxucFreeConfigList(list);
    return p;
}

TEST(ConfigParse, LinesKeysAndValues)
{
    const std::string key255(255, 'k'), key256(256, 'k');
    // Keys keep their case. A # ends the value even with no blank before it. Trailing blanks and
    // CR are trimmed, and later equals signs stay in the value. Status 14 comes from a key over
    // 255 characters, a file with no items, an empty value or a line without an equals sign. In
    // that last case the items before the bad line stay in the list and the later ones are not
    // added.
    struct Case {
        const char *what;
        std::string text;
        int rc;
        Items items;
    } cases[] = {
        {"plain", "cms.keystore=/a/b\ncms.certificate=me\n", 0, {{"cms.keystore", "/a/b"}, {"cms.certificate", "me"}}},
        {"blanks and a comment after the value", "  cms.keystore \t=  /a/b \t # the key database\n", 0,
         {{"cms.keystore", "/a/b"}}},
        {"trailing blanks whatever the last character", "a.x=v.  \na.y=v/ \t\r\n", 0, {{"a.x", "v."}, {"a.y", "v/"}}},
        {"further equals signs stay in the value", "a.x=b=c==\n", 0, {{"a.x", "b=c=="}}},
        {"no hash in a value", "a.x=b#c\n", 0, {{"a.x", "b"}}},
        {"comments, blank lines, CRLF, no final line feed", "# c\n\n   \r\n\t# indented comment\r\na.x = 1", 0,
         {{"a.x", "1"}}},
        {"keys are kept as written", "A.X=1\na.x=2\n", 0, {{"A.X", "1"}, {"a.x", "2"}}},
        {"longest key", key255 + "=v\n", 0, {{key255, "v"}}},
        {"key too long", key256 + "=v\n", 14, {}},
        {"only comments and blank lines", "# nothing\n\n  # here\n", 14, {}},
        {"empty text", "", 14, {}},
        {"line without equals sign", "a.x=1\njust words\na.y=2\n", 14, {{"a.x", "1"}}},
        {"empty value", "a.x=\n", 14, {}},
        {"value only a comment", "a.x=  # nothing\n", 14, {}},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        EXPECT_EQ(p.items, c.items) << c.what;
    }
}

// Blank, tab, vertical tab, form feed, CR and LF are trimmed from both ends. svxucStrip takes the
// pointer by address, so the result is read from wherever p points afterwards.
TEST(ConfigParse, StripTrimsBothEndsInPlace)
{
    struct Case {
        std::string in, out;
    } cases[] = {{" \t\v\f\r\nab c\r\n ", "ab c"}, {"", ""}, {"   ", ""}, {"x", "x"}};
    for (const Case &c : cases) {
        std::string buffer = c.in;
        char *p = &buffer[0];
        svxucStrip(&p);
        EXPECT_EQ(std::string(p), c.out) << "'" << c.in << "'";
    }
}

TEST(ConfigParse, ProviderFilterCutsTheProvider)
{
    const std::string longProvider(32, 'p');
    SvxuList *list = SvxuListCreate();
    ASSERT_EQ(svxucParseConfigFile(("cms.keystore=/k\nocsp.url=http://x/\ncms=1\ncmsx.a=2\n.a=3\ncms.a.b=4\n" +
                                    longProvider + ".a=5\nCMS.a=6\n")
                                       .c_str(),
                                   list),
              0);
    // Keeps only keys whose provider is exactly cms, matching case, and cuts the provider and the
    // first dot: cms.a.b becomes a.b. The keys cms=1, cmsx.a, .a, CMS.a, ocsp.url and the one with
    // a 32-character provider are removed.
    svxucFilterPrefix(list, "cms");
    EXPECT_EQ(itemsOf(list), (Items{{"keystore", "/k"}, {"a.b", "4"}}));
    svxucFreeConfigList(list);

    // Room for the longest provider plus its terminator.
    char prefix[SVXUC_PROVIDER_MAX + 1];
    // The return counts the provider and its dot, so ocsp. gives 5; 0 means no usable provider was
    // found.
    EXPECT_EQ(svxucGetPrefix(prefix, "ocsp.http.proxy.host"), 5u);
    EXPECT_STREQ(prefix, "ocsp");
    EXPECT_EQ(svxucGetPrefix(prefix, ".x"), 1u);
    EXPECT_STREQ(prefix, "");
    EXPECT_EQ(svxucGetPrefix(prefix, "nodot"), 0u);
    // A 32-character provider returns 0, while 31 characters return 32.
    EXPECT_EQ(svxucGetPrefix(prefix, (longProvider + ".x").c_str()), 0u);
    EXPECT_EQ(svxucGetPrefix(prefix, (longProvider.substr(1) + ".x").c_str()), 32u);
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/svxuc_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        unsetenv("KS_TEST_CONF");
        EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    std::string dir_;
};

TEST_F(ConfigFile, PathFromTheVariableElseTheHomeDirectory)
{
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // With the variable unset, the path is the passwd home directory plus /.vxs/ and the file
    // name.
    const std::string home = std::string(pw->pw_dir) + "/.vxs/keystore.conf";
    // A value of SVXUC_PATH_SIZE characters leaves no room for the terminator and yields an empty
    // path, not a cut one, while one character fewer is taken whole. An empty variable also yields
    // an empty path, and every call still returns 0.
    const std::string tooLong(SVXUC_PATH_SIZE, 'x');
    struct Case {
        const char *what;
        const char *env; // null: unset
        std::string path;
    } cases[] = {
        {"variable", "/etc/some.conf", "/etc/some.conf"},
        {"variable taken as it stands", "rel/some.conf", "rel/some.conf"},
        {"empty variable", "", ""},
        {"unset variable", nullptr, home},
        {"path too long is not cut", tooLong.c_str(), ""},
        {"longest path", tooLong.c_str() + 1, tooLong.substr(1)},
    };
    for (const Case &c : cases) {
        if (c.env != nullptr)
            setenv("KS_TEST_CONF", c.env, 1);
        else
            unsetenv("KS_TEST_CONF");
        std::vector<char> path(SVXUC_PATH_SIZE, 0);
        EXPECT_EQ(svxucGetConfigFilePath(path.data(), "KS_TEST_CONF", "keystore.conf"), 0);
        EXPECT_EQ(std::string(path.data()), c.path) << c.what;
    }
}

TEST_F(ConfigFile, ReadsWholeFilesUpToTheLimit)
{
    // A file of exactly SVXUC_FILE_MAX bytes is read; one byte more fails with EFBIG.
    const std::string empty, big(SVXUC_FILE_MAX, 'x'), tooBig(SVXUC_FILE_MAX + 1, 'x');
    struct Case {
        const char *what;
        const char *name;
        const std::string *content; // null: no file
        // err receives an errno code; an empty file fails with 15 while err stays 0.
        int rc, err;
    } cases[] = {
        {"missing", "missing", nullptr, 15, ENOENT},
        {"empty", "empty", &empty, 15, 0},
        {"largest", "big", &big, 0, 0},
        {"too large", "toobig", &tooBig, 15, EFBIG},
        {"directory", ".", nullptr, 15, EISDIR},
    };
    for (const Case &c : cases) {
        // For the directory row the path is dir_ plus "/.", the fixture's own directory.
        const std::string path = dir_ + "/" + c.name;
        if (c.content != nullptr)
            std::ofstream(path) << *c.content;
        // Both outputs start as sentinels, text non-null and err -1, so the checks show both are
        // written on every outcome.
        char *text = reinterpret_cast<char *>(1);
        int err = -1;
        EXPECT_EQ(svxucReadConfigFile(path.c_str(), &text, &err), c.rc) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        if (c.rc == 0) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), *c.content) << c.what;
        } else {
            EXPECT_EQ(text, nullptr) << c.what;
        }
        // free does nothing on null, so failing rows need no branch.
        free(text);
    }
}

} // namespace
