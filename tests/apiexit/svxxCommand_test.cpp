// Policy commands handed to the exit after the get as the command server's
// get returned them, against a queue manager of the test's own: the get's
// codes, the replies on the reply-to queue, the policy store and its events.
#include <gtest/gtest.h>

#include <iconv.h>
#include <pwd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

// A structure of type, StrucLength length and Parameter id followed by the
// words and bytes given: any layout, a malformed one included.
std::string structure(VXLONG type, size_t length, VXLONG id, const std::string &rest)
{
    return pcftest::int32(type) + pcftest::int32(static_cast<VXLONG>(length)) +
           pcftest::int32(id) + rest;
}

std::string integerParam(VXLONG id, VXLONG value)
{
    return structure(VXCFT_INTEGER, 16, id, pcftest::int32(value));
}

// A string structure as the requester sample writes it: blank padded to a
// multiple of four, StringLength included.
std::string stringParam(VXLONG id, const std::string &text)
{
    return Request(0).str(id, text).bytes().substr(sizeof(VXCFH));
}

std::string groupOf(VXLONG id, VXLONG owned)
{
    return structure(VXCFT_GROUP, 16, id, pcftest::int32(owned));
}

// What a queue's stored policy says: algorithms, toleration and DNs.
std::string describe(const SvxopPolicy &p)
{
    std::string out = std::to_string(p.signAlg) + "/" + std::to_string(p.encAlg) + "/" +
                      std::to_string(p.tolerate);
    for (const std::string &dn : policytest::dnList(p.signerDNs))
        out += " signer=" + dn;
    for (const std::string &dn : policytest::dnList(p.recipientDNs))
        out += " recipient=" + dn;
    return out;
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
        _DL_VXXCNVC = VXXCNVC; // the conversion the exit binds, besides the store's calls
        qm.define(kReplyQ);
        // Events recorded, so that a command that must not run shows none.
        adm({"set", qm.name(), "CONFIGEV=1"});
        adm({"set", qm.name(), "COMMANDEV=3"});
        memset(&parms, 0, sizeof parms);
        vxtest::set_field(parms.QMgrName, sizeof parms.QMgrName, qm.name());
        context = static_cast<ConnContext *>(calloc(1, sizeof(ConnContext)));
        strcpy(context->qmgrName, qm.name().c_str());
        context->qmgrCcsid = VXCCSI_UTF8; // the stand-in's, as the connect stores it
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
    std::string stored(const char *queue)
    {
        Policy p;
        get(queue, &p);
        return describe(p);
    }
    // The data of every message on the policy queue.
    std::vector<std::vector<char>> policyQueue()
    {
        std::vector<std::vector<char>> out;
        for (const Message &m : browse(SVXOP_POLICY_QUEUE))
            out.push_back(m.data);
        return out;
    }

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
         VXRCCF_CFH_PARM_COUNT_ERROR},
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

// A request whose bytes are no PCF message the walk can read is refused
// with the reason that names the fault, one rule each: 3008 a structure
// that runs past the message or whose lengths announce more than it holds,
// 3009/3010/3024 a StrucLength other than its content takes (not padded to
// four bytes included), 3001 a type that is no parameter structure, 3006 a
// count that leaves bytes over.
TEST_F(CommandServer, MalformedRequestsAreRefusedWithTheirReasonAndChangeNothing)
{
    using pcftest::int32;
    const std::string name = exactString(VXCA_POLICY_NAME, "Q2");
    struct Case {
        const char *what;
        std::string structure;
        VXLONG count; // ParameterCount, -99: as built
        VXLONG reason;
    };
    const Case cases[] = {
        {"StrucLength below 8", int32(VXCFT_INTEGER) + int32(4) + int32(236) + int32(1), -99,
         VXRCCF_COMMAND_FAILED},
        {"below the fixed part", int32(VXCFT_STRING) + int32(16) + int32(2113) + int32(0), -99,
         VXRCCF_COMMAND_FAILED},
        {"beyond the message", int32(VXCFT_INTEGER) + int32(400) + int32(236) + int32(1), -99,
         VXRCCF_COMMAND_FAILED},
        {"negative StringLength",
         int32(VXCFT_STRING) + int32(24) + int32(2113) + int32(0) + int32(-1) + "abcd", -99,
         VXRCCF_COMMAND_FAILED},
        {"StringLength past the structure",
         int32(VXCFT_STRING) + int32(24) + int32(2113) + int32(0) + int32(5) + "abcd", -99,
         VXRCCF_COMMAND_FAILED},
        {"more parameters than the message holds",
         int32(VXCFT_INTEGER) + int32(16) + int32(236) + int32(1), 40, VXRCCF_COMMAND_FAILED},
        {"a string length not a multiple of 4",
         int32(VXCFT_STRING) + int32(22) + int32(2113) + int32(0) + int32(2) + "ab", -99,
         VXRCCF_CFST_LENGTH_ERROR},
        {"a byte string length not a multiple of 4",
         int32(VXCFT_BYTE_STRING) + int32(18) + int32(7000) + int32(2) + "ab", -99,
         VXRCCF_CFST_LENGTH_ERROR},
        {"a string list length not a multiple of 4",
         int32(VXCFT_STRING_LIST) + int32(26) + int32(7000) + int32(0) + int32(1) + int32(2) +
             "ab",
         -99, VXRCCF_CFSL_LENGTH_ERROR},
        {"an event header's type as a structure",
         int32(VXCFT_EVENT) + int32(16) + int32(236) + int32(1), -99, VXRCCF_CFH_TYPE_ERROR},
        {"a user header's type as a structure",
         int32(VXCFT_USER) + int32(16) + int32(236) + int32(1), -99, VXRCCF_CFH_TYPE_ERROR},
        {"a header that counts none", int32(VXCFT_INTEGER) + int32(16) + int32(236) + int32(1), 0,
         VXRCCF_CFH_PARM_COUNT_ERROR},
        {"a negative count", int32(VXCFT_INTEGER) + int32(16) + int32(236) + int32(1), -1,
         VXRCCF_CFH_PARM_COUNT_ERROR},
    };
    for (const Case &c : cases) {
        Request r(VXCMD_CREATE_PROT_POLICY);
        r.raw(name).raw(c.structure);
        if (c.count != -99)
            r.count(c.count);
        EXPECT_EQ(serve(r), kHidden) << c.what;
        expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED, c.reason, c.what);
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

// A structure of a type PCF does not define is no parameter of any kind:
// such a request is refused (AMalformedRequestIsRefusedAndChangesNothing).
TEST_F(CommandServer, UnknownParametersArePassedOver)
{
    using pcftest::int32;
    Request r = create("Q3", SVXOP_SIGN_SHA1);
    r.integer(9999, 7)
        .str(4444, "whatever")
        .raw(int32(VXCFT_BYTE_STRING) + int32(20) + int32(7000) + int32(4) + "\x01\x02\x03\x04")
        .raw(groupOf(8001, 1))
        .raw(integerParam(9998, 1))
        .count(8);
    EXPECT_EQ(serve(r), kHidden);
    expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_OK, 0, "unknown");
    EXPECT_EQ(signOf("Q3"), SVXOP_SIGN_SHA1);
}

// Every parameter a create or change takes, the structure type it is
// taken from, a value of it that would change the policy Q1 holds, and
// the reason that refuses it anywhere else.
struct TakenParameter {
    const char *what;
    VXLONG id;
    VXLONG type;
    std::string text; // a string's value
    VXLONG value;     // an integer's value
    VXLONG reason;
};

// Where a parameter can stand out of place: in each structure type, and
// inside a group in its own type.
struct Placement {
    const char *what;
    VXLONG type; // 0: inside a group
};
const Placement kPlacements[] = {
    {"as a string", VXCFT_STRING},
    {"as an integer", VXCFT_INTEGER},
    {"as an integer list", VXCFT_INTEGER_LIST},
    {"as a string list", VXCFT_STRING_LIST},
    {"as a byte string", VXCFT_BYTE_STRING},
    {"as an integer filter", VXCFT_INTEGER_FILTER},
    {"as a string filter", VXCFT_STRING_FILTER},
    {"as a byte-string filter", VXCFT_BYTE_STRING_FILTER},
    {"as a group", VXCFT_GROUP},
    {"inside a group", 0},
};

// The parameter's value in a structure of that type, as exactly long as
// its content takes.
std::string placed(const TakenParameter &p, VXLONG type)
{
    using pcftest::int32;
    const std::string text = p.text.empty() ? std::to_string(p.value) : p.text;
    const std::string body = text + std::string((4 - text.size() % 4) % 4, ' ');
    const VXLONG n = static_cast<VXLONG>(body.size());
    switch (type) {
    case VXCFT_STRING: return stringParam(p.id, text);
    case VXCFT_INTEGER: return integerParam(p.id, p.value);
    case VXCFT_INTEGER_LIST: return structure(type, 20, p.id, int32(1) + int32(p.value));
    case VXCFT_STRING_LIST:
        return structure(type, 24 + n, p.id, int32(0) + int32(1) + int32(n) + body);
    case VXCFT_BYTE_STRING: return structure(type, 16 + n, p.id, int32(n) + body);
    case VXCFT_INTEGER_FILTER: return structure(type, 20, p.id, int32(1) + int32(p.value));
    case VXCFT_STRING_FILTER:
        return structure(type, 24 + n, p.id, int32(1) + int32(0) + int32(n) + body);
    case VXCFT_BYTE_STRING_FILTER:
        return structure(type, 20 + n, p.id, int32(1) + int32(n) + body);
    case VXCFT_GROUP: return groupOf(p.id, 0);
    default: return groupOf(8001, 1) + placed(p, p.type);
    }
}

// A parameter a create or change takes, out of place (in another structure
// type, inside a group), would leave the policy other than sent: a signer
// passed over accepts any signer, a toleration of 0 passed over tolerates
// clear messages. There it is refused with its reason and nothing changes;
// a second name inside a group too. Everywhere else (an inquiry, a delete)
// it is passed over: the command acts as it does without it.
TEST_F(CommandServer, AParameterOutOfPlaceIsRefusedByACreateOrChangeAndPassedOverElsewhere)
{
    const std::string alice = "CN=Alice,O=Example";
    const TakenParameter taken[] = {
        {"a second name", VXCA_POLICY_NAME, VXCFT_STRING, "Q2", 0, VXRCCF_PARM_ID_ERROR},
        {"a signer", VXCA_SIGNER_DN, VXCFT_STRING, "CN=Mallory,O=Example", 0,
         VXRCCF_PARM_ID_ERROR},
        {"a recipient", VXCA_RECIPIENT_DN, VXCFT_STRING, "CN=Mallory,O=Example", 0,
         VXRCCF_PARM_ID_ERROR},
        {"the signature algorithm", VXIA_SIGNATURE_ALGORITHM, VXCFT_INTEGER, "", SVXOP_SIGN_SHA512,
         VXRCCF_SIGNATURE_ALG_ERROR},
        {"the encryption algorithm", VXIA_ENCRYPTION_ALGORITHM, VXCFT_INTEGER, "",
         SVXOP_ENC_AES256, VXRCCF_ENCRYPTION_ALG_ERROR},
        {"the toleration", VXIA_TOLERATE_FLAG, VXCFT_INTEGER, "", 0, VXRCCF_PARM_ID_ERROR},
        {"the version", VXIA_POLICY_VERSION, VXCFT_INTEGER, "", 2, VXRCCF_PARM_ID_ERROR},
    };
    struct Outcome {
        VXLONG cc, reason;
        std::vector<std::string> replied;
        std::string stored;
        size_t events;
        bool unchanged; // the policy queue byte for byte
    };
    const std::string held = std::to_string(SVXOP_SIGN_SHA512) + "/0/0 signer=" + alice;
    // The outcome of a request against Q1 holding SHA512 with alice.
    auto outcome = [this, &alice, &held](const Request &r) {
        serve(named(VXCMD_DELETE_PROT_POLICY, "Q1"));
        serve(create("Q1", SVXOP_SIGN_SHA512, 0, {alice}));
        take();
        EXPECT_EQ(stored("Q1"), held);
        const size_t events = depth(SVXOP_COMMAND_EVENT_QUEUE);
        const std::vector<std::vector<char>> before = policyQueue();
        EXPECT_EQ(serve(r), kHidden);
        Outcome o = {0, 0, {}, "", 0, false};
        for (const Reply &reply : take()) {
            o.cc = reply.header.CompCode;
            o.reason = reply.header.Reason;
            for (const pcftest::Param &p : reply.params)
                o.replied.push_back(std::to_string(p.id) + "=" + std::to_string(p.value) + p.text);
        }
        o.stored = stored("Q1");
        o.events = depth(SVXOP_COMMAND_EVENT_QUEUE) - events;
        o.unchanged = policyQueue() == before;
        return o;
    };
    // Each command with what it is sent besides the parameter out of place:
    // a create or change of SHA1 with alice that tolerates clear messages.
    const VXLONG commands[] = {VXCMD_CREATE_PROT_POLICY, VXCMD_CHANGE_PROT_POLICY,
                               VXCMD_DELETE_PROT_POLICY, VXCMD_INQUIRE_PROT_POLICY};
    std::vector<Request> without;
    std::vector<Outcome> expected;
    for (VXLONG command : commands) {
        Request r(command);
        r.str(VXCA_POLICY_NAME, "Q1")
            .integer(VXIA_SIGNATURE_ALGORITHM, SVXOP_SIGN_SHA1)
            .str(VXCA_SIGNER_DN, alice)
            .integer(VXIA_TOLERATE_FLAG, 1);
        without.push_back(r);
        expected.push_back(outcome(r));
    }
    ASSERT_EQ(expected[0].stored, "2/0/1 signer=" + alice);
    for (const TakenParameter &p : taken) {
        for (const Placement &where : kPlacements) {
            if (where.type == p.type)
                continue;
            const std::string misplaced = placed(p, where.type);
            for (size_t i = 0; i < std::size(commands); i++) {
                const std::string what = std::string(p.what) + " " + where.what + " " +
                                         std::to_string(commands[i]);
                Request with = without[i];
                with.raw(misplaced);
                const Outcome got = outcome(with);
                if (i < 2) {
                    EXPECT_EQ(got.cc, VXCC_FAILED) << what;
                    EXPECT_EQ(got.reason, p.reason) << what;
                    EXPECT_EQ(got.stored, held) << what;
                    EXPECT_TRUE(got.unchanged) << what;
                    EXPECT_EQ(got.events, 0u) << what;
                    continue;
                }
                EXPECT_EQ(got.cc, expected[i].cc) << what;
                EXPECT_EQ(got.reason, expected[i].reason) << what;
                EXPECT_EQ(got.replied, expected[i].replied) << what;
                EXPECT_EQ(got.stored, expected[i].stored) << what;
                EXPECT_EQ(got.events, expected[i].events) << what;
            }
        }
    }
}

// A request is read exactly: the structures the header counts, and those
// each group owns, account for every byte, each as long as its type and
// content take. Parameters the walk would not reach (inside a group,
// after the count, in the slack of a structure, inside a structure of a
// type PCF does not define) make a create or change refused with the
// reason that names the fault; the stored privacy policy stays whole.
TEST_F(CommandServer, AMalformedRequestIsRefusedAndChangesNothing)
{
    using pcftest::int32;
    const std::string carol = "CN=Carol,O=Example";
    const std::string name = stringParam(VXCA_POLICY_NAME, "Q1");
    const std::string sign = integerParam(VXIA_SIGNATURE_ALGORITHM, SVXOP_SIGN_SHA1);
    const std::string enc = integerParam(VXIA_ENCRYPTION_ALGORITHM, SVXOP_ENC_AES128);
    const std::string signer = stringParam(VXCA_SIGNER_DN, carol);
    const std::string recipient = stringParam(VXCA_RECIPIENT_DN, carol);
    const std::string privacy = sign + enc + signer + recipient;
    struct Case {
        const char *what;
        std::string parameters; // after the header
        VXLONG count;           // the header's ParameterCount
        VXLONG reason;
    };
    const Case cases[] = {
        {"privacy inside a group", name + groupOf(8001, 4) + privacy, 2,
         VXRCCF_SIGNATURE_ALG_ERROR},
        {"a signer inside a nested group",
         name + sign + groupOf(8001, 1) + groupOf(8002, 1) + signer + enc + recipient, 5,
         VXRCCF_PARM_ID_ERROR},
        {"encryption and recipient after the count", name + sign + signer + enc + recipient, 3,
         VXRCCF_CFH_PARM_COUNT_ERROR},
        {"a change that counts only the name", name + privacy, 1, VXRCCF_CFH_PARM_COUNT_ERROR},
        {"bytes after the last structure", name + privacy + int32(0), 5,
         VXRCCF_CFH_PARM_COUNT_ERROR},
        {"encryption and recipient in the slack of the name",
         structure(VXCFT_STRING, 24 + enc.size() + recipient.size(), VXCA_POLICY_NAME,
                   int32(0) + int32(4) + "Q1  " + enc + recipient) +
             sign + signer,
         3, VXRCCF_CFST_LENGTH_ERROR},
        {"encryption in the slack of an integer",
         name + structure(VXCFT_INTEGER, 32, VXIA_SIGNATURE_ALGORITHM,
                          int32(SVXOP_SIGN_SHA1) + enc) +
             signer + recipient,
         4, VXRCCF_CFIN_LENGTH_ERROR},
        {"a signer in the slack of a string list",
         name + sign + enc + recipient +
             structure(VXCFT_STRING_LIST, 24 + 4 + signer.size(), 9999,
                       int32(0) + int32(1) + int32(4) + "abcd" + signer),
         5, VXRCCF_CFSL_LENGTH_ERROR},
        {"encryption and recipient inside a structure of an unknown type",
         name + sign + signer +
             structure(77, 12 + enc.size() + recipient.size(), 0, enc + recipient),
         4, VXRCCF_CFH_TYPE_ERROR},
        {"a negative group count", name + privacy + groupOf(8001, -1), 6,
         VXRCCF_CFH_PARM_COUNT_ERROR},
    };
    const std::string bob = "CN=Bob,O=Example";
    serve(create("Q1", SVXOP_SIGN_SHA512, SVXOP_ENC_AES256, {bob}, {bob}));
    take();
    const std::string kept = stored("Q1");
    ASSERT_EQ(kept, "6/5/0 signer=" + bob + " recipient=" + bob);
    const std::vector<std::vector<char>> before = policyQueue();
    const size_t events = depth(SVXOP_COMMAND_EVENT_QUEUE);
    for (const Case &c : cases) {
        for (VXLONG command : {VXCMD_CREATE_PROT_POLICY, VXCMD_CHANGE_PROT_POLICY}) {
            const std::string what = std::string(c.what) + " " + std::to_string(command);
            VXCFH header = VXCFH_DEFAULT;
            header.Command = command;
            header.ParameterCount = c.count;
            const std::string bytes =
                std::string(reinterpret_cast<const char *>(&header), sizeof header) +
                c.parameters;
            EXPECT_EQ(serve(bytes, requestMd()), kHidden) << what;
            expectOneShortReply(command, VXCC_FAILED, c.reason, what);
            EXPECT_EQ(stored("Q1"), kept) << what;
            EXPECT_EQ(policyQueue(), before) << what;
            EXPECT_EQ(depth(SVXOP_COMMAND_EVENT_QUEUE), events) << what;
        }
    }
    // The same parameters, each where it belongs, are taken.
    Request whole(VXCMD_CHANGE_PROT_POLICY);
    whole.raw(name).raw(sign).raw(enc).raw(signer).raw(recipient);
    EXPECT_EQ(serve(whole), kHidden);
    expectOneShortReply(VXCMD_CHANGE_PROT_POLICY, VXCC_OK, 0, "whole");
    EXPECT_EQ(stored("Q1"), "2/4/0 signer=" + carol + " recipient=" + carol);
}

// A signer or recipient DN is taken as poledit takes one: without the
// white space around it (blanks, tabs and the rest of the C library's
// white space) and without the blanks and zero bytes that pad the field. A
// zero byte before the padding would cut it into another DN: such a create
// or change is refused (2063), as one whose name holds a zero byte.
TEST_F(CommandServer, ADNIsTakenAsPoleditTakesItAndWhole)
{
    const std::string carol = "CN=Carol,O=Example";
    struct Case {
        std::string dn; // the field, StringLength its length
        bool taken;
    };
    const Case cases[] = {
        {" \t" + carol + "\t ", true},
        {"\t\v\f\r\n" + carol, true},
        {carol + "  \t\t", true},
        {carol + std::string("\0\0\0\0", 4), true},
        {"\t" + carol + std::string("\t \0\0 \0", 6), true},
        {carol + std::string("\0,OU=x", 6), false},
        {std::string("\0", 1) + carol, false},
        {carol + std::string("\0\t", 2), false},
    };
    serve(create("Q1", SVXOP_SIGN_SHA512));
    take();
    const std::string kept = stored("Q1");
    for (const Case &c : cases) {
        for (VXLONG id : {VXCA_SIGNER_DN, VXCA_RECIPIENT_DN}) {
            for (VXLONG command : {VXCMD_CREATE_PROT_POLICY, VXCMD_CHANGE_PROT_POLICY}) {
                std::string what = std::to_string(command) + " " + std::to_string(id) + " \"";
                for (char ch : c.dn)
                    what += ch == '\0' ? std::string("\\0") : std::string(1, ch);
                what += "\"";
                Request r(command);
                r.str(VXCA_POLICY_NAME, "Q1")
                    .integer(VXIA_SIGNATURE_ALGORITHM, SVXOP_SIGN_SHA1)
                    .integer(VXIA_ENCRYPTION_ALGORITHM,
                             id == VXCA_RECIPIENT_DN ? SVXOP_ENC_AES128 : SVXOP_ENC_NONE)
                    .raw(exactString(id, c.dn));
                EXPECT_EQ(serve(r), kHidden) << what;
                if (!c.taken) {
                    expectOneShortReply(command, VXCC_FAILED, VXRC_SECURITY_ERROR, what);
                    EXPECT_EQ(stored("Q1"), kept) << what;
                    continue;
                }
                expectOneShortReply(command, VXCC_OK, 0, what);
                EXPECT_EQ(stored("Q1"), id == VXCA_SIGNER_DN ? "2/0/0 signer=" + carol
                                                             : "2/4/0 recipient=" + carol)
                    << what;
                serve(create("Q1", SVXOP_SIGN_SHA512));
                take();
            }
        }
    }
}

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A string structure of parameter id in a CCSID of its own, StringLength
// the field's length.
std::string codedString(VXLONG id, VXLONG ccsid, const std::string &field)
{
    std::string body = field + std::string((4 - field.size() % 4) % 4, '\0');
    return pcftest::int32(VXCFT_STRING) + pcftest::int32(static_cast<VXLONG>(20 + body.size())) +
           pcftest::int32(id) + pcftest::int32(ccsid) +
           pcftest::int32(static_cast<VXLONG>(field.size())) + body;
}

// UTF-8 text in the code set iconv calls charset.
std::string encoded(const char *charset, const std::string &text)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    std::string out(4 * text.size() + 4, '\0');
    char *in = const_cast<char *>(text.data()), *to = &out[0];
    size_t inLeft = text.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1)) << charset;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// A create of Q1 with SHA1 whose name, signer or recipient (with AES128) is
// the string given.
Request createWith(VXLONG id, const std::string &string)
{
    Request r(VXCMD_CREATE_PROT_POLICY);
    if (id == VXCA_POLICY_NAME)
        r.raw(string);
    else
        r.str(VXCA_POLICY_NAME, "Q1");
    r.integer(VXIA_SIGNATURE_ALGORITHM, SVXOP_SIGN_SHA1)
        .integer(VXIA_ENCRYPTION_ALGORITHM,
                 id == VXCA_RECIPIENT_DN ? SVXOP_ENC_AES128 : SVXOP_ENC_NONE);
    if (id != VXCA_POLICY_NAME)
        r.raw(string);
    return r;
}

// Names and DNs are taken in UTF-8, the code set DNs are stored in: a
// string in another CCSID (its own, else the message's) is converted
// exactly, or the command is refused (2119) naming the parameter and the
// CCSID (KLVDM1601E) and nothing changes; a character is never
// substituted.
TEST_F(CommandServer, AStringInAnotherCodeSetIsConvertedExactlyOrRefused)
{
    const std::string zoe = "CN=Zo\xC3\xAB,O=Example";
    struct Case {
        const char *what;
        VXLONG id, ccsid;
        std::string field;
        VXLONG messageCcsid; // of the descriptor
        bool taken;
    };
    const Case cases[] = {
        {"Latin-1", VXCA_SIGNER_DN, 819, encoded("ISO-8859-1", zoe + "  "), VXCCSI_Q_MGR, true},
        {"UTF-16", VXCA_SIGNER_DN, 1200, encoded("UTF-16BE", " " + zoe + "  "), VXCCSI_Q_MGR,
         true},
        {"EBCDIC", VXCA_SIGNER_DN, 500, encoded("CP500", zoe + "  "), VXCCSI_Q_MGR, true},
        {"EBCDIC", VXCA_RECIPIENT_DN, 500, encoded("CP500", zoe), VXCCSI_Q_MGR, true},
        {"UTF-16", VXCA_RECIPIENT_DN, 1200, encoded("UTF-16BE", zoe), VXCCSI_Q_MGR, true},
        {"UTF-8", VXCA_SIGNER_DN, 1208, zoe, VXCCSI_Q_MGR, true},
        {"the message's Latin-1", VXCA_SIGNER_DN, 0, encoded("ISO-8859-1", zoe), 819, true},
        {"EBCDIC", VXCA_POLICY_NAME, 500, encoded("CP500", "Q1  "), VXCCSI_Q_MGR, true},
        {"UTF-16", VXCA_POLICY_NAME, 1200, encoded("UTF-16BE", "Q1"), VXCCSI_Q_MGR, true},
        {"ASCII with a character it lacks", VXCA_SIGNER_DN, 367, "CN=Zo\xEB,O=Example",
         VXCCSI_Q_MGR, false},
        {"the message's ASCII with a character it lacks", VXCA_RECIPIENT_DN, 0,
         "CN=Zo\xEB,O=Example", 367, false},
        {"UTF-16 of an odd length", VXCA_SIGNER_DN, 1200, encoded("UTF-16BE", zoe) + "x",
         VXCCSI_Q_MGR, false},
        {"UTF-16 with a lone surrogate", VXCA_SIGNER_DN, 1200,
         encoded("UTF-16BE", "CN=") + std::string("\xD8\x01", 2) + encoded("UTF-16BE", "x"),
         VXCCSI_Q_MGR, false},
        {"an unknown CCSID", VXCA_SIGNER_DN, 4711, zoe, VXCCSI_Q_MGR, false},
        {"an unknown CCSID", VXCA_POLICY_NAME, 4711, "Q1", VXCCSI_Q_MGR, false},
    };
    serve(create("Q1", SVXOP_SIGN_SHA512));
    take();
    const std::string kept = stored("Q1");
    for (const Case &c : cases) {
        const std::string what = std::string(c.what) + " " + std::to_string(c.id);
        VXMD md = requestMd();
        md.CodedCharSetId = c.messageCcsid;
        const std::vector<std::vector<char>> before = policyQueue();
        qguard::svc::MessageCapture capture;
        EXPECT_EQ(serve(createWith(c.id, codedString(c.id, c.ccsid, c.field)).bytes(), md),
                  kHidden)
            << what;
        if (!c.taken) {
            expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED, VXRC_NOT_CONVERTED, what);
            EXPECT_EQ(policyQueue(), before) << what;
            const VXLONG ccsid = c.ccsid != 0 ? c.ccsid : c.messageCcsid;
            EXPECT_EQ(capture.inserts(KLVDM1601E),
                      (std::vector<std::string>{std::to_string(c.id), std::to_string(ccsid),
                                                "1208"}))
                << what;
            continue;
        }
        expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_OK, 0, what);
        EXPECT_FALSE(capture.contains(KLVDM1601E)) << what;
        EXPECT_EQ(stored("Q1"), c.id == VXCA_SIGNER_DN      ? "2/0/0 signer=" + zoe
                                : c.id == VXCA_RECIPIENT_DN ? "2/4/0 recipient=" + zoe
                                                            : std::string("2/0/0"))
            << what;
        serve(create("Q1", SVXOP_SIGN_SHA512));
        take();
    }
    EXPECT_EQ(stored("Q1"), kept);
}

// A DN of up to 1,024 bytes in UTF-8 (without its padding and the white
// space around it) is stored; a longer one is refused (3011), also when it
// is longer only once converted, and nothing changes.
TEST_F(CommandServer, ADNOfUpTo1024BytesIsStoredALongerOneGives3011)
{
    const std::string longest = "CN=" + std::string(1021, 'a');
    struct Case {
        const char *what;
        std::string string; // the DN's string structure, its identifier 0
        bool taken;
    };
    const Case cases[] = {
        {"1,024 bytes", exactString(0, longest), true},
        {"1,024 bytes and padding", exactString(0, " " + longest + std::string(60, ' ')), true},
        {"1,025 bytes", exactString(0, longest + "b"), false},
        {"1,024 bytes of Latin-1, 1,025 of UTF-8",
         codedString(0, 819, "CN=" + std::string(1020, 'a') + "\xEB"), false},
    };
    serve(create("Q1", SVXOP_SIGN_SHA512));
    take();
    const std::string kept = stored("Q1");
    for (const Case &c : cases) {
        for (VXLONG id : {VXCA_SIGNER_DN, VXCA_RECIPIENT_DN}) {
            const std::string what = std::string(c.what) + " " + std::to_string(id);
            std::string string = c.string;
            const VXLONG at = static_cast<VXLONG>(offsetof(VXCFST, Parameter));
            memcpy(&string[at], &id, sizeof id);
            EXPECT_EQ(serve(createWith(id, string)), kHidden) << what;
            if (!c.taken) {
                expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_FAILED,
                                    VXRCCF_CFST_STRING_LENGTH_ERR, what);
                EXPECT_EQ(stored("Q1"), kept) << what;
                continue;
            }
            expectOneShortReply(VXCMD_CREATE_PROT_POLICY, VXCC_OK, 0, what);
            EXPECT_EQ(stored("Q1"), (id == VXCA_SIGNER_DN ? "2/0/0 signer=" : "2/4/0 recipient=") +
                                        longest)
                << what;
            serve(create("Q1", SVXOP_SIGN_SHA512));
            take();
        }
    }
}

// The walk over a request traces each structure it reads and the offset
// after it (level 9 of sub-component message), and a request it cannot
// read.
TEST_F(CommandServer, TheWalkTracesEachParameterAndAFailure)
{
    const std::string path = qm.dataPath() + "/walk.trace";
    uint32_t status = 77;
    rk_svc_debug_routing(("vxm:message.9:FILE:" + path).c_str(), &status);
    ASSERT_EQ(status, 0u);
    // The name (24 bytes), then three integers (16 each); then the same
    // counting a fifth structure it does not hold.
    serve(create("Q1", SVXOP_SIGN_SHA1));
    const std::string read = contents(path);
    serve(create("Q1", SVXOP_SIGN_SHA1).count(5));
    rk_svc_debug_routing("vxm:message.0:DISCARD:", &status);
    take();
    const std::string all = contents(path);
    const char *const walked[] = {
        "Parsing param #1/4, type: 4, offset: 0, length: 24.\n", "Param #0 parsed, offset = 24.\n",
        "Parsing param #2/4, type: 3, offset: 24, length: 16.\n", "Param #1 parsed, offset = 40.\n",
        "Parsing param #4/4, type: 3, offset: 56, length: 16.\n", "Param #3 parsed, offset = 72.\n"};
    size_t at = 0;
    for (const char *line : walked) {
        at = read.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << read;
    }
    EXPECT_EQ(read.find("Could not read PFC parameters."), std::string::npos) << read;
    EXPECT_NE(all.find("Could not read PFC parameters.\n", read.size()), std::string::npos)
        << all;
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
