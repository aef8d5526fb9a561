#include "bare_cms.h"

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>

namespace {

X509 *readCert(const std::string &file)
{
    FILE *f = std::fopen(file.c_str(), "r");
    X509 *c = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr)
        std::fclose(f);
    if (c == nullptr)
        bareCmsDie("cannot read a certificate");
    return c;
}

EVP_PKEY *readKey(const std::string &file)
{
    FILE *f = std::fopen(file.c_str(), "r");
    EVP_PKEY *k = f != nullptr ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr)
        std::fclose(f);
    if (k == nullptr)
        bareCmsDie("cannot read a key");
    return k;
}

std::vector<unsigned char> der(CMS_ContentInfo *cms)
{
    unsigned char *p = nullptr;
    int n = i2d_CMS_ContentInfo(cms, &p);
    std::vector<unsigned char> out(p, p + (n > 0 ? n : 0));
    OPENSSL_free(p);
    return out;
}

} // namespace

void bareCmsDie(const char *what)
{
    std::fprintf(stderr, "%s (run ctest -R ventrel_pki.setup first)\n", what);
    std::exit(2);
}

void bareCmsLoad(const VtrPkiEnv &pki, BareCms *cms)
{
    cms->aliceCert = readCert(pki.get("VTR_PKI_ALICE_CERT"));
    cms->bobCert = readCert(pki.get("VTR_PKI_BOB_CERT"));
    cms->aliceKey = readKey(pki.get("VTR_PKI_ALICE_KEY"));
    cms->bobKey = readKey(pki.get("VTR_PKI_BOB_KEY"));
    cms->anchors = X509_STORE_new();
    X509_STORE_add_cert(cms->anchors, readCert(pki.get("VTR_PKI_ROOT_CERT")));
    X509_STORE_add_cert(cms->anchors, readCert(pki.get("VTR_PKI_ISSUING_CERT")));
    cms->bobCerts = sk_X509_new_null();
    sk_X509_push(cms->bobCerts, cms->bobCert);
}

std::vector<unsigned char> bareCmsProtect(const BareCms &cms, bool privacy, const std::string &data)
{
    BIO *in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    CMS_ContentInfo *sd = CMS_sign(cms.aliceCert, cms.aliceKey, nullptr, in, CMS_BINARY | CMS_NOSMIMECAP);
    std::vector<unsigned char> token = der(sd);
    CMS_ContentInfo_free(sd);
    BIO_free(in);
    if (!privacy)
        return token;
    in = BIO_new_mem_buf(token.data(), static_cast<int>(token.size()));
    CMS_ContentInfo *ed = CMS_encrypt(cms.bobCerts, in, EVP_aes_256_cbc(), CMS_BINARY);
    token = der(ed);
    CMS_ContentInfo_free(ed);
    BIO_free(in);
    return token;
}

void bareCmsUnprotect(const BareCms &cms, bool privacy, const std::vector<unsigned char> &token)
{
    std::vector<unsigned char> inner = token;
    if (privacy) {
        BIO *in = BIO_new_mem_buf(token.data(), static_cast<int>(token.size()));
        CMS_ContentInfo *ed = d2i_CMS_bio(in, nullptr);
        BIO *out = BIO_new(BIO_s_mem());
        if (CMS_decrypt(ed, cms.bobKey, cms.bobCert, nullptr, out, CMS_BINARY) != 1)
            bareCmsDie("bare decrypt failed");
        char *p = nullptr;
        long n = BIO_get_mem_data(out, &p);
        inner.assign(p, p + n);
        BIO_free(out);
        CMS_ContentInfo_free(ed);
        BIO_free(in);
    }
    BIO *in = BIO_new_mem_buf(inner.data(), static_cast<int>(inner.size()));
    CMS_ContentInfo *sd = d2i_CMS_bio(in, nullptr);
    BIO *out = BIO_new(BIO_s_mem());
    if (CMS_verify(sd, nullptr, cms.anchors, nullptr, out, CMS_BINARY) != 1)
        bareCmsDie("bare verify failed");
    BIO_free(out);
    CMS_ContentInfo_free(sd);
    BIO_free(in);
}
