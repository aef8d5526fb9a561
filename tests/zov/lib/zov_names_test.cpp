// Code-set names to handles: canonical names, aliases, the operating
// system's code set, paths, over-long names and the handle calls.
#include <cstdlib>
#include <string>

#include "zov_test_support.h"

namespace {

using zovtest::Cs;
using zovtest::ZovTest;

class ZovNames : public ZovTest {};

// Every spelling of UTF-8 returns the same pointer: a UTF8-typed handle with no table. Its name
// stays "UTF8" whichever spelling opened it.
TEST_F(ZovNames, UtfNamesOpenTheBuiltInHandle) {
  zov_cs_handle first = zov_cs_new("utf-8");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->type, ZOV_CS_UTF8);
  EXPECT_EQ(first->table, nullptr);
  for (const char *name : {"Utf8", "UTF8", "utf_8"}) EXPECT_EQ(zov_cs_new(name), first) << name;
  zov_cs_free(first);  // the built-in handle is never freed
  EXPECT_STREQ(zov_cs_new("UTF8")->name, "UTF8");
}

// A null table means opening the name must fail; the type is compared only when a table is
// expected.
struct NameCase {
  const char *name;
  const char *table;
  unsigned type;
};

TEST_F(ZovNames, NamesOpenTheirTables) {
  // These cases show that aliases, bare numbers and a "tarvex" prefix all resolve to table names
  // such as CP1047. A name with '?', an empty name, a name of only separators and CP930 (no table)
  // must fail.
  const NameCase cases[] = {
      {"iso-8859-1", "ISO88591", ZOV_CS_ASCII_SBCS},  {"Latin1", "ISO88591", ZOV_CS_ASCII_SBCS},
      {"cp1252", "CP1252", ZOV_CS_ASCII_SBCS},        {"tarvex-1047", "CP1047", ZOV_CS_EBCDIC_SBCS},
      {"TARVEX037", "CP037", ZOV_CS_EBCDIC_SBCS},     {"cp-500", "CP500", ZOV_CS_EBCDIC_SBCS},
      {"939", "CP939", ZOV_CS_EBCDIC_DBCS},       {"Shift_JIS?cp932", nullptr, 0},
      {"932", "CP932", ZOV_CS_ASCII_DBCS},            {"euc-jp", "EUCJP", ZOV_CS_ASCII_MBCS},
      {"gb18030", "GB18030", ZOV_CS_GB18030},         {"Big5", "BIG5", ZOV_CS_ASCII_DBCS},
      {"", nullptr, 0},                               {"-_.", nullptr, 0},
      {"CP930", nullptr, 0},
  };
  for (const NameCase &c : cases) {
    Cs h(zov_cs_new(c.name));
    if (!c.table) {
      EXPECT_EQ(h, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_STREQ(h->name, c.table) << c.name;
    EXPECT_EQ(h->type, c.type) << c.name;
    // Each table here is at least 1760 bytes. zov_cs_table hands back the handle's own table
    // pointer and reports its size.
    EXPECT_GE(h->table_size, 1760u);
    uint32_t size = 0;
    EXPECT_EQ(zov_cs_table(h.get(), &size), h->table);
    EXPECT_EQ(size, h->table_size);
  }
}

TEST_F(ZovNames, NamesOverTheLimitAreRefused) {
  // 127 characters still canonicalise (to a name without a table here, but
  // through the aliases to a table when one matches).
  std::string name127 = std::string(120, '-') + "CP1047";
  // 120 dashes plus "CP1047" make 126 characters, and the resize adds one more dash to reach
  // exactly 127; one character more is refused.
  name127.resize(127, '-');
  Cs h(zov_cs_new(name127.c_str()));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "CP1047");
  std::string name128 = name127 + "-";
  EXPECT_EQ(zov_cs_new(name128.c_str()), nullptr);
}

TEST_F(ZovNames, PathsAreNeitherUpperCasedNorAliased) {
  std::string path = zovtest::tableDir() + "/CP037";
  // For a path the handle's name is the last component as written, and a lower-case path finds
  // nothing because paths are not upper-cased.
  Cs h(zov_cs_new(path.c_str()));
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "CP037");
  std::string lower = zovtest::tableDir() + "/cp037";
  EXPECT_EQ(zov_cs_new(lower.c_str()), nullptr);
}

TEST_F(ZovNames, OsNamesFollowTheLocaleOfTheEnvironment) {
  // Under C.UTF-8 the OS code set is "UTF8", so "OS", "dos" and "Win" all return the built-in
  // UTF-8 handle. Under C it is "ANSIX341968", which has no table, so opening "OS" fails.
  setenv("LC_ALL", "C.UTF-8", 1);
  char name[128];
  zov_os_cs_name(name, sizeof name);
  EXPECT_STREQ(name, "UTF8");
  for (const char *os : {"OS", "dos", "Win"}) EXPECT_EQ(zov_cs_new(os), zov_cs_new("UTF8")) << os;
  setenv("LC_ALL", "C", 1);
  zov_os_cs_name(name, sizeof name);
  EXPECT_STREQ(name, "ANSIX341968");
  EXPECT_EQ(zov_cs_new("OS"), nullptr);
  unsetenv("LC_ALL");
}

TEST_F(ZovNames, DefaultFollowsZovCodesetAndFallsBackToOs) {
  setenv("ZOV_CODESET", "tarvex-1047", 1);
  zov_cs_handle d = zov_get_def_cs();
  EXPECT_STREQ(zov_get_cs_name(nullptr), "CP1047");
  EXPECT_EQ(d->type, ZOV_CS_EBCDIC_SBCS);
  char out[8];
  // A null handle uses the default. With length -1 the result counts the terminator: two bytes
  // plus the NUL gives 3.
  EXPECT_EQ(zov_from_utf8(nullptr, "AB", -1, out, sizeof out), 3);
  EXPECT_EQ(std::string(out, 2), "\xC1\xC2");
  // Freeing the default makes calls without a handle pass bytes through.
  zov_cs_free(d);
  EXPECT_EQ(zov_get_def_cs()->type, ZOV_CS_OS);
  EXPECT_EQ(zov_from_utf8(nullptr, "AB", -1, out, sizeof out), 3);
  EXPECT_EQ(std::string(out, 2), "AB");
  // Uninit drops the cached default, so the next call rereads ZOV_CODESET; an unknown name leaves
  // the default named "OS".
  zov_uninit();
  setenv("ZOV_CODESET", "no-such-code-set", 1);
  EXPECT_STREQ(zov_get_cs_name(nullptr), "OS");
  unsetenv("ZOV_CODESET");
}

TEST_F(ZovNames, SubstitutionsAreReadOnce) {
  Cs h = zovtest::open("ISO88591");
  char out[8];
  // Neither euro sign fits ISO88591, so each counts as one substitution. Reading the count clears
  // it, so the second read gives 0.
  zov_from_utf8(h.get(), "\xE2\x82\xAC\xE2\x82\xAC", 6, out, sizeof out);  // two euros
  EXPECT_EQ(zov_check_subs(h.get()), 2u);
  EXPECT_EQ(zov_check_subs(h.get()), 0u);
}

TEST_F(ZovNames, DuplicatesShareTheTableAndStartClean) {
  Cs h = zovtest::open("CP939");
  // Shift state and substitutions are set on the original so the copy can be checked to start at
  // zero while sharing the table pointer.
  h->from_shift = 1;
  h->substitutions = 5;
  Cs d(zov_dup_handle(h.get()));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->table, h->table);
  EXPECT_EQ(d->shared, 1);
  EXPECT_EQ(d->from_shift, 0);
  EXPECT_EQ(d->substitutions, 0);
  EXPECT_STREQ(d->name, "CP939");
}

TEST_F(ZovNames, SetDirReplacesTheEnvironmentString) {
  zov_set_dir("/x/one");
  EXPECT_STREQ(zov_get_dir(), "/x/one");
  zov_set_dir("/x/two");
  EXPECT_STREQ(getenv("ZOVDIR"), "/x/two");
  // zov_get_dir follows the environment, so after ZOVDIR is unset it reads "".
  zov_uninit();  // releases the kept string; the environment keeps the value
  EXPECT_STREQ(getenv("ZOVDIR"), "/x/two");
  unsetenv("ZOVDIR");
  EXPECT_STREQ(zov_get_dir(), "");
}

}  // namespace
