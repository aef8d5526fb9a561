#include "libctx.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#ifdef __GLIBC__
// Message buffers of a megabyte and more: with glibc's starting thresholds,
// and again whenever its tuning has been moved by frees of other sizes, each
// such buffer is mapped afresh, or the heap trimmed below it after its free,
// so that every protect and unprotect pays a page fault per 4 KiB it writes
// (ten to twenty times the cryptography). The thresholds are fixed once at
// the highest value glibc's own tuning reaches (32 MiB, trimming above twice
// that), so buffers below it are reused from the heap.
constexpr int kMmapThreshold = 32 << 20;
constexpr int kTrimThreshold = 64 << 20;

void keepLargeBuffersMapped() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}
#else
void keepLargeBuffersMapped() {}
#endif

OSSL_LIB_CTX *makeLibCtx() {
  keepLargeBuffersMapped();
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
