// Processing of a got message in this process: messages protected through
// the engine with the process credentials (alice), processed against
// policies, with the error queue of a stand-in queue manager of the test's
// own.
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/intercpt/svxiProcess.h"
#include "engine_env.h"
#include "protected_qm.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using qguard::svc::MessageCapture;
namespace pm = protected_msg;

const std::string kData = "the original data";
const char kErrorQueue[] = "SYSTEM.PROTECTION.ERROR.QUEUE";
const char kDeadLetterQueue[] = "SYSTEM.DEAD.LETTER.QUEUE";

struct Outcome {
    int rc = -1;
    VXLONG cc = 0, reason = 0, dataLength = 0;
    int clearFlag = -1;
    std::string app;       // the application's buffer afterwards
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    std::vector<uint32_t> ids;
};

VXMD descriptor(const char *format = "        ", VXLONG encoding = VXENC_NATIVE)
{
    VXMD md = VXMD_DEFAULT;
    memcpy(md.Format, format, 8);
    md.Encoding = encoding;
    md.CodedCharSetId = 1208;
    return md;
}

VXGMO version3(VXLONG options = 0)
{
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_3;
    gmo.Options = options;
    return gmo;
}

class Processing : public ProtectedQm {
protected:
    void SetUp() override
    {
        ProtectedQm::SetUp();
        fillContext(&context);
        fillExitParms(&exitParms, nullptr);
    }
    // Processes message (got with the descriptor md) into an application
    // buffer of appLength bytes, a buffer of its own unless inPlace; the
    // message bytes must stay as they were unless the buffer is shared.
    Outcome process(const std::string &message, const SvxiObject &object, VXLONG mode,
                    VXLONG appLength, VXMD md = descriptor(), VXGMO gmo = version3(),
                    bool inPlace = false)
    {
        Outcome o;
        std::vector<VXBYTE> msg(message.begin(), message.end());
        std::vector<VXBYTE> app(static_cast<size_t>(appLength), 0xA5);
        if (inPlace) {
            app.assign(message.begin(), message.end());
            app.resize(static_cast<size_t>(appLength), 0xA5);
        }
        SvxiBuffer appBuffer = {app.data(), appLength};
        SvxiBuffer msgBuffer = inPlace ? appBuffer : SvxiBuffer{msg.data(), static_cast<VXLONG>(msg.size())};
        o.dataLength = static_cast<VXLONG>(message.size());
        o.md = md;
        o.gmo = gmo;
        PVXMD pmd = &o.md;
        context.getGotMd = md; // as the get's after step holds it
        MessageCapture capture;
        o.rc = svxiProcess(mode, &exitParms, hconn, &pmd, &o.gmo, appBuffer, &o.dataLength, msgBuffer,
                           &object, &context, &o.clearFlag, &o.cc, &o.reason);
        o.ids = capture.ids();
        o.app.assign(app.begin(), app.end());
        if (!inPlace) {
            EXPECT_EQ(std::string(msg.begin(), msg.end()), message) << "the message was changed";
        }
        return o;
    }
    // The messages on a queue (the dead-letter messages on the error
    // queue), taken off it.
    std::vector<std::string> take(const char *queue = kErrorQueue)
    {
        vxtest::Conn c(qm);
        VXHOBJ h = c.open(queue, VXOO_INPUT_SHARED);
        std::vector<std::string> out;
        for (;;) {
            vxtest::Got g = c.get(h, VXGMO_NO_SYNCPOINT, 65536);
            if (g.cc != VXCC_OK)
                break;
            out.push_back(g.data);
        }
        return out;
    }

    ConnContext context;
    VXAXP exitParms;
};

const VXLONG kGotAndRemoved = SVXI_MODE_GOT | SVXI_MODE_REMOVED;

// Signer lists of policies, ended by null.
char kAliceSpaced[] = "CN = alice , O=Test, C=XX";
char kBob[] = "CN=bob,O=Test,C=XX";
char *kListWithAlice[] = {kBob, kAliceSpaced, nullptr};
char *kListWithoutAlice[] = {kBob, nullptr};

struct Check {
    const char *name;
    VXLONG messageQop, messageSign, messageEnc; // how the message was protected
    VXLONG queueQop, queueSign, queueEnc;       // the queue's policy
    char **signers;
    VXLONG reason; // 0: delivered
    int clearFlag;
    std::vector<uint32_t> ids;
};

TEST_F(Processing, ChecksAgainstThePolicy)
{
    const VXLONG S256 = SVXOP_SIGN_SHA256, S1 = SVXOP_SIGN_SHA1, A256 = SVXOP_ENC_AES256,
                 A128 = SVXOP_ENC_AES128, NONE = 0;
    const Check checks[] = {
        {"integrity", 1, S256, NONE, 1, S256, NONE, nullptr, 0, 0, {KLVDM1501I, KLVDM1508I}},
        {"privacy", 2, S256, A256, 2, S256, A256, nullptr, 0, 0, {KLVDM1501I, KLVDM1509I}},
        {"signer listed in another spelling", 1, S256, NONE, 1, S256, NONE, kListWithAlice, 0, 0,
         {KLVDM1501I, KLVDM1508I}},
        {"signer not listed", 1, S256, NONE, 1, S256, NONE, kListWithoutAlice, 2063, 1,
         {KLVDM1501I, KLVDM1508I, KLVDM1527E}},
        {"integrity message on a privacy queue", 1, S256, NONE, 2, S256, A256, nullptr, 2063, 0,
         {KLVDM1501I, KLVDM1506E}},
        {"privacy message on an integrity queue: its encryption is not NONE", 2, S256, A256, 1, S256, NONE,
         nullptr, 2063, 1, {KLVDM1501I, KLVDM1526I, KLVDM1509I, KLVDM1512E}},
        {"other signature algorithm", 1, S256, NONE, 1, S1, NONE, nullptr, 2063, 1,
         {KLVDM1501I, KLVDM1508I, KLVDM1512E}},
        {"other encryption algorithm", 2, S256, A128, 2, S256, A256, nullptr, 2063, 1,
         {KLVDM1501I, KLVDM1509I, KLVDM1512E}},
    };
    for (const Check &c : checks) {
        SCOPED_TRACE(c.name);
        const std::string message = pm::message(pm::object(c.messageQop, c.messageSign, c.messageEnc), kData);
        SvxiObject queue = pm::object(c.queueQop, c.queueSign, c.queueEnc);
        queue.policy.signerDNs = c.signers;
        Outcome o = process(message, queue, kGotAndRemoved, 4096);
        EXPECT_EQ(o.rc, c.reason == 0 ? 0 : 2);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.cc, c.reason == 0 ? VXCC_OK : VXCC_FAILED);
        EXPECT_EQ(o.clearFlag, c.clearFlag);
        EXPECT_EQ(o.ids, c.ids);
        if (c.reason == 0) {
            EXPECT_EQ(o.dataLength, static_cast<VXLONG>(kData.size()));
            EXPECT_EQ(o.app.substr(0, kData.size()), kData);
            EXPECT_EQ(o.gmo.ReturnedLength, static_cast<VXLONG>(kData.size()));
            EXPECT_EQ(std::string(o.md.Format, 8), "VXSTR   ");
        }
    }
}

// Messages that are not what their header says, or no protected message;
// the last message logged says which.
TEST_F(Processing, DamagedAndUnprotectedMessages)
{
    const SvxiObject integrity = pm::object(1);
    const std::string good = pm::message(integrity, kData);
    std::string tampered = good;
    tampered[tampered.size() - 40] ^= 0x01;
    const std::string header = pm::header(integrity, kData.size(), "VXSTR   ");
    std::string badVersion = good;
    badVersion[4] = 9;
    struct Case {
        const char *name;
        std::string message;
        VXLONG reason;
        int clearFlag;
        uint32_t lastId;
    };
    const Case cases[] = {
        {"tampered token", tampered, 2063, 1, KLVDO2037E},
        {"header without a token", header, 2063, 1, KLVDM1503E},
        {"plain message", kData, 2063, 0, KLVDM1511E},
        {"wrong header version", badVersion, 2063, 0, KLVDM1511E},
        {"header cut short", good.substr(0, 60), 2063, 0, KLVDM1511E},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = process(c.message, integrity, kGotAndRemoved, 4096);
        EXPECT_EQ(o.rc, 2);
        EXPECT_EQ(o.cc, VXCC_FAILED);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.clearFlag, c.clearFlag);
        if (c.lastId != 0) {
            ASSERT_FALSE(o.ids.empty());
            EXPECT_EQ(o.ids.back(), c.lastId);
        }
        EXPECT_TRUE(o.app == std::string(4096, '\xA5')) << "nothing is written for a failed message";
    }
}

// A good token behind a header that lies about it: the size, or the
// protection type (one the token does not have, or none the system
// writes). The token's own word decides; nothing is delivered, and the
// last message names what was wrong (a protection type the token does not
// have: the header is invalid).
TEST_F(Processing, HeaderThatLiesAboutAGoodToken)
{
    const SvxiObject integrity = pm::object(1);
    const std::string signedToken = pm::token(1, SVXOP_SIGN_SHA256, SVXOP_ENC_NONE, kData);
    const std::string sealedToken = pm::token(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256, kData);
    ASSERT_FALSE(signedToken.empty());
    ASSERT_FALSE(sealedToken.empty());
    auto withProtType = [&](VXLONG protType) {
        std::string h = pm::header(integrity, kData.size(), "VXSTR   ");
        memcpy(&h[offsetof(SvxiRkvxHeader, ProtType)], &protType, sizeof protType);
        return h;
    };
    struct Case {
        const char *name;
        std::string message;
        VXLONG reason;
        uint32_t lastId;
    };
    const Case cases[] = {
        {"size one larger", pm::header(integrity, kData.size() + 1, "VXSTR   ") + signedToken, 2063, KLVDM1523E},
        {"size one smaller", pm::header(integrity, kData.size() - 1, "VXSTR   ") + signedToken, 2063,
         KLVDM1523E},
        {"privacy said of a signed token", withProtType(SVXI_PROT_PRIVACY) + signedToken, 2063, KLVDM1503E},
        {"integrity said of a sealed token", withProtType(SVXI_PROT_INTEGRITY) + sealedToken, 2063, KLVDM1503E},
        {"unknown protection type", withProtType(SVXI_PROT_CHAINING) + signedToken, 2195, KLVDM1511E},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = process(c.message, integrity, kGotAndRemoved, 4096);
        EXPECT_EQ(o.rc, 2);
        EXPECT_EQ(o.cc, VXCC_FAILED);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.clearFlag, 1);
        ASSERT_FALSE(o.ids.empty());
        EXPECT_EQ(o.ids.back(), c.lastId);
        EXPECT_TRUE(o.app == std::string(4096, '\xA5')) << "nothing is written for a failed message";
    }
}

// What the engine makes of unusual toolkit answers (no protection type it
// knows: quality 0; a QoP without a code: 200 as signature, 100 as
// encryption) matches no header and no policy.
TEST_F(Processing, UnusualEngineCodesAreRefused)
{
    const struct {
        const char *name;
        VXLONG queueQop, protType;
        int32_t qop, sign, enc;
        uint32_t lastId;
    } cases[] = {
        {"no protection type", 1, SVXI_PROT_INTEGRITY, 0, 200, 100, KLVDM1503E},
        {"signature without a code", 1, SVXI_PROT_INTEGRITY, 1, 200, 100, KLVDM1512E},
        {"encryption without a code", 2, SVXI_PROT_PRIVACY, 2, 103, 100, KLVDM1512E},
        {"signature without a code, encrypted", 2, SVXI_PROT_PRIVACY, 2, 200, 205, KLVDM1512E},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SvxiObject queue = pm::object(c.queueQop, SVXOP_SIGN_SHA256,
                                            c.queueQop == 2 ? SVXOP_ENC_AES256 : SVXOP_ENC_NONE);
        SvxiRkvxHeader header{};
        header.ProtType = c.protType;
        header.OrigSize = 10;
        SvxodProtectionInfo info{};
        info.qop = c.qop;
        info.signAlg = c.sign;
        info.encAlg = c.enc;
        MessageCapture capture;
        VXLONG reason = 0;
        EXPECT_EQ(svxiCheckUnprotected(10, &context, &queue, &header, &info, &reason), 2);
        EXPECT_EQ(reason, VXRC_SECURITY_ERROR);
        ASSERT_FALSE(capture.ids().empty());
        EXPECT_EQ(capture.ids().back(), c.lastId);
    }
}

// A queue that tolerates unprotected messages hands them over byte for
// byte, also behind clear headers and when the buffer is the message's.
TEST_F(Processing, ToleratedMessageIsDeliveredAsGot)
{
    SvxiObject queue = pm::object(1);
    queue.policy.tolerate = 1;
    const std::string withHeader = pm::rfh2("VXSTR   ", 273, 1208) + kData;
    struct Case {
        const char *name;
        std::string message;
        VXMD md;
        bool inPlace;
    };
    const Case cases[] = {
        {"plain", kData, descriptor("VXSTR   "), false},
        {"plain in place", kData, descriptor("VXSTR   "), true},
        {"behind an RFH2", withHeader, descriptor("VXHRF2  ", 273), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = process(c.message, queue, kGotAndRemoved, 4096, c.md, version3(), c.inPlace);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.cc, VXCC_OK);
        EXPECT_EQ(o.reason, VXRC_NONE);
        EXPECT_EQ(o.dataLength, static_cast<VXLONG>(c.message.size()));
        EXPECT_EQ(o.app.substr(0, c.message.size()), c.message);
        EXPECT_EQ(std::string(o.md.Format, 8), std::string(c.md.Format, 8));
    }
}

// Clear headers in either byte order stay in front of the data; the
// original format goes into the last header, in what the application
// receives only.
TEST_F(Processing, ClearHeadersInEitherByteOrder)
{
    const SvxiObject queue = pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES128);
    for (VXLONG encoding : {273, 546}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::to_string(encoding) + (inPlace ? " in place" : ""));
            const std::string rfh = pm::rfh2("        ", encoding, 1208);
            const std::string message = pm::message(queue, kData, "VXSTR   ", rfh);
            Outcome o = process(message, queue, kGotAndRemoved, 4096, descriptor("VXHRF2  ", encoding),
                                version3(), inPlace);
            ASSERT_EQ(o.rc, 0) << o.reason;
            EXPECT_EQ(context.getHeaderLength, 36);
            EXPECT_EQ(o.dataLength, static_cast<VXLONG>(36 + kData.size()));
            EXPECT_EQ(o.app.substr(0, 36), pm::rfh2("VXSTR   ", encoding, 1208));
            EXPECT_EQ(o.app.substr(36, kData.size()), kData);
            EXPECT_EQ(std::string(o.md.Format, 8), "VXHRF2  ");
        }
    }
}

// An empty original: the token covers the header; the application gets the
// clear headers only, and a buffer holding nothing is zero-filled.
TEST_F(Processing, EmptyOriginal)
{
    const SvxiObject queue = pm::object(1);
    Outcome o = process(pm::message(queue, ""), queue, kGotAndRemoved, 64);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.cc, VXCC_OK);
    EXPECT_EQ(o.dataLength, 0);
    EXPECT_EQ(o.gmo.ReturnedLength, 0);
    EXPECT_EQ(o.app, std::string(64, '\0'));

    const std::string rfh = pm::rfh2("        ", 273, 1208);
    o = process(pm::message(queue, "", "VXSTR   ", rfh), queue, kGotAndRemoved, 64, descriptor("VXHRF2  ", 273));
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.dataLength, 36);
    EXPECT_EQ(o.app.substr(0, 36), pm::rfh2("VXSTR   ", 273, 1208));
}

// The empty-message mark must agree with what the token covers: a signed
// header cannot pass for data, nor data for an empty message.
TEST_F(Processing, EmptyMarkMustAgreeWithTheToken)
{
    const SvxiObject queue = pm::object(1);
    const std::string empty = pm::message(queue, "");
    const std::string full = pm::message(queue, kData);
    const size_t kFlag = 40, kOrigSize = 24;
    std::string flagCleared = empty;    // the header's token, data expected
    flagCleared[kFlag] = 0;
    std::string sizeChanged = empty;    // marked empty, but another size
    sizeChanged[kOrigSize] = 17;
    std::string flagSet = full;         // marked empty, token of data
    flagSet[kFlag] = 1;
    for (const std::string &m : {flagCleared, sizeChanged, flagSet}) {
        Outcome o = process(m, queue, kGotAndRemoved, 4096);
        EXPECT_EQ(o.rc, 2);
        EXPECT_EQ(o.reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(o.cc, VXCC_FAILED);
        EXPECT_TRUE(o.app == std::string(4096, '\xA5')) << "nothing is written for a failed message";
    }
}

// A clear message larger than the application's buffer.
TEST_F(Processing, ClearMessageLargerThanTheBuffer)
{
    const SvxiObject queue = pm::object(1);
    const std::string message = pm::message(queue, kData);
    const VXLONG room = 5;
    struct Case {
        const char *name;
        VXLONG mode;
        VXLONG appOptions, savedOptions;
        VXLONG cc, reason;
        size_t errorCopies;
    };
    const Case cases[] = {
        {"still on the queue", SVXI_MODE_GOT, 0, 0, 1, 2080, 0},
        {"truncation accepted", kGotAndRemoved, VXGMO_ACCEPT_TRUNCATED_MSG, VXGMO_ACCEPT_TRUNCATED_MSG, 1, 2079, 0},
        {"taken off its queue", kGotAndRemoved, 0, 0, 1, 2120, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        context.getGmo.Options = c.savedOptions;
        Outcome o = process(message, queue, c.mode, room, descriptor(), version3(c.appOptions));
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.cc, c.cc);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.dataLength, static_cast<VXLONG>(kData.size()));
        EXPECT_EQ(o.gmo.ReturnedLength, room);
        EXPECT_EQ(o.app, kData.substr(0, room));
        std::vector<std::string> copies = take();
        ASSERT_EQ(copies.size(), c.errorCopies);
        if (c.errorCopies == 1) {
            ASSERT_EQ(copies[0].size(), sizeof(VXDLH) + message.size());
            EXPECT_EQ(copies[0].substr(sizeof(VXDLH)), message) << "the copy is the message as got";
            VXDLH dlh;
            memcpy(&dlh, copies[0].data(), sizeof dlh);
            EXPECT_EQ(dlh.Reason, 0);
            EXPECT_EQ(std::string(dlh.Format, 8), "        ");
        }
    }
}

// The clear form of a message the get took off its queue does not fit, and
// neither the error queue nor the dead-letter queue is there: the message
// goes back on its queue as got, in the get's unit of work, and KLVDM1528E
// is written once. Outside a unit of work the application gets what fits
// with 2120; when the put back fails too inside one, the unit is backed
// out, which restores the message, and the application gets 2003 and
// nothing of the message.
TEST_F(Processing, ClearFormTooBigWithNoErrorQueueGoesBack)
{
    const SvxiObject queue = pm::object(1);
    const std::string message = pm::message(queue, kData);
    const VXLONG room = 5;
    struct Case {
        const char *name;
        VXLONG getOptions;
        bool putBackFails;
        VXLONG cc, reason;
        int clearFlag;
        std::string app;
    };
    const Case cases[] = {
        {"outside a unit of work", VXGMO_NO_SYNCPOINT, false, VXCC_WARNING,
         VXRC_CONVERTED_MSG_TOO_BIG, 0, kData.substr(0, room)},
        {"in a unit of work, the put back fails", VXGMO_SYNCPOINT, true, VXCC_FAILED, VXRC_BACKED_OUT, 1,
         std::string(room, '\xA5')},
    };
    qm.define("APP.Q");
    for (const char *q : {kErrorQueue, kDeadLetterQueue})
        ASSERT_EQ(qm.adm({"deleteq", qm.name(), q}).status, 0);
    VXHOBJ hobj = openQueue("APP.Q", VXOO_INPUT_SHARED);
    ASSERT_NE(hobj, VXHO_UNUSABLE_HOBJ);
    VXLONG cc = -1, rc = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            vxtest::Conn putter(qm);
            VXHOBJ app = putter.open("APP.Q", VXOO_OUTPUT);
            ASSERT_EQ(putter.put(app, message).cc, VXCC_OK);
        }
        if (c.putBackFails) {
            ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "PUT1", "object=APP.Q", "count=1", "reason=2053"}).status,
                      0);
        }
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = version3(c.getOptions);
        std::vector<char> got(4096);
        VXLONG length = 0;
        VXGET(hconn, hobj, &md, &gmo, static_cast<VXLONG>(got.size()), got.data(), &length, &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << rc;
        Outcome o = process(std::string(got.data(), static_cast<size_t>(length)), queue, kGotAndRemoved, room, md,
                            version3(c.getOptions));
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.cc, c.cc);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.clearFlag, c.clearFlag);
        EXPECT_EQ(o.app, c.app);
        EXPECT_EQ(std::count(o.ids.begin(), o.ids.end(), KLVDM1528E), 1);
        VXLONG commitCc = -1;
        VXCMIT(hconn, &commitCc, &rc);
        std::vector<std::string> back = take("APP.Q");
        ASSERT_EQ(back.size(), 1u) << "the message, back on its queue once";
        EXPECT_TRUE(back[0] == message) << "the message as got";
    }
    VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
}

// A listed signer matches in any spelling of its name; a name the engine
// marked cut matches none, also when its text would.
TEST_F(Processing, SignerRules)
{
    char *none[] = {nullptr};
    const struct {
        const char *what;
        char **signers;
        int32_t cut;
        int valid;
    } cases[] = {
        {"no list", nullptr, 0, 1},
        {"empty list", none, 0, 1},
        {"not listed", kListWithoutAlice, 0, 0},
        {"listed", kListWithAlice, 0, 1},
        {"cut name, no list", nullptr, 1, 1},
        {"cut name whose text is listed", kListWithAlice, 1, 0},
    };
    for (const auto &c : cases) {
        SvxopPolicy policy{};
        SvxodProtectionInfo info{};
        strcpy(info.originatorDN, "CN=alice,O=Test,C=XX");
        info.originatorCut = c.cut;
        policy.signerDNs = c.signers;
        EXPECT_EQ(isValidSigner(&policy, &info), c.valid) << c.what;
    }
}

} // namespace
