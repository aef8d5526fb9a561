/*
 * Makes an IDUP credential from a name and a toolkit credential, and IDUP environments over it.
 * idup_acquire_cred_with_auth picks the certificate and private key from the key database or from
 * a token according to the name's kind, then requires an RSA key and a certificate inside its
 * validity dates and records the chain above it. idup_establish_env wraps a credential; when its
 * key is on a token, vtroxle_add_pkcs11token_algorithm must be called on the environment before
 * vtrEnvKeyUsable allows the key. Each object keeps what it was built from alive through shared
 * pointers.
 */
#include "idup_cred.h"

#include <algorithm>

#include "buffers.h"
#include "entry.h"
#include "names.h"
#include "oids.h"
#include "pkcs11_token.h"
#include "validate.h"

namespace {

// Certificate and key for a key-database name "K\nlabel".
OM_uint32 fromKdb(const vtr_cred_s &c, const vtr_name_s &n, vtr_idup_cred_s *idc, OM_uint32 &m) {
  // The name's database part must equal kdbName exactly; no database, another database or an
  // unknown label all give GSS_S_NO_CRED with OXLE_NAME_NOT_FOUND.
  const VtrKdbEntry *e = c.hasKdb && n.kdb == c.kdbName ? vtrKdbFind(c.kdb, n.label) : nullptr;
  if (e == nullptr) return vtrFail(m, GSS_S_NO_CRED, OXLE_NAME_NOT_FOUND);
  // A certificate-only entry cannot sign or unwrap.
  if (e->key == nullptr) return vtrFail(m, GSS_S_FAILURE, OXLE_NO_PRIVATE_KEY_ENTRY);
  // idc gets its own references, which its destructor frees; the database entry keeps its own.
  if (!X509_up_ref(e->cert) || !EVP_PKEY_up_ref(e->key)) throw std::bad_alloc();
  idc->cert = e->cert;
  idc->key = e->key;
  return GSS_S_COMPLETE;
}

// Certificate and token key for a token certificate label.
OM_uint32 fromToken(const vtr_cred_s &c, const vtr_name_s &n, vtr_idup_cred_s *idc, OM_uint32 &m) {
  // Tokens are tried in the order added, on a copy of the list; the first that knows the label
  // wins, one that reports OXLE_NAME_NOT_FOUND is skipped, and any other code stops the search and
  // becomes the minor code.
  for (const auto &token : vtrCredTokens(c)) {
    int rc = vtrTokenIdentity(token, n.label, &idc->cert, &idc->key);
    if (rc == OXLE_NAME_NOT_FOUND) continue;
    if (rc != 0) return vtrFail(m, GSS_S_FAILURE, static_cast<OM_uint32>(rc));
    // A set token marks the key as token-held, which vtrEnvKeyUsable checks.
    idc->token = token;
    return GSS_S_COMPLETE;
  }
  return vtrFail(m, GSS_S_NO_CRED, OXLE_NAME_NOT_FOUND);
}

// Strictly inside the dates: notBefore must be earlier than now and notAfter later.
// X509_cmp_current_time returns 0 on error, which fails either test.
bool insideDates(X509 *cert) {
  return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

}  // namespace

extern "C" {

OM_uint32 idup_acquire_cred_with_auth(gss_name_t name, oxle_cred_id_t auth, OM_uint32, const gss_OID mech, int usage,
                                      OM_uint32 *minor, gss_cred_id_t *cred, gss_OID_set *actual_mechs,
                                      gss_buffer_t info, OM_uint32 *time_rec) {
  return vtrCall("idup_acquire_cred_with_auth", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (name == GSS_C_NO_NAME || auth == nullptr) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_READ, OXLE_BAD_PARAMETER);
    if (cred == nullptr) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_WRITE, OXLE_BAD_PARAMETER);
    std::shared_ptr<vtr_name_s> n = vtrHandleFind<vtr_name_s>(name);
    std::shared_ptr<vtr_cred_s> c = vtrHandleFind<vtr_cred_s>(auth);
    if (!n || !c) return vtrFail(m, GSS_S_FAILURE, OXLE_INVALID_HANDLE);
    if (!vtrOidIs(mech, VTR_OID_IDUP_MECH)) return vtrFail(m, GSS_S_BAD_MECH, OXLE_MECH_NOT_SUPPORTED);
    // Only usage 0 is accepted; any other value is a bad parameter.
    if (usage != 0) return vtrFail(m, GSS_S_FAILURE, OXLE_BAD_PARAMETER);
    auto idc = std::make_shared<vtr_idup_cred_s>();
    idc->cred = c;
    OM_uint32 st;
    switch (n->kind) {
      case vtr_name_s::KDB_LABEL: st = fromKdb(*c, *n, idc.get(), m); break;
      case vtr_name_s::TOKEN_LABEL: st = fromToken(*c, *n, idc.get(), m); break;
      // Only database and token label names identify a signing identity.
      default: st = vtrFail(m, GSS_S_BAD_NAME, OXLE_INVALID_NAME); break;
    }
    if (st != GSS_S_COMPLETE) return st;
    // Signing and key transport are RSA PKCS#1 v1.5 only.
    if (EVP_PKEY_get_base_id(idc->key) != EVP_PKEY_RSA) return vtrFail(m, GSS_S_FAILURE, OXLE_BAD_ENTRY_TYPE);
    if (!insideDates(idc->cert)) return vtrFail(m, GSS_S_FAILURE, OXLE_CERT_BAD_DATE);
    // The chain is computed from the toolkit credential's certificates.
    idc->chain = vtrChainOf(*c, idc->cert);
    // Optional outputs are written only once every check has passed.
    if (actual_mechs != nullptr) *actual_mechs = vtrOidSetNew(OXLEGetOID(VTR_OID_IDUP_MECH), 1);
    if (info != GSS_C_NO_BUFFER) vtrBufferSet(info, nullptr, 0);
    if (time_rec != nullptr) *time_rec = GSS_C_INDEFINITE;
    *cred = vtrHandleNew(std::move(idc));
    return GSS_S_COMPLETE;
  });
}

OM_uint32 gss_release_cred(OM_uint32 *minor, gss_cred_id_t *cred) {
  return vtrReleaseCall("gss_release_cred", minor, cred, vtr_idup_cred_s::kMagic);
}

OM_uint32 idup_establish_env(gss_cred_id_t cred, const gss_OID mech, void *, OM_uint32, void *, OM_uint32 *minor,
                             idup_env_t *env, gss_OID *actual_mech, OM_uint32 *time_rec, gss_OID_set *ret_services,
                             const gss_OID_set) {
  return vtrCall("idup_establish_env", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (cred == GSS_C_NO_CREDENTIAL) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_READ, OXLE_BAD_PARAMETER);
    if (env == nullptr) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_WRITE, OXLE_BAD_PARAMETER);
    std::shared_ptr<vtr_idup_cred_s> idc = vtrHandleFind<vtr_idup_cred_s>(cred);
    if (!idc) return vtrFail(m, GSS_S_FAILURE, OXLE_INVALID_HANDLE);
    // An omitted mechanism is accepted as the IDUP one.
    if (mech != GSS_C_NO_OID && !vtrOidIs(mech, VTR_OID_IDUP_MECH))
      return vtrFail(m, GSS_S_BAD_MECH, OXLE_MECH_NOT_SUPPORTED);
    auto e = std::make_shared<vtr_env_s>();
    // The environment keeps the credential alive even after gss_release_cred.
    e->idc = idc;
    if (actual_mech != nullptr) *actual_mech = OXLEGetOID(VTR_OID_IDUP_MECH);
    if (time_rec != nullptr) *time_rec = GSS_C_INDEFINITE;
    if (ret_services != nullptr) *ret_services = GSS_C_NO_OID_SET;
    *env = vtrHandleNew(std::move(e));
    return GSS_S_COMPLETE;
  });
}

OM_uint32 idup_abolish_env(OM_uint32 *minor, idup_env_t *env) {
  return vtrReleaseCall("idup_abolish_env", minor, env, vtr_env_s::kMagic);
}

// The token must already be among the toolkit credential's tokens, else OXLE_INVALID_HANDLE. Any
// such token switches token key use on for the whole environment, whichever token holds the key,
// and nothing here switches it off.
int vtroxle_add_pkcs11token_algorithm(idup_env_t env, vtroxle_token_t token) {
  return vtrCallCode("vtroxle_add_pkcs11token_algorithm", [&]() -> int {
    std::shared_ptr<vtr_env_s> e = vtrHandleFind<vtr_env_s>(env);
    std::shared_ptr<vtr_token_s> t = vtrHandleFind<vtr_token_s>(token);
    if (!e || !t) return OXLE_INVALID_HANDLE;
    const auto tokens = vtrCredTokens(*e->idc->cred);
    if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) return OXLE_INVALID_HANDLE;
    e->tokenKeyOn = true;
    return 0;
  });
}

}  // extern "C"
