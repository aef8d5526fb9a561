// Keystore readers over real keystore.conf files: the records and their
// status values, the messages, the checks on secrets and paths.
#include "core/usermap/svxou.h"
#include "util/rkvxsvc/svc_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The components registered, every trace of the component to standard
// error, where the tests look for secrets.
const int kTraceAll = [] {
    // The tracing variable is set before rk_svc_init runs, so the order inside the lambda matters.
    // The status is kept and checked in each SetUp, where a failure can stop a test.
    setenv("SVC_VXO_DBG", "vxo:*.9:STDERR:", 1);
    uint32_t status = 0;
    rk_svc_init(0, &status);
    return static_cast<int>(status);
}();

// Picks which of the four keystore getters read calls.
enum Reader { CMS, PKCS11, OCSP, CRL };

// Holds one record of each kind, so a single object serves every Reader and each check lambda can
// look at the field its reader filled.
struct Records {
    SvxouCmsConfig cms;
    SvxouPkcs11Config pkcs11;
    SvxouOcspConfig ocsp;
    SvxouCrlConfig crl;
};

// Returns the getter's status unchanged; -1 is reached only for a value outside the four
// enumerators.
int read(Reader r, Records *rec)
{
    // Zeroing first gives every call an all-zero record, including when SecretsAreNeverTraced
    // reuses one Records for all four readers in turn.
    memset(rec, 0, sizeof *rec);
    switch (r) {
    case CMS:
        return svxouGetCmsConfig(&rec->cms);
    case PKCS11:
        return svxouGetPkcs11Config(&rec->pkcs11);
    case OCSP:
        return svxouGetOcspConfig(&rec->ocsp);
    case CRL:
        return svxouGetCrlConfig(&rec->crl);
    }
    return -1;
}

// A PKCS#11 entry with all four keys the reader requires. Its PIN is the string
// SecretsAreNeverTraced searches for, and because the file holds a PIN it must stay private, which
// write's default mode 0600 gives.
const char *const kPkcs11 = "pkcs11.library=/usr/lib/p11.so\n"
                            "pkcs11.certificate=alice\n"
                            "pkcs11.token=tok\n"
                            "pkcs11.token_pin=S3cr3tPin\n";

// One table row for run: the file text, the reader, its expected status, and at most one expected
// message.
struct Case {
    const char *what;
    std::string file;
    Reader reader;
    int rc;
    uint32_t message;   // 0: none
    std::string insert; // of the message
    // Runs on the records after status and messages have been compared; null skips it.
    std::function<void(const Records &)> check;
};

// Each test gets its own temporary directory, and VXS_KEYSTORE_CONF points every reader at
// keystore.conf inside it; TearDown clears the variable and removes the directory.
class Keystore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A nonzero kTraceAll means rk_svc_init failed when the binary loaded, so messages and
        // traces would not be captured as the cases expect.
        ASSERT_EQ(kTraceAll, 0);
        // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl then names the new directory.
        char tmpl[] = "/tmp/svxou_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/keystore.conf";
        setenv("VXS_KEYSTORE_CONF", path_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VXS_KEYSTORE_CONF");
        // The path is quoted for the shell; system returns 0 only when rm exits with status 0.
        EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
    void write(const std::string &text, mode_t mode = 0600)
    {
        // Unlinking first makes ofstream create a new file owned by the calling user, so an owner
        // set by chown in an earlier case does not carry over.
        unlink(path_.c_str());
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before chmod.
        std::ofstream(path_) << text;
        // chmod sets the mode exactly, whatever umask the file was created under.
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
    }
    // Runs each row against a freshly written file; SCOPED_TRACE names a failing row, and later
    // rows still run.
    void run(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            write(c.file);
            // Created after write, so the capture holds only the messages of this read.
            qguard::svc::MessageCapture capture;
            auto rec = std::make_unique<Records>();
            EXPECT_EQ(read(c.reader, rec.get()), c.rc);
            if (c.message == 0) {
                // A row with message 0 demands no message at all.
                EXPECT_EQ(capture.ids(), std::vector<uint32_t>{});
            } else {
                // Otherwise exactly one message must appear, and it must have the given id.
                EXPECT_EQ(capture.ids(), std::vector<uint32_t>{c.message});
                // An empty insert skips the insert check, as in the KLVDO2501E rows, which are
                // checked by id alone.
                if (!c.insert.empty()) {
                    EXPECT_EQ(capture.inserts(c.message), std::vector<std::string>{c.insert});
                }
            }
            if (c.check)
                c.check(*rec);
        }
    }
    std::string dir_, path_;
};

TEST_F(Keystore, ProvidersAndTheirKeys)
{
    // A value of 1023 characters is stored whole, while 1024 characters fail the whole read with
    // 14 and KLVDO2501E.
    const std::string long1023(1023, 'c'), long1024(1024, 'c');
    // Statuses across these rows: 18 with KLVDO2503E for a missing key, KLVDO2502E for a doubled
    // key and KLVDO2504E for a relative path; 10 when the file has no key for the provider; 14
    // with KLVDO2501E when the file as a whole does not parse, even if the bad line names another
    // provider. The insert names the key without its provider, and when several pkcs11 keys are
    // missing, library is the one reported.
    std::vector<Case> cases = {
        {"cms with blanks and a comment", "cms.keystore = /db/key  # the database\ncms.certificate=me \n", CMS, 0, 0, "",
         [](const Records &r) {
             // The blanks around the equals sign, the trailing comment and the blank after me are
             // all removed from the stored values.
             EXPECT_STREQ(r.cms.keystore, "/db/key");
             EXPECT_STREQ(r.cms.certificate, "me");
         }},
        {"cms without certificate", "cms.keystore=/db/key\n", CMS, 18, KLVDO2503E, "certificate", nullptr},
        {"cms certificate doubled", "cms.keystore=/k\ncms.certificate=a\ncms.certificate=b\n", CMS, 18, KLVDO2502E,
         "certificate", nullptr},
        {"cms keystore is relative", "cms.keystore=db/key\ncms.certificate=me\n", CMS, 18, KLVDO2504E, "db/key",
         nullptr},
        {"no cms keys", kPkcs11, CMS, 10, 0, "", nullptr},
        {"longest value", "cms.keystore=/k\ncms.certificate=" + long1023 + "\n", CMS, 0, 0, "",
         [&](const Records &r) { EXPECT_EQ(r.cms.certificate, long1023); }},
        {"value too long for its field", "cms.keystore=/k\ncms.certificate=" + long1024 + "\n", CMS, 14, KLVDO2501E,
         "", nullptr},
        {"pkcs11 with secondary keystore", std::string(kPkcs11) + "pkcs11.secondary_keystore=/db/second\n", PKCS11, 0,
         0, "",
         [](const Records &r) {
             // The optional secondary keystore is stored as given when present; the next row shows
             // it left empty when absent.
             EXPECT_STREQ(r.pkcs11.library, "/usr/lib/p11.so");
             EXPECT_STREQ(r.pkcs11.certificate, "alice");
             EXPECT_STREQ(r.pkcs11.token, "tok");
             EXPECT_STREQ(r.pkcs11.tokenPin, "S3cr3tPin");
             EXPECT_STREQ(r.pkcs11.secondaryKeystore, "/db/second");
         }},
        {"pkcs11 without secondary keystore", kPkcs11, PKCS11, 0, 0, "",
         [](const Records &r) { EXPECT_STREQ(r.pkcs11.secondaryKeystore, ""); }},
        {"pkcs11 without token_pin", "pkcs11.library=/l.so\npkcs11.certificate=a\npkcs11.token=t\n", PKCS11, 18,
         KLVDO2503E, "token_pin", nullptr},
        {"pkcs11 library first", "pkcs11.certificate=a\n", PKCS11, 18, KLVDO2503E, "library", nullptr},
        {"pkcs11 library relative", "pkcs11.library=p11.so\npkcs11.certificate=a\npkcs11.token=t\npkcs11.token_pin=1\n",
         PKCS11, 18, KLVDO2504E, "p11.so", nullptr},
        {"pkcs11 secondary keystore relative", std::string(kPkcs11) + "pkcs11.secondary_keystore=./second\n", PKCS11,
         18, KLVDO2504E, "./second", nullptr},
        {"line without equals sign spoils every provider", "cms.keystore=/k\ncms.certificate=c\nocsp.enable\n", CMS, 14,
         KLVDO2501E, "", nullptr},
        {"file of comments", "# nothing\n\n", CMS, 14, KLVDO2501E, "", nullptr},
    };
    run(cases);
}

TEST_F(Keystore, OcspRecord)
{
    // Logical words are read without regard to case: yes, on, true and 1 set a flag, FALSE clears
    // it. Integers are read from their leading digits, so soon reads as 0. Status 18 without a
    // message comes from a value outside its set (WARNING, signature 3) and from ocsp.nonce.size
    // alone, while ocsp.unknown alone or ocsp.log with a proxy host gives 0. A non-logical
    // nonce.check gives 2, and an integer beyond 32 bits gives 14 with KLVDO2501E.
    std::vector<Case> cases = {
        {"every key",
         "ocsp.enable=yes\nocsp.url=http://127.0.0.1:1/\nocsp.http.proxy.host=proxy\nocsp.http.proxy.port=3128\n"
         "ocsp.unknown=reject\nocsp.nonce.generation=on\nocsp.nonce.check=FALSE\nocsp.nonce.size=16\n"
         "ocsp.http.get=1\nocsp.max_response_size=20480\nocsp.cache_size=7\nocsp.timeout=5\nocsp.signature=2\n"
         "ocsp.log=true\n",
         OCSP, 0, 0, "",
         [](const Records &r) {
             const SvxouOcspConfig &o = r.ocsp;
             // enable is a three-state field: yes maps to ON, and off in the next row maps to OFF.
             EXPECT_EQ(o.enable, SVXOU_TRI_ON);
             EXPECT_STREQ(o.url, "http://127.0.0.1:1/");
             EXPECT_STREQ(o.proxyHost, "proxy");
             EXPECT_EQ(o.proxyPort, 3128);
             EXPECT_EQ(o.unknown, SVXOU_UNKNOWN_REJECT);
             // The nonce flags, retrieveWithGet and log are plain 0/1 integers.
             EXPECT_EQ(o.nonceGeneration, 1);
             EXPECT_EQ(o.nonceCheck, 0);
             EXPECT_EQ(o.nonceSize, 16);
             EXPECT_EQ(o.retrieveWithGet, 1);
             EXPECT_EQ(o.maxResponseSize, 20480);
             EXPECT_EQ(o.cacheSize, 7);
             EXPECT_EQ(o.timeout, 5);
             EXPECT_EQ(o.signature, 2);
             EXPECT_EQ(o.log, 1);
         }},
        {"absent keys", "ocsp.enable=off\n", OCSP, 0, 0, "",
         [](const Records &r) {
             const SvxouOcspConfig &o = r.ocsp;
             EXPECT_EQ(o.enable, SVXOU_TRI_OFF);
             EXPECT_STREQ(o.url, "");
             EXPECT_STREQ(o.proxyHost, "");
             EXPECT_EQ(o.unknown, SVXOU_UNKNOWN_NOT_SET);
             // Every integer key left out reads as -1, while an absent log reads as 0.
             for (int32_t v : {o.proxyPort, o.nonceGeneration, o.nonceCheck, o.nonceSize, o.retrieveWithGet,
                               o.maxResponseSize, o.cacheSize, o.timeout, o.signature})
                 EXPECT_EQ(v, -1);
             EXPECT_EQ(o.log, 0);
         }},
        {"unknown WARN in any case", "ocsp.url=http://x/\nocsp.unknown=wArN\n", OCSP, 0, 0, "",
         [](const Records &r) { EXPECT_EQ(r.ocsp.unknown, SVXOU_UNKNOWN_WARN); }},
        {"unknown ACCEPT", "ocsp.url=http://x/\nocsp.unknown=Accept\n", OCSP, 0, 0, "",
         [](const Records &r) { EXPECT_EQ(r.ocsp.unknown, SVXOU_UNKNOWN_ACCEPT); }},
        {"unknown alone needs no server", "ocsp.unknown=warn\n", OCSP, 0, 0, "", nullptr},
        {"unknown longer word", "ocsp.url=http://x/\nocsp.unknown=WARNING\n", OCSP, 18, 0, "", nullptr},
        {"log 1 with a proxy", "ocsp.http.proxy.host=p\nocsp.log=1\n", OCSP, 0, 0, "",
         [](const Records &r) { EXPECT_EQ(r.ocsp.log, 1); }},
        {"nonce.check not logical", "ocsp.enable=on\nocsp.nonce.check=maybe\n", OCSP, 2, 0, "", nullptr},
        {"only nonce.size", "ocsp.nonce.size=8\n", OCSP, 18, 0, "", nullptr},
        {"signature -1", "ocsp.enable=on\nocsp.signature=-1\n", OCSP, 0, 0, "",
         [](const Records &r) { EXPECT_EQ(r.ocsp.signature, -1); }},
        {"signature 3", "ocsp.enable=on\nocsp.signature=3\n", OCSP, 18, 0, "", nullptr},
        {"integer without a leading number reads as 0", "ocsp.enable=on\nocsp.timeout=soon\n", OCSP, 0, 0, "",
         [](const Records &r) { EXPECT_EQ(r.ocsp.timeout, 0); }},
        {"integer beyond 32 bits", "ocsp.enable=on\nocsp.timeout=4294967301\n", OCSP, 14, KLVDO2501E, "", nullptr},
        {"key given twice", "ocsp.enable=on\nocsp.timeout=1\nocsp.timeout=2\n", OCSP, 18, KLVDO2502E, "timeout",
         nullptr},
        {"no ocsp keys", "cms.keystore=/k\n", OCSP, 10, 0, "", nullptr},
    };
    run(cases);
}

TEST_F(Keystore, CrlRecord)
{
    // Without crl.ldap.host the LDAP keys are dropped back to -1 and empty, even when the file
    // sets them. A file holding only crl.ldap.user or only crl.log fails with 18. A non-logical
    // crl.cdp gives 2, and a relative crl.ldap.library gives 18 with KLVDO2504E.
    std::vector<Case> cases = {
        {"every key",
         "crl.cdp=on\ncrl.ldap.host=ldap.example\ncrl.ldap.port=389\ncrl.ldap.user=cn=reader\ncrl.ldap.pass=pw\n"
         "crl.ldap.version=3\ncrl.ldap.library=/usr/lib/ldap.so\ncrl.ldap.cache_lifetime=60\ncrl.ldap.cache_size=9\n"
         "crl.http.proxy.host=proxy\ncrl.http.proxy.port=8080\ncrl.http.max_response_size=4096\n"
         "crl.http.timeout=3\ncrl.http.cache_size=11\ncrl.log=yes\n",
         CRL, 0, 0, "",
         [](const Records &r) {
             const SvxouCrlConfig &c = r.crl;
             EXPECT_EQ(c.cdp, SVXOU_TRI_ON);
             EXPECT_STREQ(c.ldapHost, "ldap.example");
             EXPECT_EQ(c.ldapPort, 389);
             EXPECT_STREQ(c.ldapUser, "cn=reader");
             // The password is read here because write leaves the file at mode 0600.
             EXPECT_STREQ(c.ldapPassword, "pw");
             EXPECT_EQ(c.ldapVersion, 3);
             EXPECT_STREQ(c.ldapLibrary, "/usr/lib/ldap.so");
             EXPECT_EQ(c.ldapCacheLifetime, 60);
             EXPECT_EQ(c.ldapCacheSize, 9);
             EXPECT_STREQ(c.proxyHost, "proxy");
             EXPECT_EQ(c.proxyPort, 8080);
             EXPECT_EQ(c.maxResponseSize, 4096);
             EXPECT_EQ(c.timeout, 3);
             EXPECT_EQ(c.httpCacheSize, 11);
             EXPECT_EQ(c.log, 1);
         }},
        {"without a host the LDAP keys are dropped",
         "crl.cdp=off\ncrl.ldap.port=389\ncrl.ldap.user=u\ncrl.ldap.pass=pw\ncrl.ldap.version=3\n", CRL, 0, 0, "",
         [](const Records &r) {
             const SvxouCrlConfig &c = r.crl;
             EXPECT_EQ(c.cdp, SVXOU_TRI_OFF);
             EXPECT_EQ(c.ldapPort, -1);
             EXPECT_EQ(c.ldapVersion, -1);
             // User and password stay empty although the file sets them, because no host is given.
             EXPECT_STREQ(c.ldapUser, "");
             EXPECT_STREQ(c.ldapPassword, "");
             EXPECT_EQ(c.log, 0);
         }},
        {"only ldap.user", "crl.ldap.user=u\n", CRL, 18, 0, "",
         [](const Records &r) { EXPECT_STREQ(r.crl.ldapUser, ""); }},
        {"only log", "crl.log=1\n", CRL, 18, 0, "", nullptr},
        {"ldap.library relative", "crl.cdp=on\ncrl.ldap.library=libldap.so\n", CRL, 18, KLVDO2504E, "libldap.so",
         nullptr},
        {"cdp not logical", "crl.cdp=perhaps\n", CRL, 2, 0, "", nullptr},
        {"no crl keys", "ocsp.enable=on\n", CRL, 10, 0, "", nullptr},
    };
    run(cases);
}

// Three ways the file cannot be used; each must give 15 and a KLVDO2500E from
// svxouGetProviderList.
TEST_F(Keystore, UnreadableFiles)
{
    struct Case {
        const char *what;
        const char *env; // null: the fixture's file
        bool file;
    } cases[] = {
        {"empty variable", "", false},
        {"missing file", nullptr, false},
        {"empty file", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the fixture's file makes the missing-file row real; the empty-file row writes
        // it again.
        unlink(path_.c_str());
        if (c.file)
            write("");
        setenv("VXS_KEYSTORE_CONF", c.env != nullptr ? c.env : path_.c_str(), 1);
        qguard::svc::MessageCapture capture;
        // A non-null sentinel, so the check below shows the call itself stores nullptr on failure.
        SvxuList *list = reinterpret_cast<SvxuList *>(1);
        EXPECT_EQ(svxouGetProviderList(&list, "cms"), 15);
        EXPECT_EQ(list, nullptr);
        // The insert names the path that was tried: the variable's value when the row sets one,
        // otherwise the fixture's file.
        EXPECT_EQ(capture.inserts(KLVDO2500E), std::vector<std::string>{c.env != nullptr ? c.env : path_});
    }
    SvxuList *list = nullptr;
    // The empty file from the last row is still in place, yet an empty or null provider gives 2,
    // not the 15 that file gave above.
    EXPECT_EQ(svxouGetProviderList(&list, ""), 2);
    EXPECT_EQ(svxouGetProviderList(&list, nullptr), 2);
}

// A file holding a PIN or an LDAP password is read only when it is the
// user's own (or root's) and closed to group and others; the refusal covers
// every provider of the file.
TEST_F(Keystore, SecretsOnlyInPrivateFiles)
{
    // Three bodies: PKCS#11 with a PIN, CRL with an LDAP password, and CMS with neither.
    const std::string pin = kPkcs11;
    const std::string pass = "crl.cdp=on\ncrl.ldap.host=h\ncrl.ldap.pass=pw\n";
    const std::string none = "cms.keystore=/k\ncms.certificate=c\n";
    struct Case {
        const char *what;
        std::string file;
        mode_t mode;
        uid_t owner;
        Reader reader;
        const char *cause; // after the path in KLVDO2500E's insert; null: read
    } cases[] = {
        {"PIN, private", pin, 0600, getuid(), PKCS11, nullptr},
        {"PIN, read-only for the owner", pin, 0400, getuid(), PKCS11, nullptr},
        {"PIN, readable by group", pin, 0640, getuid(), PKCS11,
         " (it holds a PIN or password but mode 640 lets group or others read it)"},
        {"PIN, readable by others", pin, 0604, getuid(), PKCS11,
         " (it holds a PIN or password but mode 604 lets group or others read it)"},
        {"PIN, owned by root", pin, 0600, 0, PKCS11, nullptr},
        {"PIN, owned by another user", pin, 0600, 65534, PKCS11,
         " (it holds a PIN or password but belongs to user 65534)"},
        {"PIN, another provider read", pin + none, 0644, getuid(), CMS,
         " (it holds a PIN or password but mode 644 lets group or others read it)"},
        {"LDAP password, readable by all", pass, 0644, getuid(), CRL,
         " (it holds a PIN or password but mode 644 lets group or others read it)"},
        {"LDAP password, private", pass, 0600, getuid(), CRL, nullptr},
        {"no secret, readable by all", none, 0644, getuid(), CMS, nullptr},
        {"no secret, another user's", none, 0644, 65534, CMS, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file, c.mode);
        // Rows with another owner need chown to that user, which only root can do, so other users
        // skip these rows.
        if (c.owner != getuid()) {
            if (getuid() != 0)
                continue; // only root gives files away
            // A group of (gid_t)-1 leaves the file's group unchanged.
            ASSERT_EQ(chown(path_.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }
        qguard::svc::MessageCapture capture;
        auto rec = std::make_unique<Records>();
        // A refused file gives 15 and exactly one KLVDO2500E; a file that is read gives 0 and no
        // message.
        EXPECT_EQ(read(c.reader, rec.get()), c.cause == nullptr ? 0 : 15);
        EXPECT_EQ(capture.ids(), c.cause == nullptr ? std::vector<uint32_t>{} : std::vector<uint32_t>{KLVDO2500E});
        if (c.cause != nullptr) {
            // The cause shows the mode as octal digits, so 0640 appears as mode 640, and it names
            // another owner by number.
            EXPECT_EQ(capture.inserts(KLVDO2500E), std::vector<std::string>{path_ + c.cause});
        }
    }
}

// Neither the PIN nor the LDAP password shows in any trace or message, on
// success or failure.
TEST_F(Keystore, SecretsAreNeverTraced)
{
    // Each file takes a different path: both secrets set to the same value, a doubled token_pin,
    // and a 2000-character secondary keystore.
    const std::string files[] = {
        std::string(kPkcs11) + "crl.cdp=on\ncrl.ldap.host=h\ncrl.ldap.pass=S3cr3tPin\n",
        std::string(kPkcs11) + "pkcs11.token_pin=S3cr3tPin\n",     // doubled
        std::string(kPkcs11) + "pkcs11.secondary_keystore=" + std::string(2000, 'x') + "\n",
    };
    for (const std::string &file : files) {
        // At 0600 the reads proceed, and at 0644 every reader refuses the file, so both outcomes
        // are searched.
        for (mode_t mode : {0600, 0644}) {
            write(file, mode);
            qguard::svc::MessageCapture capture;
            // Started after MessageCapture, so traced receives all the trace output of the four
            // reads, which the kTraceAll setup sends to stderr.
            CaptureStderr();
            auto rec = std::make_unique<Records>();
            for (Reader r : {CMS, PKCS11, OCSP, CRL})
                read(r, rec.get());
            const std::string traced = GetCapturedStderr();
            // If no trace were written, the absence check below would prove nothing; the getter's
            // name in the output shows tracing reached stderr.
            EXPECT_NE(traced.find("svxouGetPkcs11Config"), std::string::npos) << "traces are on";
            EXPECT_EQ(traced.find("S3cr3tPin"), std::string::npos) << traced;
            // Message texts are searched as well as the traces.
            for (const auto &m : capture.messages())
                EXPECT_EQ(m.text.find("S3cr3tPin"), std::string::npos) << m.text;
        }
    }
}

} // namespace
