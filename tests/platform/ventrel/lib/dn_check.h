// Reads printed DN text back with the system's DN parser and compares the
// result with a certificate name's RDNs (types by their printed names,
// values trimmed as the parser trims them).
#ifndef VENTREL_TEST_DN_CHECK_H
#define VENTREL_TEST_DN_CHECK_H

#include <openssl/x509.h>

#include <string>

// True when text parses to exactly the RDNs of name; else why says what differs.
bool dnParsesBackTo(const std::string &text, const X509_NAME *name, std::string *why);

#endif
