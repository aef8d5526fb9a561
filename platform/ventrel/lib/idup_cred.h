// IDUP credential (gss_cred_id_t): the signing identity taken from a toolkit
// credential, and the IDUP environment (idup_env_t) over it.
#ifndef VENTREL_IDUP_CRED_H
#define VENTREL_IDUP_CRED_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>

#include "cred.h"
#include "objects.h"
#include "ossl_ptr.h"

struct vtr_idup_cred_s {
  static constexpr VtrMagic kMagic = VTR_MAGIC_IDUP_CRED;
  std::shared_ptr<vtr_cred_s> cred;
  std::shared_ptr<vtr_token_s> token;  // set when the key is on this token
  X509 *cert = nullptr;
  EVP_PKEY *key = nullptr;
  VtrX509Stack chain;  // certificates above cert

  vtr_idup_cred_s() = default;
  vtr_idup_cred_s(const vtr_idup_cred_s &) = delete;
  vtr_idup_cred_s &operator=(const vtr_idup_cred_s &) = delete;
  ~vtr_idup_cred_s() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

struct vtr_env_s {
  static constexpr VtrMagic kMagic = VTR_MAGIC_ENV;
  std::shared_ptr<vtr_idup_cred_s> idc;
  std::atomic<bool> tokenKeyOn{false};  // vtroxle_add_pkcs11token_algorithm done
};

// Minor code for using the environment's private key: 0, or `refused` when
// the key is on a token not yet switched on for this environment.
inline OM_uint32 vtrEnvKeyUsable(const vtr_env_s &env, OM_uint32 refused) {
  return env.idc->token && !env.tokenKeyOn.load() ? refused : 0;
}

#endif
