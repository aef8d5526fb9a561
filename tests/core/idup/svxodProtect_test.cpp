// Protection options and protect against the stand-in toolkit with the test
// PKI: every algorithm pair of both protection types round trips.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using qguard::svc::MessageCapture;

// Every sign and encryption code except NONE; allPairs combines them.
const int32_t kSigns[] = {SVXOD_SIGN_MD5, SVXOD_SIGN_SHA1, SVXOD_SIGN_SHA256, SVXOD_SIGN_SHA384, SVXOD_SIGN_SHA512};
const int32_t kEncs[] = {SVXOD_ENC_RC2, SVXOD_ENC_DES, SVXOD_ENC_3DES, SVXOD_ENC_AES128, SVXOD_ENC_AES256};

// A recipient list of DNs taken from the test PKI.
struct Recipients {
    std::vector<std::string> dns;
    // Holds pointers into the strings of dns plus a null end marker. dns is never resized after
    // construction, so the pointers stay valid while the object stays where it was built.
    std::vector<char *> array;
    explicit Recipients(const std::vector<std::string> &list) : dns(list)
    {
        // &dn[0] gives the writable char * that the char ** list needs.
        for (std::string &dn : dns)
            array.push_back(&dn[0]);
        array.push_back(nullptr);
    }
    char **get() { return array.data(); }
};

class Options : public EngineSuite {};

struct OptionsCase {
    const char *name;
    int32_t qop, sign, enc;
    // Passed as the last argument of svxodInitializeProtectionSettings: 1 in the output cases, 0
    // in "privacyInput".
    int output;
    std::vector<const char *> recipientKeys; // pki.env keys, or literal DNs
    int rc;
    // The protect operation and the sign and encryption values expected in the toolkit options on
    // success.
    OM_uint32 type, signQop, encQop;
    // Whether options->target must be set.
    bool target;
    uint32_t message;
};

void PrintTo(const OptionsCase &c, std::ostream *os) { *os << c.name; }

class OptionsTable : public EngineSuite, public ::testing::WithParamInterface<OptionsCase> {};

// Keys starting with the 8 characters "VTR_PKI_" are looked up in the test PKI. Anything else,
// such as "CN=nobody,O=Test,C=XX", is used as the DN itself.
std::string dnOf(const char *key) { return strncmp(key, "VTR_PKI_", 8) == 0 ? pki().get(key) : key; }

TEST_P(OptionsTable, MakesTheToolkitsOptions)
{
    const OptionsCase &c = GetParam();
    std::vector<std::string> dns;
    for (const char *k : c.recipientKeys)
        dns.push_back(dnOf(k));
    Recipients r(dns);
    // No keys means a null list, not a list holding only the end marker.
    SvxodProtectionInfo info = policy(c.qop, c.sign, c.enc, c.recipientKeys.empty() ? nullptr : r.get());
    // A non-null dummy value, so the test can see that failure writes null and success writes a
    // real block.
    SvxodProtectionOptions *options = reinterpret_cast<SvxodProtectionOptions *>(1);
    MessageCapture capture;
    EXPECT_EQ(svxodInitializeProtectionSettings(&info, alice_, &options, c.output), c.rc);
    if (c.rc == 0) {
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->options->protect_operation, c.type);
        EXPECT_EQ(options->options->sign_qop_alg, c.signQop);
        EXPECT_EQ(options->options->enc_qop_alg, c.encQop);
        // A target exists only for privacy output with recipients.
        EXPECT_EQ(options->target != nullptr, c.target);
        EXPECT_TRUE(capture.ids().empty());
    } else {
        EXPECT_EQ(options, nullptr);
        EXPECT_TRUE(capture.contains(c.message)) << c.message;
    }
    // Runs after both outcomes, so release is also exercised on a null block, and it must leave
    // the pointer null.
    svxodReleaseOptions(&options);
    EXPECT_EQ(options, nullptr);
}

// Traced through the table: qop 1 gives operation 1 and encryption value 0 even with enc 205. Qop
// 2 gives operation 3. Sign 102, 103 and 105 become 0x300, 0x400 and 0x600, and enc 204 and 205
// become 0x700 and 0x800 when output has recipients. With input (0) no encryption value and no
// target are set. Sign 100 or 106 fails with KLVDO2005E, enc 200 under privacy with KLVDO2006E, a
// missing list with KLVDO2007E, and an unknown, malformed or expired recipient with KLVDO2008E.
INSTANTIATE_TEST_SUITE_P(
    Policies, OptionsTable,
    ::testing::Values(
        OptionsCase{"integrityOutput", 1, 103, 205, 1, {}, 0, 1, 0x400, 0, false, 0},
        OptionsCase{"privacyInput", 2, 102, 205, 0, {}, 0, 3, 0x300, 0, false, 0},
        OptionsCase{"privacyOutput", 2, 105, 204, 1, {"VTR_PKI_BOB_DN", "VTR_PKI_CAROL_DN"}, 0, 3, 0x600, 0x700, true,
                    0},
        OptionsCase{"commaInValue", 2, 103, 205, 1, {"VTR_PKI_SMITH_DN"}, 0, 3, 0x400, 0x800, true, 0},
        OptionsCase{"specialCharacters", 2, 103, 205, 1, {"VTR_PKI_SPECIAL_DN"}, 0, 3, 0x400, 0x800, true, 0},
        OptionsCase{"twoAttributeRdn", 2, 103, 205, 1, {"VTR_PKI_MULTI_DN"}, 0, 3, 0x400, 0x800, true, 0},
        OptionsCase{"nonAscii", 2, 103, 205, 1, {"VTR_PKI_NONASCII_DN"}, 0, 3, 0x400, 0x800, true, 0},
        OptionsCase{"signNone", 1, 100, 200, 1, {}, 2, 0, 0, 0, false, KLVDO2005E},
        OptionsCase{"signUnknown", 1, 106, 200, 1, {}, 2, 0, 0, 0, false, KLVDO2005E},
        OptionsCase{"encNone", 2, 103, 200, 1, {"VTR_PKI_BOB_DN"}, 2, 0, 0, 0, false, KLVDO2006E},
        OptionsCase{"noRecipients", 2, 103, 205, 1, {}, 2, 0, 0, 0, false, KLVDO2007E},
        OptionsCase{"unknownRecipient", 2, 103, 205, 1, {"CN=nobody,O=Test,C=XX"}, 2, 0, 0, 0, false, KLVDO2008E},
        OptionsCase{"invalidRecipient", 2, 103, 205, 1, {"CN"}, 2, 0, 0, 0, false, KLVDO2008E},
        OptionsCase{"expiredRecipient", 2, 103, 205, 1, {"VTR_PKI_BOB_DN", "VTR_PKI_EXPIRED_DN"}, 2, 0, 0, 0, false,
                    KLVDO2008E}),
    [](const ::testing::TestParamInfo<OptionsCase> &i) { return std::string(i.param.name); });

TEST_F(Options, ImportFailureNamesTheNormalisedDn)
{
    // Spaces around "=" and "," are dropped from the DN named in the message, which gets the
    // inserts "CN=nobody,O=Test" and "57".
    Recipients r({"CN = nobody , O = Test"});
    SvxodProtectionInfo info = policy(2, 103, 205, r.get());
    SvxodProtectionOptions *options = nullptr;
    MessageCapture capture;
    EXPECT_EQ(svxodInitializeProtectionSettings(&info, alice_, &options, 1), 2);
    EXPECT_EQ(capture.inserts(KLVDO2008E), (std::vector<std::string>{"CN=nobody,O=Test", "57"}));
}

TEST_F(Options, ValidationFailureOfARecipientSaysSo)
{
    // An expired recipient gives KLVDO2008E with insert "60", and KLVDO2031E as well.
    Recipients r({pki().get("VTR_PKI_EXPIRED_DN")});
    SvxodProtectionInfo info = policy(2, 103, 205, r.get());
    SvxodProtectionOptions *options = nullptr;
    MessageCapture capture;
    EXPECT_EQ(svxodInitializeProtectionSettings(&info, alice_, &options, 1), 2);
    EXPECT_EQ(capture.inserts(KLVDO2008E), (std::vector<std::string>{pki().get("VTR_PKI_EXPIRED_DN"), "60"}));
    EXPECT_TRUE(capture.contains(KLVDO2031E));
}

TEST_F(Options, ReleaseIgnoresNull)
{
    // Both a null argument and a pointer to a null block must return without effect.
    svxodReleaseOptions(nullptr);
    SvxodProtectionOptions *none = nullptr;
    svxodReleaseOptions(&none);
}

// ---- protect and unprotect, every algorithm pair ----------------------------

struct Pair {
    int32_t qop, sign, enc;
};

std::string pairName(const ::testing::TestParamInfo<Pair> &i)
{
    // For qop 1 the sign name alone, for qop 2 the sign and encryption names joined by "_", for
    // example "SHA256_AES256".
    return std::string(svxodSignAsString(i.param.sign)) + (i.param.qop == 2 ? "_" + std::string(svxodEncAsString(i.param.enc)) : "");
}

std::vector<Pair> allPairs()
{
    // Each of the 5 sign codes gives one integrity pair with SVXOD_ENC_NONE and 5 privacy pairs,
    // 30 cases in all.
    std::vector<Pair> pairs;
    for (int32_t s : kSigns) {
        pairs.push_back({1, s, SVXOD_ENC_NONE});
        for (int32_t e : kEncs)
            pairs.push_back({2, s, e});
    }
    return pairs;
}

class RoundTrip : public EngineSuite, public ::testing::WithParamInterface<Pair> {};

TEST_P(RoundTrip, BobGetsAlicesDataBackWithItsProtection)
{
    const Pair &p = GetParam();
    Recipients r({pki().get("VTR_PKI_BOB_DN")});
    // The case's own name plus 300 dots makes each payload distinct and long. The TestParamInfo
    // index 0 only serves to call pairName.
    const std::string data = "data of " + pairName(::testing::TestParamInfo<Pair>(p, 0)) + std::string(300, '.');
    // Taken before protecting, so the signing time can be bracketed with one second of slack on
    // each side.
    time_t before = time(nullptr);
    Protection out = protectData(alice_, policy(p.qop, p.sign, p.enc, r.get()), data);
    ASSERT_EQ(out.rc, 0);
    EXPECT_EQ(out.compCode, 0);
    if (p.qop == 2) {
        // Under privacy the clear text must not appear anywhere in the token.
        EXPECT_EQ(std::string(out.token.begin(), out.token.end()).find(data), std::string::npos);
    }
    Unprotection in = unprotectToken(bob_, out.token);
    ASSERT_EQ(in.rc, 0) << in.reason;
    EXPECT_EQ(in.compCode, 0);
    EXPECT_EQ(in.clear, data);
    EXPECT_STREQ(in.info.originatorDN, pki().get("VTR_PKI_ALICE_DN").c_str());
    EXPECT_EQ(in.info.originatorCut, 0);
    EXPECT_EQ(in.info.qop, p.qop);
    EXPECT_EQ(in.info.signAlg, p.sign);
    EXPECT_EQ(in.info.encAlg, p.qop == 2 ? p.enc : SVXOD_SIGN_NONE);
    struct tm signedAt = in.info.signingTime;
    // timegm reads the struct tm as UTC. A copy is passed because timegm may normalise its
    // argument.
    time_t at = timegm(&signedAt);
    EXPECT_GE(at, before - 1);
    EXPECT_LE(at, time(nullptr) + 1);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, RoundTrip, ::testing::ValuesIn(allPairs()), pairName);

TEST_F(RoundTrip, PrivacyIsForTheRecipientsOnly)
{
    Recipients r({pki().get("VTR_PKI_CAROL_DN")});
    Protection out = protectData(alice_, policy(2, 103, 205, r.get()), "for carol");
    ASSERT_EQ(out.rc, 0);
    MessageCapture capture;
    // The token is encrypted for carol only, so bob's unprotect fails with rc 2, completion code
    // 2, reason 2063 and KLVDO2010E.
    Unprotection in = unprotectToken(bob_, out.token);
    EXPECT_EQ(in.rc, 2);
    EXPECT_EQ(in.compCode, 2);
    EXPECT_EQ(in.reason, 2063);
    EXPECT_TRUE(capture.contains(KLVDO2010E));
}

TEST_F(RoundTrip, NothingToProtectIsRefused)
{
    SvxodProtectionInfo info = policy(1, 103, 200);
    SvxodProtectionOptions *options = nullptr;
    // The options themselves are valid, so each refusal below comes from the arguments alone.
    ASSERT_EQ(svxodInitializeProtectionSettings(&info, alice_, &options, 1), 0);
    unsigned char *token = nullptr;
    int32_t length = 0, cc = 0, reason = 0;
    const struct {
        SvxodCredentials *c;
        const char *data;
        int32_t length;
    } cases[] = {{nullptr, "x", 1}, {alice_, nullptr, 1}, {alice_, "x", 0}, {alice_, "x", -5}};
    for (const auto &c : cases) {
        EXPECT_EQ(svxodProtectMessage(c.c, &info, options, c.data, c.length, &token, &length, &cc, &reason), 2);
        EXPECT_EQ(cc, 2);
        EXPECT_EQ(reason, 2063);
        // Every refusal gives rc 2, completion code 2 and reason 2063, and leaves no token.
        EXPECT_EQ(token, nullptr);
    }
    svxodReleaseOptions(&options);
}

TEST(AlgorithmNames, EveryCodeAndOthers)
{
    const char *signs[] = {"NONE", "MD5", "SHA1", "SHA256", "SHA384", "SHA512"};
    const char *encs[] = {"NONE", "RC2", "DES", "3DES", "AES128", "AES256"};
    // Sign codes 100 to 105 and encryption codes 200 to 205 map in order onto the names.
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(svxodSignAsString(100 + i), signs[i]);
        EXPECT_STREQ(svxodEncAsString(200 + i), encs[i]);
    }
    // 200 is not a sign code and 100 is not an encryption code, so each gets "NOT DEFINED" from
    // the other function.
    for (int32_t other : {0, 99, 106, 200, -1})
        EXPECT_STREQ(svxodSignAsString(other), "NOT DEFINED");
    for (int32_t other : {0, 199, 206, 100})
        EXPECT_STREQ(svxodEncAsString(other), "NOT DEFINED");
}

// ---- version 7: no SHA-2 ---------------------------------------------------------

class VersionSeven : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Bound once for the whole suite: the "v8" variant with version "7", so the tests run
        // against a version 7 table.
        bindToolkit("v8", "7");
        alice_ = engineCredentials(pki().get("VTR_PKI_KDB_ALICE"), "alice");
    }
    static void TearDownTestSuite()
    {
        // Credentials are released before the toolkit is unbound.
        releaseEngineCredentials(&alice_);
        svxodDestroy();
    }
    static SvxodCredentials *alice_;
};
SvxodCredentials *VersionSeven::alice_ = nullptr;

TEST_F(VersionSeven, ShaTwoIsRefusedByName)
{
    ASSERT_NE(alice_, nullptr);
    const struct {
        int32_t sign;
        int rc;
        const char *named; // KLVDO2026E insert, null: no message
    } cases[] = {{103, 2, "SHA256"}, {104, 2, "SHA384"}, {105, 2, "SHA512"}, {102, 0, nullptr}, {101, 0, nullptr}};
    for (const auto &c : cases) {
        // A fresh capture per iteration, so each case sees only its own messages.
        MessageCapture capture;
        Protection p = protectData(alice_, policy(1, c.sign, 200), "seven");
        EXPECT_EQ(p.rc, c.rc) << c.sign;
        if (c.named != nullptr) {
            EXPECT_EQ(p.reason, 2063);
            EXPECT_EQ(capture.inserts(KLVDO2026E), std::vector<std::string>{c.named});
        } else {
            EXPECT_FALSE(capture.contains(KLVDO2026E));
        }
    }
}

TEST_F(VersionSeven, WithoutAttributeCallsTheFlagsChangeNothing)
{
    Protection p = protectData(alice_, policy(1, SVXOD_SIGN_SHA1, 200), "seven");
    ASSERT_EQ(p.rc, 0);
    // Captured after protecting, so only messages from the unprotect count.
    MessageCapture capture;
    // Without the attribute calls, REJECT, WARN and LOG still leave a successful unprotect with no
    // message.
    Unprotection u = unprotectToken(alice_, p.token,
                                    SVXOD_UNPROTECT_REJECT | SVXOD_UNPROTECT_WARN | SVXOD_UNPROTECT_LOG);
    EXPECT_EQ(u.rc, 0);
    EXPECT_EQ(u.clear, "seven");
    EXPECT_TRUE(capture.ids().empty());
}

// ---- not bound ------------------------------------------------------------------

TEST(Unbound, TheEngineRefusesEveryCall)
{
    uint32_t status = 0;
    rk_svc_init(0, &status);
    // Unbinds first, so nothing bound earlier in the process is used.
    svxodDestroy();
    // Zeroed credentials and a zeroed options block, so the refusal cannot depend on their
    // contents.
    SvxodCredentials fake{};
    SvxodProtectionInfo info = policy(1, 103, 200);
    SvxodProtectionOptions *options = nullptr;
    MessageCapture capture;
    EXPECT_EQ(svxodInitializeProtectionSettings(&info, &fake, &options, 1), 2);
    SvxodProtectionOptions block{};
    unsigned char *out = nullptr;
    int32_t length = 0, cc = 0, reason = 0;
    EXPECT_EQ(svxodProtectMessage(&fake, &info, &block, "x", 1, &out, &length, &cc, &reason), 2);
    EXPECT_EQ(reason, 2063);
    reason = 0;
    EXPECT_EQ(svxodUnProtectMessage(&fake, "x", 1, &out, &length, 0, &info, &cc, &reason), 2);
    EXPECT_EQ(reason, 2063);
    // Each of the three calls issues KLVDO2027E exactly once.
    EXPECT_EQ(capture.count(KLVDO2027E), 3u);
}

} // namespace
