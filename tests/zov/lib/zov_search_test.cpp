// Where tables and the aliases file are found: the search prefixes, link
// chains, what a candidate must be, and secure execution.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "zov/lib/zov_internal.h"
#include "zov_test_support.h"

namespace {

using zovtest::Cs;

// A small but complete single-byte table of `size` bytes named `name`:
// every character maps to the byte 'x'.
std::string smallTable(const char *name, size_t size = 1760) {
  std::string t(size, '\0');
  t[2] = char(1504 >> 8);
  t[3] = char(1504 & 0xFF);
  memcpy(&t[8], "ucv", 3);
  memcpy(&t[16], name, strlen(name));
  t[49] = 1;
  for (size_t i = 1504; i < 1760 && i < size; ++i) t[i] = 'x';
  return t;
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ZovSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    zov_uninit();
    char tmpl[] = "/tmp/zov-search-XXXXXX";
    root_ = mkdtemp(tmpl);
    zovdir_ = root_ + "/zov";
    mkdir(zovdir_.c_str(), 0755);
    mkdir((zovdir_ + "/codeset").c_str(), 0755);
    mkdir((root_ + "/bin").c_str(), 0755);
    mkdir((root_ + "/generic").c_str(), 0755);
    mkdir((root_ + "/generic/codeset").c_str(), 0755);
    mkdir((root_ + "/cwd").c_str(), 0755);
    char buf[4096];
    oldCwd_ = getcwd(buf, sizeof buf);
    chdir((root_ + "/cwd").c_str());
    zov_set_dir(zovdir_.c_str());
    unsetenv("BINDIR");
  }
  void TearDown() override {
    zov_set_secure_probe(nullptr);
    chdir(oldCwd_.c_str());
    unsetenv("BINDIR");
    zov_uninit();
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // The table name of what opening `name` finds, "" when nothing opens.
  std::string found(const char *name) {
    Cs h(zov_cs_new(name));
    return h ? h->name : "";
  }

  std::string root_, zovdir_, oldCwd_;
};

TEST_F(ZovSearch, PrefixesInOrder) {
  writeFile(root_ + "/cwd/T1", smallTable("cwd"));
  EXPECT_EQ(found("t1"), "cwd");
  setenv("BINDIR", (root_ + "/bin").c_str(), 1);
  writeFile(root_ + "/generic/codeset/T1", smallTable("bindir"));
  EXPECT_EQ(found("t1"), "bindir");
  writeFile(zovdir_ + "/T1", smallTable("zovdir"));
  EXPECT_EQ(found("t1"), "zovdir");
  writeFile(zovdir_ + "/codeset/T1", smallTable("codeset"));
  EXPECT_EQ(found("t1"), "codeset");
  // A damaged candidate is passed over like an unreadable one.
  writeFile(zovdir_ + "/codeset/T1", smallTable("short", 1760).substr(0, 1700) + "ucv");
  EXPECT_EQ(found("t1"), "zovdir");
}

// A code set without a table leaves the default and the OS-locale code set
// on the built-in OS handle: files named DEFAULT or OSDEFAULT, wherever the
// search would find them, are never opened in their place.
TEST_F(ZovSearch, NoFallbackTablesForTheDefaults) {
  for (const char *name : {"DEFAULT", "OSDEFAULT"}) {
    writeFile(zovdir_ + "/codeset/" + name, smallTable(name));
    writeFile(root_ + "/cwd/" + name, smallTable(name));
  }
  setenv("LC_ALL", "C", 1);
  setenv("ZOV_CODESET", "no-such-code-set", 1);
  EXPECT_EQ(zov_get_def_cs()->type, ZOV_CS_OS);
  EXPECT_EQ(zov_os_loc_cs()->type, ZOV_CS_OS);
  zov_uninit();
  unsetenv("ZOV_CODESET");  // "OS": the C locale's code set
  EXPECT_EQ(zov_get_def_cs()->type, ZOV_CS_OS);
  EXPECT_STREQ(zov_get_cs_name(nullptr), "OS");
  unsetenv("LC_ALL");
}

TEST_F(ZovSearch, LinksAndTheSmallestTable) {
  writeFile(zovdir_ + "/codeset/T5", smallTable("end"));
  writeFile(zovdir_ + "/codeset/L4", "T5\n");
  writeFile(zovdir_ + "/codeset/L3", " L4 ");
  writeFile(zovdir_ + "/codeset/L2", "L3");
  writeFile(zovdir_ + "/codeset/L1", "L2\r\n");
  writeFile(zovdir_ + "/codeset/L0", "L1");
  EXPECT_EQ(found("l1"), "end");  // four links, then the table
  EXPECT_EQ(found("l0"), "");     // a fifth link fails
  // Link text holding a directory separator is not followed.
  writeFile(zovdir_ + "/codeset/UP", "../codeset/T5");
  writeFile(zovdir_ + "/codeset/BACK", "x\\T5");
  EXPECT_EQ(found("up"), "");
  EXPECT_EQ(found("back"), "");
  // 1760 bytes with the magic make a table; 1759 bytes are a link.
  writeFile(zovdir_ + "/codeset/S1760", smallTable("s1760", 1760));
  std::string almost = smallTable("s1759", 1759);
  writeFile(zovdir_ + "/codeset/S1759", almost);
  EXPECT_EQ(found("s1760"), "s1760");
  EXPECT_EQ(found("s1759"), "");
}

TEST_F(ZovSearch, CandidatesMustBeRegularFilesUnderTheCap) {
  std::string fifo = zovdir_ + "/codeset/F1";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  writeFile(zovdir_ + "/F1", smallTable("after-fifo"));
  EXPECT_EQ(found("f1"), "after-fifo");  // no hang on the FIFO
  std::string big = zovdir_ + "/codeset/B1";
  writeFile(big, smallTable("big"));
  ASSERT_EQ(truncate(big.c_str(), off_t(ZOV_TABLE_LIMIT) + 1), 0);
  EXPECT_EQ(found("b1"), "");
  ASSERT_EQ(truncate(big.c_str(), off_t(ZOV_TABLE_LIMIT)), 0);
  EXPECT_EQ(found("b1"), "big");
}

struct AliasCase {
  const char *text;
  const char *name;
  const char *table;
};

TEST_F(ZovSearch, AliasesFile) {
  writeFile(zovdir_ + "/codeset/LATIN1", smallTable("latin1"));
  writeFile(zovdir_ + "/codeset/ISO88591", smallTable("iso"));
  const AliasCase cases[] = {
      {"ISO88591 LATIN1\n", "iso-8859-1", "latin1"},
      {"ISO88591 LATIN1", "iso-8859-1", "iso"},         // last line without a line end
      {"#ISO88591 LATIN1\n", "iso-8859-1", "iso"},      // comment
      {"  ISO88591\tLATIN1 x\n", "iso-8859-1", "latin1"},
      {"ISO88591\n", "iso-8859-1", "iso"},              // no second field
      {"iso88591 LATIN1\n", "iso-8859-1", "iso"},       // case-sensitive
      {"X Y\nISO88591 LATIN1\nISO88591 NONE\n", "iso-8859-1", "latin1"},
  };
  for (const AliasCase &c : cases) {
    writeFile(zovdir_ + "/codeset/aliases", c.text);
    EXPECT_EQ(found(c.name), c.table) << c.text;
  }
  // A line cut at 127 bytes is passed over.
  writeFile(zovdir_ + "/codeset/aliases", "ISO88591 " + std::string(118, 'L') + " tail\n");
  EXPECT_EQ(found("iso-8859-1"), "iso");
  // ZOVDIR/codeset/aliases, else ZOVDIR/aliases, else the current directory's.
  unlink((zovdir_ + "/codeset/aliases").c_str());
  writeFile(zovdir_ + "/aliases", "ISO88591 LATIN1\n");
  EXPECT_EQ(found("iso-8859-1"), "latin1");
  unlink((zovdir_ + "/aliases").c_str());
  writeFile(root_ + "/cwd/aliases", "ISO88591 LATIN1\n");
  EXPECT_EQ(found("iso-8859-1"), "latin1");
}

TEST_F(ZovSearch, SecureExecutionIgnoresTheInheritedEnvironment) {
  writeFile(zovdir_ + "/codeset/T1", smallTable("set"));
  writeFile(root_ + "/generic/codeset/T2", smallTable("bindir"));
  writeFile(root_ + "/cwd/T3", smallTable("cwd"));
  writeFile(root_ + "/cwd/aliases", "T4 T3\n");
  setenv("BINDIR", (root_ + "/bin").c_str(), 1);
  zov_set_secure_probe([] { return 1; });
  EXPECT_EQ(found("t1"), "set");  // ZOVDIR set through zov_set_dir counts
  EXPECT_EQ(found("t2"), "");
  EXPECT_EQ(found("t3"), "");
  EXPECT_EQ(found("t4"), "");
  std::string absolute = root_ + "/cwd/T3";
  EXPECT_EQ(found(absolute.c_str()), "cwd");
  setenv("ZOVDIR", zovdir_.c_str(), 1);  // the same value, but inherited
  EXPECT_STREQ(zov_get_dir(), "");
  EXPECT_EQ(found("t1"), "");
  setenv("ZOV_CODESET", "T1", 1);
  setlocale(LC_ALL, "C");  // the process locale as a fresh program has it
  zov_uninit();
  zov_set_dir(zovdir_.c_str());
  EXPECT_STREQ(zov_get_cs_name(nullptr), "OS");
  unsetenv("ZOV_CODESET");
}

}  // namespace
