// Recipient import: a DN to a validated recipient certificate, and the name
// sets of protect's targets.
#include <openssl/x509v3.h>

#include <algorithm>
#include <vector>

#include "attributes.h"
#include "buffers.h"
#include "cred.h"
#include "dn.h"
#include "entry.h"
#include "names.h"
#include "validate.h"

namespace {

// End-entity certificates of the credential whose subject is dn, newest
// (latest notBefore) first.
std::vector<X509 *> candidates(STACK_OF(X509) *all, const VtrDn &dn) {
  std::vector<X509 *> found;
  for (int i = 0; i < sk_X509_num(all); ++i) {
    X509 *c = sk_X509_value(all, i);
    VtrDn subject;
    // Only certificates that are not CAs are kept, and subjects are compared as parsed DNs rather
    // than as encoded names.
    if (X509_check_ca(c) == 0 && vtrDnFromName(X509_get_subject_name(c), &subject) && vtrDnEqual(subject, dn))
      found.push_back(c);
  }
  // The sort is stable and descending by notBefore, so certificates with equal times keep the
  // credential's order.
  std::stable_sort(found.begin(), found.end(), [](X509 *a, X509 *b) {
    return ASN1_TIME_compare(X509_get0_notBefore(a), X509_get0_notBefore(b)) > 0;
  });
  return found;
}

}  // namespace

extern "C" {

int vtroxle_import_recipient_cert(oxle_cred_id_t cred, const gss_buffer_t dn, void *, void *, void *, void *,
                                  gss_name_t *name) {
  return vtrCallCode("vtroxle_import_recipient_cert", [&]() -> int {
    if (name == nullptr || dn == GSS_C_NO_BUFFER) return OXLE_BAD_PARAMETER;
    std::shared_ptr<vtr_cred_s> c = vtrHandleFind<vtr_cred_s>(cred);
    if (!c) return OXLE_INVALID_HANDLE;
    // Reset first so that a failure before any validation leaves no stale results.
    vtrLastOpReset(c->attrs);
    VtrDn wanted;
    if (!vtrDnParse(vtrBufferText(dn), &wanted)) return OXLE_INVALID_NAME;
    // The stack holds its own references, so the pointers in found stay valid through the loop.
    VtrX509Stack all = vtrCredCertificates(*c);
    std::vector<X509 *> found = candidates(all.get(), wanted);
    if (found.empty()) return OXLE_RECIPIENT_NOT_FOUND;
    for (X509 *cert : found) {
      // The attributes describe the candidate finally judged.
      vtrLastOpReset(c->attrs);
      // A candidate that fails validation for S/MIME encryption is skipped, and the next older one
      // is tried.
      if (!vtrValidate(*c, cert, nullptr, X509_PURPOSE_SMIME_ENCRYPT)) continue;
      auto n = std::make_shared<vtr_name_s>();
      n->kind = vtr_name_s::RECIPIENT;
      // The name takes its own reference because the credential's stack frees its references when
      // it goes out of scope.
      if (!X509_up_ref(cert)) throw std::bad_alloc();
      n->cert = cert;
      *name = vtrHandleNew(std::move(n));
      return 0;
    }
    // Candidates existed, but none of them validated.
    return OXLE_CERT_NOT_VALID;
  });
}

OM_uint32 idup_add_name_set_member(idup_name_set_t set, gss_name_t name, OM_uint32 *minor, OM_uint32 *count) {
  return vtrCall("idup_add_name_set_member", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (set == nullptr || name == GSS_C_NO_NAME) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_READ, OXLE_BAD_PARAMETER);
    std::shared_ptr<vtr_name_set_s> s = vtrHandleFind<vtr_name_set_s>(set);
    std::shared_ptr<vtr_name_s> n = vtrHandleFind<vtr_name_s>(name);
    if (!s || !n) return vtrFail(m, GSS_S_FAILURE, OXLE_INVALID_HANDLE);
    if (n->kind != vtr_name_s::RECIPIENT) return vtrFail(m, GSS_S_BAD_NAME, OXLE_INVALID_NAME);
    // Duplicates are detected with X509_cmp, so adding the same certificate twice keeps one copy
    // while count still reports the set's size.
    const bool known = std::any_of(s->certs.begin(), s->certs.end(), [&](X509 *c) { return X509_cmp(c, n->cert) == 0; });
    if (!known) {
      // Reserving first means push_back cannot throw after the reference has been taken.
      s->certs.reserve(s->certs.size() + 1);
      if (!X509_up_ref(n->cert)) throw std::bad_alloc();
      s->certs.push_back(n->cert);
    }
    if (count != nullptr) *count = static_cast<OM_uint32>(s->certs.size());
    return GSS_S_COMPLETE;
  });
}

}  // extern "C"
