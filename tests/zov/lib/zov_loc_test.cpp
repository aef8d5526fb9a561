// Locale names: canonical locales and languages, the environment's locale
// name, locale handles and the NLSPATH setters.
#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_loc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// The buffer starts as "unchanged" so a call that writes nothing stays visible to the caller. The
// default size of 32 matches the buffer, and a smaller size tests cutting.
std::string canonical_loc(const char *name, size_t size = 32)
{
    char buf[32] = "unchanged";
    zov_canonical_loc(name, buf, size);
    return buf;
}

// The buffer is not initialised and is read back as a terminated string, so every case here relies
// on zov_canonical_lang writing one.
std::string canonical_lang(const char *name)
{
    char buf[32];
    zov_canonical_lang(name, buf, sizeof buf);
    return buf;
}

TEST(ZovLoc, CanonicalLocales)
{
    // Each pair is input and expected output. Case is folded, a hyphen becomes an underscore, and
    // a code-set suffix or @modifier is dropped. Named aliases map to locales ("japanese" to
    // "ja_JP", "american" to "C"). "C.UTF-8", a path-like name and the empty string come back as
    // given.
    const char *cases[][2] = {
        {"en-US.ISO8859-1", "en_US"}, {"EN_us", "en_US"}, {"de", "de"}, {"de.UTF-8", "de"},
        {"enUS8", "en_US"}, {"POSIX", "POSIX"}, {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"},
        {"american", "C"}, {"C", "C"}, {"cz", "cs"}, {"Ar_AA", "ar"}, {"fr_FR.UTF-8@euro", "fr_FR"},
        {"de_DE", "de_DE"}, {"C.UTF-8", "C.UTF-8"}, {"../../x", "../../x"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canonical_loc(c[0]), c[1]) << c[0];
    // Size 3 leaves room for two characters plus the terminator, so "de_DE" gives "de".
    EXPECT_EQ(canonical_loc("de_DE", 3), "de");       // cut and terminated
    EXPECT_EQ(canonical_loc("de_DE", 0), "unchanged");
}

TEST(ZovLoc, CanonicalLanguages)
{
    // Languages are coarser than locales: "en_US" collapses to "C", while "fr" and "pt" expand to
    // a default region. "zh_HK" is served by "zh_CN", and "de_DE" drops its region.
    const char *cases[][2] = {
        {"en_US", "C"}, {"fr", "fr_FR"}, {"zh_TW", "zh_TW"}, {"zh_HK", "zh_CN"}, {"de_DE", "de"},
        {"de_DE.UTF-8", "de"}, {"pt", "pt_BR"}, {"pt_PT", "pt_BR"}, {"ja_JP.eucJP", "ja_JP"},
        {"C", "C"}, {"POSIX", "POSIX"}, {"japanese", "ja_JP"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canonical_lang(c[0]), c[1]) << c[0];
}

TEST(ZovLoc, EnvironmentLocaleName)
{
    char buf[8];
    // A null lang means LANG is unset; that and an empty LANG both give "C". With size 8,
    // "de_DE.UTF-8" keeps 7 characters plus the terminator, "de_DE.U".
    struct Case {
        const char *lang;
        size_t size;
        const char *want;
    } cases[] = {{nullptr, 8, "C"}, {"", 8, "C"}, {"de_DE", 8, "de_DE"}, {"de_DE.UTF-8", 8, "de_DE.U"}, {"de_DE", 3, "de"}};
    for (const Case &c : cases) {
        if (c.lang)
            setenv("LANG", c.lang, 1);
        else
            unsetenv("LANG");
        zov_os_lang_name(buf, c.size);
        EXPECT_STREQ(buf, c.want) << (c.lang ? c.lang : "(unset)");
    }
    setenv("LANG", "de_DE", 1);
    // A probe reporting secure execution makes the LANG value ignored; clearing the probe
    // afterwards restores the default for later tests.
    zov_set_secure_probe([] { return 1; });
    zov_os_lang_name(buf, sizeof buf);
    EXPECT_STREQ(buf, "C");                       // not trusted under secure execution
    zov_set_secure_probe(nullptr);
    unsetenv("LANG");
}

TEST(ZovLoc, LocaleHandlesHoldTheCanonicalName)
{
    zov_loc_handle *loc = zov_loc_new("EN-us.UTF-8");
    ASSERT_NE(loc, nullptr);
    EXPECT_STREQ(loc->name, "en_US");
    EXPECT_EQ(zov_loc_free(loc), 0);
    std::string long_name(100, 'x');
    loc = zov_loc_new(long_name.c_str());
    ASSERT_NE(loc, nullptr);
    // An over-long name is kept as its first 31 characters rather than refused.
    EXPECT_EQ(std::string(loc->name), long_name.substr(0, 31));
    zov_loc_free(loc);
}

TEST(ZovLoc, SetLocaleFallsBackToC)
{
    // An unknown locale falls back to "C", and a null query returns the current name. A single
    // category keeps the requested name in full, and the last call restores "C" for other tests.
    EXPECT_STREQ(zov_setlocale(LC_ALL, "no_SUCH.locale"), "C");
    EXPECT_STREQ(zov_setlocale(LC_ALL, nullptr), "C");
    EXPECT_STREQ(zov_setlocale(LC_NUMERIC, "de_DE.ISO-8859-1"), "de_DE.ISO-8859-1");
    zov_setlocale(LC_ALL, "C");
}

TEST(ZovLoc, NlsPathSetters)
{
    unsetenv("NLSPATH");
    // An unset NLSPATH reads as "". Each prepend adds its entry and a ':' before the previous
    // value, while zov_set_nlspath replaces the whole value without a colon.
    EXPECT_STREQ(zov_get_nlspath(), "");
    EXPECT_EQ(zov_prepend_nlspath("/a/%N"), 0);
    EXPECT_STREQ(getenv("NLSPATH"), "/a/%N:");
    EXPECT_EQ(zov_prepend_nlspath("/b/%N"), 0);
    EXPECT_STREQ(zov_get_nlspath(), "/b/%N:/a/%N:");
    EXPECT_EQ(zov_set_nlspath("/c/%N"), 0);
    EXPECT_STREQ(zov_get_nlspath(), "/c/%N");
    // Under secure execution an inherited tail is dropped.
    setenv("NLSPATH", "/inherited/%N", 1);
    zov_set_secure_probe([] { return 1; });
    // Under secure execution the inherited value reads as "", so the prepend builds on nothing and
    // gives "/own/%N:".
    EXPECT_STREQ(zov_get_nlspath(), "");
    EXPECT_EQ(zov_prepend_nlspath("/own/%N"), 0);
    EXPECT_STREQ(zov_get_nlspath(), "/own/%N:");
    zov_set_secure_probe(nullptr);
    unsetenv("NLSPATH");
}

} // namespace
