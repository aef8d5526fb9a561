// The algorithm code maps between policy and engine, both ways.
#include <gtest/gtest.h>

#include <vector>

#include "core/idup/svxodCodes.h"
#include "core/intercpt/svxialg.h"
#include "core/policy/svxop.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using qguard::svc::MessageCapture;

// Pairs one policy code with its engine code. Each table lists the six codes of its family, with
// engine codes 100..105 for signing and 200..205 for encryption.
struct Row {
    int32_t policy, engine;
};

using Map = int (*)(int32_t, int32_t *);

const Row kSign[] = {{SVXOP_SIGN_NONE, 100}, {SVXOP_SIGN_MD5, 101},    {SVXOP_SIGN_SHA1, 102},
                     {SVXOP_SIGN_SHA256, 103}, {SVXOP_SIGN_SHA384, 104}, {SVXOP_SIGN_SHA512, 105}};
const Row kEnc[] = {{SVXOP_ENC_NONE, 200}, {SVXOP_ENC_RC2, 201},    {SVXOP_ENC_DES, 202},
                    {SVXOP_ENC_3DES, 203}, {SVXOP_ENC_AES128, 204}, {SVXOP_ENC_AES256, 205}};


class AlgorithmMaps : public ::testing::Test {
protected:
    // Registers the components once for the whole suite, so that the messages for unknown codes
    // are issued and can be captured.
    static void SetUpTestSuite()
    {
        uint32_t status = 0;
        rk_svc_init(0, &status);
    }
};

TEST_F(AlgorithmMaps, EveryCodeMapsToItsPartnerAndBack)
{
    const struct {
        const Row *rows;
        Map toEngine, toPolicy;
    } families[] = {{kSign, svxiSignAlgToIdup, svxiIdupAlgToSign}, {kEnc, svxiEncAlgToIdup, svxiIdupAlgToEnc}};
    MessageCapture capture;
    for (const auto &f : families) {
        // The bound of 6 is the row count of both tables; a row added to either table also needs
        // this bound changed.
        for (const Row *r = f.rows; r != f.rows + 6; r++) {
            int32_t engine = -1, policy = -1;
            EXPECT_EQ(f.toEngine(r->policy, &engine), 0);
            EXPECT_EQ(engine, r->engine);
            EXPECT_EQ(f.toPolicy(r->engine, &policy), 0);
            EXPECT_EQ(policy, r->policy);
        }
    }
    // Successful maps in either direction must issue no message at all.
    EXPECT_TRUE(capture.ids().empty());
}

TEST_F(AlgorithmMaps, UnknownCodesGiveNoneAndAMessage)
{
    const struct {
        const char *map;
        Map f;
        int32_t code, none;
        uint32_t message;
    } cases[] = {
        {"sign to engine", svxiSignAlgToIdup, 3, 100, KLVDM1329E},
        {"sign to engine", svxiSignAlgToIdup, 7, 100, KLVDM1329E},
        {"sign to engine", svxiSignAlgToIdup, -1, 100, KLVDM1329E},
        {"engine to sign", svxiIdupAlgToSign, 106, 0, KLVDM1329E},
        {"engine to sign", svxiIdupAlgToSign, 99, 0, KLVDM1329E},
        // An encryption code is no signature code, and the other way round.
        {"engine to sign", svxiIdupAlgToSign, 200, 0, KLVDM1329E},
        {"enc to engine", svxiEncAlgToIdup, 6, 200, KLVDM1330E},
        {"engine to enc", svxiIdupAlgToEnc, 199, 0, KLVDM1330E},
        {"engine to enc", svxiIdupAlgToEnc, 206, 0, KLVDM1330E},
        {"engine to enc", svxiIdupAlgToEnc, 100, 0, KLVDM1330E},
    };
    // A fresh capture for each case, so each case sees only its own message.
    for (const auto &c : cases) {
        MessageCapture capture;
        // 12345 is a sentinel. A failing map must return 2 and overwrite it with the family's none
        // code: 100 or 200 towards the engine, 0 back towards the policy.
        int32_t out = 12345;
        EXPECT_EQ(c.f(c.code, &out), 2) << c.map << " " << c.code;
        EXPECT_EQ(out, c.none) << c.map << " " << c.code;
        EXPECT_EQ(capture.ids(), std::vector<uint32_t>{c.message}) << c.map << " " << c.code;
        // The rejected code is the message's only insert; for example, the third case expects
        // "-1".
        EXPECT_EQ(capture.inserts(c.message), std::vector<std::string>{std::to_string(c.code)});
    }
}

} // namespace
