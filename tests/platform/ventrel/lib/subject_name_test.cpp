// Signer-name printer: expected texts, and every printed subject parses back
// with the system's DN parser to the subject's RDNs.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "dn.h"
#include "dn_check.h"
#include "subject_name.h"

namespace {

// One attribute-value pair for makeName. The type goes through OBJ_txt2obj, so it can be a short
// name or a dotted OID.
struct Ava {
  const char *type;   // short name or dotted OID
  std::string value;  // UTF-8
  bool sameRdn;       // joined to the previous RDN (multi-valued)
};

// Builds a name; avas are listed least specific first (DER order).
X509_NAME *makeName(const std::vector<Ava> &avas) {
  // The caller owns the returned name and frees it with X509_NAME_free.
  X509_NAME *name = X509_NAME_new();
  for (const Ava &a : avas) {
    ASN1_OBJECT *obj = OBJ_txt2obj(a.type, 0);
    EXPECT_NE(obj, nullptr) << a.type;
    // Each entry is appended at the end (loc -1). A set value of 0 starts a new RDN, and -1 joins
    // the previous RDN, which is how sameRdn makes a multi-valued RDN. Failures are only EXPECTed,
    // so the name is still returned.
    EXPECT_EQ(X509_NAME_add_entry_by_OBJ(name, obj, MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>(a.value.data()),
                                         static_cast<int>(a.value.size()), -1, a.sameRdn ? -1 : 0),
              1);
    ASN1_OBJECT_free(obj);
  }
  return name;
}

::testing::AssertionResult parsesBackTo(const std::string &text, const X509_NAME *name) {
  // Wraps dnParsesBackTo as an AssertionResult so that a failure message carries its explanation.
  std::string why;
  if (dnParsesBackTo(text, name, &why)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

// The rows give avas in DER order, and the printed text lists RDNs most specific first: C, O, CN
// prints as "CN=alice,O=Test,C=XX". A leading '#' and outer blanks become \23 and \20, while an
// inner '#' becomes \#. Tab, newline and DEL print as \09, \0A and \7F, and UTF-8 bytes pass
// through unchanged.
TEST(SubjectName, PrintsParserReadableText) {
  struct Case {
    const char *what;
    std::vector<Ava> avas;
    std::string printed;
  } cases[] = {
      {"plain", {{"C", "XX", false}, {"O", "Test", false}, {"CN", "alice", false}}, "CN=alice,O=Test,C=XX"},
      {"comma", {{"O", "Test", false}, {"CN", "Smith, John", false}}, "CN=Smith\\, John,O=Test"},
      {"specials", {{"CN", "a=b+c;d\"e<f>g\\h", false}}, "CN=a\\=b\\+c\\;d\\\"e\\<f\\>g\\\\h"},
      {"leading hash", {{"CN", "#odd", false}}, "CN=\\23odd"},
      {"inner hash", {{"CN", "a#b", false}}, "CN=a\\#b"},
      {"outer blanks", {{"CN", " pad ", false}}, "CN=\\20pad\\20"},
      {"inner blanks", {{"CN", "a  b", false}}, "CN=a  b"},
      {"controls", {{"CN", std::string("a\tb\nc\x7f", 6), false}}, "CN=a\\09b\\0Ac\\7F"},
      {"non-ASCII", {{"CN", "J\xc3\xbcrgen \xc5\x81ukasz", false}}, "CN=J\xc3\xbcrgen \xc5\x81ukasz"},
      {"multi-valued", {{"O", "Test", false}, {"CN", "multi", false}, {"UID", "m001", true}},
       "CN=multi+UID=m001,O=Test"},
      {"named types",
       {{"DC", "com", false}, {"ST", "S", false}, {"L", "L", false}, {"street", "1 Road", false},
        {"title", "Dr", false}, {"GN", "Ann", false}, {"SN", "Lee", false}, {"serialNumber", "42", false},
        {"emailAddress", "a@b", false}, {"OU", "Unit", false}},
       "OU=Unit,EMAIL=a@b,SERIALNUMBER=42,SN=Lee,GIVENNAME=Ann,TITLE=Dr,STREET=1 Road,L=L,ST=S,DC=com"},
      {"other type as OID", {{"1.2.3.4", "x", false}, {"CN", "y", false}}, "CN=y,1.2.3.4=x"},
  };
  // For each row the name is built, printed, compared with the expected text, and then parsed back
  // to check it gives the same RDNs.
  for (const Case &c : cases) {
    X509_NAME *name = makeName(c.avas);
    const std::string printed = vtrSubjectName(name);
    EXPECT_EQ(printed, c.printed) << c.what;
    EXPECT_TRUE(parsesBackTo(printed, name)) << c.what;
    X509_NAME_free(name);
  }
}

// The value is built with an explicit length of 10 so the bytes after the NUL are kept.
// vtrDnHasNul must flag it, and the printer writes the NUL as \00 and keeps the text after it.
TEST(SubjectName, NulIsDetected) {
  X509_NAME *name = makeName({{"CN", std::string("alice\0evil", 10), false}});
  EXPECT_TRUE(vtrDnHasNul(name));
  EXPECT_EQ(vtrSubjectName(name), "CN=alice\\00evil");
  X509_NAME_free(name);
  // The same name without a NUL must not be flagged.
  name = makeName({{"CN", "alice", false}});
  EXPECT_FALSE(vtrDnHasNul(name));
  X509_NAME_free(name);
}

}  // namespace
