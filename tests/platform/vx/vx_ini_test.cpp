/* qm.ini reading and editing. */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "vxm_ini.h"
#include "vxtest_qm.h"

namespace {

// One row of the parse table: the input line, the kind vxm_ini_parse_line must return (0 blank or
// comment, 1 stanza header, 2 key and value, 3 malformed, as the rows show), and the name and
// value it must fill.
struct LineCase {
  const char *line;
  int kind;
  const char *name, *value;
};

TEST(VxIni, ParseLineTable) {
  const LineCase cases[] = {
      {"", 0, "", ""},
      {"   # comment", 0, "", ""},
      {"; comment", 0, "", ""},
      {"QueueManager:", 1, "QueueManager", ""},
      {"  SSL:  # stanza", 1, "SSL", ""},
      {"   Key = Value ", 2, "Key", "Value"},
      {"Dir=/opt/x # trailing", 2, "Dir", "/opt/x"},
      {"Text=a\\#b\\;c", 2, "Text", "a#b;c"},
      {"Empty=", 2, "Empty", ""},
      {"garbage", 3, "", ""},
      {"ApiExit: Name=qguard", 3, "", ""},
      {"Api Exit:", 3, "", ""},
      {":", 3, "", ""},
      {"=value", 3, "", ""},
      {"Module Threaded=x", 3, "", ""},
      {"Key:=x", 3, "", ""},
  };
  for (const LineCase &c : cases) {
    std::string name, value;
    EXPECT_EQ(vxm::vxm_ini_parse_line(c.line, &name, &value), c.kind) << c.line;
    // Name and value are compared only for the kinds that fill them; for kinds 0 and 3 whatever
    // the outputs hold is ignored.
    if (c.kind == 1 || c.kind == 2) {
      EXPECT_EQ(name, c.name) << c.line;
    }
    if (c.kind == 2) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST(VxIni, FirstMatchWinsWithoutRegardToCase) {
  vxtest::TempQm qm;
  std::string path = qm.dataPath() + "/test.ini";
  // The keys in Other do not count; ssl matches SSL without regard to case, and of its two
  // AltVentrel keys the first, "no", wins.
  std::ofstream(path) << "Other:\n  AltVentrel=YES\nssl:\n  altventrel=no\n  AltVentrel=YES\n";
  std::string v;
  ASSERT_TRUE(vxm::vxm_ini_get(path, "SSL", "AltVentrel", &v));
  EXPECT_EQ(v, "no");
  EXPECT_FALSE(vxm::vxm_ini_get(path, "SSL", "Missing", &v));
}

TEST(VxIni, AdminSetKeepsUnknownStanzasAndComments) {
  vxtest::TempQm qm;
  std::string path = qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.ini";
  // A stanza unknown to the admin tool, with a trailing comment, which both set commands must
  // leave byte for byte.
  std::ofstream(path, std::ios::app) << "Custom:\n   Thing=1  # keep me\n";
  // The '#' in this value must be written so it reads back as "/opt/t#1" rather than being cut as
  // a comment.
  ASSERT_EQ(qm.adm({"set", qm.name(), "TOOLKITDIR=/opt/t#1"}).status, 0);
  ASSERT_EQ(qm.adm({"set", qm.name(), "ALTVENTREL=YES"}).status, 0);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_NE(text.str().find("Custom:\n   Thing=1  # keep me"), std::string::npos) << text.str();
  std::string v;
  ASSERT_TRUE(vxm::vxm_ini_get(path, "QueueManager", "ToolkitDir", &v));
  EXPECT_EQ(v, "/opt/t#1");
  ASSERT_TRUE(vxm::vxm_ini_get(path, "SSL", "AltVentrel", &v));
  EXPECT_EQ(v, "YES");
}

/* A qm.ini that is no regular file fails connects and edits at once
 * instead of blocking on it or reading it without end. */
TEST(VxIni, NonRegularFileIsRefusedWithoutWaiting) {
  struct Case {
    const char *name;
    std::function<int(const std::string &)> make;
  };
  const Case cases[] = {
      {"fifo", [](const std::string &p) { return mkfifo(p.c_str(), 0644); }},
      {"directory", [](const std::string &p) { return mkdir(p.c_str(), 0755); }},
      {"endless device", [](const std::string &p) { return symlink("/dev/zero", p.c_str()); }},
  };
  // Every command runs under a 20-second timeout, so one that blocks on the fifo or reads
  // /dev/zero without end is killed and its status differs from the one expected.
  const std::string timeout = "/usr/bin/timeout";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::TempQm qm;
    std::string path = qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.ini";
    // TempQm already wrote qm.ini; removing it lets the fifo, directory or symlink take its path.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(c.make(path), 0);
    struct stat before, after;
    // lstat records the symlink itself, so the type check after set shows the path was neither
    // replaced nor followed.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    vxtest::RunResult put =
        vxtest::run({timeout, "20", vxtest::bin("vxmput"), qm.name(), "Q1", "x"});
    EXPECT_EQ(put.status, 2);
    EXPECT_NE(put.out.find("CONN cc=2 reason=2183"), std::string::npos) << put.out;
    EXPECT_NE(put.err.find(path + " is not a regular file"), std::string::npos) << put.err;
    vxtest::RunResult set =
        vxtest::run({timeout, "20", vxtest::bin("vxmadm"), "set", qm.name(), "TOOLKITDIR=/x"});
    EXPECT_EQ(set.status, 1) << set.err;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "qm.ini replaced";
    EXPECT_EQ(vxtest::run({timeout, "20", vxtest::bin("vxmadm"), "show", qm.name()}).status, 0);
  }
}

}  // namespace
