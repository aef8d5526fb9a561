// Protect: CMS SignedData (binary mode, signer certificate and chain,
// signed attributes content type, message digest and signing time), for
// privacy enveloped for every recipient of the target.
#include <openssl/cms.h>
#include <openssl/crypto.h>

#include <climits>
#include <vector>

#include "algorithms.h"
#include "buffers.h"
#include "cms_der.h"
#include "entry.h"
#include "idup_cred.h"
#include "libctx.h"
#include "names.h"

namespace {

// CMS_PARTIAL lets signers and certificates be added before CMS_final, CMS_BINARY keeps the data
// byte for byte, and CMS_NOSMIMECAP leaves out the SMIMECapabilities attribute.
constexpr unsigned int kSignFlags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;

VtrCms signData(const vtr_idup_cred_s &idc, const VtrAlgorithm &digest, const void *data, size_t len) {
  OSSL_LIB_CTX *ctx = vtrLibCtx();
  // The caller has checked that len does not exceed INT_MAX, so the cast cannot truncate.
  VtrBio in(BIO_new_mem_buf(data, static_cast<int>(len)), BIO_free);
  // An empty partial SignedData in the library context, with the signer added below.
  VtrCms cms(CMS_sign_ex(nullptr, nullptr, nullptr, nullptr, kSignFlags, ctx, nullptr), CMS_ContentInfo_free);
  VtrMd md(EVP_MD_fetch(ctx, digest.name, nullptr), EVP_MD_free);
  VtrCms failed(nullptr, CMS_ContentInfo_free);
  if (!in || !cms || !md || CMS_add1_signer(cms.get(), idc.cert, idc.key, md.get(), kSignFlags) == nullptr)
    return failed;
  // The chain without its trust anchor: receivers hold their own anchors,
  // and every certificate carried costs them a decode.
  for (int i = 0; i < sk_X509_num(idc.chain.get()); ++i) {
    X509 *c = sk_X509_value(idc.chain.get(), i);
    if (X509_self_signed(c, 0) != 1 && !CMS_add1_cert(cms.get(), c)) return failed;
  }
  // Reads the content from in, digests it and signs the signed attributes; until this runs the
  // SignedData carries no signature.
  if (!CMS_final(cms.get(), in.get(), nullptr, kSignFlags)) return failed;
  return cms;
}

VtrCms envelope(const std::vector<unsigned char> &signedDer, const vtr_name_set_s &set,
                const VtrAlgorithm &cipherAlg) {
  OSSL_LIB_CTX *ctx = vtrLibCtx();
  VtrX509Stack recipients = vtrX509StackNew();
  // Each recipient certificate gets a new reference, which is freed with the stack.
  for (X509 *c : set.certs) vtrX509StackPush(recipients.get(), c);
  VtrBio in(BIO_new_mem_buf(signedDer.data(), static_cast<int>(signedDer.size())), BIO_free);
  VtrCipher cipher(EVP_CIPHER_fetch(ctx, cipherAlg.name, nullptr), EVP_CIPHER_free);
  VtrCms failed(nullptr, CMS_ContentInfo_free);
  if (!in || !cipher) return failed;
  // Partial, so that the inner content type can be set before the data is encrypted.
  VtrCms cms(CMS_encrypt_ex(recipients.get(), in.get(), cipher.get(), CMS_BINARY | CMS_PARTIAL, ctx, nullptr),
             CMS_ContentInfo_free);
  // Marks the enveloped content as SignedData, so a receiver verifies it after decrypting.
  if (!cms || !CMS_set1_eContentType(cms.get(), OBJ_nid2obj(NID_pkcs7_signed)) ||
      !CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY))
    return failed;
  return cms;
}

// Signed, and for privacy enveloped: the token, or null (*failure says why).
VtrCms makeToken(const vtr_idup_cred_s &idc, const VtrAlgorithm &digest, const VtrAlgorithm *cipher,
                 const vtr_name_set_s *set, const gss_buffer_t in, OM_uint32 *failure) {
  // Empty input may come with a null value, so a non-null pointer is passed to the memory BIO
  // instead.
  const void *data = in->value != nullptr ? in->value : "";
  *failure = OXLE_SIGN_FAILED;
  VtrCms token = signData(idc, digest, data, in->length);
  // Without privacy the SignedData itself is the token.
  if (!token || cipher == nullptr) return token;
  std::vector<unsigned char> signedDer = vtrCmsDer(token.get());
  // A SignedData that cannot be encoded still reports OXLE_SIGN_FAILED.
  if (signedDer.empty()) return VtrCms(nullptr, CMS_ContentInfo_free);
  *failure = OXLE_ENCRYPT_FAILED;
  token = envelope(signedDer, *set, *cipher);
  vtrCleanse(&signedDer);  // the SignedData holds the clear data
  return token;
}

// The token's DER, written once, straight into the caller's buffer. A token
// is what goes on the queue: its release need not cleanse it.
bool giveToken(CMS_ContentInfo *token, gss_buffer_t out) {
  // The length is taken first so that a single allocation of exactly len plus one byte holds the
  // DER.
  const size_t len = vtrCmsDerLength(token);
  if (len == 0) return false;
  char *room = static_cast<char *>(OPENSSL_malloc(len + 1));
  if (room == nullptr) throw std::bad_alloc();
  if (!vtrCmsDerWrite(token, reinterpret_cast<unsigned char *>(room), len)) {
    OPENSSL_free(room);
    return false;
  }
  // out takes over room with its length and capacity, marked public so that its release does not
  // cleanse it.
  vtrBufferAdopt(out, room, len, len + 1, VTR_BUFFER_PUBLIC);
  return true;
}

}  // namespace

extern "C" OM_uint32 idup_se_singlebuffer_protect(idup_env_t env, const idup_se_protect_options *opts,
                                                  const idup_target_info *target, const gss_buffer_t in,
                                                  OM_uint32 *minor, gss_buffer_t out, OM_uint32 *ignored) {
  return vtrCall("idup_se_singlebuffer_protect", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (env == nullptr || opts == nullptr || in == GSS_C_NO_BUFFER)
      return vtrFail(m, GSS_S_CALL_INACCESSIBLE_READ, OXLE_BAD_PARAMETER);
    if (out == GSS_C_NO_BUFFER) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_WRITE, OXLE_BAD_PARAMETER);
    // out is emptied before any later check, so every failure after this point leaves an empty
    // buffer.
    out->length = 0;
    out->value = nullptr;
    if (ignored != nullptr) *ignored = 0;
    std::shared_ptr<vtr_env_s> e = vtrHandleFind<vtr_env_s>(env);
    if (!e) return vtrFail(m, GSS_S_FAILURE, OXLE_INVALID_HANDLE);
    const OM_uint32 type = opts->protect_operation;
    if (type != VTR_PROTECT_SIGN && type != VTR_PROTECT_SIGN_ENCRYPT) return vtrFail(m, GSS_S_FAILURE, OXLE_BAD_PARAMETER);
    // Null data with a nonzero length is rejected, as are lengths above INT_MAX, which the memory
    // BIO cannot take.
    if ((in->value == nullptr && in->length > 0) || in->length > INT_MAX)
      return vtrFail(m, GSS_S_FAILURE, OXLE_BAD_PARAMETER);
    std::shared_ptr<vtr_name_set_s> set;
    if (type == VTR_PROTECT_SIGN_ENCRYPT) {
      set = target != nullptr ? vtrHandleFind<vtr_name_set_s>(target->targ_names) : nullptr;
      // Privacy needs a target whose name set holds at least one recipient certificate.
      if (!set || set->certs.empty()) return vtrFail(m, GSS_S_FAILURE, OXLE_BAD_PARAMETER);
    }
    const VtrAlgorithm *digest = vtrDigestByQop(opts->sign_qop_alg);
    if (digest == nullptr) return vtrFail(m, GSS_S_BAD_QOP, OXLE_BAD_SIGN_ALG);
    // While vtrVariantVersion is below 8, SHA-2 digests are refused.
    if (vtrVariantVersion() < 8 && vtrDigestIsSha2(digest->nid)) return vtrFail(m, GSS_S_BAD_QOP, OXLE_BAD_QOP_ALG);
    const VtrAlgorithm *cipher = nullptr;
    if (type == VTR_PROTECT_SIGN_ENCRYPT) {
      cipher = vtrCipherByQop(opts->enc_qop_alg);
      if (cipher == nullptr) return vtrFail(m, GSS_S_BAD_QOP, OXLE_BAD_QOP_ALG);
    }
    // vtrEnvKeyUsable returns zero when the key may sign; otherwise it returns the minor code to
    // report.
    if (OM_uint32 refused = vtrEnvKeyUsable(*e, OXLE_ENV_CANNOT_SIGN)) return vtrFail(m, GSS_S_FAILURE, refused);
    OM_uint32 failure = 0;
    VtrCms token = makeToken(*e->idc, *digest, cipher, set.get(), in, &failure);
    // A token that cannot be encoded into out also fails, with the failure code of the last stage
    // that ran.
    if (!token || !giveToken(token.get(), out)) return vtrFail(m, GSS_S_FAILURE, failure);
    return GSS_S_COMPLETE;
  });
}
