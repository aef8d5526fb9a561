// OCSP and CRL settings pushed into the credential, and revocation checking
// as they configure it: the test responder on the loopback address (good,
// revoked, unknown, no answer in time) and CRLs from distribution points.
#include "core/idup/svxod.h"
#include "core/idup/svxodCredentials.h"
#include "engine_env.h"
#include "responder_process.h"
#include "util/rkvxsvc/svc_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <string>

using engine_test::pki;

namespace {

struct OcspRecord {
    // After zeroing, every numeric field is set to -1. The tests treat -1 and empty text as values
    // not given, while 0 is a real value.
    SvxouOcspConfig r;
    OcspRecord()
    {
        memset(&r, 0, sizeof r);
        for (int32_t *v : {&r.proxyPort, &r.nonceGeneration, &r.nonceCheck, &r.nonceSize, &r.retrieveWithGet,
                           &r.maxResponseSize, &r.cacheSize, &r.timeout, &r.signature})
            *v = -1;
    }
};

struct CrlRecord {
    // Uses the same convention as OcspRecord: -1 and empty text are not given.
    SvxouCrlConfig r;
    CrlRecord()
    {
        memset(&r, 0, sizeof r);
        for (int32_t *v : {&r.ldapVersion, &r.ldapPort, &r.ldapCacheLifetime, &r.ldapCacheSize, &r.proxyPort,
                           &r.maxResponseSize, &r.timeout, &r.httpCacheSize})
            *v = -1;
    }
};

class Revocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a freshly bound toolkit and its own credentials.
        ASSERT_TRUE(engine_test::bindToolkit());
        ASSERT_EQ(svxodGetCredentials(pki().get("VTR_PKI_KDB_ALICE").c_str(), "alice", nullptr, nullptr, nullptr,
                                      nullptr, &creds_),
                  0);
    }
    void TearDown() override
    {
        // The responder is stopped before the credentials are released, whether or not the test
        // started it.
        vtrResponderStop(&responder_);
        svxodReleaseCredentials(&creds_);
    }
    oxle_cred_id_t cred() const { return creds_->toolkitCredential; }
    int32_t getInt(int attr) const
    {
        // -99 cannot be confused with a value that was actually read. A failed read is reported
        // with its attribute.
        int32_t v = -99;
        EXPECT_EQ(svxodOxleIdup.vtroxle_cred_get_int(cred(), attr, &v), 0) << attr;
        return v;
    }
    int getBool(int attr) const
    {
        int v = -99;
        EXPECT_EQ(svxodOxleIdup.vtroxle_cred_get_bool(cred(), attr, &v), 0) << attr;
        return v;
    }
    std::string getText(int attr) const
    {
        gss_buffer_desc b{0, nullptr};
        EXPECT_EQ(svxodOxleIdup.vtroxle_cred_get_buf(cred(), attr, &b), 0) << attr;
        // The buffer is copied as a C string before the toolkit releases it; a null buffer reads
        // as "".
        std::string s = b.value != nullptr ? std::string(static_cast<char *>(b.value)) : "";
        OM_uint32 minor = 0;
        svxodOxleIdup.gss_release_buffer(&minor, &b);
        return s;
    }
    // Imports the DN as a recipient certificate, which is where these tests see revocation
    // checked. The rc is the toolkit's answer, and the name is released either way.
    int importRecipient(const std::string &dn)
    {
        gss_buffer_desc text{dn.size(), const_cast<char *>(dn.c_str())};
        gss_name_t name = GSS_C_NO_NAME;
        int rc = svxodOxleIdup.vtroxle_import_recipient_cert(cred(), &text, nullptr, nullptr, nullptr, nullptr,
                                                            &name);
        OM_uint32 minor = 0;
        svxodOxleIdup.gss_release_name(&minor, &name);
        return rc;
    }
    SvxodCredentials *creds_ = nullptr;
    VtrResponder responder_;
};

TEST_F(Revocation, ArgumentsAndSwitchedOffSettings)
{
    OcspRecord off, on;
    off.r.enable = SVXOU_TRI_OFF;
    on.r.enable = SVXOU_TRI_ON;
    CrlRecord crlOff;
    crlOff.r.cdp = SVXOU_TRI_OFF;
    SvxodCredentials empty{};
    struct Case {
        const char *what;
        std::function<int(int32_t *)> call;
        int rc;
        int32_t reason;
    } cases[] = {
        {"OCSP without a record", [&](int32_t *r) { return svxodInitOcsp(creds_, nullptr, r); }, 2, 2195},
        {"CRL without a record", [&](int32_t *r) { return svxodInitCrl(creds_, nullptr, r); }, 2, 2195},
        {"OCSP off without a URL", [&](int32_t *r) { return svxodInitOcsp(nullptr, &off.r, r); }, 1, 2321},
        {"CRL off without an LDAP host", [&](int32_t *r) { return svxodInitCrl(nullptr, &crlOff.r, r); }, 1, 2321},
        {"no credentials", [&](int32_t *r) { return svxodInitOcsp(nullptr, &on.r, r); }, 2, 2035},
        {"no toolkit credential", [&](int32_t *r) { return svxodInitOcsp(&empty, &on.r, r); }, 2, 2035},
    };
    for (const Case &c : cases) {
        // The -1 start means every path must write a reason.
        int32_t reason = -1;
        EXPECT_EQ(c.call(&reason), c.rc) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
    // A null reason pointer fails with 2, and OCSP_ENABLE shows that nothing was set.
    EXPECT_EQ(svxodInitOcsp(creds_, &on.r, nullptr), 2);
    EXPECT_EQ(getBool(OCSP_ENABLE), 0) << "nothing was set";
}

// Every value given becomes its attribute; a value not given leaves the
// attribute at the toolkit's default.
TEST_F(Revocation, OcspValuesBecomeAttributes)
{
    OcspRecord all;
    all.r.enable = SVXOU_TRI_ON;
    strcpy(all.r.url, "http://127.0.0.1:9/ocsp");
    strcpy(all.r.proxyHost, "proxy.example");
    all.r.proxyPort = 3128;
    // 0 is a given value, so both nonce switches are set off explicitly.
    all.r.nonceGeneration = 0;
    all.r.nonceCheck = 0;
    all.r.nonceSize = 20;
    all.r.retrieveWithGet = 1;
    all.r.maxResponseSize = 4096;
    all.r.cacheSize = 3;
    all.r.timeout = 7;
    int32_t reason = -1;
    ASSERT_EQ(svxodInitOcsp(creds_, &all.r, &reason), 0);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(getBool(OCSP_ENABLE), 1);
    EXPECT_EQ(getText(OCSP_URL), "http://127.0.0.1:9/ocsp");
    EXPECT_EQ(getText(OCSP_PROXY_SERVER_NAME), "proxy.example");
    EXPECT_EQ(getInt(OCSP_PROXY_SERVER_PORT), 3128);
    EXPECT_EQ(getBool(OCSP_NONCE_GENERATION_ENABLE), 0);
    EXPECT_EQ(getBool(OCSP_NONCE_CHECK_ENABLE), 0);
    EXPECT_EQ(getInt(OCSP_NONCE_SIZE), 20);
    EXPECT_EQ(getBool(OCSP_RETRIEVE_VIA_GET), 1);
    EXPECT_EQ(getInt(OCSP_MAX_RESPONSE_SIZE), 4096);
    EXPECT_EQ(getInt(OCSP_CLIENT_CACHE_SIZE), 3);
    EXPECT_EQ(getInt(OCSP_TIMEOUT), 7);
}

TEST_F(Revocation, OnlyGivenValuesAreSet)
{
    // Switched off with a URL: the switch is set off, then the URL.
    OcspRecord offWithUrl;
    offWithUrl.r.enable = SVXOU_TRI_OFF;
    strcpy(offWithUrl.r.url, "http://127.0.0.1:9/");
    int32_t reason = -1;
    ASSERT_EQ(svxodInitOcsp(creds_, &offWithUrl.r, &reason), 0);
    EXPECT_EQ(getBool(OCSP_ENABLE), 0);
    EXPECT_EQ(getText(OCSP_URL), "http://127.0.0.1:9/");
    // Only a proxy: nothing else moves from its default.
    OcspRecord proxyOnly;
    strcpy(proxyOnly.r.proxyHost, "proxy");
    ASSERT_EQ(svxodInitOcsp(creds_, &proxyOnly.r, &reason), 0);
    EXPECT_EQ(getText(OCSP_PROXY_SERVER_NAME), "proxy");
    // These are the toolkit's defaults: nonce check 1, nonce size 16, timeout 10 and proxy port 0.
    EXPECT_EQ(getBool(OCSP_NONCE_CHECK_ENABLE), 1);
    EXPECT_EQ(getInt(OCSP_NONCE_SIZE), 16);
    EXPECT_EQ(getInt(OCSP_TIMEOUT), 10);
    EXPECT_EQ(getInt(OCSP_PROXY_SERVER_PORT), 0);
}

TEST_F(Revocation, CrlValuesBecomeAttributes)
{
    CrlRecord all;
    all.r.cdp = SVXOU_TRI_ON;
    all.r.ldapVersion = 3;
    strcpy(all.r.ldapHost, "ldap.example");
    all.r.ldapPort = 389;
    strcpy(all.r.ldapUser, "cn=reader");
    strcpy(all.r.ldapPassword, "secret");
    strcpy(all.r.ldapLibrary, "/usr/lib/libldap.so");
    all.r.ldapCacheLifetime = 60;
    all.r.ldapCacheSize = 5;
    strcpy(all.r.proxyHost, "proxy.example");
    all.r.proxyPort = 8080;
    all.r.maxResponseSize = 65536;
    all.r.timeout = 4;
    all.r.httpCacheSize = 2;
    int32_t reason = -1;
    ASSERT_EQ(svxodInitCrl(creds_, &all.r, &reason), 0);
    EXPECT_EQ(getBool(URI_CDP_DISABLE), 0) << "the key enables, the attribute disables";
    EXPECT_EQ(getInt(LDAP_SERVER_VERSION), 3);
    EXPECT_EQ(getText(LDAP_SERVER), "ldap.example");
    EXPECT_EQ(getInt(LDAP_SERVER_PORT), 389);
    EXPECT_EQ(getText(LDAP_USER), "cn=reader");
    EXPECT_EQ(getText(LDAP_DRIVER_PATH), "/usr/lib/libldap.so");
    EXPECT_EQ(getInt(CRL_CACHE_ENTRY_LIFETIME), 60);
    EXPECT_EQ(getInt(CRL_CACHE_SIZE), 5);
    EXPECT_EQ(getText(HTTP_PROXY_SERVER_NAME), "proxy.example");
    EXPECT_EQ(getInt(HTTP_PROXY_SERVER_PORT), 8080);
    EXPECT_EQ(getInt(HTTP_CDP_MAX_RESPONSE_SIZE), 65536);
    EXPECT_EQ(getInt(HTTP_CDP_TIMEOUT), 4);
    EXPECT_EQ(getInt(HTTP_CRL_CACHE_SIZE), 2);
    CrlRecord off;
    off.r.cdp = SVXOU_TRI_OFF;
    strcpy(off.r.ldapHost, "ldap.example");
    ASSERT_EQ(svxodInitCrl(creds_, &off.r, &reason), 0);
    // cdp off sets URI_CDP_DISABLE to 1.
    EXPECT_EQ(getBool(URI_CDP_DISABLE), 1);
}

// The first value the toolkit refuses ends the settings: what came before
// stays set, nothing after it is set.
TEST_F(Revocation, RefusedValueStopsTheSettings)
{
    OcspRecord r;
    r.r.enable = SVXOU_TRI_ON;
    // The URL is refused; the switch set before it stays on. The URL, proxy and timeout after it
    // keep their defaults, rc is 2, reason is 2063, and no message is issued.
    strcpy(r.r.url, "not a URL");
    strcpy(r.r.proxyHost, "proxy");
    r.r.timeout = 3;
    int32_t reason = -1;
    qguard::svc::MessageCapture capture;
    EXPECT_EQ(svxodInitOcsp(creds_, &r.r, &reason), 2);
    EXPECT_EQ(reason, 2063);
    EXPECT_EQ(getBool(OCSP_ENABLE), 1);
    EXPECT_EQ(getText(OCSP_URL), "");
    EXPECT_EQ(getText(OCSP_PROXY_SERVER_NAME), "");
    EXPECT_EQ(getInt(OCSP_TIMEOUT), 10);
    EXPECT_EQ(capture.ids(), std::vector<uint32_t>{});
}

// A toolkit without the six attribute operations can take no settings.
TEST_F(Revocation, ToolkitWithoutAttributeOperations)
{
    // The bound toolkit has all the operations, so the answer is 0.
    EXPECT_EQ(svxodIsOxleCrlSupported(), 0);
    EXPECT_TRUE(engine_test::inChild([&] {
        // Clearing one entry is enough: support reports 2, and both inits refuse with reason 2497
        // and one KLVDO2029E each.
        svxodOxleIdup.vtroxle_cred_get_buf = nullptr; // as a toolkit lacking it binds
        EXPECT_EQ(svxodIsOxleCrlSupported(), 2);
        OcspRecord o;
        o.r.enable = SVXOU_TRI_ON;
        CrlRecord c;
        c.r.cdp = SVXOU_TRI_ON;
        qguard::svc::MessageCapture capture;
        int32_t reason = -1;
        EXPECT_EQ(svxodInitOcsp(creds_, &o.r, &reason), 2);
        EXPECT_EQ(reason, 2497);
        EXPECT_EQ(svxodInitCrl(creds_, &c.r, &reason), 2);
        EXPECT_EQ(reason, 2497);
        EXPECT_EQ(capture.ids(), (std::vector<uint32_t>{KLVDO2029E, KLVDO2029E}));
    }));
}

// OCSP with the test responder: the answer decides, an unknown certificate
// is undetermined (the engine's WARN or REJECT acts on attribute 224).
TEST_F(Revocation, OcspWithTheTestResponder)
{
    // Port 0 lets the responder take any free port; its URL is read back.
    ASSERT_TRUE(vtrResponderStart(pki(), {"--port", "0"}, &responder_));
    OcspRecord r;
    r.r.enable = SVXOU_TRI_ON;
    // Copies at most size - 1 characters, so the zero left by memset keeps the URL terminated.
    strncpy(r.r.url, responder_.url().c_str(), sizeof r.r.url - 1);
    r.r.timeout = 10;
    int32_t reason = -1;
    ASSERT_EQ(svxodInitOcsp(creds_, &r.r, &reason), 0);
    const struct {
        const char *dnKey;
        int rc;
        bool undetermined;
    } cases[] = {
        {"VTR_PKI_BOB_DN", 0, false},
        {"VTR_PKI_REVOKED_DN", static_cast<int>(OXLE_CERT_NOT_VALID), false},
        {"VTR_PKI_UNKNOWN_DN", 0, true},
    };
    for (const auto &c : cases) {
        const std::string dn = pki().get(c.dnKey);
        EXPECT_EQ(importRecipient(dn), c.rc) << dn;
        // The attribute holds the undetermined certificate's DN and is empty otherwise.
        EXPECT_EQ(getText(UNKNOWNREVOCATIONSTATUS_SUBJECT), c.undetermined ? dn : "") << dn;
    }
}

// A responder that does not answer in time costs the configured timeout,
// not more; the status is then undetermined.
TEST_F(Revocation, SilentResponderCostsAtMostTheTimeout)
{
    // The responder is told to delay far beyond the 1-second timeout set below.
    ASSERT_TRUE(vtrResponderStart(pki(), {"--port", "0", "--delay", "20000"}, &responder_));
    OcspRecord r;
    r.r.enable = SVXOU_TRI_ON;
    strncpy(r.r.url, responder_.url().c_str(), sizeof r.r.url - 1);
    r.r.timeout = 1;
    int32_t reason = -1;
    ASSERT_EQ(svxodInitOcsp(creds_, &r.r, &reason), 0);
    const std::string bob = pki().get("VTR_PKI_BOB_DN");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(importRecipient(bob), 0);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
        1000.0;
    // Two certificates are checked (bob and the issuing CA), each bounded.
    EXPECT_LT(seconds, 2 * 1 + 2.0);
    // rfind at position 0 tests that the recorded subject starts with bob's DN.
    EXPECT_EQ(getText(UNKNOWNREVOCATIONSTATUS_SUBJECT).rfind(bob, 0), 0u);
}

// CRLs from the certificates' distribution points, which name the PKI's own
// port (the responder serves them there).
TEST_F(Revocation, CrlsFromDistributionPoints)
{
    // Serves on the PKI's own port because the distribution points name it.
    ASSERT_TRUE(vtrResponderStart(pki(), {"--port", pki().get("VTR_PKI_PORT")}, &responder_));
    CrlRecord r;
    r.r.cdp = SVXOU_TRI_ON;
    r.r.timeout = 3;
    int32_t reason = -1;
    ASSERT_EQ(svxodInitCrl(creds_, &r.r, &reason), 0);
    const struct {
        const char *dnKey;
        int rc;
    } cases[] = {
        {"VTR_PKI_BOB_DN", 0},
        {"VTR_PKI_UNKNOWN_DN", 0}, // unknown to OCSP only: the CRL does not list it
        {"VTR_PKI_REVOKED_DN", static_cast<int>(OXLE_CERT_NOT_VALID)},
    };
    for (const auto &c : cases) {
        const std::string dn = pki().get(c.dnKey);
        EXPECT_EQ(importRecipient(dn), c.rc) << dn;
        // With CRLs served, no certificate is left undetermined.
        EXPECT_EQ(getText(UNKNOWNREVOCATIONSTATUS_SUBJECT), "") << dn;
    }
    vtrResponderStop(&responder_);
    // Without anyone serving the CRLs the status cannot be decided.
    const std::string bob = pki().get("VTR_PKI_BOB_DN");
    // With the server stopped, the import still succeeds but bob's status is recorded as
    // undetermined.
    EXPECT_EQ(importRecipient(bob), 0);
    EXPECT_EQ(getText(UNKNOWNREVOCATIONSTATUS_SUBJECT).rfind(bob, 0), 0u);
}

} // namespace
