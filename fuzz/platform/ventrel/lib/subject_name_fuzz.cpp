// Builds a certificate name from the input, prints it as the signer name and
// checks that the system's DN parser reads back exactly its RDNs.
//
// Input: records of [type index][flags][value bytes]; flags bit 0 joins the
// attribute to the previous RDN, bits 1-6 give the value length.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dn.h"
#include "dn_check.h"
#include "subject_name.h"

namespace {

const char *const kTypes[] = {"CN", "SN", "serialNumber", "C", "L", "ST", "street", "O", "OU",
                              "title", "GN", "DC", "UID", "emailAddress", "1.2.3.4", "2.5.4.65"};

X509_NAME *nameFrom(const uint8_t *data, size_t size) {
  X509_NAME *name = X509_NAME_new();
  size_t i = 0;
  while (name != nullptr && i + 2 <= size) {
    const char *type = kTypes[data[i] % (sizeof kTypes / sizeof kTypes[0])];
    const bool join = (data[i + 1] & 1) != 0 && X509_NAME_entry_count(name) > 0;
    size_t len = (data[i + 1] >> 1) & 0x3f;
    i += 2;
    if (len > size - i) len = size - i;
    ASN1_OBJECT *obj = OBJ_txt2obj(type, 0);
    // Values that are no valid UTF-8 or break a type's rules are refused here.
    X509_NAME_add_entry_by_OBJ(name, obj, MBSTRING_UTF8, data + i, static_cast<int>(len), -1, join ? -1 : 0);
    ASN1_OBJECT_free(obj);
    i += len;
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  X509_NAME *name = nameFrom(data, size);
  // Names holding a NUL are refused as signers: text cannot carry them.
  if (name != nullptr && X509_NAME_entry_count(name) > 0 && !vtrDnHasNul(name)) {
    std::string why;
    if (!dnParsesBackTo(vtrSubjectName(name), name, &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      std::abort();
    }
  }
  X509_NAME_free(name);
  return 0;
}
