/*
 * Builds an OpenSSL store context from a credential's trust anchors and intermediates, then uses
 * it in two ways. vtrValidate verifies a certificate and checks each link of the built chain for
 * revocation. vtrChainOf just returns the chain found above a certificate. Both keep the untrusted
 * view in their own frame, because the context refers to it while it is in use.
 */
#include "validate.h"

#include "attributes.h"
#include "libctx.h"
#include "revocation.h"

namespace {

// A store context over the credential's anchors, with every other
// certificate of the credential and of extra as untrusted intermediates
// (listed in *untrusted, which must outlive the context).
VtrStoreCtx pathContext(const vtr_cred_s &cred, X509 *cert, STACK_OF(X509) *extra, int purpose,
                        VtrX509View *untrusted) {
  const VtrTrust &trust = vtrCredTrust(cred);
  *untrusted = vtrX509ViewOf(trust.intermediates.get(), extra);
  VtrStoreCtx ctx(X509_STORE_CTX_new_ex(vtrLibCtx(), nullptr), X509_STORE_CTX_free);
  // Any failure here, including a failed set_purpose, is reported as an allocation failure.
  if (!ctx || !X509_STORE_CTX_init(ctx.get(), trust.anchors.get(), cert, untrusted->get()) ||
      !X509_STORE_CTX_set_purpose(ctx.get(), purpose))
    throw std::bad_alloc();
  return ctx;
}

}  // namespace

bool vtrValidate(const vtr_cred_s &cred, X509 *cert, STACK_OF(X509) *extra, int purpose) {
  VtrX509View untrusted;
  VtrStoreCtx ctx = pathContext(cred, cert, extra, purpose, &untrusted);
  if (X509_verify_cert(ctx.get()) <= 0) {
    X509 *failing = X509_STORE_CTX_get_current_cert(ctx.get());
    // When verification fails before any certificate became current, the rejection is attributed
    // to the leaf.
    if (failing == nullptr) failing = cert;
    vtrLastOpRejected(cred.attrs, vtrSubjectName(X509_get_subject_name(failing)),
                      X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    return false;
  }
  STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx.get());
  // Without attributes there are no revocation settings to read, so a verified path is accepted as
  // it is.
  if (cred.attrs == nullptr) return true;
  VtrRevSettings settings;
  vtrAttrsRevSettings(cred.attrs, &settings);
  // Each certificate is checked with the next one as its issuer, so the last (the anchor) is never
  // checked; for a three-certificate chain i takes 0 and 1. Only VTR_REV_REVOKED fails.
  for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
    X509 *c = sk_X509_value(chain, i);
    if (vtrCheckRevocation(vtrLibCtx(), cred.attrs, settings, c, sk_X509_value(chain, i + 1)) == VTR_REV_REVOKED) {
      vtrLastOpFailed(cred.attrs, vtrSubjectName(X509_get_subject_name(c)), "certificate revoked");
      return false;
    }
  }
  return true;
}

VtrX509Stack vtrChainOf(const vtr_cred_s &cred, X509 *cert) {
  VtrX509View untrusted;
  VtrStoreCtx ctx = pathContext(cred, cert, nullptr, X509_PURPOSE_SMIME_SIGN, &untrusted);
  // The verification result is ignored, so the chain built so far is returned even when the path
  // does not verify.
  X509_verify_cert(ctx.get());
  VtrX509Stack chain(X509_STORE_CTX_get1_chain(ctx.get()));
  if (!chain) return vtrX509StackNew();
  // Entry 0 is the leaf itself, so it is removed and freed.
  if (sk_X509_num(chain.get()) > 0) X509_free(sk_X509_shift(chain.get()));
  return chain;
}
