// The token key is an RSA key with its own RSA_METHOD (private operations
// forwarded to the token); OpenSSL 3 still runs such keys through its legacy
// RSA path.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "pkcs11_token.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>

#include "buffers.h"
#include "entry.h"
#include "ossl_ptr.h"

namespace {

// One entry per loaded module path, holding its function list and, per slot, how many open tokens
// have counted a login there, so that the last one to close logs out.
struct Module {
  CK_FUNCTION_LIST_PTR fn = nullptr;
  std::map<CK_SLOT_ID, int> loggedIn;  // open token handles per slot
};

// Guards modules() and every Module's login counts; loadModule, openToken and the token destructor
// all touch them only while holding it.
std::mutex gModulesLock;

std::map<std::string, Module> &modules() {
  // Allocated on the heap and never deleted, so the table survives static destruction and no
  // module is ever finalised.
  static auto *const m = new std::map<std::string, Module>;  // never unloaded
  return *m;
}

// Loads and initialises the module at an absolute path (under gModulesLock).
Module *loadModule(const std::string &path) {
  // A path loaded before returns its entry without another dlopen or C_Initialize.
  auto it = modules().find(path);
  if (it != modules().end()) return &it->second;
  // Only absolute paths are loaded, so dlopen never searches library paths for a bare name.
  if (path.empty() || path[0] != '/') return nullptr;
  void *dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) return nullptr;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(dl, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR fn = nullptr;
  if (getList == nullptr || getList(&fn) != CKR_OK || fn == nullptr) return nullptr;
  CK_C_INITIALIZE_ARGS args;
  std::memset(&args, 0, sizeof args);
  // The module may use OS locking for calls from several threads; the other fields stay zero, so
  // no mutex callbacks are supplied.
  args.flags = CKF_OS_LOCKING_OK;
  CK_RV rv = fn->C_Initialize(&args);
  // CKR_CRYPTOKI_ALREADY_INITIALIZED is accepted because something else in the process may have
  // initialised the module already.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return nullptr;
  // The entry is added only after a successful initialisation, so a failed load is tried afresh on
  // the next open.
  Module &m = modules()[path];
  m.fn = fn;
  return &m;
}

bool findSlot(CK_FUNCTION_LIST_PTR fn, const std::string &label, CK_SLOT_ID *slot) {
  // Token labels are 32 bytes padded with spaces, so a longer label can never match; for example
  // "sign" is compared as "sign" followed by 28 spaces.
  if (label.size() > 32) return false;
  unsigned char padded[32];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, label.data(), label.size());
  CK_ULONG n = 0;
  // The first call, with a null list, only counts slots that have a token present; the second
  // fills them, and a count of zero fails.
  if (fn->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK) return false;
  std::vector<CK_SLOT_ID> slots(n);
  if (n == 0 || fn->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) return false;
  for (CK_ULONG i = 0; i < n; ++i) {
    CK_TOKEN_INFO info;
    if (fn->C_GetTokenInfo(slots[i], &info) == CKR_OK && std::memcmp(info.label, padded, 32) == 0) {
      *slot = slots[i];
      return true;
    }
  }
  return false;
}

std::vector<unsigned char> attribute(CK_FUNCTION_LIST_PTR fn, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o,
                                     CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE a = {type, nullptr, 0};
  // The first call only asks for the length; CK_UNAVAILABLE_INFORMATION or any error gives an
  // empty vector.
  if (fn->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
  std::vector<unsigned char> v(a.ulValueLen);
  a.pValue = v.data();
  // An empty attribute skips the second call, so its result looks the same as a failure.
  if (!v.empty() && fn->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
  return v;
}

std::vector<CK_OBJECT_HANDLE> findObjects(CK_FUNCTION_LIST_PTR fn, CK_SESSION_HANDLE s, CK_ATTRIBUTE *tmpl,
                                          CK_ULONG n) {
  std::vector<CK_OBJECT_HANDLE> found;
  if (fn->C_FindObjectsInit(s, tmpl, n) != CKR_OK) return found;
  CK_OBJECT_HANDLE batch[16];
  CK_ULONG got = 0;
  while (fn->C_FindObjects(s, batch, 16, &got) == CKR_OK && got > 0) found.insert(found.end(), batch, batch + got);
  fn->C_FindObjectsFinal(s);
  return found;
}

void readCertificates(vtr_token_s *t) {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}};
  for (CK_OBJECT_HANDLE o : findObjects(t->fn, t->session, tmpl, 1)) {
    std::vector<unsigned char> der = attribute(t->fn, t->session, o, CKA_VALUE);
    const unsigned char *p = der.data();
    // Objects whose CKA_VALUE is missing or is not a DER certificate are skipped.
    X509 *cert = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) continue;
    std::vector<unsigned char> label = attribute(t->fn, t->session, o, CKA_LABEL);
    VtrTokenCert tc;
    tc.label.assign(label.begin(), label.end());
    tc.id = attribute(t->fn, t->session, o, CKA_ID);
    // The entry takes over d2i_X509's reference, which the token destructor frees.
    tc.cert = cert;
    t->certs.push_back(std::move(tc));
  }
}

// ---- RSA key whose private operations run on the token ----------------------

struct TokenKey {
  // Holding the token keeps its session open for as long as any key made from it exists.
  std::shared_ptr<vtr_token_s> token;
  CK_OBJECT_HANDLE key;
};

// ex_data free callback that runs when the RSA is freed and deletes its TokenKey, dropping the
// token reference.
void freeTokenKey(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *) { delete static_cast<TokenKey *>(ptr); }

int tokenKeyIndex() {
  // Allocated once on first use; every token key stores its TokenKey under this index.
  static const int idx = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, freeTokenKey);
  return idx;
}

using TokenInit = CK_RV (*)(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
using TokenOp = CK_RV (*)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);

int tokenRsaOp(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding, bool sign) {
  auto *tk = static_cast<TokenKey *>(RSA_get_ex_data(rsa, tokenKeyIndex()));
  // Only PKCS#1 v1.5 padding maps onto CKM_RSA_PKCS; any other padding, or a key without a
  // TokenKey, returns -1, OpenSSL's failure value.
  if (tk == nullptr || padding != RSA_PKCS1_PADDING || flen < 0) return -1;
  vtr_token_s &t = *tk->token;
  CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
  // OpenSSL's output room is RSA_size bytes, the modulus length; on success the token overwrites
  // outLen with the bytes written, for example 256 for a 2048-bit key.
  CK_ULONG outLen = static_cast<CK_ULONG>(RSA_size(rsa));
  TokenInit init = sign ? t.fn->C_SignInit : t.fn->C_DecryptInit;
  TokenOp op = sign ? t.fn->C_Sign : t.fn->C_Decrypt;
  // Init and operation must run back to back on the single session, so the lock spans both.
  std::lock_guard<std::mutex> g(t.lock);
  if (init(t.session, &mech, tk->key) != CKR_OK) return -1;
  if (op(t.session, const_cast<CK_BYTE_PTR>(from), static_cast<CK_ULONG>(flen), to, &outLen) != CKR_OK) return -1;
  return static_cast<int>(outLen);
}

int tokenPrivEnc(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
  return tokenRsaOp(flen, from, to, rsa, padding, true);
}

int tokenPrivDec(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
  return tokenRsaOp(flen, from, to, rsa, padding, false);
}

const RSA_METHOD *tokenMethod() {
  static RSA_METHOD *const m = [] {
    // Starts from the default PKCS#1 method so that public operations stay in software; only
    // private encrypt and private decrypt are replaced.
    RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    if (meth != nullptr) {
      RSA_meth_set1_name(meth, "ventrel pkcs11 token");
      RSA_meth_set_priv_enc(meth, tokenPrivEnc);
      RSA_meth_set_priv_dec(meth, tokenPrivDec);
    }
    // If duplication fails the method is null, and tokenKey then refuses every key.
    return meth;
  }();
  return m;
}

EVP_PKEY *tokenKey(const std::shared_ptr<vtr_token_s> &token, CK_OBJECT_HANDLE key, X509 *cert) {
  // The public half comes from the certificate; a certificate without an RSA key gives null and is
  // refused.
  const RSA *pub = EVP_PKEY_get0_RSA(X509_get0_pubkey(cert));
  if (pub == nullptr || tokenMethod() == nullptr) return nullptr;
  RSA *rsa = RSA_new();
  EVP_PKEY *pkey = EVP_PKEY_new();
  // Only n and e are set and d stays null, so no private operation can run in software.
  BIGNUM *n = BN_dup(RSA_get0_n(pub)), *e = BN_dup(RSA_get0_e(pub));
  // Every failure up to a successful RSA_set0_key leaves n and e unowned, so they are freed here.
  if (rsa == nullptr || pkey == nullptr || n == nullptr || e == nullptr || !RSA_set0_key(rsa, n, e, nullptr)) {
    BN_free(n);
    BN_free(e);
    RSA_free(rsa);
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  RSA_set_method(rsa, tokenMethod());
  // Once assigned, the EVP_PKEY owns the RSA, and the RSA owns the TokenKey through ex_data.
  if (!RSA_set_ex_data(rsa, tokenKeyIndex(), new TokenKey{token, key}) || !EVP_PKEY_assign_RSA(pkey, rsa)) {
    RSA_free(rsa);
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  return pkey;
}

int openToken(const std::string &library, const std::string &label, std::string &pin, vtr_token_s *t) {
  // Held for the whole open so that the module table and the login counts change together with the
  // session.
  std::lock_guard<std::mutex> g(gModulesLock);
  Module *m = loadModule(library);
  if (m == nullptr) return OXLE_PKCS11_NOT_LOADED;
  t->fn = m->fn;
  if (!findSlot(t->fn, label, &t->slot)) return OXLE_TOKEN_NOT_PRESENT;
  if (t->fn->C_OpenSession(t->slot, CKF_SERIAL_SESSION, nullptr, nullptr, &t->session) != CKR_OK)
    return OXLE_VENTREL_ERROR;
  // The PIN is passed in place from the caller's string, which the caller cleanses afterwards.
  CK_RV rv = t->fn->C_Login(t->session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(&pin[0]), pin.size());
  if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_LOCKED ||
      rv == CKR_PIN_EXPIRED)
    return OXLE_TOKEN_PIN_INVALID;
  // CKR_USER_ALREADY_LOGGED_IN counts as success because another session on the same token already
  // logged in.
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return OXLE_VENTREL_ERROR;
  // Counted only after a successful login; the destructor decrements the count and logs out when
  // it reaches zero.
  ++m->loggedIn[t->slot];
  t->loggedIn = true;
  readCertificates(t);
  return 0;
}

}  // namespace

vtr_token_s::~vtr_token_s() {
  for (VtrTokenCert &tc : certs) X509_free(tc.cert);
  // A token that never opened a session has nothing to log out or close.
  if (session == CK_INVALID_HANDLE) return;
  std::lock_guard<std::mutex> g(gModulesLock);
  // Login state is shared by all sessions of the process on one token: log
  // out only with the last handle on it.
  for (auto &entry : modules()) {
    Module &m = entry.second;
    // A token whose open failed before login leaves the counts alone.
    if (m.fn != fn || !loggedIn) continue;
    if (--m.loggedIn[slot] == 0) {
      m.loggedIn.erase(slot);
      // Logging out through this session ends the login for every session on the slot, which is
      // why it waits for the last count.
      fn->C_Logout(session);
    }
  }
  fn->C_CloseSession(session);
}

int vtrTokenIdentity(const std::shared_ptr<vtr_token_s> &token, const std::string &label, X509 **cert,
                     EVP_PKEY **key) {
  for (const VtrTokenCert &tc : token->certs) {
    // Certificates are matched by exact CKA_LABEL, and the first match decides even when it has no
    // key.
    if (tc.label != label) continue;
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                           {CKA_ID, const_cast<unsigned char *>(tc.id.data()), tc.id.size()}};
    std::vector<CK_OBJECT_HANDLE> keys;
    {
      // The search occupies the session, so it runs under the token lock.
      std::lock_guard<std::mutex> g(token->lock);
      keys = findObjects(token->fn, token->session, tmpl, 2);
    }
    // A certificate without CKA_ID, or with no private key sharing its CKA_ID, cannot serve as an
    // identity.
    if (tc.id.empty() || keys.empty()) return OXLE_CERT_NO_PRIVATE_KEY;
    *key = tokenKey(token, keys[0], tc.cert);
    if (*key == nullptr) return OXLE_CERT_NO_PRIVATE_KEY;
    // The caller gets its own certificate reference while the token keeps its own.
    X509_up_ref(tc.cert);
    *cert = tc.cert;
    return 0;
  }
  return OXLE_NAME_NOT_FOUND;
}

extern "C" {

int vtroxle_open_pkcs11token(const gss_buffer_t library, const gss_buffer_t token_label, const gss_buffer_t pin,
                             vtroxle_token_t *token) {
  return vtrCallCode("vtroxle_open_pkcs11token", [&]() -> int {
    if (token == nullptr) return OXLE_BAD_PARAMETER;
    // Copied so the PIN can be cleansed once the open is over, whatever its result.
    std::string secret = vtrBufferText(pin);
    auto t = std::make_shared<vtr_token_s>();
    int rc = openToken(vtrBufferText(library), vtrBufferText(token_label), secret, t.get());
    OPENSSL_cleanse(&secret[0], secret.size());
    if (rc != 0) return rc;
    *token = vtrHandleNew(std::move(t));
    return 0;
  });
}

int vtroxle_close_pkcs11token(vtroxle_token_t token) {
  return vtrCallCode("vtroxle_close_pkcs11token", [&]() -> int {
    return vtrHandleRelease<vtr_token_s>(token) != nullptr ? 0 : OXLE_INVALID_HANDLE;
  });
}

}  // extern "C"
