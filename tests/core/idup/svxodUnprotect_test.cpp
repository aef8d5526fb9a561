// Unprotect: signer checks, undetermined revocation status with WARN and
// REJECT, long signer names, and many threads on one environment.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "responder_process.h"
#include "token_maker.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using qguard::svc::MessageCapture;

// A token signed by an end entity of the test PKI with bare OpenSSL.
std::vector<unsigned char> signedBy(const char *who, const std::string &data)
{
    // The name must use the upper-case pki.env spelling: "ALICE" reads VTR_PKI_ALICE_CERT and
    // VTR_PKI_ALICE_KEY, so every case below passes upper-case names.
    const std::string up = who;
    PemIdentity signer(pki().get("VTR_PKI_" + up + "_CERT"), pki().get("VTR_PKI_" + up + "_KEY"));
    return makeSigned({&signer}, data, "SHA256");
}

// Carol checks revocation through OCSP with the test responder.
class Revocation : public EngineSuite {
protected:
    static void SetUpTestSuite()
    {
        EngineSuite::SetUpTestSuite();
        // The responder is started once for the whole suite, and each SetUp points carol's fresh
        // credentials at its URL.
        ASSERT_TRUE(vtrResponderStart(pki(), {"--port", "0"}, &responder_));
    }
    static void TearDownTestSuite()
    {
        // Teardown runs in reverse order, so the responder stops before the base suite tears down.
        vtrResponderStop(&responder_);
        EngineSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        // New credentials for each test keep one test's attributes from carrying into the next;
        // TearDown releases them.
        carol_ = engineCredentials(pki().get("VTR_PKI_KDB_CAROL"), "carol");
        ASSERT_NE(carol_, nullptr);
        ASSERT_EQ(setTextAttribute(carol_, OCSP_URL, responder_.url()), 0);
    }
    void TearDown() override { releaseEngineCredentials(&carol_); }
    // Shared by every test in the suite; it is defined outside the class, just below.
    static VtrResponder responder_;
    SvxodCredentials *carol_ = nullptr;
};
VtrResponder Revocation::responder_;

// One table row: rc is expected both as the return code and as the completion code, and messages
// must match in count and order, because the whole vector is compared.
struct RevocationCase {
    const char *name;
    const char *signer; // pki.env name
    int32_t flags;
    int rc;
    std::vector<uint32_t> messages; // issued, in this order
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RevocationCase &c, std::ostream *os) { *os << c.name; }

class RevocationTable : public Revocation, public ::testing::WithParamInterface<RevocationCase> {};

// Short names for the flag bits, so the table rows fit; they are combined with |.
const int32_t W = SVXOD_UNPROTECT_WARN, R = SVXOD_UNPROTECT_REJECT, L = SVXOD_UNPROTECT_LOG;

TEST_P(RevocationTable, FlagsDecideWhatAnUndeterminedStatusDoes)
{
    const RevocationCase &c = GetParam();
    std::vector<unsigned char> token = signedBy(c.signer, "checked");
    // The capture is created just before the call, so it holds only the messages this unprotect
    // issues.
    MessageCapture capture;
    Unprotection u = unprotectToken(carol_, token, c.flags);
    EXPECT_EQ(u.rc, c.rc);
    EXPECT_EQ(u.compCode, c.rc);
    // A successful case must return the clear data, and a refused one reason 2063.
    if (c.rc == 0) {
        EXPECT_EQ(u.clear, "checked");
    } else {
        EXPECT_EQ(u.reason, 2063);
    }
    EXPECT_EQ(capture.ids(), c.messages);
}

// Reading the rows: an UNKNOWN signer under R is refused with 2034E then 2010E, under W it is
// accepted with 2033W, and under L alone or no flags it is accepted silently. REVOKED and EXPIRED
// are refused even when W is set, and the log bit only changes their second message from 2031E to
// 2032E.
INSTANTIATE_TEST_SUITE_P(
    Signers, RevocationTable,
    ::testing::Values(
        RevocationCase{"goodRejectLogged", "ALICE", R | L, 0, {}},
        RevocationCase{"unknownRejectLogged", "UNKNOWN", R | L, 2, {KLVDO2034E, KLVDO2010E}},
        RevocationCase{"unknownWarnLogged", "UNKNOWN", W | L, 0, {KLVDO2033W}},
        // REJECT and WARN act whatever the log bit.
        RevocationCase{"unknownRejectUnlogged", "UNKNOWN", R, 2, {KLVDO2034E, KLVDO2010E}},
        RevocationCase{"unknownWarnUnlogged", "UNKNOWN", W, 0, {KLVDO2033W}},
        RevocationCase{"unknownNeither", "UNKNOWN", L, 0, {}},
        RevocationCase{"unknownNoFlags", "UNKNOWN", 0, 0, {}},
        RevocationCase{"revokedUnlogged", "REVOKED", 0, 2, {KLVDO2010E, KLVDO2031E}},
        RevocationCase{"revokedLogged", "REVOKED", L, 2, {KLVDO2010E, KLVDO2032E}},
        RevocationCase{"expiredUnlogged", "EXPIRED", 0, 2, {KLVDO2010E, KLVDO2031E}},
        RevocationCase{"expiredLogged", "EXPIRED", L | W, 2, {KLVDO2010E, KLVDO2032E}}),
    [](const ::testing::TestParamInfo<RevocationCase> &i) { return std::string(i.param.name); });

TEST_F(Revocation, MessagesNameTheSubjectsAndTheToolkitsVerdict)
{
    MessageCapture capture;
    Unprotection u = unprotectToken(carol_, signedBy("UNKNOWN", "x"), R);
    EXPECT_EQ(u.rc, 2);
    ASSERT_EQ(capture.inserts(KLVDO2034E).size(), 1u);
    // rfind at position 0 can match only at offset 0, so this checks that the insert starts with
    // the subject's DN and allows text after it.
    EXPECT_EQ(capture.inserts(KLVDO2034E)[0].rfind(pki().get("VTR_PKI_UNKNOWN_DN"), 0), 0u);
    EXPECT_EQ(capture.inserts(KLVDO2010E), (std::vector<std::string>{"0", "0"}));
    // The capture is cleared so the second call's inserts are checked on their own.
    capture.clear();
    u = unprotectToken(carol_, signedBy("REVOKED", "x"), L);
    ASSERT_EQ(capture.inserts(KLVDO2032E).size(), 1u);
    EXPECT_EQ(capture.inserts(KLVDO2032E)[0].rfind(pki().get("VTR_PKI_REVOKED_DN"), 0), 0u);
}

// Each thread reads the attributes of its own last operation: a thread
// whose signer's status is undetermined is rejected, the others never.
TEST_F(Revocation, VerdictsBelongToTheirThread)
{
    // Both tokens are built once, before any thread starts, and only read by the threads.
    const std::vector<unsigned char> good = signedBy("ALICE", "good"), unknown = signedBy("UNKNOWN", "unknown");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; i++) {
                // (t + i) % 2 alternates the choice, with thread 0 starting on the UNKNOWN signer
                // and thread 1 on ALICE. Over 6 threads of 8 calls this gives 24 of each.
                const bool pickUnknown = (t + i) % 2 == 0;
                Unprotection u = unprotectToken(carol_, pickUnknown ? unknown : good, R | L);
                // Under R an UNKNOWN signer must give 2 and ALICE 0. A thread that read another
                // thread's verdict would count here; the counter is atomic because every thread
                // increments it.
                if (u.rc != (pickUnknown ? 2 : 0))
                    ++wrong;
            }
        });
    }
    // Every thread is joined before the counter is read.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- what the token says -----------------------------------------------------

class Signer : public EngineSuite {};

TEST_F(Signer, ALongNameIsCutAndMarked)
{
    MessageCapture capture;
    Unprotection u = unprotectToken(bob_, signedBy("LONG", "long"));
    ASSERT_EQ(u.rc, 0);
    const std::string full = pki().get("VTR_PKI_LONG_DN");
    // A DN of 1023 characters or fewer would not exercise the cut, so the test stops here if the
    // PKI's name is too short.
    ASSERT_GT(full.size(), 1023u);
    // The engine keeps the first 1023 characters and sets originatorCut; the short ALICE name
    // below must leave the flag at 0.
    EXPECT_EQ(std::string(u.info.originatorDN), full.substr(0, 1023));
    EXPECT_EQ(u.info.originatorCut, 1);
    Unprotection shortName = unprotectToken(bob_, signedBy("ALICE", "short"));
    EXPECT_EQ(shortName.info.originatorCut, 0);
}

TEST_F(Signer, NoRecordStillGivesTheData)
{
    Protection p = protectData(alice_, policy(1, 103, 200), "no record");
    ASSERT_EQ(p.rc, 0);
    unsigned char *clear = nullptr;
    int32_t length = 0, cc = -1, reason = 0;
    // The call is made directly with nullptr as the seventh argument, where unprotectToken is not
    // used, and the clear data must still come back. The buffer it returns is released with
    // free().
    ASSERT_EQ(svxodUnProtectMessage(bob_, p.token.data(), static_cast<int32_t>(p.token.size()), &clear, &length, 0,
                                    nullptr, &cc, &reason),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(clear), static_cast<size_t>(length)), "no record");
    free(clear);
}

TEST_F(Signer, DamagedOrMissingTokensFail)
{
    Protection p = protectData(alice_, policy(1, 103, 200), "damaged");
    ASSERT_EQ(p.rc, 0);
    // The signed data itself altered.
    std::vector<unsigned char> damaged = p.token;
    const std::string asText(damaged.begin(), damaged.end());
    // The signed-only token carries the data readably. Without this check find would return npos,
    // and the index below would fall outside the vector.
    ASSERT_NE(asText.find("damaged"), std::string::npos);
    // XOR 0x20 flips one bit of the first byte of the signed text, so the signature no longer
    // matches.
    damaged[asText.find("damaged")] ^= 0x20;
    // The altered token, a short DER-shaped sequence and a single 0xFF byte must each fail the
    // same way: rc 2, reason 2063 and KLVDO2010E.
    const std::vector<std::vector<unsigned char>> tokens = {damaged, {0x30, 0x03, 0x02, 0x01, 0x01}, {0xFF}};
    for (const auto &t : tokens) {
        MessageCapture capture;
        Unprotection u = unprotectToken(bob_, t);
        EXPECT_EQ(u.rc, 2);
        EXPECT_EQ(u.reason, 2063);
        EXPECT_TRUE(capture.contains(KLVDO2010E));
    }
    unsigned char *clear = nullptr;
    int32_t length = 0, cc = 0, reason = 0;
    // Argument checks: a null token with length 4, a zero length and null credentials each return
    // 2. The reason is checked only after the last call.
    EXPECT_EQ(svxodUnProtectMessage(bob_, nullptr, 4, &clear, &length, 0, nullptr, &cc, &reason), 2);
    EXPECT_EQ(svxodUnProtectMessage(bob_, "abcd", 0, &clear, &length, 0, nullptr, &cc, &reason), 2);
    EXPECT_EQ(svxodUnProtectMessage(nullptr, "abcd", 4, &clear, &length, 0, nullptr, &cc, &reason), 2);
    EXPECT_EQ(reason, 2063);
}

// ---- what the toolkit reports, altered ----------------------------------------------

// The toolkit's unprotect, after which the test alters what the PIDU
// information reports about the token: its protection type and QoPs, or
// the originator's name.
struct Report {
    // When options is false the toolkit's protect options are left as it reported them.
    bool options = false;
    OM_uint32 type = 0, signQop = 0, encQop = 0;
    // An empty string keeps the toolkit's originator name; std::string size counts embedded zero
    // bytes, which the zero-byte test depends on.
    std::string originator; // empty: the toolkit's
};
// The state is global because the replacement is installed as a plain function pointer with no
// context. TearDown resets g_report.
Report g_report;
// pidu->originator_name is left pointing here after the call returns, and this buffer points into
// g_report.originator, so that string must not change until the engine has read the name.
gss_buffer_desc g_originator;
idup_se_singlebuffer_unprotect_fn g_toolkitUnprotect = nullptr;

OM_uint32 alteredUnprotect(idup_env_t env, const gss_buffer_t token, void *reserved, OM_uint32 *minor,
                           gss_buffer_t out, idup_se_pidu_information *pidu)
{
    // The real toolkit runs first; a failing status is returned untouched, and only a successful
    // report is altered.
    OM_uint32 status = g_toolkitUnprotect(env, token, reserved, minor, out, pidu);
    if (status != 0)
        return status;
    if (g_report.options) {
        // These writes assume the toolkit filled in protect_options; they run only when a test has
        // set g_report.options.
        pidu->protect_options->protect_operation = g_report.type;
        pidu->protect_options->sign_qop_alg = g_report.signQop;
        pidu->protect_options->enc_qop_alg = g_report.encQop;
    }
    if (!g_report.originator.empty()) {
        g_originator = gss_buffer_desc{g_report.originator.size(), &g_report.originator[0]};
        pidu->originator_name = &g_originator;
    }
    return status;
}

// The toolkit's attribute read, failing for the subjects of undetermined
// revocation status.
vtroxle_cred_get_buf_fn g_toolkitGetBuf = nullptr;
// Only UNKNOWNREVOCATIONSTATUS_SUBJECT fails, with the nonzero value 7; every other attribute goes
// to the saved toolkit read.
int unreadableStatuses(oxle_cred_id_t credential, int attr, gss_buffer_t value)
{
    if (attr == UNKNOWNREVOCATIONSTATUS_SUBJECT)
        return 7;
    return g_toolkitGetBuf(credential, attr, value);
}

class Reported : public EngineSuite {
protected:
    void SetUp() override
    {
        // Each real entry is saved before it is replaced; otherwise TearDown would restore the
        // replacement. The attribute read is saved here but replaced only by the test that needs
        // it.
        g_toolkitUnprotect = svxodOxleIdup.idup_se_singlebuffer_unprotect;
        svxodOxleIdup.idup_se_singlebuffer_unprotect = alteredUnprotect;
        g_toolkitGetBuf = svxodOxleIdup.vtroxle_cred_get_buf;
    }
    void TearDown() override
    {
        svxodOxleIdup.idup_se_singlebuffer_unprotect = g_toolkitUnprotect;
        svxodOxleIdup.vtroxle_cred_get_buf = g_toolkitGetBuf;
        // Later tests start with nothing altered.
        g_report = Report{};
    }
};

// Statuses that cannot be read: under REJECT the message is refused, as
// one of undetermined status would be; WARN accepts it. Both say why.
TEST_F(Reported, UnreadableRevocationStatuses)
{
    // SetUp has already saved the real read, and TearDown puts it back.
    svxodOxleIdup.vtroxle_cred_get_buf = unreadableStatuses;
    const struct {
        int32_t flags;
        int rc;
        std::vector<uint32_t> messages;
    } cases[] = {
        {R, 2, {KLVDO2030E, KLVDO2010E}},
        {R | L, 2, {KLVDO2030E, KLVDO2010E}},
        {W | L, 0, {KLVDO2030E}},
        {L, 0, {}},
    };
    const std::vector<unsigned char> token = signedBy("ALICE", "status");
    for (const auto &c : cases) {
        MessageCapture capture;
        Unprotection u = unprotectToken(bob_, token, c.flags);
        EXPECT_EQ(u.rc, c.rc) << c.flags;
        // A refused message yields empty clear data.
        EXPECT_EQ(u.clear, c.rc == 0 ? "status" : "") << c.flags;
        EXPECT_EQ(capture.ids(), c.messages) << c.flags;
    }
}

// Protection type and QoPs as engine codes, the older encryption QoPs 256
// and 512 included; what has no code gives the other family's NONE code
// (200 for a signature, 100 for an encryption), which no policy maps to.
TEST_F(Reported, UnusualQopsAndProtectionTypes)
{
    // Example row: type 3 with QoPs 0x400 and 0x100 must come out as qop 2, sign 103 and enc 203.
    // Type 2 is not a known protection type, so it gives qop 0.
    const struct {
        const char *what;
        OM_uint32 type, signQop, encQop;
        int32_t qop, sign, enc;
    } cases[] = {
        {"signed, SHA256", 1, 0x400, 0, 1, 103, 100},
        {"signed, QoP 512 is MD5", 1, 0x200, 0, 1, 101, 100},
        {"signed, unknown QoP", 1, 0x999, 0, 1, 200, 100},
        {"encrypted, QoP 256 is 3DES", 3, 0x400, 0x100, 2, 103, 203},
        {"encrypted, QoP 512 is DES", 3, 0x400, 0x200, 2, 103, 202},
        {"encrypted, unknown encryption QoP", 3, 0x400, 0x999, 2, 103, 100},
        {"encrypted, unknown signature QoP", 3, 0x999, 0x800, 2, 200, 205},
        {"unknown protection type", 2, 0x400, 0x800, 0, 200, 100},
        {"no protection type", 0, 0, 0, 0, 200, 100},
    };
    const std::vector<unsigned char> token = signedBy("ALICE", "reported");
    for (const auto &c : cases) {
        // options stays true from case to case; each case overwrites all three fields, and
        // TearDown clears them.
        g_report.options = true;
        g_report.type = c.type;
        g_report.signQop = c.signQop;
        g_report.encQop = c.encQop;
        // The token really is ALICE's SHA256 signature, and only the report is altered, so rc and
        // the clear data stay the same for every row.
        Unprotection u = unprotectToken(bob_, token);
        ASSERT_EQ(u.rc, 0) << c.what;
        EXPECT_EQ(u.clear, "reported") << c.what;
        EXPECT_EQ(u.info.qop, c.qop) << c.what;
        EXPECT_EQ(u.info.signAlg, c.sign) << c.what;
        EXPECT_EQ(u.info.encAlg, c.enc) << c.what;
    }
}

// A signer's name that goes on after a zero byte is marked cut: its text
// before the zero never passes for the whole name. Zeros alone at its end
// are no such name.
TEST_F(Reported, ANameGoingOnAfterAZeroByteIsMarkedCut)
{
    const std::string alice = "CN=alice,O=Test,C=XX";
    const struct {
        std::string name;
        int32_t cut;
    } cases[] = {
        {alice, 0},
        {alice + std::string(1, '\0'), 0},
        {alice + std::string(1, '\0') + ",O=Elsewhere", 1},
    };
    const std::vector<unsigned char> token = signedBy("ALICE", "named");
    for (const auto &c : cases) {
        g_report.originator = c.name;
        Unprotection u = unprotectToken(bob_, token);
        // Failures are labelled by length, because the names may hold zero bytes.
        ASSERT_EQ(u.rc, 0) << c.name.size();
        EXPECT_EQ(std::string(u.info.originatorDN), alice) << c.name.size();
        EXPECT_EQ(u.info.originatorCut, c.cut) << c.name.size();
    }
}

// ---- threads ----------------------------------------------------------------------

// Threads protect with options of their own and unprotect, all on one
// environment per party.
TEST_F(Signer, ThreadsShareOneEnvironment)
{
    std::string bob = pki().get("VTR_PKI_BOB_DN");
    // recipients needs char *, hence the mutable copy and &bob[0]. The list ends in nullptr, and
    // bob outlives the threads because they are joined below.
    char *recipients[] = {&bob[0], nullptr};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            const bool privacy = t % 2 == 0;
            // Example: t = 4 uses privacy, so qop 2, sign 104 and enc 205; t = 5 signs only, so
            // qop 1, sign 105 and enc 200.
            SvxodProtectionInfo info = policy(privacy ? 2 : 1, 103 + t % 3, privacy ? 205 : 200, recipients);
            SvxodProtectionOptions *options = nullptr;
            // If settings fail to initialise, the thread counts one failure and skips its ten
            // messages.
            if (svxodInitializeProtectionSettings(&info, alice_, &options, 1) != 0) {
                ++wrong;
                return;
            }
            for (int i = 0; i < 10; i++) {
                const std::string data = "thread " + std::to_string(t) + " message " + std::to_string(i);
                unsigned char *token = nullptr;
                int32_t length = 0, cc = 0, reason = 0;
                if (svxodProtectMessage(alice_, &info, options, data.data(), static_cast<int32_t>(data.size()),
                                        &token, &length, &cc, &reason) != 0) {
                    ++wrong;
                    continue;
                }
                // bob_ is shared by all threads. Each result is compared with this thread's own
                // data and policy, so a crossed verdict shows up as wrong.
                Unprotection u = unprotectToken(bob_, std::vector<unsigned char>(token, token + length));
                // The protected token is copied into the vector before svxodProtectMessage's
                // buffer is freed.
                free(token);
                if (u.rc != 0 || u.clear != data || u.info.signAlg != info.signAlg || u.info.qop != info.qop)
                    ++wrong;
            }
            svxodReleaseOptions(&options);
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
