// Distinguished names as lists of RDNs, most specific first (the order they
// are written in text), each RDN a list of (type, value) with the type as a
// dotted OID and the value as UTF-8 trimmed of outer blanks and controls
// TAB, LF, VT, FF, CR. Used to match recipient DNs with certificate subjects.
#ifndef VENTREL_DN_H
#define VENTREL_DN_H

#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

using VtrRdn = std::vector<std::pair<std::string, std::string>>;
using VtrDn = std::vector<VtrRdn>;

// Text name of an attribute type: CN, SN, SERIALNUMBER, C, L, ST, STREET, O,
// OU, TITLE, GIVENNAME, DC, UID, EMAIL, else the dotted OID.
std::string vtrDnTypeName(const ASN1_OBJECT *type);

// True when every value of the name is of a character-string type (UTF8,
// Printable, Teletex, IA5, Numeric, Visible, Universal or BMP String). A
// value of another type (a BIT STRING, a time) has no text form that the DN
// parser reads back as that value.
bool vtrDnTextOnly(const X509_NAME *name);

// The subject's RDNs; false when a value is not text (vtrDnTextOnly) or
// cannot be turned into UTF-8.
bool vtrDnFromName(const X509_NAME *name, VtrDn *out);

// Parses DN text: TYPE=value pairs, "," or ";" between RDNs, "+" within one;
// a value may be double-quoted, and RFC 4514 escapes (\c and \XX) are
// accepted; types are the names above in any case or dotted OIDs. False for
// text that does not parse.
bool vtrDnParse(const std::string &text, VtrDn *out);

// True when a value of the name holds a NUL character: such a name cannot be
// written as text that reads back to the same name.
bool vtrDnHasNul(const X509_NAME *name);

// Same RDNs in the same order, each RDN compared as a multiset (every
// attribute matched to a distinct one), values exactly.
bool vtrDnEqual(const VtrDn &a, const VtrDn &b);

#endif
