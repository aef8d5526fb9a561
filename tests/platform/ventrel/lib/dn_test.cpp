// Recipient DN text parsing and comparison with certificate subjects.
#include <gtest/gtest.h>

#include "dn.h"

namespace {

const std::string kCN = "2.5.4.3", kO = "2.5.4.10", kC = "2.5.4.6", kUID = "0.9.2342.19200300.100.1.1";

TEST(DnParse, Forms) {
  struct Case {
    const char *text;
    VtrDn want;
  } cases[] = {
      {"CN=bob,O=Test,C=XX", {{{kCN, "bob"}}, {{kO, "Test"}}, {{kC, "XX"}}}},
      {" cn = bob ;o=Test", {{{kCN, "bob"}}, {{kO, "Test"}}}},
      {"CN=\"Smith, John\"", {{{kCN, "Smith, John"}}}},
      {"CN=Smith\\, John", {{{kCN, "Smith, John"}}}},
      {"CN=a\\2Cb\\c3\\bc", {{{kCN, "a,b\xc3\xbc"}}}},
      {"CN=a=b", {{{kCN, "a=b"}}}},
      {"CN=multi+UID=m001", {{{kCN, "multi"}, {kUID, "m001"}}}},
      {"2.5.4.3=x", {{{kCN, "x"}}}},
      {"CN=", {{{kCN, ""}}}},
      {"CN=\\20pad\\20", {{{kCN, "pad"}}}},
  };
  for (const Case &c : cases) {
    VtrDn got;
    EXPECT_TRUE(vtrDnParse(c.text, &got)) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
  for (const char *bad : {"", "bob", "CN=bob,", "CN=bob+", "XX=bob", "CN=\"open", "CN=x\\", "CN=x\\4", "=x",
                          "CN=a,,O=b"}) {
    VtrDn got;
    EXPECT_FALSE(vtrDnParse(bad, &got)) << bad;
  }
}

TEST(DnEqual, RdnsAreSetsInOrder) {
  const VtrDn a = {{{kCN, "m"}, {kUID, "1"}}, {{kO, "T"}}};
  const VtrDn reordered = {{{kUID, "1"}, {kCN, "m"}}, {{kO, "T"}}};
  const VtrDn swapped = {{{kO, "T"}}, {{kCN, "m"}, {kUID, "1"}}};
  const VtrDn fewer = {{{kCN, "m"}}, {{kO, "T"}}};
  EXPECT_TRUE(vtrDnEqual(a, reordered));
  EXPECT_FALSE(vtrDnEqual(a, swapped));
  EXPECT_FALSE(vtrDnEqual(a, fewer));
}

}  // namespace
