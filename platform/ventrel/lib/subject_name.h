// Subject of a certificate as UTF-8 DN text that the system's DN parser
// reads back to exactly the same RDNs: most specific RDN first, "," between
// RDNs, "+" within one, no blanks; special characters escaped with a
// backslash, a leading "#" and outer blanks as \23 and \20, controls as \XX.
#ifndef VENTREL_SUBJECT_NAME_H
#define VENTREL_SUBJECT_NAME_H

#include <openssl/x509.h>

#include <string>

std::string vtrSubjectName(const X509_NAME *name);

#endif
