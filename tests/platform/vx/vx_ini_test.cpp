/* qm.ini reading and editing. */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vxm_ini.h"
#include "vxtest_qm.h"

namespace {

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
      {"garbage", 0, "", ""},
  };
  for (const LineCase &c : cases) {
    std::string name, value;
    EXPECT_EQ(vxm::vxm_ini_parse_line(c.line, &name, &value), c.kind) << c.line;
    if (c.kind != 0) {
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
  std::ofstream(path) << "Other:\n  AltVentrel=YES\nssl:\n  altventrel=no\n  AltVentrel=YES\n";
  std::string v;
  ASSERT_TRUE(vxm::vxm_ini_get(path, "SSL", "AltVentrel", &v));
  EXPECT_EQ(v, "no");
  EXPECT_FALSE(vxm::vxm_ini_get(path, "SSL", "Missing", &v));
}

TEST(VxIni, AdminSetKeepsUnknownStanzasAndComments) {
  vxtest::TempQm qm;
  std::string path = qm.dataPath() + "/qmgrs/" + qm.name() + "/qm.ini";
  std::ofstream(path, std::ios::app) << "Custom:\n   Thing=1  # keep me\n";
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

}  // namespace
