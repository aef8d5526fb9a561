/*
 * Maps the toolkit's QoP values to OpenSSL digest and cipher fetch names and NIDs, and back, by a
 * linear search of two fixed tables. A QoP or NID missing from its table gives null or 0. Digest
 * and cipher QoPs share values (0x300 is SHA1 and RC2), so each lookup searches only its own
 * table.
 */
#include "algorithms.h"

#include <openssl/obj_mac.h>

namespace {

const VtrAlgorithm kDigests[] = {
    {VTR_QOP_SIGN_MD5, "MD5", NID_md5},          {VTR_QOP_SIGN_SHA1, "SHA1", NID_sha1},
    {VTR_QOP_SIGN_SHA256, "SHA256", NID_sha256},  {VTR_QOP_SIGN_SHA384, "SHA384", NID_sha384},
    {VTR_QOP_SIGN_SHA512, "SHA512", NID_sha512},
};

const VtrAlgorithm kCiphers[] = {
    {VTR_QOP_ENC_RC2, "RC2-CBC", NID_rc2_cbc},
    {VTR_QOP_ENC_DES, "DES-CBC", NID_des_cbc},
    {VTR_QOP_ENC_3DES, "DES-EDE3-CBC", NID_des_ede3_cbc},
    {VTR_QOP_ENC_AES128, "AES-128-CBC", NID_aes_128_cbc},
    {VTR_QOP_ENC_AES256, "AES-256-CBC", NID_aes_256_cbc},
};

template <size_t N>
const VtrAlgorithm *byQop(const VtrAlgorithm (&table)[N], OM_uint32 qop) {
  for (const VtrAlgorithm &a : table) {
    if (a.qop == qop) return &a;
  }
  return nullptr;
}

template <size_t N>
OM_uint32 qopOf(const VtrAlgorithm (&table)[N], int nid) {
  for (const VtrAlgorithm &a : table) {
    if (a.nid == nid) return a.qop;
  }
  // 0 is no QoP in either table, so it means not found.
  return 0;
}

}  // namespace

const VtrAlgorithm *vtrDigestByQop(OM_uint32 qop) { return byQop(kDigests, qop); }
const VtrAlgorithm *vtrCipherByQop(OM_uint32 qop) { return byQop(kCiphers, qop); }
OM_uint32 vtrDigestQop(int nid) { return qopOf(kDigests, nid); }
OM_uint32 vtrCipherQop(int nid) { return qopOf(kCiphers, nid); }

// Also true for SHA-224 and SHA-512/224 and SHA-512/256, for which vtrDigestQop gives 0.
bool vtrDigestIsSha2(int nid) {
  switch (nid) {
    case NID_sha224: case NID_sha256: case NID_sha384: case NID_sha512:
    case NID_sha512_224: case NID_sha512_256:
      return true;
    default:
      return false;
  }
}
