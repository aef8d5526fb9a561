// Policy commands handed to the exit after the get as the command server's
// get returned them, against a queue manager of the test's own: the get's
// codes, the replies on the reply-to queue, the policy store and its events.
#include <gtest/gtest.h>

#include <pwd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apiexit/svxx.h"
#include "apiexit/svxxcmd.h"
#include "core/intercpt/svxi.h"
#include "core/policy/svxopEvents.h"
#include "pcf_request.h"
#include "policy_queue.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

using pcftest::Reply;
using pcftest::Request;
using policytest::Message;
using policytest::Policy;

const char kReplyQ[] = "REPLY.Q";
const char kMsgId[] = "REQUEST-MSG-ID-000000001";
const char kCorrelId[] = "REQUEST-CORREL-ID-000001";

struct Codes {
    VXLONG cc, rc;
    bool operator==(const Codes &o) const { return cc == o.cc && rc == o.rc; }
};
const Codes kHidden = {VXCC_FAILED, VXRC_NO_MSG_AVAILABLE};

std::string padded(const std::string &text, size_t length)
{
    return text + std::string(length - text.size(), ' ');
}

// A string structure whose StringLength is the text's own length; the
// structure is zero-filled to a multiple of four.
std::string exactString(VXLONG id, const std::string &text)
{
    std::string body = text + std::string((4 - text.size() % 4) % 4, '\0');
    return pcftest::int32(VXCFT_STRING) + pcftest::int32(static_cast<VXLONG>(20 + body.size())) +
           pcftest::int32(id) + pcftest::int32(0) +
           pcftest::int32(static_cast<VXLONG>(text.size())) + body;
}

Request create(const std::string &name, VXLONG sign, VXLONG enc = 0,
               const std::vector<std::string> &signers = {},
               const std::vector<std::string> &recipients = {})
{
    Request r(VXCMD_CREATE_PROT_POLICY);
    r.str(VXCA_POLICY_NAME, name)
        .integer(VXIA_SIGNATURE_ALGORITHM, sign)
        .integer(VXIA_ENCRYPTION_ALGORITHM, enc)
        .integer(VXIA_TOLERATE_FLAG, 0);
    for (const std::string &dn : signers)
        r.str(VXCA_SIGNER_DN, dn);
    for (const std::string &dn : recipients)
        r.str(VXCA_RECIPIENT_DN, dn);
    return r;
}

Request named(VXLONG command, const std::string &name)
{
    Request r(command);
    r.str(VXCA_POLICY_NAME, name);
    return r;
}

class CommandServer : public policytest::PolicyStore {
protected:
    void SetUp() override
    {
        PolicyStore::SetUp();
        qm.define(kReplyQ);
        // Events recorded, so that a command that must not run shows none.
        adm({"set", qm.name(), "CONFIGEV=1"});
        adm({"set", qm.name(), "COMMANDEV=3"});
        memset(&parms, 0, sizeof parms);
        vxtest::set_field(parms.QMgrName, sizeof parms.QMgrName, qm.name());
        context = static_cast<ConnContext *>(calloc(1, sizeof(ConnContext)));
        strcpy(context->qmgrName, qm.name().c_str());
        memcpy(parms.ExitUserArea, &context, sizeof context);
        memset(&exitContext, 0, sizeof exitContext);
        exitContext.Environment = VXXE_COMMAND_SERVER;
    }
    void TearDown() override
    {
        free(context);
        PolicyStore::TearDown();
    }
    // A request's descriptor: replies to REPLY.Q, from user.
    static VXMD requestMd(const std::string &user = "root", VXLONG report = 0)
    {
        VXMD md = VXMD_DEFAULT;
        vxtest::set_field(md.ReplyToQ, sizeof md.ReplyToQ, kReplyQ);
        vxtest::set_field(md.UserIdentifier, sizeof md.UserIdentifier, user);
        memcpy(md.MsgId, kMsgId, 24);
        memcpy(md.CorrelId, kCorrelId, 24);
        md.Report = report;
        return md;
    }
    // Runs the exit after the get over a message as the get left it: codes,
    // the buffer holding bytes (and stale bytes up to bufferLength), the
    // data length.
    Codes serve(const std::string &bytes, VXMD md, Codes got = {0, 0}, VXLONG bufferLength = -1,
                VXLONG dataLength = -1, const std::string &stale = "")
    {
        std::vector<char> buffer(bytes.begin(), bytes.end());
        buffer.insert(buffer.end(), stale.begin(), stale.end());
        VXLONG bl = bufferLength >= 0 ? bufferLength : static_cast<VXLONG>(buffer.size());
        if (buffer.size() < static_cast<size_t>(bl))
            buffer.resize(static_cast<size_t>(bl), 'x');
        VXLONG dl = dataLength >= 0 ? dataLength : static_cast<VXLONG>(bytes.size());
        VXPTR p = buffer.data();
        PVXMD pmd = &md;
        VXGMO gmo = VXGMO_DEFAULT;
        PVXGMO pgmo = &gmo;
        PVXLONG pdl = &dl;
        VXHOBJ hobj = 1;
        svxxGetAfterDataConv(&parms, &exitContext, &hconn, &hobj, &pmd, &pgmo, &bl, &p, &pdl,
                             &got.cc, &got.rc);
        return got;
    }
    Codes serve(const Request &r, const std::string &user = "root")
    {
        return serve(r.bytes(), requestMd(user));
    }
    // Takes every message off a queue.
    std::vector<Reply> take(const std::string &queue = kReplyQ)
    {
        std::vector<Reply> out;
        vxtest::Conn c(qm);
        VXHOBJ hobj = c.open(queue, VXOO_INPUT_SHARED);
        for (;;) {
            vxtest::Got g = c.get(hobj, VXGMO_NO_SYNCPOINT, 65536);
            if (g.cc == VXCC_FAILED)
                break;
            out.push_back(pcftest::parseReply(g.md, g.data));
        }
        c.close(&hobj);
        return out;
    }
    // The one reply a command got: 36 bytes, last, with these codes.
    void expectOneShortReply(VXLONG command, VXLONG cc, VXLONG reason, const std::string &what)
    {
        std::vector<Reply> replies = take();
        ASSERT_EQ(replies.size(), 1u) << what;
        const Reply &r = replies[0];
        EXPECT_EQ(r.length, 36u) << what;
        EXPECT_EQ(r.header.Type, VXCFT_RESPONSE) << what;
        EXPECT_EQ(r.header.Command, command) << what;
        EXPECT_EQ(r.header.MsgSeqNumber, 1) << what;
        EXPECT_EQ(r.header.Control, VXCFC_LAST) << what;
        EXPECT_EQ(r.header.CompCode, cc) << what;
        EXPECT_EQ(r.header.Reason, reason) << what;
        EXPECT_EQ(r.header.ParameterCount, 0) << what;
    }
    VXLONG signOf(const char *queue)
    {
        Policy p;
        get(queue, &p);
        return p.signAlg;
    }
    size_t depth(const char *queue) { return browse(queue).size(); }

    VXAXP parms;
    VXAXC exitContext;
    ConnContext *context = nullptr;
};

TEST_F(CommandServer, CreateChangeInquireAndDeleteEachAnswerAndHideTheMessage)
{
    const std::vector<std::string> signers = {"CN=Alice,O=Example", "CN=Carol,O=Example"};
    EXPECT_EQ(serve(create("Q1", SVXOP_SIGN_SHA1, 0, signers)), kHidden);
    expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_OK, 0, "create");
    EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_SHA1);

    Request change208(VXCMD_CHANGE_PROT_POLICY);
    change208.str(VXCA_POLICY_NAME, "Q1")
        .integer(VXIA_SIGNATURE_ALGORITHM, SVXOP_SIGN_SHA256)
        .str(VXCA_SIGNER_DN, signers[0])
        .str(VXCA_SIGNER_DN, signers[1]);
    EXPECT_EQ(serve(change208), kHidden);
    expectOneShortReply(VXCMD_CHANGE_PROT_POLICY, VXCC_OK, 0, "change");
    EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_SHA256);

    EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q1")), kHidden);
    std::vector<Reply> replies = take();
    ASSERT_EQ(replies.size(), 1u);
    const Reply &r = replies[0];
    EXPECT_EQ(r.header.Command, VXCMD_INQUIRE_PROT_POLICY);
    EXPECT_EQ(r.header.CompCode, VXCC_OK);
    EXPECT_EQ(r.header.Control, VXCFC_LAST);
    EXPECT_EQ(r.header.MsgSeqNumber, 1);
    EXPECT_EQ(r.header.ParameterCount, 7);
    ASSERT_EQ(r.params.size(), 7u);
    const VXLONG order[] = {VXCA_POLICY_NAME, VXIA_SIGNATURE_ALGORITHM, VXIA_ENCRYPTION_ALGORITHM,
                            VXCA_SIGNER_DN,   VXCA_SIGNER_DN,           VXIA_TOLERATE_FLAG,
                            VXIA_POLICY_VERSION};
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(r.params[i].id, order[i]) << i;
    EXPECT_EQ(r.strings(VXCA_POLICY_NAME), std::vector<std::string>{padded("Q1", 48)});
    EXPECT_EQ(r.integer(VXIA_SIGNATURE_ALGORITHM), SVXOP_SIGN_SHA256);
    std::vector<std::string> dns = r.strings(VXCA_SIGNER_DN);
    ASSERT_EQ(dns.size(), 2u);
    EXPECT_EQ(dns[0].substr(0, signers[0].size()), signers[0]);
    EXPECT_EQ(dns[1].substr(0, signers[1].size()), signers[1]);
    EXPECT_EQ(r.md.MsgType, VXMT_REPLY);
    EXPECT_EQ(std::string(r.md.Format, 8), VXFMT_ADMIN);
    EXPECT_EQ(r.md.Encoding, VXENC_NATIVE);

    EXPECT_EQ(serve(named(VXCMD_DELETE_PROT_POLICY, "Q1")), kHidden);
    expectOneShortReply(VXCMD_DELETE_PROT_POLICY, VXCC_OK, 0, "delete");
    EXPECT_EQ(serve(named(VXCMD_DELETE_PROT_POLICY, "Q1")), kHidden);
    std::vector<Reply> again = take();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].header.CompCode, VXCC_FAILED);
    EXPECT_NE(again[0].header.Reason, 0);
}

TEST_F(CommandServer, EventsCarryTheCommandOriginTheRequesterAndTheCommandData)
{
    const std::string bytes = create("Q1", SVXOP_SIGN_SHA1, 0, {"CN=Alice,O=Example"}).bytes();
    VXMD md = requestMd();
    EXPECT_EQ(serve(bytes, md), kHidden);
    // Both events name the queue manager the command ran on, in the 48
    // characters of their queue-manager parameter.
    const std::string qmgrParam = pcftest::int32(VXCFT_STRING) + pcftest::int32(20 + 48) +
                                  pcftest::int32(VXCACF_EVENT_Q_MGR) + pcftest::int32(0) +
                                  pcftest::int32(48) + padded(qm.name(), 48);
    for (const char *queue : {SVXOP_COMMAND_EVENT_QUEUE, SVXOP_CONFIG_EVENT_QUEUE}) {
        std::vector<Message> events = browse(queue);
        ASSERT_FALSE(events.empty()) << queue;
        for (const Message &m : events)
            EXPECT_NE(std::string(m.data.begin(), m.data.end()).find(qmgrParam),
                      std::string::npos)
                << queue;
    }
    std::vector<Message> events = browse(SVXOP_COMMAND_EVENT_QUEUE);
    ASSERT_EQ(events.size(), 1u);
    const std::string event(events[0].data.begin(), events[0].data.end());
    const std::string origin = pcftest::int32(VXCFT_INTEGER) + pcftest::int32(16) +
                               pcftest::int32(VXIACF_EVENT_ORIGIN) +
                               pcftest::int32(SVXOP_ORIGIN_COMMAND_MESSAGE);
    EXPECT_NE(event.find(origin), std::string::npos);
    EXPECT_NE(event.find(padded("root", 12)), std::string::npos);
    EXPECT_EQ(event.substr(event.size() - (bytes.size() - 36)), bytes.substr(36));
}

TEST_F(CommandServer, ListingAnswersOncePerPolicyInOrder)
{
    // "*" alone, padded with blanks, with zero bytes, or with both.
    std::vector<std::string> listings = {named(VXCMD_INQUIRE_PROT_POLICY, "*   ").bytes()};
    for (const std::string &star : {std::string("*"), std::string("*\0\0\0", 4),
                                    std::string("* \0\0 \0\0\0", 8)})
        listings.push_back(
            Request(VXCMD_INQUIRE_PROT_POLICY).raw(exactString(VXCA_POLICY_NAME, star)).bytes());
    for (const std::string &listing : listings) {
        EXPECT_EQ(serve(listing, requestMd()), kHidden);
        expectOneShortReply(VXCMD_INQUIRE_PROT_POLICY, VXCC_FAILED, VXRC_NO_MSG_AVAILABLE,
                            "no index");
    }
    for (const char *q : {"QC", "QA", "QB"})
        serve(create(q, SVXOP_SIGN_SHA1));
    take();
    for (const std::string &listing : listings) {
        EXPECT_EQ(serve(listing, requestMd()), kHidden);
        std::vector<Reply> replies = take();
        ASSERT_EQ(replies.size(), 3u);
        const char *names[] = {"QA", "QB", "QC"};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(replies[i].header.Command, VXCMD_INQUIRE_PROT_POLICY);
            EXPECT_EQ(replies[i].header.MsgSeqNumber, i + 1);
            EXPECT_EQ(replies[i].header.Control, i == 2 ? VXCFC_LAST : VXCFC_NOT_LAST);
            EXPECT_EQ(replies[i].strings(VXCA_POLICY_NAME),
                      std::vector<std::string>{padded(names[i], 48)});
        }
    }
    // "**" and "***" are names like any other, not listings: an inquiry of
    // a name no queue can have.
    for (const char *stars : {"**", "***"}) {
        EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, stars)), kHidden) << stars;
        expectOneShortReply(VXCMD_INQUIRE_PROT_POLICY, VXCC_FAILED, VXRC_SECURITY_ERROR, stars);
    }

    for (const char *q : {"QA", "QB", "QC"})
        serve(named(VXCMD_DELETE_PROT_POLICY, q));
    take();
    EXPECT_EQ(serve(listings[0], requestMd()), kHidden);
    expectOneShortReply(VXCMD_INQUIRE_PROT_POLICY, VXCC_OK, 0, "no mappings");
}

TEST_F(CommandServer, UnprotectedAndExcludedQueuesAnswerTheirNonePolicy)
{
    const std::string excluded = "SYSTEM.DEAD.LETTER.QUEUE";
    auto expectNone = [this](const std::string &name) {
        EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, name)), kHidden);
        std::vector<Reply> replies = take();
        ASSERT_EQ(replies.size(), 1u) << name;
        EXPECT_EQ(replies[0].header.CompCode, VXCC_OK) << name;
        EXPECT_EQ(replies[0].integer(VXIA_SIGNATURE_ALGORITHM), SVXOP_SIGN_NONE) << name;
        EXPECT_EQ(replies[0].integer(VXIA_ENCRYPTION_ALGORITHM), SVXOP_ENC_NONE) << name;
        EXPECT_EQ(replies[0].strings(VXCA_POLICY_NAME),
                  std::vector<std::string>{padded(name.substr(0, name.find(' ')), 48)});
    };
    // Without an index only an excluded queue has an answer: a padded name
    // is recognised as excluded and never reaches the store.
    expectNone(padded(excluded, 40));
    serve(create("Q1", SVXOP_SIGN_SHA1));
    take();
    for (const std::string &name : {std::string("PLAIN.Q"), excluded, padded(excluded, 44)})
        expectNone(name);
}

TEST_F(CommandServer, RefusedCreatesAnswerTheReasonAndChangeNothing)
{
    const std::string bob = "CN=Bob,O=Example";
    struct Case {
        const char *what;
        Request request;
        VXLONG reason;
    };
    const Case cases[] = {
        {"encryption without signature", create("Q1", 0, SVXOP_ENC_AES128, {}, {bob}),
         VXRCCF_SIGNATURE_ALG_ERROR},
        {"encryption without recipient", create("Q1", SVXOP_SIGN_SHA1, SVXOP_ENC_AES128),
         VXRCCF_RECIPIENT_DN_MISSING},
        {"signature 3", create("Q1", 3), VXRCCF_SIGNATURE_ALG_ERROR},
        {"signature -1", create("Q1", -1), VXRCCF_SIGNATURE_ALG_ERROR},
        {"encryption 6", create("Q1", SVXOP_SIGN_SHA1, 6, {}, {bob}),
         VXRCCF_ENCRYPTION_ALG_ERROR},
        {"invalid DN", create("Q1", SVXOP_SIGN_SHA1, 0, {"not a name"}), VXRC_SECURITY_ERROR},
        {"invalid name", create("Q/1", SVXOP_SIGN_SHA1), VXRC_SECURITY_ERROR},
        {"DN over 1024 after rounding",
         create("Q1", SVXOP_SIGN_SHA1, 0, {"CN=" + std::string(1022, 'a')}),
         VXRCCF_CFST_STRING_LENGTH_ERR},
        {"no policy name",
         Request(VXCMD_CREATE_PROT_POLICY).integer(VXIA_SIGNATURE_ALGORITHM, 1),
         VXRCCF_POLICY_NAME_MISSING},
        {"ParameterCount 0", create("Q1", SVXOP_SIGN_SHA1).count(0),
         VXRCCF_POLICY_NAME_MISSING},
    };
    serve(create("Q1", SVXOP_SIGN_SHA512));
    take();
    const std::vector<Message> before = browse(SVXOP_POLICY_QUEUE);
    const size_t events = depth(SVXOP_COMMAND_EVENT_QUEUE);
    for (const Case &c : cases) {
        EXPECT_EQ(serve(c.request), kHidden) << c.what;
        expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED, c.reason, c.what);
        EXPECT_EQ(browse(SVXOP_POLICY_QUEUE).size(), before.size()) << c.what;
        EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_SHA512) << c.what;
        EXPECT_EQ(depth(SVXOP_COMMAND_EVENT_QUEUE), events) << c.what;
    }
}

TEST_F(CommandServer, APolicyTooLongForThePolicyQueueLeavesTheOldOne)
{
    serve(create("Q1", SVXOP_SIGN_SHA512));
    take();
    adm({"alter", qm.name(), SVXOP_POLICY_QUEUE, "maxmsgl=4000"});
    std::vector<std::string> signers;
    for (char c = 'a'; c < 'f'; c++)
        signers.push_back("CN=" + std::string(900, c) + ",O=Example");
    EXPECT_EQ(serve(create("Q1", SVXOP_SIGN_SHA1, 0, signers)), kHidden);
    expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED, VXRC_MSG_TOO_BIG_FOR_Q, "2030");
    EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_SHA512);
}

// A policy name is taken exactly: one that poledit refuses (white space
// inside, a character a queue name cannot hold, more than 48 characters)
// acts on no queue: every command answers 2063 and nothing changes. Only the
// blanks and zero bytes that end the field pad it and are no part of the
// name, also past the 48th character; "*" lists only for an inquiry, "**"
// never, and the last name counts.
TEST_F(CommandServer, APolicyNameIsTakenExactly)
{
    const std::string longName(SVXOP_NAME_LENGTH, 'L');
    serve(create("PAY", SVXOP_SIGN_SHA512));
    serve(create(longName, SVXOP_SIGN_SHA512));
    take();
    const std::vector<Message> before = browse(SVXOP_POLICY_QUEUE);
    const size_t events = depth(SVXOP_COMMAND_EVENT_QUEUE);
    const std::string refused[] = {
        "PAY X", "PAY DELETE-ME", "PAY\tX", " PAY", "PAY\n", "PAY\tDELETE-ME", "PAY/X",
        std::string("PAY\0X", 5), std::string("PAY\0 X", 6), std::string("\0PAY", 4),
        longName + "X", longName + "  X", "", "    ", std::string("\0\0\0\0", 4), "* X",
        std::string("*\0*", 3), "**"};
    const VXLONG commands[] = {VXCMD_INQUIRE_PROT_POLICY, VXCMD_CREATE_PROT_POLICY,
                               VXCMD_DELETE_PROT_POLICY, VXCMD_CHANGE_PROT_POLICY};
    for (VXLONG command : commands) {
        std::vector<std::string> names(std::begin(refused), std::end(refused));
        if (command != VXCMD_INQUIRE_PROT_POLICY)
            names.push_back("*");
        for (const std::string &name : names) {
            const std::string what = std::to_string(command) + " \"" + name + "\"";
            Request r(command);
            r.raw(exactString(VXCA_POLICY_NAME, name)).integer(VXIA_SIGNATURE_ALGORITHM, 0);
            EXPECT_EQ(serve(r), kHidden) << what;
            expectOneShortReply(command, VXCC_FAILED, VXRC_SECURITY_ERROR, what);
            // A valid name before does not help a refused one after it.
            Request last(command);
            last.str(VXCA_POLICY_NAME, "PAY").raw(exactString(VXCA_POLICY_NAME, name));
            EXPECT_EQ(serve(last), kHidden) << what;
            expectOneShortReply(command, VXCC_FAILED, VXRC_SECURITY_ERROR, what + " last");
        }
    }
    EXPECT_EQ(browse(SVXOP_POLICY_QUEUE).size(), before.size());
    EXPECT_EQ(depth(SVXOP_COMMAND_EVENT_QUEUE), events);
    EXPECT_EQ(signOf("PAY"), SVXOP_SIGN_SHA512);
    EXPECT_EQ(signOf(longName.c_str()), SVXOP_SIGN_SHA512);

    // Padding, however long, of blanks, zero bytes or both, is no part of
    // the name.
    const std::string paddings[] = {std::string("PAY") + std::string(61, ' '), longName + "    ",
                                    std::string("PAY\0\0\0\0\0", 8),
                                    std::string("PAY \0 \0\0", 8) + std::string(40, '\0'),
                                    longName + std::string("\0\0\0\0", 4)};
    for (const std::string &name : paddings) {
        EXPECT_EQ(serve(Request(VXCMD_INQUIRE_PROT_POLICY)
                            .raw(exactString(VXCA_POLICY_NAME, name))),
                  kHidden);
        std::vector<Reply> replies = take();
        ASSERT_EQ(replies.size(), 1u) << name;
        EXPECT_EQ(replies[0].header.CompCode, VXCC_OK) << name;
        EXPECT_EQ(replies[0].integer(VXIA_SIGNATURE_ALGORITHM), SVXOP_SIGN_SHA512) << name;
    }
    // A change and a delete by a padded name act on the policy of the name.
    Request change(VXCMD_CHANGE_PROT_POLICY);
    change.raw(exactString(VXCA_POLICY_NAME, std::string("PAY\0\0\0\0\0", 8)))
        .integer(VXIA_SIGNATURE_ALGORITHM, SVXOP_SIGN_SHA1);
    EXPECT_EQ(serve(change), kHidden);
    expectOneShortReply(VXCMD_CHANGE_PROT_POLICY, VXCC_OK, 0, "change");
    EXPECT_EQ(signOf("PAY"), SVXOP_SIGN_SHA1);
    EXPECT_EQ(serve(Request(VXCMD_DELETE_PROT_POLICY)
                        .raw(exactString(VXCA_POLICY_NAME, std::string("PAY \0\0", 6)))),
              kHidden);
    expectOneShortReply(VXCMD_DELETE_PROT_POLICY, VXCC_OK, 0, "delete");
    EXPECT_EQ(signOf("PAY"), SVXOP_SIGN_NONE);
}

TEST_F(CommandServer, MalformedRequestsGive3008AndChangeNothing)
{
    using pcftest::int32;
    const std::string name = exactString(VXCA_POLICY_NAME, "Q2");
    struct Case {
        const char *what;
        std::string structure;
        VXLONG count; // ParameterCount, 0: as built
    };
    const Case cases[] = {
        {"StrucLength below 8", int32(VXCFT_INTEGER) + int32(4) + int32(236) + int32(1), 0},
        {"below the fixed part", int32(VXCFT_STRING) + int32(16) + int32(2113) + int32(0), 0},
        {"beyond the message", int32(VXCFT_INTEGER) + int32(400) + int32(236) + int32(1), 0},
        {"string length not a multiple of 4",
         int32(VXCFT_STRING) + int32(22) + int32(2113) + int32(0) + int32(2) + "ab", 0},
        {"negative StringLength",
         int32(VXCFT_STRING) + int32(24) + int32(2113) + int32(0) + int32(-1) + "abcd", 0},
        {"StringLength past the structure",
         int32(VXCFT_STRING) + int32(24) + int32(2113) + int32(0) + int32(5) + "abcd", 0},
        {"more parameters than the message holds",
         int32(VXCFT_INTEGER) + int32(16) + int32(236) + int32(1), 40},
    };
    for (const Case &c : cases) {
        Request r(VXCMD_CREATE_PROT_POLICY);
        r.raw(name).raw(c.structure);
        if (c.count != 0)
            r.count(c.count);
        EXPECT_EQ(serve(r), kHidden) << c.what;
        expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED, VXRCCF_COMMAND_FAILED, c.what);
    }
    // Truncated on the get: only the bytes received are parsed.
    const std::string whole = create("Q2", SVXOP_SIGN_SHA1).bytes();
    EXPECT_EQ(serve(whole.substr(0, 60), requestMd(), {VXCC_WARNING, VXRC_TRUNCATED_MSG_ACCEPTED},
                    60, static_cast<VXLONG>(whole.size())),
              kHidden);
    expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED, VXRCCF_COMMAND_FAILED, "2079");
    std::vector<std::string> names;
    EXPECT_EQ(list(&names), VXRC_NO_MSG_AVAILABLE);
    EXPECT_TRUE(browse(SVXOP_COMMAND_EVENT_QUEUE).empty());
}

TEST_F(CommandServer, UnknownParametersAndStructureTypesArePassedOver)
{
    using pcftest::int32;
    Request r = create("Q3", SVXOP_SIGN_SHA1);
    r.integer(9999, 7)
        .str(4444, "whatever")
        .raw(int32(VXCFT_BYTE_STRING) + int32(20) + int32(7000) + int32(4) + "\x01\x02\x03\x04")
        .raw(int32(77) + int32(12) + int32(1));
    EXPECT_EQ(serve(r), kHidden);
    expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_OK, 0, "unknown");
    EXPECT_EQ(signOf("Q3"), SVXOP_SIGN_SHA1);
}

// A parameter the commands take, in a structure type other than its own
// (a string list of signers, an algorithm as a string, any type the model
// does not list), is refused with the reason that parameter's absence or a
// wrong value gives, whatever the command; nothing changes.
TEST_F(CommandServer, AParameterInAnotherStructureTypeIsRefused)
{
    using pcftest::int32;
    const std::string alice = "CN=Alice,O=Example";
    const std::string dn = alice + std::string((4 - alice.size() % 4) % 4, ' ');
    auto stringList = [&dn](VXLONG id) {
        return int32(VXCFT_STRING_LIST) + int32(static_cast<VXLONG>(24 + dn.size())) + int32(id) +
               int32(0) + int32(1) + int32(static_cast<VXLONG>(dn.size())) + dn;
    };
    auto byteString = [&dn](VXLONG id) {
        return int32(VXCFT_BYTE_STRING) + int32(static_cast<VXLONG>(16 + dn.size())) + int32(id) +
               int32(static_cast<VXLONG>(dn.size())) + dn;
    };
    auto string = [](VXLONG id, const std::string &text) {
        return int32(VXCFT_STRING) + int32(static_cast<VXLONG>(20 + text.size())) + int32(id) +
               int32(0) + int32(static_cast<VXLONG>(text.size())) + text;
    };
    struct Case {
        const char *what;
        std::string structure;
        VXLONG reason;
    };
    const Case cases[] = {
        {"signers as a string list", stringList(VXCA_SIGNER_DN), VXRCCF_RECIPIENT_DN_MISSING},
        {"recipients as a string list", stringList(VXCA_RECIPIENT_DN), VXRCCF_RECIPIENT_DN_MISSING},
        {"a signer as a byte string", byteString(VXCA_SIGNER_DN), VXRCCF_RECIPIENT_DN_MISSING},
        {"a signer as an integer", int32(VXCFT_INTEGER) + int32(16) + int32(VXCA_SIGNER_DN) + int32(1),
         VXRCCF_RECIPIENT_DN_MISSING},
        {"a signer as a group", int32(VXCFT_GROUP) + int32(16) + int32(VXCA_SIGNER_DN) + int32(0),
         VXRCCF_RECIPIENT_DN_MISSING},
        {"a signer in an unknown type", int32(77) + int32(12) + int32(VXCA_SIGNER_DN),
         VXRCCF_RECIPIENT_DN_MISSING},
        {"a second name as a string list", stringList(VXCA_POLICY_NAME), VXRCCF_POLICY_NAME_MISSING},
        {"the signature algorithm as a string", string(VXIA_SIGNATURE_ALGORITHM, "1   "),
         VXRCCF_SIGNATURE_ALG_ERROR},
        {"the encryption algorithm as an integer list",
         int32(VXCFT_INTEGER_LIST) + int32(20) + int32(VXIA_ENCRYPTION_ALGORITHM) + int32(1) + int32(0),
         VXRCCF_ENCRYPTION_ALG_ERROR},
        {"the toleration as a string", string(VXIA_TOLERATE_FLAG, "1   "), VXRCCF_COMMAND_FAILED},
        {"the version as a string", string(VXIA_POLICY_VERSION, "1   "), VXRCCF_COMMAND_FAILED},
    };
    serve(create("Q1", SVXOP_SIGN_SHA512, 0, {alice}));
    take();
    const std::vector<Message> before = browse(SVXOP_POLICY_QUEUE);
    const size_t events = depth(SVXOP_COMMAND_EVENT_QUEUE);
    for (const Case &c : cases) {
        for (VXLONG command : {VXCMD_CREATE_PROT_POLICY, VXCMD_CHANGE_PROT_POLICY,
                               VXCMD_DELETE_PROT_POLICY, VXCMD_INQUIRE_PROT_POLICY}) {
            const std::string what = std::string(c.what) + " " + std::to_string(command);
            Request r(command);
            r.str(VXCA_POLICY_NAME, "Q1").integer(VXIA_SIGNATURE_ALGORITHM, SVXOP_SIGN_SHA1);
            r.raw(c.structure);
            EXPECT_EQ(serve(r), kHidden) << what;
            expectOneShortReply(command, VXCC_FAILED, c.reason, what);
        }
    }
    EXPECT_EQ(browse(SVXOP_POLICY_QUEUE).size(), before.size());
    EXPECT_EQ(depth(SVXOP_COMMAND_EVENT_QUEUE), events);
    Policy q1;
    get("Q1", &q1);
    EXPECT_EQ(q1.signAlg, SVXOP_SIGN_SHA512);
}

TEST_F(CommandServer, AHeldPolicyQueueGives2042)
{
    serve(create("Q1", SVXOP_SIGN_SHA1));
    take();
    // Held far longer than the writers retry, also in slow builds.
    vxtest::Child holder({vxtest::bin("vxmadm"), "hold", qm.name(), SVXOP_POLICY_QUEUE, "300000"});
    ASSERT_TRUE(holder.wait_for("HELD"));
    EXPECT_EQ(serve(create("Q1", SVXOP_SIGN_SHA256)), kHidden);
    holder.kill(SIGKILL);
    holder.wait();
    expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED, VXRC_OBJECT_IN_USE, "held");
    EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_SHA1);
}

TEST_F(CommandServer, RepliesAreCorrelatedAsTheReportOptionsAsk)
{
    const std::string msgId(kMsgId, 24), correlId(kCorrelId, 24);
    struct Case {
        VXLONG report;
        bool passMsgId;
        std::string correl;
    };
    const Case cases[] = {
        {0, false, msgId},
        {VXRO_PASS_CORREL_ID, false, correlId},
        {VXRO_PASS_MSG_ID, true, msgId},
        {VXRO_PASS_MSG_ID | VXRO_PASS_CORREL_ID, true, correlId},
    };
    for (const Case &c : cases) {
        for (const Request &r :
             {create("Q1", SVXOP_SIGN_SHA1), create("Q1", SVXOP_SIGN_SHA1).count(0)}) {
            serve(r.bytes(), requestMd("root", c.report));
            std::vector<Reply> replies = take();
            ASSERT_EQ(replies.size(), 1u) << c.report;
            const VXMD &md = replies[0].md;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(md.CorrelId), 24), c.correl)
                << c.report;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(md.MsgId), 24) == msgId,
                      c.passMsgId)
                << c.report;
        }
    }
}

TEST_F(CommandServer, ReplyToNamesAreTakenWithoutTheirPadding)
{
    const std::string full(48, 'R');
    for (const std::string &queue : {full, std::string("REPLYQ08")}) {
        qm.define(queue);
        VXMD md = requestMd();
        vxtest::set_field(md.ReplyToQ, sizeof md.ReplyToQ, queue);
        EXPECT_EQ(serve(create("Q1", SVXOP_SIGN_SHA1).bytes(), md), kHidden);
        EXPECT_EQ(take(queue).size(), 1u) << queue;
    }
}

// Requesters run commands only as far as they may use the policy queue
// themselves; replies go only where they may put.
class Authorisation : public CommandServer {
protected:
    void SetUp() override
    {
        CommandServer::SetUp();
        if (getpwnam("nobody") == nullptr)
            GTEST_SKIP() << "no user nobody";
    }
};

TEST_F(Authorisation, ChangesNeedGetAndPutOnThePolicyQueueInquiriesBrowse)
{
    serve(create("Q1", SVXOP_SIGN_SHA1));
    take();
    const size_t events = depth(SVXOP_COMMAND_EVENT_QUEUE);
    EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q1"), "nobody"), kHidden);
    std::vector<Reply> inquiry = take();
    ASSERT_EQ(inquiry.size(), 1u);
    EXPECT_EQ(inquiry[0].integer(VXIA_SIGNATURE_ALGORITHM), SVXOP_SIGN_SHA1);

    struct Case {
        VXLONG command;
        Request request;
    };
    const Case refused[] = {
        {VXCMD_CREATE_PROT_POLICY, create("Q2", SVXOP_SIGN_SHA1)},
        {VXCMD_CHANGE_PROT_POLICY,
         Request(VXCMD_CHANGE_PROT_POLICY).str(VXCA_POLICY_NAME, "Q1").integer(236, 4)},
        {VXCMD_DELETE_PROT_POLICY, named(VXCMD_DELETE_PROT_POLICY, "Q1")},
    };
    for (const Case &c : refused) {
        qguard::svc::MessageCapture capture;
        EXPECT_EQ(serve(c.request, "nobody"), kHidden);
        expectOneShortReply(c.command, VXCC_FAILED, VXRC_NOT_AUTHORIZED, "refused");
        EXPECT_EQ(capture.inserts(KLVDM1600E),
                  (std::vector<std::string>{"nobody", std::to_string(c.command), qm.name()}));
    }
    EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_SHA1);
    EXPECT_EQ(signOf("Q2"), SVXOP_SIGN_NONE);
    EXPECT_EQ(depth(SVXOP_COMMAND_EVENT_QUEUE), events);

    adm({"auth", qm.name(), "set", SVXOP_POLICY_QUEUE, "user", "nobody", "get,put"});
    for (const Case &c : refused) {
        EXPECT_EQ(serve(c.request, "nobody"), kHidden);
        expectOneShortReply(c.command, VXCC_OK, 0, "allowed");
    }
    EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_NONE);
    EXPECT_EQ(signOf("Q2"), SVXOP_SIGN_SHA1);

    adm({"hook", qm.name(), "deny", "browse", "user=nobody"});
    EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q2"), "nobody"), kHidden);
    expectOneShortReply(VXCMD_INQUIRE_PROT_POLICY, VXCC_FAILED, VXRC_NOT_AUTHORIZED, "denied");
    // A request without a user runs nothing, and its reply cannot be put
    // with a requester's authority either.
    qguard::svc::MessageCapture capture;
    EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q2"), ""), kHidden);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(capture.count(KLVDM1600E), 1u);
}

TEST_F(Authorisation, RepliesNeverGoToSystemQueuesOrWhereTheRequesterMayNotPut)
{
    serve(create("Q1", SVXOP_SIGN_SHA1));
    take();
    for (const char *queue : {"SYSTEM.ADMIN.COMMAND.QUEUE", SVXOP_POLICY_QUEUE,
                              SVXOP_COMMAND_EVENT_QUEUE, "SYSTEM.PROTECTION.ERROR.QUEUE"}) {
        const size_t before = depth(queue);
        VXMD md = requestMd();
        vxtest::set_field(md.ReplyToQ, sizeof md.ReplyToQ, queue);
        EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q1").bytes(), md), kHidden);
        EXPECT_EQ(depth(queue), before) << queue;
    }
    adm({"hook", qm.name(), "deny", "put", "user=nobody"});
    EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q1"), "nobody"), kHidden);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q1"), "root"), kHidden);
    EXPECT_EQ(take().size(), 1u);
}

// The queue of the get (the command server's command queue, however named)
// never takes a reply: it would come back as a command.
TEST_F(CommandServer, RepliesNeverGoToTheQueueTheCommandCameFrom)
{
    const char commandQ[] = "ADMIN.COMMANDS";
    qm.define(commandQ);
    SvxiObject got;
    memset(&got, 0, sizeof got);
    strcpy(got.objectName, commandQ);
    context->currentObject = &got;
    VXMD md = requestMd();
    vxtest::set_field(md.ReplyToQ, sizeof md.ReplyToQ, commandQ);
    EXPECT_EQ(serve(create("Q1", SVXOP_SIGN_SHA1).bytes(), md), kHidden);
    EXPECT_EQ(signOf("Q1"), SVXOP_SIGN_SHA1);
    EXPECT_EQ(depth(commandQ), 0u);
    EXPECT_EQ(serve(named(VXCMD_INQUIRE_PROT_POLICY, "Q1")), kHidden);
    EXPECT_EQ(take().size(), 1u);
    context->currentObject = nullptr;
}

// Messages that are no policy command, or that this exit cannot serve,
// pass with their codes as the get left them.
TEST_F(CommandServer, OtherMessagesPassUntouched)
{
    const std::string command = named(VXCMD_INQUIRE_PROT_POLICY, "Q1").bytes();
    const std::string header = command.substr(0, 36);
    const Codes ok = {VXCC_OK, VXRC_NONE};
    struct Case {
        const char *what;
        std::string bytes;
        Codes got;
        VXLONG bufferLength, dataLength;
        std::string stale;
        VXLONG environment;
        bool context;
    };
    const Case cases[] = {
        {"command 42", Request(42).str(VXCA_POLICY_NAME, "Q1").bytes(), ok, -1, -1, "",
         VXXE_COMMAND_SERVER, true},
        {"header only", header, ok, -1, -1, "", VXXE_COMMAND_SERVER, true},
        {"stale bytes past a short message", "short", ok, -1, -1, command.substr(5),
         VXXE_COMMAND_SERVER, true},
        {"stale command under a 36-byte message", header, ok, -1, 36, command.substr(36),
         VXXE_COMMAND_SERVER, true},
        {"not converted", command, {VXCC_WARNING, VXRC_FORMAT_ERROR}, -1, -1, "",
         VXXE_COMMAND_SERVER, true},
        {"failed get", command, {VXCC_FAILED, VXRC_TRUNCATED_MSG_FAILED}, -1, -1, "",
         VXXE_COMMAND_SERVER, true},
        {"an application", command, ok, -1, -1, "", VXXE_APPLICATION, true},
        {"no connection context", command, ok, -1, -1, "", VXXE_COMMAND_SERVER, false},
    };
    for (const Case &c : cases) {
        exitContext.Environment = c.environment;
        static const VXBYTE none[16] = {};
        if (!c.context)
            memcpy(parms.ExitUserArea, none, sizeof none);
        EXPECT_EQ(serve(c.bytes, requestMd(), c.got, c.bufferLength, c.dataLength, c.stale),
                  c.got)
            << c.what;
        memcpy(parms.ExitUserArea, &context, sizeof context);
        EXPECT_TRUE(take().empty()) << c.what;
    }
}

} // namespace
