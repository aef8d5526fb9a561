// Parses the input as a token both ways the toolkit parses one that carries
// certificates: from a copy without them (tokens as received) and by cutting
// them out where the bytes lie (decrypted tokens in the toolkit's own
// buffer). Both must accept the same inputs and give the same ContentInfo
// and the same carried certificates.
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "carried_certs.h"
#include "cms_der.h"

namespace {

bool sameCerts(STACK_OF(X509) *a, STACK_OF(X509) *b) {
  if (sk_X509_num(a) != sk_X509_num(b)) return false;
  for (int i = 0; i < sk_X509_num(a); ++i) {
    if (X509_cmp(sk_X509_value(a, i), sk_X509_value(b, i)) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VtrX509Stack copied, cut;
  VtrCms fromCopy(vtrCmsParseCarrying(data, size, &copied), CMS_ContentInfo_free);
  std::vector<unsigned char> own(data, data + size);
  VtrCms inPlace(vtrCmsParseCarryingInPlace(own.data(), own.size(), &cut), CMS_ContentInfo_free);
  if (!fromCopy != !inPlace) std::abort();
  if (fromCopy && (vtrCmsDer(fromCopy.get()) != vtrCmsDer(inPlace.get()) || !sameCerts(copied.get(), cut.get())))
    std::abort();
  return 0;
}
