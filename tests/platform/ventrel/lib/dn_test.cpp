// Recipient DN text parsing and comparison with certificate subjects.
#include <gtest/gtest.h>

#include "dn.h"

namespace {

// Tests vtrDnParse on accepted and rejected texts, and vtrDnEqual on RDN order, attribute order
// and repeated attributes, the last also through an OpenSSL subject built by hand. A VtrDn is a
// list of RDNs, each a list of (dotted OID, value) pairs; the constants hold the OIDs the cases
// use.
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
  // Each text must parse to its RDNs: lower-case types and blanks around '=' are accepted, ';'
  // separates RDNs like ',', quotes and backslash escapes keep a comma in the value, hex pairs
  // give raw bytes (\c3\bc gives bytes c3 bc), and escaped edge blanks are trimmed, so
  // CN=\20pad\20 gives pad.
  for (const Case &c : cases) {
    VtrDn got;
    EXPECT_TRUE(vtrDnParse(c.text, &got)) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
  // Refused: empty text, no '=', a trailing ',' or '+', an unknown type name, an open quote, a
  // dangling or half hex escape, an empty type, and an empty RDN between two commas.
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
  // Attribute order inside an RDN does not matter, RDN order does, and a missing attribute makes
  // the DNs differ.
  EXPECT_TRUE(vtrDnEqual(a, reordered));
  EXPECT_FALSE(vtrDnEqual(a, swapped));
  EXPECT_FALSE(vtrDnEqual(a, fewer));
}

// Each attribute of one RDN must match a distinct attribute of the other: a
// certificate subject with a doubled attribute never stands for a requested
// RDN that adds an attribute of its own.
TEST(DnEqual, AttributesMatchOneToOne) {
  const std::string kOU = "2.5.4.11";
  struct Case {
    const char *what;
    VtrRdn subject, wanted;
    bool equal;
  } cases[] = {
      {"doubled CN against CN+OU", {{kCN, "alice"}, {kCN, "alice"}}, {{kCN, "alice"}, {kOU, "evil"}}, false},
      {"CN+OU against doubled CN", {{kCN, "alice"}, {kOU, "evil"}}, {{kCN, "alice"}, {kCN, "alice"}}, false},
      {"doubled CN against itself", {{kCN, "alice"}, {kCN, "alice"}}, {{kCN, "alice"}, {kCN, "alice"}}, true},
      {"doubled type, values swapped", {{kCN, "a"}, {kCN, "b"}}, {{kCN, "b"}, {kCN, "a"}}, true},
      {"doubled type, one value differs", {{kCN, "a"}, {kCN, "a"}}, {{kCN, "a"}, {kCN, "b"}}, false},
  };
  for (const Case &c : cases) {
    // Both sides get the same O and C RDNs, so only the first RDN can make them differ.
    const VtrDn subject = {c.subject, {{kO, "Test"}}, {{kC, "XX"}}};
    const VtrDn wanted = {c.wanted, {{kO, "Test"}}, {{kC, "XX"}}};
    EXPECT_EQ(vtrDnEqual(subject, wanted), c.equal) << c.what;
  }
  // The same through the parser and a certificate subject, as recipient lookup does.
  X509_NAME *name = X509_NAME_new();
  const auto add = [&](const char *type, const char *value, int set) {
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, type, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(value),
                                         -1, -1, set),
              1);
  };
  add("C", "XX", 0);
  add("O", "Test", 0);
  add("CN", "alice", 0);
  // A set of -1 joins this CN to the RDN of the previous entry, giving the single RDN
  // CN=alice+CN=alice after C and O.
  add("CN", "alice", -1);
  VtrDn subject, wanted;
  ASSERT_TRUE(vtrDnFromName(name, &subject));
  // Since vtrDnEqual compares RDNs by position, the later match shows that the subject, built with
  // C first, lines up with text written CN first.
  ASSERT_TRUE(vtrDnParse("CN=alice+OU=evil,O=Test,C=XX", &wanted));
  EXPECT_FALSE(vtrDnEqual(subject, wanted));
  ASSERT_TRUE(vtrDnParse("CN=alice+CN=alice,O=Test,C=XX", &wanted));
  EXPECT_TRUE(vtrDnEqual(subject, wanted));
  X509_NAME_free(name);
}

}  // namespace
