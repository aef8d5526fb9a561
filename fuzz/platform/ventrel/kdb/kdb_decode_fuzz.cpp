// Key database reader over arbitrary bytes as K.kdb (password "pw").
#include "keydb.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static OSSL_LIB_CTX *ctx = [] {
    OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "default");
    return c;
  }();
  VtrKdb db;
  vtrKdbDecode(ctx, data, size, "pw", 2, &db);
  vtrKdbClear(&db);
  return 0;
}
