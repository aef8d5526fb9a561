/*
 * Parses DN text with the svxud parser and checks it against an X509_NAME converted to a VtrDn:
 * first the RDN count, then each RDN in position. Within an RDN every parsed attribute must find a
 * wanted attribute with the same printed type name and value. The comparison is on UTF-32 code
 * points, with each dotted OID turned into its printed type name.
 */
#include "dn_check.h"

#include <vector>

#include "dn.h"
#include "util/dn/svxud.h"

namespace {

std::u32string codePoints(const uint32_t *s) {
  std::u32string out;
  while (s != nullptr && *s != 0) out.push_back(*s++);
  return out;
}

std::u32string utf32(const std::string &utf8) {
  // The decoder drops a byte-order mark that starts its input; the parser
  // decodes whole DNs, so a mark inside a value stays. Decode behind a prefix.
  const std::string text = "x" + utf8;
  // UTF-8 never yields more code points than bytes, so text.size() slots are enough, plus one
  // spare.
  std::vector<uint32_t> cps(text.size() + 1);
  size_t produced = 0;
  if (svxudDecodeUtf8(reinterpret_cast<const unsigned char *>(text.data()), text.size(), cps.data(), cps.size(),
                      nullptr, &produced) != 0 || produced == 0)
    return U"\xFFFD";
  // Drops the code point of the "x" prefix; a decoder error or an empty result gives U+FFFD
  // instead.
  return std::u32string(cps.begin() + 1, cps.begin() + produced);
}

std::u32string typeName(const std::string &dottedOid) {
  // With no_name set to 1 only the dotted numeric form is accepted; an OID that fails to convert
  // gives an empty type name.
  ASN1_OBJECT *obj = OBJ_txt2obj(dottedOid.c_str(), 1);
  std::string name = obj != nullptr ? vtrDnTypeName(obj) : std::string();
  ASN1_OBJECT_free(obj);
  return utf32(name);
}

bool sameRdn(SvxuList *rdn, const VtrRdn &want) {
  // Equal counts are required, so a parsed RDN with fewer or more attributes than the wanted one
  // is refused before any value is compared.
  if (rdn->count != want.size()) return false;
  for (SvxuListNode *n = rdn->head; n != nullptr; n = n->next) {
    const SvxudPair *pair = static_cast<const SvxudPair *>(n->element);
    bool found = false;
    for (const auto &ava : want) {
      found = found || (codePoints(pair->type) == typeName(ava.first) && codePoints(pair->value) == utf32(ava.second));
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool dnParsesBackTo(const std::string &text, const X509_NAME *name, std::string *why) {
  VtrDn want;
  if (!vtrDnFromName(name, &want)) {
    *why = "name has no UTF-8 form";
    return false;
  }
  int status = 0, reason = 0;
  SvxudDn *dn = svxudProcessDN(text.c_str(), &status, &reason);
  if (dn == nullptr) {
    *why = "parser reason " + std::to_string(reason) + " for " + text;
    return false;
  }
  bool same = dn->count == want.size();
  size_t r = 0;
  // Parsed RDN r is matched against want[r], so RDN order matters; the loop stops at the first
  // mismatch.
  for (SvxuListNode *n = dn->head; same && n != nullptr; n = n->next, ++r) same = sameRdn(static_cast<SvxuList *>(n->element), want[r]);
  svxudDestroyDN(&dn);
  if (!same) *why = text + " parses to other RDNs";
  return same;
}
