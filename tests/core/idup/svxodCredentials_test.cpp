// Process credentials through the engine's toolkit table: from a key
// database, from a token with and without a secondary key database, and
// every way an acquisition fails with the messages that explain it.
#include "core/idup/svxod.h"
#include "core/idup/svxodCredentials.h"
#include "engine_env.h"
#include "util/rkvxsvc/svc_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using engine_test::pki;

namespace {

// Every test binds first. The binding happens once per process, so a failed bind fails every test
// here.
class Credentials : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_test::bindToolkit()); }
};

// Signs a fixed text with SHA-256 through the credential's environment and unprotects the token
// again. It returns the originator name that the toolkit reports, or an empty string when
// unprotect fails. Callers compare the result with a DN to learn whose key the credentials hold.
std::string signer(SvxodCredentials *c)
{
    const auto &t = svxodOxleIdup;
    OM_uint32 minor = 0;
    idup_se_protect_options *opts = t.idup_se_alloc_protect_options(&minor);
    EXPECT_NE(opts, nullptr);
    // Returning here skips the releases below, which would have nothing to free.
    if (opts == nullptr)
        return "";
    opts->protect_operation = VTR_PROTECT_SIGN;
    opts->sign_qop_alg = VTR_QOP_SIGN_SHA256;
    std::string data = "signed with the process credentials";
    // The output buffers start empty, so the unconditional releases at the end are harmless if
    // protect or unprotect filled nothing.
    gss_buffer_desc in{data.size(), &data[0]}, token{0, nullptr}, clear{0, nullptr};
    OM_uint32 ignored = 0;
    EXPECT_EQ(t.idup_se_singlebuffer_protect(c->environment, opts, nullptr, &in, &minor, &token, &ignored), 0u)
        << minor;
    idup_se_pidu_information *pidu = t.idup_se_alloc_pidu_information(&minor);
    std::string originator;
    // After a failed unprotect the originator stays empty and pidu is never read. The caller's DN
    // comparison then fails instead of crashing.
    if (t.idup_se_singlebuffer_unprotect(c->environment, &token, nullptr, &minor, &clear, pidu) == 0) {
        EXPECT_EQ(std::string(static_cast<char *>(clear.value), clear.length), data);
        originator.assign(static_cast<char *>(pidu->originator_name->value), pidu->originator_name->length);
    }
    t.idup_se_release_pidu_information(&minor, &pidu);
    t.gss_release_buffer(&minor, &token);
    t.gss_release_buffer(&minor, &clear);
    t.idup_se_release_protect_options(&minor, &opts);
    return originator;
}

// Asks the toolkit to resolve dn as a recipient certificate through the credential and returns its
// status, 0 when found. The name is released at once because only the status is used.
int importRecipient(SvxodCredentials *c, const std::string &dn)
{
    gss_buffer_desc text{dn.size(), const_cast<char *>(dn.c_str())};
    gss_name_t name = GSS_C_NO_NAME;
    int rc = svxodOxleIdup.vtroxle_import_recipient_cert(c->toolkitCredential, &text, nullptr, nullptr, nullptr,
                                                        nullptr, &name);
    OM_uint32 minor = 0;
    svxodOxleIdup.gss_release_name(&minor, &name);
    return rc;
}

TEST_F(Credentials, FromKeyDatabaseAndFromToken)
{
    const std::string alice = pki().get("VTR_PKI_ALICE_DN"), bob = pki().get("VTR_PKI_BOB_DN");
    const std::string module = pki().get("VTR_PKI_PKCS11_MODULE"), token = pki().get("VTR_PKI_TOKEN_LABEL"),
                      pin = pki().get("VTR_PKI_TOKEN_PIN"), label = pki().get("VTR_PKI_TOKEN_CERT_LABEL");
    // bobImport is the import status expected for bob. It is 0 wherever a key database holding bob
    // is part of the credentials, and OXLE_RECIPIENT_NOT_FOUND for the token alone.
    struct Case {
        const char *what;
        std::string keystore, label, library, token, pin, secondary;
        bool onToken;
        int bobImport; // a peer of the key database, absent from the token
    } cases[] = {
        {"key database", pki().get("VTR_PKI_KDB_ALICE"), "alice", "", "", "", "", false, 0},
        {"token alone", SVXOD_PKCS11_KEYSTORE, label, module, token, pin, "", true,
         static_cast<int>(OXLE_RECIPIENT_NOT_FOUND)},
        {"token with secondary key database", SVXOD_PKCS11_KEYSTORE, label, module, token, pin,
         pki().get("VTR_PKI_KDB_SECONDARY"), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qguard::svc::MessageCapture capture;
        SvxodCredentials *creds = nullptr;
        // A typed null lets the conditional operator pass null for all token arguments in the key
        // database case.
        const char *none = nullptr;
        const bool kdb = !c.onToken;
        ASSERT_EQ(svxodGetCredentials(c.keystore.c_str(), c.label.c_str(), kdb ? none : c.library.c_str(),
                                      kdb ? none : c.token.c_str(), kdb ? none : c.pin.c_str(),
                                      kdb ? none : c.secondary.c_str(), &creds),
                  0);
        ASSERT_NE(creds, nullptr);
        // A successful acquisition emits no messages at all.
        EXPECT_EQ(capture.ids(), std::vector<uint32_t>{});
        EXPECT_NE(creds->environment, nullptr);
        EXPECT_NE(creds->idupCredential, nullptr);
        // The token handle is set only for credentials acquired from the token.
        EXPECT_EQ(creds->token != nullptr, c.onToken);
        // All three sources must sign as alice. For the token cases, this shows the label picked
        // alice's key on the token.
        EXPECT_EQ(signer(creds), alice);
        EXPECT_EQ(importRecipient(creds, bob), c.bobImport);
        // Release succeeds and clears the caller's pointer.
        EXPECT_EQ(svxodReleaseCredentials(&creds), 0);
        EXPECT_EQ(creds, nullptr);
    }
    // Release accepts both a null address and an address holding null, and returns 0 for each.
    EXPECT_EQ(svxodReleaseCredentials(nullptr), 0);
    SvxodCredentials *none = nullptr;
    EXPECT_EQ(svxodReleaseCredentials(&none), 0);
    // A missing output address is refused with 2, the same code every acquisition failure below
    // returns.
    EXPECT_EQ(svxodGetCredentials(pki().get("VTR_PKI_KDB_ALICE").c_str(), "alice", nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
              2);
}

// Credentials released after the toolkit was unbound: nothing calls into
// the library that is gone; the record is freed.
TEST_F(Credentials, ReleaseAfterTheToolkitWasUnbound)
{
    // Runs in a child because svxodDestroy unbinds the toolkit for the whole process, and the
    // once-per-process binding would not bind it again for later tests.
    EXPECT_TRUE(engine_test::inChild([] {
        SvxodCredentials *creds = nullptr;
        ASSERT_EQ(svxodGetCredentials(pki().get("VTR_PKI_KDB_ALICE").c_str(), "alice", nullptr, nullptr, nullptr,
                                      nullptr, &creds),
                  0);
        svxodDestroy();
        EXPECT_EQ(svxodReleaseCredentials(&creds), 0);
        EXPECT_EQ(creds, nullptr);
    }));
}

// One acquisition that must be refused. It holds the arguments, the user to run as, the message
// ids in order, and the inserts of the first message.
struct Failure {
    const char *what;
    std::string keystore, label;
    bool token;                  // the PKI's token with the fields below
    std::string tokenLabel, pin, secondary;
    uid_t uid;                   // -1: as the test runs
    std::vector<uint32_t> ids;   // the messages, in order
    std::vector<std::string> inserts; // of the first message
};

void expectFailure(const Failure &f)
{
    qguard::svc::MessageCapture capture;
    // A non-null marker: the checks below prove that a failure leaves the caller's pointer
    // untouched.
    SvxodCredentials *creds = reinterpret_cast<SvxodCredentials *>(0x1);
    const std::string module = pki().get("VTR_PKI_PKCS11_MODULE");
    // In token cases the keystore field is ignored and the PKI's module is always used.
    int rc = f.token ? svxodGetCredentials(SVXOD_PKCS11_KEYSTORE, f.label.c_str(), module.c_str(),
                                           f.tokenLabel.c_str(), f.pin.c_str(), f.secondary.c_str(), &creds)
                     : svxodGetCredentials(f.keystore.c_str(), f.label.c_str(), nullptr, nullptr, nullptr, nullptr,
                                           &creds);
    EXPECT_EQ(rc, 2) << f.what;
    EXPECT_EQ(creds, reinterpret_cast<SvxodCredentials *>(0x1)) << f.what;
    EXPECT_EQ(capture.ids(), f.ids) << f.what;
    ASSERT_FALSE(f.ids.empty()) << f.what;
    EXPECT_EQ(capture.inserts(f.ids.front()), f.inserts) << f.what;
    // Every failure ends with KLVDO2003E, whose insert is the return code 2 written as eight
    // digits.
    EXPECT_EQ(capture.inserts(KLVDO2003E), std::vector<std::string>{"00000002"}) << f.what;
}

// Each way the toolkit can refuse the credentials, diagnosed from the key
// database's files. Permission cases run in a child that has become another
// user (the suite runs as root, which reads everything).
TEST_F(Credentials, EveryFailureIsExplained)
{
    engine_test::TempDir dir;
    const std::string d = dir.path, alice = pki().get("VTR_PKI_KDB_ALICE");
    // A plain file, so the path d/file/x passes through something that is not a directory.
    ASSERT_EQ(system(("touch '" + d + "/file'").c_str()), 0);
    engine_test::copyKeyDatabase(alice, d + "/loop", 0644, 0600);
    ASSERT_EQ(unlink((d + "/loop.sth").c_str()), 0);
    // loop.sth is replaced by a link to itself, so opening the stash never resolves.
    ASSERT_EQ(symlink("loop.sth", (d + "/loop.sth").c_str()), 0);
    // Mode 0600 under the suite's root user makes the key database unreadable for nobody.
    engine_test::copyKeyDatabase(alice, d + "/private", 0600, 0600);
    engine_test::copyKeyDatabase(alice, d + "/stash-private", 0644, 0600);
    engine_test::copyKeyDatabase(alice, d + "/stash-nobody", 0644, 0600);
    // The stash owned by nobody while the test runs as another user produces the ownership
    // diagnosis.
    ASSERT_EQ(chown((d + "/stash-nobody.sth").c_str(), engine_test::kNobody, static_cast<gid_t>(-1)), 0);
    // Mode 0666 makes the key database writable by others, which is refused even for the owner.
    engine_test::copyKeyDatabase(alice, d + "/shared", 0666, 0600);
    const std::string tokenLabel = pki().get("VTR_PKI_TOKEN_LABEL"), pin = pki().get("VTR_PKI_TOKEN_PIN");
    // -1 is also inChild's default, and here it marks the cases that run in this process.
    const uid_t me = static_cast<uid_t>(-1), nobody = engine_test::kNobody;
    // Each ids list is a diagnosis followed by KLVDO2003E. The inserts usually give the path and
    // the file's extension, plus either an error number or a note on mode or owner. For a missing
    // label, they give the label, the key database and the toolkit status. The token cases have no
    // key database to diagnose a missing label, so only the summary message is expected.
    const std::vector<Failure> cases = {
        {"keystore named with its extension", alice + ".kdb", "alice", false, "", "", "", me,
         {KLVDO2017E, KLVDO2003E}, {alice + ".kdb", ".kdb"}},
        {"missing keystore named with its extension", d + "/none.kdb", "alice", false, "", "", "", me,
         {KLVDO2018E, KLVDO2003E}, {d + "/none.kdb", ".kdb"}},
        {"missing key database", d + "/none", "alice", false, "", "", "", me, {KLVDO2019E, KLVDO2003E},
         {d + "/none", ".kdb"}},
        {"key database unreadable", d + "/private", "alice", false, "", "", "", nobody, {KLVDO2020E, KLVDO2003E},
         {d + "/private", ".kdb"}},
        {"key database path through a file", d + "/file/x", "alice", false, "", "", "", me,
         {KLVDO2021E, KLVDO2003E}, {d + "/file/x", ".kdb", "20"}},
        {"missing stash", pki().get("VTR_PKI_KDB_NO_STASH"), "alice", false, "", "", "", me,
         {KLVDO2022E, KLVDO2003E}, {pki().get("VTR_PKI_KDB_NO_STASH"), ".sth"}},
        {"stash unreadable", d + "/stash-private", "alice", false, "", "", "", nobody, {KLVDO2023E, KLVDO2003E},
         {d + "/stash-private", ".sth"}},
        {"stash a symbolic link loop", d + "/loop", "alice", false, "", "", "", me, {KLVDO2021E, KLVDO2003E},
         {d + "/loop", ".sth", "40"}},
        {"stash open to others", pki().get("VTR_PKI_KDB_STASH_MODE"), "alice", false, "", "", "", me,
         {KLVDO2023E, KLVDO2003E}, {pki().get("VTR_PKI_KDB_STASH_MODE"), ".sth (mode 644: open to group or others)"}},
        {"stash of another user", d + "/stash-nobody", "alice", false, "", "", "", me, {KLVDO2023E, KLVDO2003E},
         {d + "/stash-nobody", ".sth (owned by user " + std::to_string(nobody) + ", not by this process's user " +
                                   std::to_string(geteuid()) + ")"}},
        {"key database writable by others", d + "/shared", "alice", false, "", "", "", me,
         {KLVDO2020E, KLVDO2003E}, {d + "/shared", ".kdb (mode 666: open to group or others)"}},
        {"stash with a wrong password", pki().get("VTR_PKI_KDB_WRONG_PASSWORD"), "alice", false, "", "", "", me,
         {KLVDO2024E, KLVDO2003E}, {"14"}},
        {"label not in the key database", alice, "nobody", false, "", "", "", me, {KLVDO2016E, KLVDO2003E},
         {"nobody", alice, std::to_string(OXLE_NAME_NOT_FOUND)}},
        {"token without PIN", "", "alice", true, tokenLabel, "", "", me, {KLVDO2011W, KLVDO2003E}, {}},
        {"token with a wrong PIN", "", "alice", true, tokenLabel, pin + "0", "", me, {KLVDO2012E, KLVDO2003E},
         {std::to_string(OXLE_TOKEN_PIN_INVALID)}},
        {"no such token", "", "alice", true, tokenLabel + "-gone", pin, "", me, {KLVDO2012E, KLVDO2003E},
         {std::to_string(OXLE_TOKEN_NOT_PRESENT)}},
        {"label not on the token, no key database to diagnose", "", "nobody", true, tokenLabel, pin, "", me,
         {KLVDO2003E}, {"00000002"}},
        {"token with a missing secondary key database", "", "alice", true, tokenLabel, pin, d + "/none", me,
         {KLVDO2019E, KLVDO2003E}, {d + "/none", ".kdb"}},
    };
    // Cases for another user run in a child that switches its uid. The child's failures show up
    // here only as a false result, tagged with the case's name.
    for (const Failure &f : cases) {
        if (f.uid == me)
            expectFailure(f);
        else
            EXPECT_TRUE(engine_test::inChild([&] { expectFailure(f); }, f.uid)) << f.what;
    }
}

} // namespace
