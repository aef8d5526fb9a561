// Unprotect: a DER SignedData, or an EnvelopedData holding one; decrypt with
// the environment's key, verify the one signer, validate its certificate,
// and report type, QoPs, signer and signing time in the PIDU.
#include <openssl/cms.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <vector>

#include "algorithms.h"
#include "attributes.h"
#include "buffers.h"
#include "carried_certs.h"
#include "clear_sink.h"
#include "cms_der.h"
#include "dn.h"
#include "entry.h"
#include "idup_cred.h"
#include "libctx.h"
#include "options.h"
#include "validate.h"

namespace {

// Hands the contents of a clear sink to the caller's buffer without a copy.
void takeClear(BIO *clear, gss_buffer_t out, VtrBufferKind kind) {
  size_t len = 0, capacity = 0;
  char *data = vtrClearSinkTake(clear, &len, &capacity);
  if (data == nullptr) return vtrBufferSet(out, nullptr, 0);
  vtrBufferAdopt(out, data, len, capacity, kind);
}

struct SignedResult {
  OM_uint32 signQop = 0;
  std::string signer;
  struct tm signingTime {};
};

bool signingTime(CMS_SignerInfo *si, struct tm *out) {
  int idx = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
  if (idx < 0) return false;
  ASN1_TYPE *t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, idx), 0);
  if (t == nullptr || (t->type != V_ASN1_UTCTIME && t->type != V_ASN1_GENERALIZEDTIME)) return false;
  if (!ASN1_TIME_to_tm(reinterpret_cast<const ASN1_TIME *>(t->value.asn1_string), out)) return false;
  out->tm_isdst = 0;
  return true;
}

// Text naming a signer certificate that is not at hand.
std::string unknownSigner(CMS_SignerInfo *si) {
  X509_NAME *issuer = nullptr;
  ASN1_INTEGER *serial = nullptr;
  if (!CMS_SignerInfo_get0_signer_id(si, nullptr, &issuer, &serial) || issuer == nullptr) return "(unknown signer)";
  return "(certificate of " + vtrSubjectName(issuer) + ")";
}

// Why a subject cannot be given out as the signer's name, or null. Text
// ends at a NUL, so a subject holding one could pass for a shorter name; a
// value that is not text is printed as escaped bytes, which the DN parser
// reads as a text value (a BIT STRING "alice" would pass for CN=alice).
const char *unreadableSubject(const X509_NAME *name) {
  if (!vtrDnTextOnly(name)) return "subject value not of a character-string type";
  if (vtrDnHasNul(name)) return "NUL character in subject";
  return nullptr;
}

// Verifies a SignedData and its signer; the content goes to clear.
OM_uint32 verifySigned(const vtr_cred_s &cred, CMS_ContentInfo *cms, STACK_OF(X509) *carried, BIO *clear,
                       SignedResult *r, OM_uint32 &m) {
  STACK_OF(CMS_SignerInfo) *sis = CMS_get0_SignerInfos(cms);
  const int signers = sk_CMS_SignerInfo_num(sis);
  if (signers <= 0) return vtrFail(m, GSS_S_FAILURE, OXLE_NO_SIGNER);
  if (signers > 1) return vtrFail(m, GSS_S_FAILURE, OXLE_MULTIPLE_SIGNERS);
  CMS_SignerInfo *si = sk_CMS_SignerInfo_value(sis, 0);
  if (CMS_signed_get_attr_count(si) <= 0 || !signingTime(si, &r->signingTime))
    return vtrFail(m, GSS_S_DEFECTIVE_TOKEN, OXLE_INVALID_PKCS7);
  X509_ALGOR *digest = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, nullptr);
  const int digestNid = digest != nullptr ? OBJ_obj2nid(digest->algorithm) : NID_undef;
  if (vtrVariantVersion() < 8 && vtrDigestIsSha2(digestNid)) return vtrFail(m, GSS_S_FAILURE, OXLE_BAD_DIGEST_ALG);
  r->signQop = vtrDigestQop(digestNid);
  // The signer certificate comes with the token or from the credential.
  CMS_set1_signers_certs(cms, vtrX509ViewOf(vtrCredTrust(cred).all.get(), carried).get(), 0);
  X509 *signer = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
  if (signer == nullptr) {
    vtrLastOpRejected(cred.attrs, unknownSigner(si), "signer certificate not found");
    return vtrFail(m, GSS_S_FAILURE, OXLE_SIGNER_NOT_VALID);
  }
  if (!CMS_verify(cms, nullptr, nullptr, nullptr, clear, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY))
    return vtrFail(m, GSS_S_BAD_SIG, OXLE_VERIFY_FAILED);
  // The signer's name is compared as text: a subject whose text does not read
  // back as the same name could pass for another one.
  if (const char *why = unreadableSubject(X509_get_subject_name(signer))) {
    vtrLastOpRejected(cred.attrs, vtrSubjectName(X509_get_subject_name(signer)), why);
    return vtrFail(m, GSS_S_FAILURE, OXLE_SIGNER_NOT_VALID);
  }
  if (!vtrValidate(cred, signer, carried, X509_PURPOSE_SMIME_SIGN))
    return vtrFail(m, GSS_S_FAILURE, OXLE_SIGNER_NOT_VALID);
  r->signer = vtrSubjectName(X509_get_subject_name(signer));
  return GSS_S_COMPLETE;
}

// Decrypts an EnvelopedData with the environment's key; the content (a
// SignedData DER) goes to clear.
OM_uint32 decrypt(const vtr_env_s &env, CMS_ContentInfo *cms, int cipherNid, BIO *clear, OM_uint32 &m) {
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(vtrLibCtx(), OBJ_nid2sn(cipherNid), nullptr);
  if (cipher == nullptr) return vtrFail(m, GSS_S_FAILURE, OXLE_BAD_CONTENT_ENC_ALG);
  EVP_CIPHER_free(cipher);
  if (OM_uint32 refused = vtrEnvKeyUsable(env, OXLE_ENV_CANNOT_DECRYPT)) return vtrFail(m, GSS_S_FAILURE, refused);
  const vtr_idup_cred_s &idc = *env.idc;
  STACK_OF(CMS_RecipientInfo) *ris = CMS_get0_RecipientInfos(cms);
  bool mine = false;
  for (int i = 0; i < sk_CMS_RecipientInfo_num(ris) && !mine; ++i) {
    CMS_RecipientInfo *ri = sk_CMS_RecipientInfo_value(ris, i);
    mine = CMS_RecipientInfo_type(ri) == CMS_RECIPINFO_TRANS && CMS_RecipientInfo_ktri_cert_cmp(ri, idc.cert) == 0;
  }
  if (!mine) return vtrFail(m, GSS_S_NO_CRED, OXLE_NO_DECRYPT_CERT);
  if (!CMS_decrypt_set1_pkey(cms, idc.key, idc.cert) || !CMS_decrypt(cms, nullptr, nullptr, nullptr, clear, CMS_BINARY))
    return vtrFail(m, GSS_S_FAILURE, OXLE_DECRYPT_FAILED);
  return GSS_S_COMPLETE;
}

// Parses decrypted DER (clear data in the library's own buffer, whose bytes
// it changes) that must be a SignedData.
OM_uint32 parseSigned(unsigned char *der, size_t len, VtrCms *out, VtrX509Stack *carried, OM_uint32 &m) {
  out->reset(vtrCmsParseCarryingInPlace(der, len, carried));
  if (!*out) return vtrFail(m, GSS_S_DEFECTIVE_TOKEN, OXLE_DECODING_ERROR);
  if (OBJ_obj2nid(CMS_get0_type(out->get())) != NID_pkcs7_signed)
    return vtrFail(m, GSS_S_DEFECTIVE_TOKEN, OXLE_BAD_CONTENT_TYPE);
  return GSS_S_COMPLETE;
}

void fillPidu(VtrPidu *p, OM_uint32 type, OM_uint32 encQop, SignedResult &r) {
  p->options = idup_se_protect_options{type, r.signQop, encQop};
  p->originatorText.swap(r.signer);
  p->originator = gss_buffer_desc{p->originatorText.size(), &p->originatorText[0]};
  p->pub.protect_options = &p->options;
  p->pub.originator_name = &p->originator;
  p->pub.signing_time = r.signingTime;
}

OM_uint32 unprotect(const vtr_env_s &env, const unsigned char *der, size_t len, VtrPidu *pidu, gss_buffer_t out,
                    OM_uint32 &m) {
  const vtr_cred_s &cred = *env.idc->cred;
  VtrX509Stack carried;
  VtrCms cms(vtrCmsParseCarrying(der, len, &carried), CMS_ContentInfo_free);
  if (!cms) return vtrFail(m, GSS_S_DEFECTIVE_TOKEN, OXLE_DECODING_ERROR);
  const int outer = OBJ_obj2nid(CMS_get0_type(cms.get()));
  OM_uint32 type = VTR_PROTECT_SIGN, encQop = 0, st;
  VtrCms signedCms(nullptr, CMS_ContentInfo_free);
  // Made only for an enveloped token: freeing it cleanses what it holds.
  VtrBio inner(nullptr, BIO_free);
  if (outer == NID_pkcs7_enveloped) {
    inner = vtrClearSink(len);
    if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_signed)
      return vtrFail(m, GSS_S_DEFECTIVE_TOKEN, OXLE_BAD_CONTENT_TYPE);
    const int cipherNid = vtrEnvelopedCipherNid(der, len);
    if ((st = decrypt(env, cms.get(), cipherNid, inner.get(), m)) != GSS_S_COMPLETE) return st;
    size_t n = 0;
    unsigned char *data = vtrClearSinkData(inner.get(), &n);
    if ((st = parseSigned(data, n, &signedCms, &carried, m)) != GSS_S_COMPLETE)
      return st;
    type = VTR_PROTECT_SIGN_ENCRYPT;
    encQop = vtrCipherQop(cipherNid);
  } else if (outer == NID_pkcs7_signed) {
    signedCms.swap(cms);
  } else {
    return vtrFail(m, GSS_S_DEFECTIVE_TOKEN, OXLE_BAD_CONTENT_TYPE);
  }
  VtrBio clear = vtrClearSink(len);
  SignedResult r;
  if ((st = verifySigned(cred, signedCms.get(), carried.get(), clear.get(), &r, m)) != GSS_S_COMPLETE) return st;
  // Data that came signed only was readable in the token: no secret to cleanse.
  takeClear(clear.get(), out, type == VTR_PROTECT_SIGN_ENCRYPT ? VTR_BUFFER_SECRET : VTR_BUFFER_PUBLIC);
  fillPidu(pidu, type, encQop, r);
  return GSS_S_COMPLETE;
}

}  // namespace

extern "C" OM_uint32 idup_se_singlebuffer_unprotect(idup_env_t env, const gss_buffer_t token, void *,
                                                    OM_uint32 *minor, gss_buffer_t out,
                                                    idup_se_pidu_information *pidu) {
  return vtrCall("idup_se_singlebuffer_unprotect", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (env == nullptr || token == GSS_C_NO_BUFFER || token->value == nullptr)
      return vtrFail(m, GSS_S_CALL_INACCESSIBLE_READ, OXLE_BAD_PARAMETER);
    if (out == GSS_C_NO_BUFFER || pidu == nullptr) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_WRITE, OXLE_BAD_PARAMETER);
    out->length = 0;
    out->value = nullptr;
    std::shared_ptr<vtr_env_s> e = vtrHandleFind<vtr_env_s>(env);
    VtrPidu *p = vtrPiduFind(pidu);
    if (!e || p == nullptr) return vtrFail(m, GSS_S_FAILURE, OXLE_INVALID_HANDLE);
    vtrLastOpReset(e->idc->cred->attrs);
    return unprotect(*e, static_cast<const unsigned char *>(token->value), token->length, p, out, m);
  });
}
