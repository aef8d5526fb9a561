// Unprotect failures with their status and minor codes, and the signer
// validation outcomes in the last-operation attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "idup_harness.h"
#include "token_maker.h"

namespace {

const std::string kData = "payload of the message";

class Unprotect : public AliceAndBob<::testing::Test> {
 protected:
  static PemIdentity &pem(const std::string &who) {
    static std::map<std::string, std::unique_ptr<PemIdentity>> cache;
    auto &p = cache[who];
    if (!p) p.reset(new PemIdentity(pki().get("VTR_PKI_" + who + "_CERT"), pki().get("VTR_PKI_" + who + "_KEY")));
    return *p;
  }
};

std::vector<unsigned char> flipInContent(std::vector<unsigned char> der) {
  auto it = std::search(der.begin(), der.end(), kData.begin(), kData.end());
  EXPECT_NE(it, der.end());
  if (it != der.end()) *it ^= 1;
  return der;
}

// Sets count bytes to value, from offset after the first occurrence of
// pattern in der.
std::vector<unsigned char> patch(std::vector<unsigned char> der, const std::vector<unsigned char> &pattern,
                                 size_t offset, size_t count, unsigned char value) {
  auto it = std::search(der.begin(), der.end(), pattern.begin(), pattern.end());
  const bool room = static_cast<size_t>(der.end() - it) >= offset + count;
  EXPECT_TRUE(room);
  if (room) std::fill_n(it + static_cast<long>(offset), count, value);
  return der;
}

// AES-128-CBC's OID, and the header of a 2048-bit RSA encrypted key.
const std::vector<unsigned char> kAes128Oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};
const std::vector<unsigned char> kEncryptedKey = {0x04, 0x82, 0x01, 0x00};

TEST_F(Unprotect, DefectiveAndFailingTokens) {
  X509 *bobCert = readCert(pki().get("VTR_PKI_BOB_CERT"));
  X509 *carolCert = readCert(pki().get("VTR_PKI_CAROL_CERT"));
  const std::vector<unsigned char> good = makeSigned({&pem("ALICE")}, kData, "SHA256");
  std::vector<unsigned char> trailing = good;
  trailing.push_back(0);
  BIO *content = BIO_new_mem_buf(kData.data(), static_cast<int>(kData.size()));
  CMS_ContentInfo *data = CMS_data_create(content, CMS_BINARY);
  const std::vector<unsigned char> plainData = cmsDer(data);
  CMS_ContentInfo_free(data);
  BIO_free(content);
  struct Case {
    const char *what;
    std::vector<unsigned char> token;
    OM_uint32 major, minor;
    const char *failing;  // start of 235, or null for empty
  } cases[] = {
      {"not DER", {'h', 'e', 'l', 'l', 'o'}, GSS_S_DEFECTIVE_TOKEN, OXLE_DECODING_ERROR, nullptr},
      {"trailing byte", trailing, GSS_S_DEFECTIVE_TOKEN, OXLE_DECODING_ERROR, nullptr},
      {"plain data content", plainData, GSS_S_DEFECTIVE_TOKEN, OXLE_BAD_CONTENT_TYPE, nullptr},
      {"no signed attributes", makeSigned({&pem("ALICE")}, kData, "SHA256", CMS_NOATTR), GSS_S_DEFECTIVE_TOKEN,
       OXLE_INVALID_PKCS7, nullptr},
      {"no signer", unsignedSignedData(), GSS_S_FAILURE, OXLE_NO_SIGNER, nullptr},
      {"two signers", makeSigned({&pem("ALICE"), &pem("CAROL")}, kData, "SHA256"), GSS_S_FAILURE,
       OXLE_MULTIPLE_SIGNERS, nullptr},
      {"content changed", flipInContent(good), GSS_S_BAD_SIG, OXLE_VERIFY_FAILED, nullptr},
      {"enveloped for another", makeEnveloped(good, {carolCert}, "AES-128-CBC"), GSS_S_NO_CRED,
       OXLE_NO_DECRYPT_CERT, nullptr},
      {"enveloped, unknown cipher", patch(makeEnveloped(good, {bobCert}, "AES-128-CBC"), kAes128Oid, 10, 1, 0x72),
       GSS_S_FAILURE, OXLE_BAD_CONTENT_ENC_ALG, nullptr},
      {"enveloped, AES-192 outside the table", makeEnveloped(good, {bobCert}, "AES-192-CBC"), 0, 0, nullptr},
      {"signer of a foreign CA", makeSigned({&pem("FOREIGN")}, kData, "SHA256"), GSS_S_FAILURE,
       OXLE_SIGNER_NOT_VALID, "CN=foreign,O=Foreign,C=XX"},
      {"expired signer", makeSigned({&pem("EXPIRED")}, kData, "SHA256"), GSS_S_FAILURE, OXLE_SIGNER_NOT_VALID,
       "CN=expired,O=Test,C=XX"},
      {"signer not yet valid", makeSigned({&pem("NOTYET")}, kData, "SHA1"), GSS_S_FAILURE, OXLE_SIGNER_NOT_VALID,
       "CN=notyet,O=Test,C=XX"},
      {"signer without certificate in token", makeSigned({&pem("SMITH")}, kData, "SHA256", CMS_NOCERTS), 0, 0,
       nullptr},
      {"unknown signer without certificate", makeSigned({&pem("FOREIGN_CA")}, kData, "SHA256", CMS_NOCERTS),
       GSS_S_FAILURE, OXLE_SIGNER_NOT_VALID, "(certificate of CN=Test Foreign CA"},
  };
  for (const Case &c : cases) {
    Unprotected u = unprotect(*bob_, c.token);
    EXPECT_EQ(u.outcome.major, c.major) << c.what;
    EXPECT_EQ(u.outcome.minor, c.minor) << c.what;
    const std::string failed = credText(*bob_, VALIDATIONFAIL_SUBJECT);
    if (c.failing == nullptr) {
      EXPECT_EQ(failed, "") << c.what;
    } else {
      EXPECT_EQ(failed.rfind(c.failing, 0), 0u) << c.what << ": " << failed;
      // The rejected signer is the first certificate of the validation log.
      const std::string log = credText(*bob_, VALIDATION_LOG);
      EXPECT_EQ(log.rfind(c.failing, 0), 0u) << c.what << ": " << log;
    }
    if (c.major == 0) {
      EXPECT_EQ(u.clear, kData) << c.what;
      EXPECT_EQ(u.encQop, 0u) << c.what;  // AES-192 is outside the table
    }
  }
  X509_free(bobCert);
  X509_free(carolCert);
}

// A signer's subject is given out as text that the DN comparison reads: a
// subject that would print as another name is refused as an invalid signer.
// The same key and issuer with a plain text subject pass, so nothing but the
// subject decides.
TEST_F(Unprotect, SignerSubjectMustReadBackAsItself) {
  const PemIdentity &issuing = pem("ISSUING");
  struct Case {
    const char *what;
    int type;  // of the CN value
    std::string cn;
    OM_uint32 minor;
    const char *name;  // signer on success, start of 235 on failure
  } cases[] = {
      {"UTF8String", V_ASN1_UTF8STRING, "alice", 0, "CN=alice,O=Test,C=XX"},
      {"PrintableString", V_ASN1_PRINTABLESTRING, "alice", 0, "CN=alice,O=Test,C=XX"},
      {"BIT STRING", V_ASN1_BIT_STRING, "alice", OXLE_SIGNER_NOT_VALID, "CN=\\61\\6C\\69\\63\\65,O=Test,C=XX"},
      {"NUL inside", V_ASN1_UTF8STRING, std::string("alice\0evil", 10), OXLE_SIGNER_NOT_VALID, "CN=alice\\00evil"},
  };
  for (const Case &c : cases) {
    X509_NAME *subject = X509_NAME_new();
    ASSERT_EQ(X509_NAME_add_entry_by_txt(subject, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("XX"),
                                         -1, -1, 0), 1);
    ASSERT_EQ(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Test"),
                                         -1, -1, 0), 1);
    ASSERT_EQ(X509_NAME_add_entry_by_NID(subject, NID_commonName, c.type,
                                         reinterpret_cast<const unsigned char *>(c.cn.data()),
                                         static_cast<int>(c.cn.size()), -1, 0), 1)
        << c.what;
    PemIdentity signer;
    signer.key = pem("ALICE").key;
    EVP_PKEY_up_ref(signer.key);
    signer.cert = issueCert(issuing, subject, signer.key);
    X509_NAME_free(subject);
    ASSERT_NE(signer.cert, nullptr) << c.what;
    Unprotected u = unprotect(*bob_, makeSigned({&signer}, kData, "SHA256"));
    EXPECT_EQ(u.outcome.minor, c.minor) << c.what;
    if (c.minor == 0) {
      EXPECT_TRUE(u.outcome.ok()) << c.what;
      EXPECT_EQ(u.originator, c.name) << c.what;
    } else {
      EXPECT_EQ(u.outcome.major, GSS_S_FAILURE) << c.what;
      EXPECT_EQ(u.clear, "") << c.what;
      const std::string failed = credText(*bob_, VALIDATIONFAIL_SUBJECT);
      EXPECT_EQ(failed.rfind(c.name, 0), 0u) << c.what << ": " << failed;
    }
  }
}

// A damaged key transport must not be told apart from other damage (the
// MMA countermeasure decrypts with a random key): the content then fails to
// decrypt (43) or, rarely, decrypts to bytes that are no SignedData.
TEST_F(Unprotect, DamagedKeyTransportFailsWithoutSayingWhy) {
  X509 *bobCert = readCert(pki().get("VTR_PKI_BOB_CERT"));
  const std::vector<unsigned char> good = makeSigned({&pem("ALICE")}, kData, "SHA256");
  for (int i = 0; i < 20; ++i) {
    Unprotected u = unprotect(*bob_, patch(makeEnveloped(good, {bobCert}, "AES-128-CBC"), kEncryptedKey, 4, 256, 0xff));
    EXPECT_NE(u.outcome.major, 0u);
    EXPECT_TRUE(u.outcome.minor == OXLE_DECRYPT_FAILED || u.outcome.minor == OXLE_DECODING_ERROR ||
                u.outcome.minor == OXLE_BAD_CONTENT_TYPE)
        << u.outcome.minor;
  }
  X509_free(bobCert);
}

// Tokens whose certificates are taken apart before parsing: with a CRL
// behind them, and with a certificate that is no certificate.
TEST_F(Unprotect, CarriedCertificatesAndCrls) {
  BIO *in = BIO_new_mem_buf(kData.data(), static_cast<int>(kData.size()));
  CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_PARTIAL);
  ASSERT_NE(CMS_add1_signer(cms, pem("ALICE").cert, pem("ALICE").key, EVP_sha256(), CMS_BINARY), nullptr);
  X509 *issuing = readCert(pki().get("VTR_PKI_ISSUING_CERT"));
  ASSERT_EQ(CMS_add1_cert(cms, issuing), 1);
  FILE *f = std::fopen(pki().get("VTR_PKI_ISSUING_CRL").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  X509_CRL *crl = d2i_X509_CRL_fp(f, nullptr);
  std::fclose(f);
  ASSERT_NE(crl, nullptr);
  ASSERT_EQ(CMS_add1_crl(cms, crl), 1);
  ASSERT_EQ(CMS_final(cms, in, nullptr, CMS_BINARY), 1);
  const std::vector<unsigned char> withCrl = cmsDer(cms);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  X509_CRL_free(crl);
  X509_free(issuing);

  Unprotected u = unprotect(*bob_, withCrl);
  EXPECT_TRUE(u.outcome.ok()) << u.outcome.major << "/" << u.outcome.minor;
  EXPECT_EQ(u.clear, kData);
  // The same token again comes from the cache of decoded certificates.
  EXPECT_TRUE(unprotect(*bob_, withCrl).outcome.ok());
  // A damaged certificate inside: the token does not parse.
  const std::vector<unsigned char> subjectOid = {0x06, 0x03, 0x55, 0x04, 0x03};  // first CN type in a certificate
  Unprotected bad = unprotect(*bob_, patch(withCrl, subjectOid, 0, 1, 0x05));
  EXPECT_EQ(bad.outcome.major, GSS_S_DEFECTIVE_TOKEN);
  EXPECT_EQ(bad.outcome.minor, OXLE_DECODING_ERROR);
}

TEST_F(Unprotect, MissingArguments) {
  OM_uint32 minor = 0;
  gss_buffer_desc token{3, const_cast<char *>("abc")}, out{0, nullptr};
  idup_se_pidu_information *pidu = idup_se_alloc_pidu_information(&minor);
  ASSERT_NE(pidu, nullptr);
  EXPECT_EQ(pidu->protect_options, nullptr);
  EXPECT_EQ(pidu->originator_name, nullptr);
  EXPECT_EQ(idup_se_singlebuffer_unprotect(bob_->env, nullptr, nullptr, &minor, &out, pidu),
            GSS_S_CALL_INACCESSIBLE_READ);
  EXPECT_EQ(minor, OXLE_BAD_PARAMETER);
  EXPECT_EQ(idup_se_singlebuffer_unprotect(bob_->env, &token, nullptr, &minor, nullptr, pidu),
            GSS_S_CALL_INACCESSIBLE_WRITE);
  EXPECT_EQ(idup_se_singlebuffer_unprotect(bob_->env, &token, nullptr, &minor, &out, nullptr),
            GSS_S_CALL_INACCESSIBLE_WRITE);
  idup_se_pidu_information foreign{};
  EXPECT_EQ(idup_se_singlebuffer_unprotect(bob_->env, &token, nullptr, &minor, &out, &foreign), GSS_S_FAILURE);
  EXPECT_EQ(minor, OXLE_INVALID_HANDLE);
  EXPECT_EQ(idup_se_release_pidu_information(&minor, &pidu), 0u);
  EXPECT_EQ(pidu, nullptr);
  EXPECT_EQ(idup_se_release_pidu_information(&minor, &pidu), 0u);
}

TEST_F(Unprotect, ValidationLogListsEveryPathCertificate) {
  Protected p = protect(*alice_, VTR_PROTECT_SIGN, VTR_QOP_SIGN_SHA256, 0, {}, kData);
  ASSERT_TRUE(p.outcome.ok());
  ASSERT_TRUE(unprotect(*bob_, p.token).outcome.ok());
  // Leaf first, every path certificate but the anchor.
  EXPECT_EQ(credText(*bob_, VALIDATION_LOG), pki().get("VTR_PKI_ALICE_DN") + ": revocation not checked\n" +
                                                 pki().get("VTR_PKI_ISSUING_DN") + ": revocation not checked");
  // Revocation is off: nothing undetermined, nothing failed.
  EXPECT_EQ(credText(*bob_, UNKNOWNREVOCATIONSTATUS_SUBJECT), "");
  EXPECT_EQ(credText(*bob_, VALIDATIONFAIL_SUBJECT), "");
}

}  // namespace
