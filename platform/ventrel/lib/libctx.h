// The library's own OpenSSL context: made once per process with the default
// and legacy providers, never freed. The host's default context and its
// configuration are left alone.
#ifndef VENTREL_LIBCTX_H
#define VENTREL_LIBCTX_H

#include <openssl/types.h>

// The context, or null when it or a provider could not be made.
OSSL_LIB_CTX *vtrLibCtx();

#endif
