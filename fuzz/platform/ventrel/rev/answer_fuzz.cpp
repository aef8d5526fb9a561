// Any bytes as an OCSP response or a CRL: judged without crashing or leaking,
// and never taken as a decision (nothing random is signed by the test CA).
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rev_crl.h"
#include "rev_ocsp.h"
#include "test_pki.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  static VtrOcspRequest request;
  static bool built = vtrOcspBuildRequest(ctx, testPki().leaf.cert, testPki().ca.cert, 16, &request);
  if (!built) std::abort();
  std::string why;
  for (bool checkNonce : {true, false})
    if (vtrOcspJudge(ctx, request, data, size, testPki().ca.cert, checkNonce, &why) != VTR_REV_UNDETERMINED)
      std::abort();
  if (vtrCrlJudge(ctx, data, size, testPki().leaf.cert, testPki().ca.cert, &why) != VTR_REV_UNDETERMINED) std::abort();
  return 0;
}
