#include "libctx.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace {

OSSL_LIB_CTX *makeLibCtx() {
  OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  if (ctx == nullptr) return nullptr;
  // MD5 is in the default provider; RC2 and single DES need the legacy one.
  if (OSSL_PROVIDER_load(ctx, "default") == nullptr || OSSL_PROVIDER_load(ctx, "legacy") == nullptr) {
    OSSL_LIB_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

OSSL_LIB_CTX *vtrLibCtx() {
  // Lives until the process ends: threads may still be inside the library
  // when it is unloaded, and OPENSSL_cleanup belongs to the host.
  static OSSL_LIB_CTX *const ctx = makeLibCtx();
  return ctx;
}
