// Owning pointers for the OpenSSL objects the library uses.
#ifndef VENTREL_OSSL_PTR_H
#define VENTREL_OSSL_PTR_H

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

struct VtrX509StackFree {
  void operator()(STACK_OF(X509) *sk) const { sk_X509_pop_free(sk, X509_free); }
};

// A stack that holds no references of its own: its certificates are kept
// alive by whoever lent them.
struct VtrX509ViewFree {
  void operator()(STACK_OF(X509) *sk) const { sk_X509_free(sk); }
};

using VtrBio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using VtrCms = std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)>;
using VtrX509Stack = std::unique_ptr<STACK_OF(X509), VtrX509StackFree>;
using VtrX509View = std::unique_ptr<STACK_OF(X509), VtrX509ViewFree>;
using VtrStore = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
using VtrStoreCtx = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;
using VtrMd = std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)>;
using VtrCipher = std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)>;

inline VtrX509Stack vtrX509StackNew() {
  VtrX509Stack sk(sk_X509_new_null());
  if (!sk) throw std::bad_alloc();
  return sk;
}

// Appends a new reference to cert (throws bad_alloc).
inline void vtrX509StackPush(STACK_OF(X509) *sk, X509 *cert) {
  if (!X509_up_ref(cert)) throw std::bad_alloc();
  if (!sk_X509_push(sk, cert)) {
    X509_free(cert);
    throw std::bad_alloc();
  }
}

// A view of the certificates of base followed by those of more (either may be
// null), without new references (throws bad_alloc).
inline VtrX509View vtrX509ViewOf(STACK_OF(X509) *base, STACK_OF(X509) *more) {
  VtrX509View view(base != nullptr ? sk_X509_dup(base) : sk_X509_new_null());
  if (!view) throw std::bad_alloc();
  for (int i = 0; more != nullptr && i < sk_X509_num(more); ++i)
    if (!sk_X509_push(view.get(), sk_X509_value(more, i))) throw std::bad_alloc();
  return view;
}

#endif
