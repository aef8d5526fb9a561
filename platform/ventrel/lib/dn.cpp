/*
 * Converts distinguished names from X509_NAME and from text into the VtrDn form and compares them,
 * to match recipient DNs with certificate subjects. Attribute types become dotted OIDs on both
 * paths; kTypes maps the short names to NIDs for parsing and back for display. vtrDnFromName walks
 * the DER entries backwards so the most specific RDN comes first, the order vtrDnParse produces
 * from text. Both paths trim values the same way, so vtrDnEqual compares like with like.
 */
#include "dn.h"

#include <openssl/objects.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

struct TypeName {
  const char *name;
  int nid;
};

// Short names are matched in any case when parsing; on output the first entry with a given NID
// supplies the name.
const TypeName kTypes[] = {
    {"CN", NID_commonName},        {"SN", NID_surname},
    {"SERIALNUMBER", NID_serialNumber}, {"C", NID_countryName},
    {"L", NID_localityName},       {"ST", NID_stateOrProvinceName},
    {"STREET", NID_streetAddress}, {"O", NID_organizationName},
    {"OU", NID_organizationalUnitName}, {"TITLE", NID_title},
    {"GIVENNAME", NID_givenName},  {"DC", NID_domainComponent},
    {"UID", NID_userId},           {"EMAIL", NID_pkcs9_emailAddress},
};

// A space or one of the controls TAB, LF, VT, FF, CR.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The 1 forces numeric form; a failure or text needing 256 or more characters gives "", which
// callers treat as an unknown type.
std::string dottedOid(const ASN1_OBJECT *obj) {
  char buf[256];
  int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

// Dotted OID of a type written in text, or "" when unknown.
std::string typeOid(const std::string &type) {
  if (type.empty()) return std::string();
  if (std::isdigit(static_cast<unsigned char>(type[0]))) {
    ASN1_OBJECT *obj = OBJ_txt2obj(type.c_str(), 1);
    if (obj == nullptr) return std::string();
    std::string oid = dottedOid(obj);
    ASN1_OBJECT_free(obj);
    return oid;
  }
  for (const TypeName &t : kTypes) {
    if (strcasecmp(t.name, type.c_str()) == 0) return dottedOid(OBJ_nid2obj(t.nid));
  }
  return std::string();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one attribute value from text[i], stopping at an unquoted, unescaped
// separator; i ends on the separator or at the end.
bool parseValue(const std::string &text, size_t &i, std::string *value) {
  // Quotes toggle and are dropped, so a"b,c"d reads as ab,cd. A backslash with two hex digits
  // yields one byte: \41 gives hi 4, lo 1, byte 65, which is 'A'. A backslash before any other
  // character keeps that character, as in \, for a comma. A trailing backslash, or one hex digit
  // not followed by another, fails.
  bool quoted = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      int hi = hexDigit(text[i + 1]);
      if (hi >= 0) {
        int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (lo < 0) return false;
        value->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        value->push_back(text[++i]);
      }
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';' || c == '+')) {
      break;
    } else {
      value->push_back(c);
    }
  }
  // An unclosed quote makes the value invalid.
  return !quoted;
}

}  // namespace

// Falls back to the dotted OID, which is "" if dottedOid fails.
std::string vtrDnTypeName(const ASN1_OBJECT *type) {
  const int nid = OBJ_obj2nid(type);
  for (const TypeName &t : kTypes) {
    if (t.nid == nid) return t.name;
  }
  return dottedOid(type);
}

bool vtrDnTextOnly(const X509_NAME *name) {
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    switch (ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)))) {
      case V_ASN1_UTF8STRING:
      case V_ASN1_PRINTABLESTRING:
      case V_ASN1_T61STRING:
      case V_ASN1_IA5STRING:
      case V_ASN1_NUMERICSTRING:
      case V_ASN1_VISIBLESTRING:
      case V_ASN1_UNIVERSALSTRING:
      case V_ASN1_BMPSTRING:
        break;
      default:
        return false;
    }
  }
  return true;
}

// Fails on a value of a non-text type before anything is read.
bool vtrDnFromName(const X509_NAME *name, VtrDn *out) {
  out->clear();
  if (!vtrDnTextOnly(name)) return false;
  int lastSet = -1;
  // Going from the last DER entry to the first puts the most specific RDN first: DER C=US, O=X,
  // CN=a gives [[CN=a],[O=X],[C=US]].
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
    unsigned char *utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    // On this failure out keeps the RDNs read so far.
    if (len < 0) return false;
    std::string value(reinterpret_cast<char *>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    const int set = X509_NAME_ENTRY_set(e);
    // Entries with the same set index belong to one multi-valued RDN; a change of index starts a
    // new RDN.
    if (out->empty() || set != lastSet) out->emplace_back();
    lastSet = set;
    out->back().emplace_back(dottedOid(X509_NAME_ENTRY_get_object(e)), trimmed(value));
  }
  // Entries of a multi-valued RDN were read backwards; keep their DER order.
  for (VtrRdn &rdn : *out) std::reverse(rdn.begin(), rdn.end());
  return true;
}

// Starts with one empty RDN; after each value "+" keeps adding to it while "," or ";" opens the
// next. "CN=a+OU=b, O=c" gives two RDNs, [CN a, OU b] and [O c], with types as OIDs. Empty text,
// or text ending in a separator, finds no "=" and fails.
bool vtrDnParse(const std::string &text, VtrDn *out) {
  out->clear();
  out->emplace_back();
  size_t i = 0;
  for (;;) {
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos) return false;
    // The type is trimmed first, so " cn = x" parses; an unknown type fails the whole parse.
    const std::string oid = typeOid(trimmed(text.substr(i, eq - i)));
    if (oid.empty()) return false;
    i = eq + 1;
    std::string value;
    if (!parseValue(text, i, &value)) return false;
    out->back().emplace_back(oid, trimmed(value));
    // The last value ran to the end of the text.
    if (i >= text.size()) return true;
    if (text[i] != '+') out->emplace_back();
    ++i;
  }
}

// A value that cannot be converted to UTF-8 does not count as holding a NUL.
bool vtrDnHasNul(const X509_NAME *name) {
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    unsigned char *utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, data);
    const bool nul = len > 0 && std::memchr(utf8, 0, static_cast<size_t>(len)) != nullptr;
    OPENSSL_free(utf8);
    if (nul) return true;
  }
  return false;
}

bool vtrDnEqual(const VtrDn &a, const VtrDn &b) {
  if (a.size() != b.size()) return false;
  for (size_t r = 0; r < a.size(); ++r) {
    if (a[r].size() != b[r].size()) return false;
    // One-to-one: as sorted lists, CN=a+CN=a never equals CN=a+OU=b.
    VtrRdn x = a[r], y = b[r];
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    if (x != y) return false;
  }
  return true;
}
