// PKCS#11 token (vtroxle_token_t): a logged-in session on a token found by
// its label in a module loaded by absolute path. The module is initialised
// with OS locking and never finalised or unloaded. One session per token,
// used by one operation at a time (lock). Private keys never leave the token:
// signing is CKM_RSA_PKCS over the DigestInfo, key transport CKM_RSA_PKCS
// decryption. A forked child must not use a token: the session belongs to
// the parent.
#ifndef VENTREL_PKCS11_TOKEN_H
#define VENTREL_PKCS11_TOKEN_H

#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "objects.h"

struct VtrTokenCert {
  std::string label;               // CKA_LABEL
  std::vector<unsigned char> id;   // CKA_ID
  X509 *cert = nullptr;            // own reference
};

struct vtr_token_s {
  static constexpr VtrMagic kMagic = VTR_MAGIC_TOKEN;
  CK_FUNCTION_LIST_PTR fn = nullptr;
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  bool loggedIn = false;  // counted in its module's per-slot login count
  std::mutex lock;  // one operation at a time on the session
  std::vector<VtrTokenCert> certs;

  vtr_token_s() = default;
  vtr_token_s(const vtr_token_s &) = delete;
  vtr_token_s &operator=(const vtr_token_s &) = delete;
  ~vtr_token_s();
};

// The certificate with this CKA_LABEL and a key whose private operations run
// on the token (the private key object with the same CKA_ID). Returns 0,
// OXLE_NAME_NOT_FOUND (no such certificate) or OXLE_CERT_NO_PRIVATE_KEY.
int vtrTokenIdentity(const std::shared_ptr<vtr_token_s> &token, const std::string &label, X509 **cert,
                     EVP_PKEY **key);

#endif
