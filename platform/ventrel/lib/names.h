// Names (gss_name_t) and recipient name sets (idup_name_set_t).
#ifndef VENTREL_NAMES_H
#define VENTREL_NAMES_H

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "objects.h"

struct vtr_name_s {
  static constexpr VtrMagic kMagic = VTR_MAGIC_NAME;
  enum Kind { KDB_LABEL, TOKEN_LABEL, RECIPIENT };
  Kind kind = KDB_LABEL;
  std::string kdb;       // KDB_LABEL: key database name K
  std::string label;     // KDB_LABEL, TOKEN_LABEL
  X509 *cert = nullptr;  // RECIPIENT: own reference

  vtr_name_s() = default;
  vtr_name_s(const vtr_name_s &) = delete;
  vtr_name_s &operator=(const vtr_name_s &) = delete;
  ~vtr_name_s() { X509_free(cert); }
};

struct vtr_name_set_s {
  static constexpr VtrMagic kMagic = VTR_MAGIC_NAME_SET;
  std::vector<X509 *> certs;  // own references, no duplicates

  vtr_name_set_s() = default;
  vtr_name_set_s(const vtr_name_set_s &) = delete;
  vtr_name_set_s &operator=(const vtr_name_set_s &) = delete;
  ~vtr_name_set_s() {
    for (X509 *c : certs) X509_free(c);
  }
};

#endif
