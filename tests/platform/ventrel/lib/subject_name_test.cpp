// Signer-name printer: expected texts, and every printed subject parses back
// with the system's DN parser to the subject's RDNs.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "dn.h"
#include "subject_name.h"
#include "util/dn/svxud.h"

namespace {

struct Ava {
  const char *type;   // short name or dotted OID
  std::string value;  // UTF-8
  bool sameRdn;       // joined to the previous RDN (multi-valued)
};

// Builds a name; avas are listed least specific first (DER order).
X509_NAME *makeName(const std::vector<Ava> &avas) {
  X509_NAME *name = X509_NAME_new();
  for (const Ava &a : avas) {
    ASN1_OBJECT *obj = OBJ_txt2obj(a.type, 0);
    EXPECT_NE(obj, nullptr) << a.type;
    EXPECT_EQ(X509_NAME_add_entry_by_OBJ(name, obj, MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>(a.value.data()),
                                         static_cast<int>(a.value.size()), -1, a.sameRdn ? -1 : 0),
              1);
    ASN1_OBJECT_free(obj);
  }
  return name;
}

std::u32string codePoints(const uint32_t *s) {
  std::u32string out;
  while (s != nullptr && *s != 0) out.push_back(*s++);
  return out;
}

std::u32string utf32(const std::string &utf8) {
  std::vector<uint32_t> cps(utf8.size() + 1);
  size_t produced = 0;
  EXPECT_EQ(svxudDecodeUtf8(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size(), cps.data(),
                            cps.size(), nullptr, &produced),
            0);
  return std::u32string(cps.begin(), cps.begin() + produced);
}

// True when text parses to exactly the RDNs of name (types by their printed
// names, values trimmed as the parser trims them).
::testing::AssertionResult parsesBackTo(const std::string &text, const X509_NAME *name) {
  int status = 0, reason = 0;
  SvxudDn *dn = svxudProcessDN(text.c_str(), &status, &reason);
  if (dn == nullptr) return ::testing::AssertionFailure() << "parser reason " << reason << " for " << text;
  VtrDn want;
  vtrDnFromName(name, &want);
  bool same = dn->count == want.size();
  size_t r = 0;
  for (SvxuListNode *rn = dn->head; same && rn != nullptr; rn = rn->next, ++r) {
    SvxuList *rdn = static_cast<SvxuList *>(rn->element);
    same = rdn->count == want[r].size();
    for (SvxuListNode *pn = rdn->head; same && pn != nullptr; pn = pn->next) {
      const SvxudPair *pair = static_cast<const SvxudPair *>(pn->element);
      bool found = false;
      for (const auto &ava : want[r]) {
        ASN1_OBJECT *obj = OBJ_txt2obj(ava.first.c_str(), 1);
        const std::string typeName = vtrDnTypeName(obj);
        ASN1_OBJECT_free(obj);
        found = found || (codePoints(pair->type) == utf32(typeName) && codePoints(pair->value) == utf32(ava.second));
      }
      same = found;
    }
  }
  svxudDestroyDN(&dn);
  if (!same) return ::testing::AssertionFailure() << text << " parses to other RDNs";
  return ::testing::AssertionSuccess();
}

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
  for (const Case &c : cases) {
    X509_NAME *name = makeName(c.avas);
    const std::string printed = vtrSubjectName(name);
    EXPECT_EQ(printed, c.printed) << c.what;
    EXPECT_TRUE(parsesBackTo(printed, name)) << c.what;
    X509_NAME_free(name);
  }
}

TEST(SubjectName, NulIsDetected) {
  X509_NAME *name = makeName({{"CN", std::string("alice\0evil", 10), false}});
  EXPECT_TRUE(vtrDnHasNul(name));
  EXPECT_EQ(vtrSubjectName(name), "CN=alice\\00evil");
  X509_NAME_free(name);
  name = makeName({{"CN", "alice", false}});
  EXPECT_FALSE(vtrDnHasNul(name));
  X509_NAME_free(name);
}

}  // namespace
