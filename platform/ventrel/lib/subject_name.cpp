#include "subject_name.h"

#include <cstdio>
#include <cstring>

#include "dn.h"

namespace {

void appendHex(std::string *out, unsigned char c) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "\\%02X", c);
  out->append(buf);
}

void appendValue(std::string *out, const unsigned char *v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = v[i];
    if (c < 0x20 || c == 0x7f) {
      appendHex(out, c);
    } else if (c == ' ' && (i == 0 || i + 1 == n)) {
      appendHex(out, c);
    } else if (c == '#' && i == 0) {
      appendHex(out, c);  // "\#" at the start would be read as a hex value
    } else {
      if (std::strchr(",=+<>;\\\"#", c) != nullptr) out->push_back('\\');
      out->push_back(static_cast<char>(c));
    }
  }
}

// True when the value's bytes are already its UTF-8 text, as
// ASN1_STRING_to_UTF8 would make it: ASCII in a type of one byte a character
// (or UTF8String). Most names are, and are then written without a conversion.
bool alreadyUtf8(const ASN1_STRING *data) {
  switch (ASN1_STRING_type(data)) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
      break;
    default:
      return false;
  }
  const unsigned char *v = ASN1_STRING_get0_data(data);
  for (int i = 0; i < ASN1_STRING_length(data); ++i)
    if (v[i] >= 0x80) return false;
  return true;
}

void appendEntry(std::string *out, const X509_NAME_ENTRY *e) {
  out->append(vtrDnTypeName(X509_NAME_ENTRY_get_object(e)));
  out->push_back('=');
  const ASN1_STRING *data = X509_NAME_ENTRY_get_data(e);
  if (alreadyUtf8(data))
    return appendValue(out, ASN1_STRING_get0_data(data), static_cast<size_t>(ASN1_STRING_length(data)));
  unsigned char *utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, data);
  if (len >= 0) {
    appendValue(out, utf8, static_cast<size_t>(len));
    OPENSSL_free(utf8);
  } else {
    // Not convertible: every byte escaped, so the text stays one value.
    for (int i = 0; i < ASN1_STRING_length(data); ++i) appendHex(out, ASN1_STRING_get0_data(data)[i]);
  }
}

}  // namespace

std::string vtrSubjectName(const X509_NAME *name) {
  std::string out;
  const int count = X509_NAME_entry_count(name);
  // Walk RDNs from the last (most specific) to the first; the entries of one
  // multi-valued RDN are consecutive and written in their DER order.
  int end = count;
  while (end > 0) {
    const int set = X509_NAME_ENTRY_set(X509_NAME_get_entry(name, end - 1));
    int begin = end - 1;
    while (begin > 0 && X509_NAME_ENTRY_set(X509_NAME_get_entry(name, begin - 1)) == set) --begin;
    if (end != count) out.push_back(',');
    for (int i = begin; i < end; ++i) {
      if (i != begin) out.push_back('+');
      appendEntry(&out, X509_NAME_get_entry(name, i));
    }
    end = begin;
  }
  return out;
}
