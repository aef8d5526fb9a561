/*
 * Creates and releases the toolkit credential, adds PKCS#11 tokens to it, and sorts its
 * certificates for path validation. The token list is guarded by tokensLock, and vtrCredTokens
 * hands out a copy so that callers iterate without holding the lock. vtrCredTrust builds a
 * VtrTrust on first use with double-checked locking on the atomic pointer. Adding a token resets
 * that pointer to null so that the next call builds a fresh one, while every earlier one stays in
 * trustsMade for threads still reading it.
 */
#include "cred.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "attributes.h"
#include "buffers.h"
#include "entry.h"
#include "libctx.h"
#include "oids.h"
#include "pkcs11_token.h"

// Only the key database's certificate and key references and the attribute store need explicit
// freeing; tokens and the trusts made are released by their owning smart pointers.
vtr_cred_s::~vtr_cred_s() {
  vtrKdbClear(&kdb);
  vtrAttrsFree(attrs);
}

// The copy is taken under the lock, so a caller can walk it while another thread adds a token, and
// the shared pointers keep each listed token alive.
std::vector<std::shared_ptr<vtr_token_s>> vtrCredTokens(const vtr_cred_s &cred) {
  std::lock_guard<std::mutex> g(cred.tokensLock);
  return cred.tokens;
}

namespace {

// Database certificates come first, then each token's in the order the tokens were added;
// duplicates are not removed, so a certificate held by both appears twice.
VtrX509Stack certificatesOf(const vtr_cred_s &cred, const std::vector<std::shared_ptr<vtr_token_s>> &tokens) {
  VtrX509Stack all = vtrX509StackNew();
  for (const VtrKdbEntry &e : cred.kdb.entries) vtrX509StackPush(all.get(), e.cert);
  for (const auto &token : tokens) {
    for (const VtrTokenCert &tc : token->certs) vtrX509StackPush(all.get(), tc.cert);
  }
  return all;
}

// X509_self_signed with 0 compares issuer and subject and key identifiers without verifying the
// signature.
bool isAnchor(X509 *c) { return X509_check_ca(c) > 0 && X509_self_signed(c, 0) == 1; }

// Every certificate lands in exactly one of anchors or intermediates, and all keeps the whole
// stack; a failed store allocation or add throws bad_alloc.
std::unique_ptr<const VtrTrust> makeTrust(VtrX509Stack all) {
  auto t = std::make_unique<VtrTrust>();
  t->anchors.reset(X509_STORE_new());
  if (!t->anchors) throw std::bad_alloc();
  t->intermediates = vtrX509StackNew();
  for (int i = 0; i < sk_X509_num(all.get()); ++i) {
    X509 *c = sk_X509_value(all.get(), i);
    if (isAnchor(c)) {
      if (!X509_STORE_add_cert(t->anchors.get(), c)) throw std::bad_alloc();
    } else {
      vtrX509StackPush(t->intermediates.get(), c);
    }
  }
  t->all = std::move(all);
  return t;
}

}  // namespace

VtrX509Stack vtrCredCertificates(const vtr_cred_s &cred) { return certificatesOf(cred, vtrCredTokens(cred)); }

const VtrTrust &vtrCredTrust(const vtr_cred_s &cred) {
  // The acquire load pairs with the release store below, so a non-null pointer always shows a
  // fully built VtrTrust.
  if (const VtrTrust *t = cred.trust.load(std::memory_order_acquire)) return *t;
  std::lock_guard<std::mutex> g(cred.tokensLock);
  // Checked again under the lock, because another thread may have built it between the first load
  // and taking the lock.
  const VtrTrust *t = cred.trust.load(std::memory_order_relaxed);
  if (t == nullptr) {
    // Stored in trustsMade before publishing, so the pointer never refers to freed memory, even
    // after a later token addition clears it.
    cred.trustsMade.push_back(makeTrust(certificatesOf(cred, cred.tokens)));
    t = cred.trustsMade.back().get();
    cred.trust.store(t, std::memory_order_release);
  }
  return *t;
}

extern "C" {

OM_uint32 oxle_establish_creds(const gss_buffer_t kdb, const gss_buffer_t password, const gss_OID oid,
                               OM_uint32 *minor, oxle_cred_id_t *cred) {
  return vtrCall("oxle_establish_creds", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (cred == nullptr) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_WRITE, OXLE_BAD_PARAMETER);
    if (!vtrOidIs(oid, VTR_OID_KDB_LABEL_NAMETYPE)) return vtrFail(m, GSS_S_BAD_MECH, OXLE_MECH_NOT_SUPPORTED);
    OSSL_LIB_CTX *ctx = vtrLibCtx();
    if (ctx == nullptr) return vtrFail(m, GSS_S_FAILURE, OXLE_VENTREL_ERROR);
    auto c = std::make_shared<vtr_cred_s>();
    c->attrs = vtrAttrsNew();
    if (c->attrs == nullptr) return vtrFail(m, GSS_S_FAILURE, OXLE_MEMORY_FAILURE);
    c->kdbName = vtrBufferText(kdb);
    // With an empty name the credential has no key database; tokens can still be added to it.
    c->hasKdb = !c->kdbName.empty();
    if (c->hasKdb) {
      // A given password replaces the stash; the copy is cleansed at once.
      std::string pw = vtrBufferText(password);
      // A null buffer or null value counts as no password, so vtrKdbOpen reads the K.sth stash; an
      // empty but non-null value is passed as a given password.
      const bool given = password != GSS_C_NO_BUFFER && password->value != nullptr;
      int rc = vtrKdbOpen(ctx, c->kdbName, given ? pw.c_str() : nullptr, pw.size(), &c->kdb);
      OPENSSL_cleanse(&pw[0], pw.size());
      // Every open failure (stash, file, password or content) maps to OXLE_DATABASE_ERROR; the
      // text reason stays in vtrKdbLastReason for this thread.
      if (rc != 0) return vtrFail(m, GSS_S_FAILURE, OXLE_DATABASE_ERROR);
    }
    *cred = vtrHandleNew(std::move(c));
    return GSS_S_COMPLETE;
  });
}

// IDUP credentials keep their own shared pointer to the credential, so the object may outlive this
// call.
OM_uint32 oxle_abolish_creds(OM_uint32 *minor, oxle_cred_id_t *cred) {
  return vtrReleaseCall("oxle_abolish_creds", minor, cred, vtr_cred_s::kMagic);
}

}  // extern "C"

extern "C" int vtroxle_add_pkcs11token_to_creds(oxle_cred_id_t cred, vtroxle_token_t token) {
  return vtrCallCode("vtroxle_add_pkcs11token_to_creds", [&]() -> int {
    std::shared_ptr<vtr_cred_s> c = vtrHandleFind<vtr_cred_s>(cred);
    std::shared_ptr<vtr_token_s> t = vtrHandleFind<vtr_token_s>(token);
    if (!c || !t) return OXLE_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(c->tokensLock);
    // Adding a token already present does nothing, and the trust stays as it is.
    if (std::find(c->tokens.begin(), c->tokens.end(), t) == c->tokens.end()) {
      c->tokens.push_back(t);
      // Cleared under tokensLock, so the next vtrCredTrust rebuilds with this token's
      // certificates; readers of the old trust keep it, as it stays in trustsMade.
      c->trust.store(nullptr, std::memory_order_release);
    }
    return 0;
  });
}
