/*
 * Runs bare OpenSSL CMS protect and unprotect with the test PKI's alice and bob keys, as the peer
 * the benchmarks time beside the engine. bareCmsLoad reads the PEM certificates and keys once into
 * a BareCms. bareCmsProtect signs with alice, carrying the issuing certificate, and for privacy
 * wraps that DER SignedData in an AES-256-CBC EnvelopedData for bob. bareCmsUnprotect decrypts if
 * needed, then strips the carried certificates with a small DER walker before verifying against
 * the preloaded signer certificate and anchors. Any failure ends the process through bareCmsDie.
 */
#include "bare_cms.h"

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Closes the file either way; a missing file and an unreadable PEM both end in bareCmsDie.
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

// DER written straight into the token.
std::vector<unsigned char> der(CMS_ContentInfo *cms)
{
    // The first call, with no output pointer, returns only the length; the second writes and
    // advances p, so a count that differs from the first means a failed encode.
    std::vector<unsigned char> out(static_cast<size_t>(i2d_CMS_ContentInfo(cms, nullptr)));
    unsigned char *p = out.data();
    if (i2d_CMS_ContentInfo(cms, &p) != static_cast<int>(out.size()))
        bareCmsDie("cannot encode");
    return out;
}

CMS_ContentInfo *parse(const unsigned char *p, size_t len)
{
    // d2i advances only this local copy of p.
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(len));
    if (cms == nullptr)
        bareCmsDie("cannot decode");
    return cms;
}

// A DER element: its tag, where it starts, its contents and its end.
struct Tlv {
    unsigned char tag = 0;
    const unsigned char *start = nullptr, *body = nullptr, *end = nullptr;
};

// Reads the element at p (definite lengths only, as DER has).
Tlv readTlv(const unsigned char *p, const unsigned char *end)
{
    // For example, 30 82 01 0a gives tag 0x30; 0x82 means two length bytes, 0x010a = 266, and the
    // body starts four bytes in. A count of 0 (indefinite length) or more than a size_t holds is
    // rejected, as is any length running past end.
    Tlv t;
    t.start = p;
    if (end - p < 2)
        bareCmsDie("bad DER");
    t.tag = *p++;
    size_t len = *p++;
    if (len & 0x80) {
        size_t n = len & 0x7f;
        if (n == 0 || n > sizeof len || static_cast<size_t>(end - p) < n)
            bareCmsDie("bad DER");
        for (len = 0; n > 0; n--)
            len = (len << 8) | *p++;
    }
    if (static_cast<size_t>(end - p) < len)
        bareCmsDie("bad DER");
    t.body = p;
    t.end = p + len;
    return t;
}

// Appends the header of an element of this tag and contents length.
void putHeader(std::vector<unsigned char> *out, unsigned char tag, size_t len)
{
    // For example, a length of 300 (0x12c) writes 0x82, 0x01, 0x2c; lengths below 0x80 take the
    // single short form.
    out->push_back(tag);
    if (len < 0x80) {
        out->push_back(static_cast<unsigned char>(len));
        return;
    }
    int n = 0;
    while (n < static_cast<int>(sizeof len) && (len >> (8 * n)) != 0)
        n++;
    out->push_back(static_cast<unsigned char>(0x80 | n));
    while (n-- > 0)
        out->push_back(static_cast<unsigned char>(len >> (8 * n)));
}

// The size of the header putHeader writes for this length.
size_t headerSize(size_t len)
{
    // Tag byte, length byte, then one byte per significant byte of the length: 300 gives 4, 100
    // gives 2.
    size_t n = 2;
    if (len >= 0x80)
        for (; len != 0; len >>= 8)
            n++;
    return n;
}

// The SignedData ContentInfo at der without its certificates, into out: the
// verifier already holds them parsed, so decoding them again on every token
// (a public-key decode each) is work a careful user does not do.
void withoutCertificates(const unsigned char *der, size_t len, std::vector<unsigned char> *out)
{
    // Walks ContentInfo, its content type, the explicit [0], SignedData, version, digest
    // algorithms and encapsulated content; the next element is the certificates only if its tag is
    // 0xa0, else the token is copied unchanged.
    const Tlv ci = readTlv(der, der + len), oid = readTlv(ci.body, ci.end);
    const Tlv explicit0 = readTlv(oid.end, ci.end), sd = readTlv(explicit0.body, explicit0.end);
    const Tlv version = readTlv(sd.body, sd.end), digests = readTlv(version.end, sd.end);
    const Tlv content = readTlv(digests.end, sd.end), certs = readTlv(content.end, sd.end);
    out->clear();
    if (certs.tag != 0xa0) {
        out->assign(der, der + len);
        return;
    }
    // The new SignedData body is everything before and after the certificates. Lengths are rebuilt
    // from the inside out: a body of 1000 bytes gives a SignedData of 1004, and the outer length
    // is the OID's bytes plus 4 plus 1004.
    const size_t sdBody = static_cast<size_t>((certs.start - sd.body) + (sd.end - certs.end));
    const size_t sdLen = headerSize(sdBody) + sdBody;
    putHeader(out, 0x30, static_cast<size_t>(oid.end - oid.start) + headerSize(sdLen) + sdLen);
    out->insert(out->end(), oid.start, oid.end);
    putHeader(out, 0xa0, sdLen);
    putHeader(out, 0x30, sdBody);
    out->insert(out->end(), sd.body, certs.start);
    out->insert(out->end(), certs.end, sd.end);
}

// A thread's output buffers, emptied before each use and kept.
struct OutBios {
    // Used thread_local by bareCmsUnprotect, so each benchmark thread keeps its own memory buffers
    // and vector across iterations.
    BIO *inner = BIO_new(BIO_s_mem()), *clear = BIO_new(BIO_s_mem());
    std::vector<unsigned char> signedDer;
    ~OutBios()
    {
        BIO_free(inner);
        BIO_free(clear);
    }
};

// Resetting a memory BIO empties it, so each output starts from nothing.
BIO *emptied(BIO *b)
{
    (void)BIO_reset(b);
    return b;
}

} // namespace

// Exits with status 2 after naming the step that failed.
void bareCmsDie(const char *what)
{
    std::fprintf(stderr, "%s (run ctest -R ventrel_pki.setup first)\n", what);
    std::exit(2);
}

// anchors hold the root and issuing certificates; carried holds the issuing certificate, embedded
// when signing; signerCerts holds alice's certificate, the only source the verifier uses once the
// token's certificates are stripped.
void bareCmsLoad(const VtrPkiEnv &pki, BareCms *cms)
{
    cms->aliceCert = readCert(pki.get("VTR_PKI_ALICE_CERT"));
    cms->bobCert = readCert(pki.get("VTR_PKI_BOB_CERT"));
    cms->aliceKey = readKey(pki.get("VTR_PKI_ALICE_KEY"));
    cms->bobKey = readKey(pki.get("VTR_PKI_BOB_KEY"));
    X509 *issuing = readCert(pki.get("VTR_PKI_ISSUING_CERT"));
    cms->anchors = X509_STORE_new();
    X509_STORE_add_cert(cms->anchors, readCert(pki.get("VTR_PKI_ROOT_CERT")));
    X509_STORE_add_cert(cms->anchors, issuing);
    cms->bobCerts = sk_X509_new_null();
    sk_X509_push(cms->bobCerts, cms->bobCert);
    cms->carried = sk_X509_new_null();
    sk_X509_push(cms->carried, issuing);
    cms->signerCerts = sk_X509_new_null();
    sk_X509_push(cms->signerCerts, cms->aliceCert);
}

std::vector<unsigned char> bareCmsProtect(const BareCms &cms, bool privacy, const std::string &data)
{
    BIO *in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    // CMS_BINARY keeps the data free of line-ending translation; CMS_NOSMIMECAP leaves out the
    // capabilities attribute.
    CMS_ContentInfo *sd = CMS_sign(cms.aliceCert, cms.aliceKey, cms.carried, in, CMS_BINARY | CMS_NOSMIMECAP);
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
    thread_local OutBios bios;
    const unsigned char *signedDer = token.data();
    size_t signedLen = token.size();
    if (privacy) {
        CMS_ContentInfo *ed = parse(token.data(), token.size());
        if (CMS_decrypt(ed, cms.bobKey, cms.bobCert, nullptr, emptied(bios.inner), CMS_BINARY) != 1)
            bareCmsDie("bare decrypt failed");
        CMS_ContentInfo_free(ed);
        char *p = nullptr;
        signedLen = static_cast<size_t>(BIO_get_mem_data(bios.inner, &p));
        // Points into bios.inner's memory and stays valid only until that buffer is next emptied.
        signedDer = reinterpret_cast<const unsigned char *>(p);
    }
    withoutCertificates(signedDer, signedLen, &bios.signedDer);
    CMS_ContentInfo *sd = parse(bios.signedDer.data(), bios.signedDer.size());
    // CMS_NOINTERN makes the verifier look for the signer only in signerCerts; the clear output
    // goes to bios.clear and is not read.
    if (CMS_verify(sd, cms.signerCerts, cms.anchors, nullptr, emptied(bios.clear), CMS_BINARY | CMS_NOINTERN) != 1)
        bareCmsDie("bare verify failed");
    CMS_ContentInfo_free(sd);
}
