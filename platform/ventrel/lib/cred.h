// Toolkit credential (oxle_cred_id_t): the key database read once at
// oxle_establish_creds, the PKCS#11 tokens added to it, and its attribute
// store.
#ifndef VENTREL_CRED_H
#define VENTREL_CRED_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "keydb.h"
#include "objects.h"
#include "ossl_ptr.h"
#include "subject_name.h"
#include "ventrel_idup.h"

struct VtrAttrs;
struct vtr_token_s;

// The credential's certificates as path validation uses them, sorted once:
// the trust anchors (its self-signed CA certificates) in a store, every other
// one as a possible intermediate, and all of them. Read-only once made, so
// that any number of threads share it.
struct VtrTrust {
  VtrStore anchors{nullptr, X509_STORE_free};
  VtrX509Stack intermediates;
  VtrX509Stack all;
};

struct vtr_cred_s {
  static constexpr VtrMagic kMagic = VTR_MAGIC_CRED;
  bool hasKdb = false;
  std::string kdbName;  // K as given (without extension)
  VtrKdb kdb;
  VtrAttrs *attrs = nullptr;
  mutable std::mutex tokensLock;
  std::vector<std::shared_ptr<vtr_token_s>> tokens;
  // The current sorting of the certificates, read without a lock; made at
  // first use and made again after a token is added, under tokensLock. Every
  // one made is kept until the credential goes, as threads may still use it.
  mutable std::atomic<const VtrTrust *> trust{nullptr};
  mutable std::vector<std::unique_ptr<const VtrTrust>> trustsMade;

  vtr_cred_s() = default;
  vtr_cred_s(const vtr_cred_s &) = delete;
  vtr_cred_s &operator=(const vtr_cred_s &) = delete;
  ~vtr_cred_s();
};

// The tokens added to the credential.
std::vector<std::shared_ptr<vtr_token_s>> vtrCredTokens(const vtr_cred_s &cred);

// New references to every certificate of the credential: its key database
// and the certificates of its tokens.
VtrX509Stack vtrCredCertificates(const vtr_cred_s &cred);

// The credential's certificates sorted for path validation (throws
// bad_alloc); valid as long as the credential.
const VtrTrust &vtrCredTrust(const vtr_cred_s &cred);

#endif
