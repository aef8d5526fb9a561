// The set-up of a protected open: credentials acquired once, tried again
// after a failure (2035), OCSP and CRL settings applied again after a
// failure (2063), and each connection's unprotect flags. The state is the
// process's, so every scenario runs in a child process of its own.
#include "core/intercpt/svxiCredentials.h"
#include "engine_env.h"
#include "util/rkvxsvc/svc_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using engine_test::pki;

namespace {

// A null file means the open finds no keystore.conf: runScenario only removes the file and writes
// nothing.
const char *const kMissing = nullptr;

// One protected open: the keystore.conf it finds (null: none) and what
// it must give.
struct Open {
    // The text goes through expand before it is written, so it may hold @KDB@, @TOKEN@ and the
    // other placeholders.
    const char *file;
    int rc;
    // Checked only when rc is nonzero; an open that gives 0 must leave reason at 0.
    VXLONG reason;                // when rc is 2
    std::vector<uint32_t> ids;    // messages written
    // Compared exactly with the connection's unprotectFlags after the open, so every bit must
    // match.
    VXLONG flags;                 // the connection's unprotect flags after it
    // Compares the process credentials with those recorded after the previous open; before the
    // first open that record is null.
    bool sameCredentials;         // the credentials of the open before stay
};

// The opens run in order in one child process with one ConnContext, so each open sees the process
// state the earlier ones left.
struct Scenario {
    const char *what;
    std::vector<Open> opens;
};

// Replaces @KDB@, @TOKEN@ and so on with the PKI's values.
std::string expand(std::string text)
{
    const std::pair<const char *, std::string> values[] = {
        {"@KDB@", pki().get("VTR_PKI_KDB_ALICE")},
        {"@MODULE@", pki().get("VTR_PKI_PKCS11_MODULE")},
        {"@TOKEN@", pki().get("VTR_PKI_TOKEN_LABEL")},
        {"@PIN@", pki().get("VTR_PKI_TOKEN_PIN")},
        {"@LABEL@", pki().get("VTR_PKI_TOKEN_CERT_LABEL")},
    };
    // Each placeholder is replaced at every occurrence, with the search restarting from the front
    // after each replacement.
    for (const auto &v : values)
        for (size_t at; (at = text.find(v.first)) != std::string::npos;)
            text.replace(at, strlen(v.first), v.second);
    return text;
}

void runScenario(const Scenario &s, const std::string &path)
{
    auto conn = std::make_unique<ConnContext>();
    // Zeroed so that unprotectFlags and the other fields start at 0 before the first open.
    memset(conn.get(), 0, sizeof *conn);
    SvxodCredentials *before = nullptr;
    for (size_t i = 0; i < s.opens.size(); i++) {
        const Open &o = s.opens[i];
        SCOPED_TRACE(std::string(s.what) + ", open " + std::to_string(i + 1));
        // The file is removed before every open, so a kMissing open finds none even after an
        // earlier open wrote one.
        unlink(path.c_str());
        if (o.file != kMissing) {
            std::ofstream(path) << expand(o.file);
            chmod(path.c_str(), 0600);
        }
        // One capture per open, so ids holds only the messages this open wrote.
        qguard::svc::MessageCapture capture;
        VXLONG reason = 0;
        EXPECT_EQ(svxiSetUpProtectedOpen(conn.get(), &reason), o.rc);
        EXPECT_EQ(reason, o.rc != 0 ? o.reason : 0);
        EXPECT_EQ(capture.ids(), o.ids);
        EXPECT_EQ(conn->unprotectFlags, o.flags);
        if (o.sameCredentials) {
            EXPECT_EQ(svxiGetProcessCredentials(), before);
        }
        // Credentials are expected exactly when the open succeeded or failed with 2063. For
        // example, a first open with no file gives 2035 and leaves them null, while a settings
        // failure keeps the credentials it had already acquired.
        before = svxiGetProcessCredentials();
        EXPECT_EQ(before != nullptr, o.rc == 0 || o.reason == 2063);
    }
}

// Each test binds the toolkit and points VXS_KEYSTORE_CONF at keystore.conf in a temporary
// directory that the scenarios rewrite.
class ProtectedOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_test::bindToolkit());
        path_ = dir_.path + "/keystore.conf";
        setenv("VXS_KEYSTORE_CONF", path_.c_str(), 1);
    }
    void TearDown() override { unsetenv("VXS_KEYSTORE_CONF"); }
    // Each scenario runs in its own child process, so the process credentials start out
    // unacquired, and a failure is reported under the scenario's name.
    void run(const std::vector<Scenario> &scenarios)
    {
        for (const Scenario &s : scenarios)
            EXPECT_TRUE(engine_test::inChild([&] { runScenario(s, path_); })) << s.what;
    }
    engine_test::TempDir dir_;
    std::string path_;
};

const char *const kCms = "cms.keystore=@KDB@\ncms.certificate=alice\n";
const char *const kToken = "pkcs11.library=@MODULE@\npkcs11.token=@TOKEN@\npkcs11.token_pin=@PIN@\n"
                           "pkcs11.certificate=@LABEL@\n";
// Short names for the flag bits that the expected flags combine.
const VXLONG kWarn = SVXI_UNPROTECT_WARN_OCSP_UNKNOWN, kReject = SVXI_UNPROTECT_REJECT_OCSP_UNKNOWN,
             kLog = SVXI_UNPROTECT_VALIDATION_LOG;

// In the first scenario the second open succeeds on "garbage" with the same credentials, which
// shows the file is not read again once credentials exist.
TEST_F(ProtectedOpen, CredentialsOnceAndAgainAfterAFailure)
{
    const std::string both = std::string(kToken) + kCms;
    run({
        {"key database, then the file is not read again",
         {{kCms, 0, 0, {}, 0, false}, {"garbage", 0, 0, {}, 0, true}, {kMissing, 0, 0, {}, 0, true}}},
        {"token preferred to the key database", {{both.c_str(), 0, 0, {}, 0, false}}},
        {"no file, then a good one",
         {{kMissing, 2, 2035, {KLVDO2500E}, 0, false}, {kCms, 0, 0, {}, 0, false}}},
        {"unparsable file", {{"cms.keystore\n", 2, 2035, {KLVDO2501E}, 0, false}}},
        {"token keys incomplete: the key database is not tried",
         {{"pkcs11.library=/l.so\ncms.keystore=@KDB@\ncms.certificate=alice\n", 2, 2035, {KLVDO2503E}, 0,
           false}}},
        {"key database keys incomplete", {{"cms.keystore=@KDB@\n", 2, 2035, {KLVDO2503E}, 0, false}}},
        {"keys of neither provider: the missing key is named",
         {{"keystore=@KDB@\ncertificate=alice\n", 2, 2035, {KLVDO2503E}, 0, false}}},
        {"key database missing, then there",
         {{"cms.keystore=/nonexistent/kdb\ncms.certificate=alice\n", 2, 2035, {KLVDO2019E, KLVDO2003E}, 0,
           false},
          {kCms, 0, 0, {}, 0, false}}},
    });
}

// The last case expects 2035 with its OCSP mistake unreported, because the incomplete key database
// keys fail before any setting is read.
TEST_F(ProtectedOpen, SettingsAppliedAgainAfterAFailure)
{
    const std::string badOcsp = std::string(kCms) + "ocsp.nonce.size=8\n";
    const std::string badCrl = std::string(kCms) + "crl.ldap.user=u\n";
    const std::string refusedOcsp = std::string(kCms) + "ocsp.url=not a URL\n";
    const std::string refusedCrl = std::string(kCms) + "crl.cdp=on\ncrl.http.proxy.port=70000\n";
    const std::string good = std::string(kCms) + "ocsp.enable=off\nocsp.url=http://127.0.0.1:9/\n";
    run({
        {"OCSP keys wrong, then right",
         {{badOcsp.c_str(), 2, 2063, {KLVDM1006E}, 0, false}, {good.c_str(), 0, 0, {}, 0, true}}},
        {"CRL keys wrong", {{badCrl.c_str(), 2, 2063, {KLVDM1007E}, 0, false}}},
        {"OCSP refused by the toolkit, then right",
         {{refusedOcsp.c_str(), 2, 2063, {KLVDM1008E}, 0, false}, {good.c_str(), 0, 0, {}, 0, true}}},
        {"CRL refused by the toolkit", {{refusedCrl.c_str(), 2, 2063, {KLVDM1009E}, 0, false}}},
        {"settings never read before the credentials",
         {{(std::string("cms.keystore=@KDB@\n") + "ocsp.nonce.size=8\n").c_str(), 2, 2035, {KLVDO2503E}, 0,
           false}}},
    });
}

// Only the UNKNOWN policy and the validation log set bits. Accept sets none, and with OCSP
// switched off its other keys are dropped.
TEST_F(ProtectedOpen, UnprotectFlagsFollowTheSettings)
{
    const std::string cms = kCms;
    const std::string url = "ocsp.url=http://127.0.0.1:9/\n";
    const std::string reject = cms + url + "ocsp.unknown=REJECT\n", warn = cms + url + "ocsp.unknown=warn\n",
                      accept = cms + url + "ocsp.unknown=Accept\n", crlLog = cms + "crl.cdp=on\ncrl.log=yes\n",
                      ocspLog = cms + url + "ocsp.log=1\n",
                      offKeepsNothing = cms + "ocsp.enable=off\nocsp.unknown=reject\nocsp.log=1\n";
    run({
        {"no revocation settings", {{kCms, 0, 0, {}, 0, false}}},
        {"UNKNOWN rejected", {{reject.c_str(), 0, 0, {}, kReject, false}}},
        {"UNKNOWN warned", {{warn.c_str(), 0, 0, {}, kWarn, false}}},
        {"UNKNOWN accepted", {{accept.c_str(), 0, 0, {}, 0, false}}},
        {"CRL validation log, on every later open",
         {{crlLog.c_str(), 0, 0, {}, kLog, false}, {kMissing, 0, 0, {}, kLog, true}}},
        {"OCSP validation log", {{ocspLog.c_str(), 0, 0, {}, kLog, false}}},
        {"OCSP switched off keeps nothing", {{offKeepsNothing.c_str(), 0, 0, {}, 0, false}}},
    });
}

// Many threads opening protected queues at once: the credentials are
// acquired once and every open succeeds with them.
TEST_F(ProtectedOpen, ManyThreadsAcquireOnce)
{
    // The file is written before the child starts, so the child's threads all find the same
    // configuration.
    std::ofstream(path_) << expand(kCms);
    chmod(path_.c_str(), 0600);
    EXPECT_TRUE(engine_test::inChild([] {
        const int kThreads = 8;
        std::vector<std::thread> threads;
        std::atomic<int> ok{0};
        // Each thread writes only its own slot, so the threads need no lock; the pointers are
        // compared after every thread has joined.
        std::vector<SvxodCredentials *> seen(kThreads);
        for (int i = 0; i < kThreads; i++) {
            threads.emplace_back([&, i] {
                auto conn = std::make_unique<ConnContext>();
                memset(conn.get(), 0, sizeof *conn);
                VXLONG reason = 0;
                // The counter is atomic because all eight threads increment it at once.
                if (svxiSetUpProtectedOpen(conn.get(), &reason) == 0)
                    ok++;
                seen[i] = svxiGetProcessCredentials();
            });
        }
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(ok.load(), kThreads);
        // Every thread must see the first thread's credentials, and those must be non-null, so the
        // credentials were acquired once and then shared.
        for (SvxodCredentials *c : seen)
            EXPECT_EQ(c, seen.front());
        EXPECT_NE(seen.front(), nullptr);
    }));
}

} // namespace
