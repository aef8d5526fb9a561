// Why a get was refused, as the refusing process's message log tells it:
// one row per cause that README.md's table of refusals lists, each run end
// to end through the exit, with the message ids and the texts that name
// the cause.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/intercpt/svxirkvx.h"
#include "engine_env.h"
#include "protected_msg.h"
#include "protected_queue_qm.h"
#include "responder_process.h"
#include "token_maker.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

const std::string kData = std::string(200, 'w') + " why it was refused";
const std::vector<std::string> kIntegrity = {"-s", "SHA256", "-e", "NONE"};
const std::vector<std::string> kPrivacy = {"-s", "SHA256", "-e", "AES256"};

std::string bytes(const std::vector<unsigned char> &v) { return std::string(v.begin(), v.end()); }

// The test PKI's identity as a PEM certificate and key (ALICE, NOTYET...).
struct Identity : PemIdentity {
    explicit Identity(const std::string &who)
        : PemIdentity(engine_test::pki().get("VTR_PKI_" + who + "_CERT"),
                      engine_test::pki().get("VTR_PKI_" + who + "_KEY"))
    {
    }
};

// An integrity-protected message whose token who signed.
std::string signedBy(const char *who)
{
    Identity signer(who);
    return pm::header(pm::object(1), kData.size(), "VXSTR   ") + bytes(makeSigned({&signer}, kData, "SHA256"));
}

// A privacy message that alice signed, encrypted for a certificate of
// bob's that is not the one in his key database: his keys were replaced
// after the put.
std::string forBobsEarlierCertificate()
{
    Identity alice("ALICE"), issuing("ISSUING");
    X509 *bob = readCert(engine_test::pki().get("VTR_PKI_BOB_CERT"));
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *earlier = issueCert(issuing, X509_get_subject_name(bob), key);
    const std::string token = bytes(makeEnveloped(makeSigned({&alice}, kData, "SHA256"), {earlier}, "AES-256-CBC"));
    X509_free(earlier);
    EVP_PKEY_free(key);
    X509_free(bob);
    return pm::header(pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256), kData.size(), "VXSTR   ") + token;
}

// An integrity-protected message of alice's whose data was altered after
// the signing.
std::string tampered()
{
    std::string m = pm::message(pm::object(1), kData);
    m[m.find(kData, SVXI_RKVX_HEADER_SIZE) + 10] ^= 0x01;
    return m;
}

// A header that says privacy in front of a token that is signed only.
std::string privacyHeaderOnASignedToken()
{
    return pm::header(pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256), kData.size(), "VXSTR   ") +
           pm::token(1, SVXOP_SIGN_SHA256, SVXOP_ENC_NONE, kData);
}

// Whose keys the getter uses, and how it checks revocation.
enum Getter { kAlice, kBob, kAliceWithOcsp, kAliceWithOcspLogged, kAliceRejectingUnknown };

struct Cause {
    const char *name;
    std::vector<std::string> policy;           // poledit options
    const char *recipient;                     // of the test PKI (ALICE...), or none
    std::function<std::string()> message;      // put raw before the exit is on
    Getter getter;
    std::vector<std::vector<std::string>> log; // per message: its id and what its line says
};

void PrintTo(const Cause &c, std::ostream *os) { *os << c.name; }

const std::string kValidation = "error code 851968, reason 62.";

const Cause kCauses[] = {
    {"NotARecipient", kPrivacy, "ALICE",
     [] { return pm::message(pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256), kData); }, kBob,
     {{"KLVDO2010E", "error code 458752, reason 27."},
      {"KLVDO2037E", "Ventrel reason: OXLE : PIDU refers to a cert that can't be used to decrypt the session key."}}},
    {"KeysReplacedSinceThePut", kPrivacy, "BOB", forBobsEarlierCertificate, kBob,
     {{"KLVDO2010E", "error code 458752, reason 27."},
      {"KLVDO2037E", "Ventrel reason: OXLE : PIDU refers to a cert that can't be used to decrypt the session key."}}},
    {"SignerNotListed", {"-s", "SHA256", "-e", "NONE", "-a", "CN=bob,O=Test,C=XX"}, nullptr,
     [] { return pm::message(pm::object(1), kData); }, kAlice,
     {{"KLVDM1527E", "Message signer is not in the list of authorised signers."}}},
    {"Tampered", kIntegrity, nullptr, tampered, kAlice,
     {{"KLVDO2010E", "error code 393216, reason 56."},
      {"KLVDO2037E", "Ventrel reason: OXLE : Error occurred during the signature verification process."}}},
    {"TokenCutShort", kIntegrity, nullptr,
     [] {
         const std::string m = pm::message(pm::object(1), kData);
         return m.substr(0, m.size() - 20);
     },
     kAlice,
     {{"KLVDO2010E", "error code 589824, reason 54."},
      {"KLVDO2037E", "Ventrel reason: OXLE : Base64 or ASN.1 decoding error."}}},
    {"HeaderOfAnUnknownVersion", kIntegrity, nullptr,
     [] {
         std::string m = pm::message(pm::object(1), kData);
         m[4] = 7; // major version
         return m;
     },
     kAlice, {{"KLVDM1511E", "Message does not have a valid protection type."}}},
    {"PrivacyHeaderOnASignedToken", kIntegrity, nullptr, privacyHeaderOnASignedToken, kAlice,
     {{"KLVDM1503E", "The 'RKVX' format header from the current message is invalid."}}},
    {"HeaderWithoutAToken", kIntegrity, nullptr,
     [] { return pm::header(pm::object(1), kData.size(), "VXSTR   "); }, kAlice,
     {{"KLVDM1503E", "The 'RKVX' format header from the current message is invalid."}}},
    {"SizeInTheHeaderAltered", kIntegrity, nullptr,
     [] {
         return pm::header(pm::object(1), kData.size() + 1, "VXSTR   ") +
                pm::token(1, SVXOP_SIGN_SHA256, SVXOP_ENC_NONE, kData);
     },
     kAlice,
     {{"KLVDM1523E", "unprotected message size 219 bytes does not match the original message size 220 bytes."}}},
    {"SignerCertificateNotYetValid", kIntegrity, nullptr, [] { return signedBy("NOTYET"); }, kAlice,
     {{"KLVDO2010E", kValidation}, {"KLVDO2031E", "failed to validate certificate."}}},
    {"SignerCertificateOfAnIssuerTheKeyDatabaseLacks", kIntegrity, nullptr, [] { return signedBy("FOREIGN"); }, kAlice,
     {{"KLVDO2010E", kValidation}, {"KLVDO2031E", "failed to validate certificate."}}},
    {"SignerCertificateNotYetValidLogged", kIntegrity, nullptr, [] { return signedBy("NOTYET"); }, kAliceWithOcspLogged,
     {{"KLVDO2010E", kValidation},
      {"KLVDO2032E", "Ventrel status: CN=notyet,O=Test,C=XX (certificate is not yet valid)."}}},
    {"SignerCertificateRevoked", kIntegrity, nullptr, [] { return signedBy("REVOKED"); }, kAliceWithOcsp,
     {{"KLVDO2010E", kValidation}, {"KLVDO2031E", "failed to validate certificate."}}},
    {"SignerCertificateRevokedLogged", kIntegrity, nullptr, [] { return signedBy("REVOKED"); }, kAliceWithOcspLogged,
     {{"KLVDO2010E", kValidation},
      {"KLVDO2032E", "Ventrel status: CN=revoked,O=Test,C=XX (certificate revoked)."}}},
    {"SignerRevocationStatusUndeterminedRejected", kIntegrity, nullptr, [] { return signedBy("UNKNOWN"); },
     kAliceRejectingUnknown,
     {{"KLVDO2034E", "The certificate revocation status is UNKNOWN, Ventrel log: CN=unknown,O=Test,C=XX"},
      {"KLVDO2010E", "error code 0, reason 0."}}},
    {"IntegrityOnAPrivacyQueue", kPrivacy, "ALICE", [] { return pm::message(pm::object(1), kData); }, kAlice,
     {{"KLVDM1506E", "Message quality of protection (4) does not match the quality of protection (2) set for the "
                     "queue APP.Q."}}},
    {"SignatureAlgorithmOtherThanTheQueues", kIntegrity, nullptr,
     [] { return pm::message(pm::object(1, SVXOP_SIGN_SHA1), kData); }, kAlice,
     {{"KLVDM1512E", "Message protection algorithm SHA1 is different than the required SHA256."}}},
    {"EncryptionAlgorithmOtherThanTheQueues", kPrivacy, "ALICE",
     [] { return pm::message(pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES128), kData); }, kAlice,
     {{"KLVDM1512E", "Message protection algorithm AES128 is different than the required AES256."}}},
};

// Where its keystore.conf says so, the getter asks the test responder for
// the revocation status of the signer's certificates.
class RefusalLog : public ProtectedQueueQm, public ::testing::WithParamInterface<Cause> {
protected:
    static void SetUpTestSuite()
    {
        ProtectedQueueQm::SetUpTestSuite();
        ASSERT_TRUE(vtrResponderStart(engine_test::pki(), {"--port", "0"}, &responder_));
    }
    static void TearDownTestSuite() { vtrResponderStop(&responder_); }

    // A keystore.conf for the getter in the queue manager's directory.
    std::string keystoreConf(Getter g)
    {
        const std::string who = g == kBob ? "BOB" : "ALICE";
        std::string text = "cms.keystore=" + engine_test::pki().get("VTR_PKI_KDB_" + who) +
                           "\ncms.certificate=" + (g == kBob ? "bob" : "alice") + "\n";
        if (g != kAlice && g != kBob)
            text += "ocsp.url=" + responder_.url() + "\n";
        if (g == kAliceWithOcspLogged || g == kAliceRejectingUnknown)
            text += "ocsp.log=ON\n";
        if (g == kAliceRejectingUnknown)
            text += "ocsp.unknown=REJECT\n";
        const std::string path = qm_->dataPath() + "/getter.conf";
        std::ofstream(path) << text;
        EXPECT_EQ(chmod(path.c_str(), 0600), 0);
        return path;
    }

    static VtrResponder responder_;
};
VtrResponder RefusalLog::responder_;

// The line of the log that carries the message id; empty when none does.
std::string lineOf(const std::string &log, const std::string &id)
{
    size_t at = log.find(id);
    if (at == std::string::npos)
        return "";
    size_t start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return log.substr(start, log.find('\n', at) - start);
}

TEST_P(RefusalLog, TheGettersLogNamesTheCause)
{
    const Cause &c = GetParam();
    std::vector<std::string> options = c.policy;
    if (c.recipient != nullptr)
        options.insert(options.end(), {"-r", engine_test::pki().get(std::string("VTR_PKI_") + c.recipient + "_DN")});
    policy(options);
    const std::string message = c.message();
    ASSERT_GE(message.size(), SVXI_RKVX_HEADER_SIZE);
    putRaw(message);
    enableExit();
    qm_->activate();
    vxtest::RunResult r = vxtest::run({"/usr/bin/env", "VXS_KEYSTORE_CONF=" + keystoreConf(c.getter),
                                       vxtest::bin("vxmget"), qm_->name(), "APP.Q", "--count", "1"});
    EXPECT_NE(r.out.find("GET cc=2 reason=2063"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find(kData), std::string::npos);
    EXPECT_EQ(errorQueue().size(), 1u);
    const std::string log = vxtest::messageLogText(r.pid);
    for (const std::vector<std::string> &m : c.log)
        EXPECT_NE(lineOf(log, m[0]).find(m[1]), std::string::npos) << m[0] << " saying \"" << m[1] << "\"\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Causes, RefusalLog, ::testing::ValuesIn(kCauses),
                         [](const ::testing::TestParamInfo<Cause> &i) { return std::string(i.param.name); });

} // namespace
