// Error-queue handling: messages put and counted by the stand-in's sample
// programs in processes of their own, the failed get in this process.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "core/intercpt/svxierrq.h"
#include "intercpt_qm.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

const char kErrorQueue[] = "SYSTEM.PROTECTION.ERROR.QUEUE";
const char kDeadLetterQueue[] = "SYSTEM.DEAD.LETTER.QUEUE";
const std::string kMessage = "RKVX-header-and-token";

struct Handled {
    VXLONG cc = -1, rc = -1;
};

class ErrorQueue : public InterceptorQm {
protected:
    void SetUp() override
    {
        InterceptorQm::SetUp();
        qm.define("APP.Q");
        memset(&context, 0, sizeof context);
        vxtest::set_field(context.dlqName, 48, kDeadLetterQueue);
        vxtest::set_field(qmgrName, 48, qm.name());
    }
    // Puts the protected message with the sample program.
    void putWithSample(const std::vector<std::string> &options)
    {
        std::vector<std::string> argv = {vxtest::bin("vxmput"), qm.name(),
                                         "APP.Q"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(kMessage);
        vxtest::RunResult r = vxtest::run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Messages on a queue, as the sample getter counts them (it takes them).
    int takeAll(const std::string &queue)
    {
        vxtest::RunResult r = vxtest::run({vxtest::bin("vxmget"), qm.name(),
                                           queue});
        int n = 0;
        for (size_t at = r.out.find("GET cc=0 "); at != std::string::npos;
             at = r.out.find("GET cc=0 ", at + 1))
            ++n;
        return n;
    }
    Handled handle(const char *errorQueue, PVXMD md, PVXGMO gmo,
                   const vxtest::Got &got, VXLONG bufferLength)
    {
        Handled h;
        svxiHandleGetError(hconn, errorQueue, "APP.Q", qmgrName, md, gmo,
                           got.data.data(), bufferLength, got.dataLength,
                           VXRC_SECURITY_ERROR, &context, nullptr, &h.cc, &h.rc);
        return h;
    }
    // Gets the message off APP.Q in this process with the given options.
    vxtest::Got getApp(VXLONG options, VXGMO *gmoIn = nullptr)
    {
        VXHOBJ hobj = conn().open("APP.Q", VXOO_INPUT_SHARED | VXOO_BROWSE);
        vxtest::Got got = conn().get(hobj, options, 4096, gmoIn);
        EXPECT_EQ(got.cc, VXCC_OK) << got.rc;
        return got;
    }
    vxtest::Conn &conn()
    {
        if (!conn_)
            conn_.reset(new vxtest::Conn(qm));
        return *conn_;
    }
    void TearDown() override
    {
        conn_.reset();
        InterceptorQm::TearDown();
    }
    // The object context of APP.Q under a policy naming the error queue,
    // with no hooks but failing opens (2035, a missing right) of the queues.
    void appObject(const char *errorQueue, const std::vector<const char *> &failing, SvxiObject *object)
    {
        ASSERT_EQ(qm.adm({"hook", qm.name(), "clear", "all"}).status, 0);
        for (const char *queue : failing)
            ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "OPEN", std::string("object=") + queue, "count=1000",
                              "reason=2035"})
                          .status,
                      0);
        strcpy(object->objectName, "APP.Q");
        strcpy(object->policy.errorQueueName, errorQueue);
    }
    ConnContext context;
    VXCHAR qmgrName[48];
    std::unique_ptr<vxtest::Conn> conn_;
};

TEST_F(ErrorQueue, DeadLetterMessageCarriesTheMessageAsGot)
{
    putWithSample({"--format", "VXSTR", "--ccsid", "819", "--encoding", "273",
                   "--persistence", "1"});
    vxtest::Got got = getApp(VXGMO_NO_SYNCPOINT);
    qguard::svc::MessageCapture capture;
    Handled h = handle(kErrorQueue, &got.md, &got.gmo, got, 4096);
    EXPECT_EQ(h.cc, VXCC_OK) << h.rc;
    EXPECT_EQ(capture.inserts(KLVDM1518I),
              std::vector<std::string>{kErrorQueue});

    VXHOBJ eq = conn().open(kErrorQueue, VXOO_INPUT_SHARED);
    vxtest::Got dead = conn().get(eq, VXGMO_NO_SYNCPOINT);
    ASSERT_EQ(dead.cc, VXCC_OK);
    EXPECT_EQ(std::string(dead.md.Format, 8), "VXDEAD  ");
    EXPECT_EQ(dead.md.Persistence, VXPER_PERSISTENT);
    EXPECT_EQ(dead.md.Encoding, VXENC_NATIVE);
    ASSERT_EQ(dead.data.size(), sizeof(VXDLH) + kMessage.size());
    VXDLH dlh;
    memcpy(&dlh, dead.data.data(), sizeof dlh);
    EXPECT_EQ(std::string(dlh.StrucId, 4), "DLH ");
    EXPECT_EQ(dlh.Reason, VXRC_SECURITY_ERROR);
    EXPECT_EQ(std::string(dlh.DestQName, 48),
              "APP.Q" + std::string(43, ' '));
    EXPECT_EQ(std::string(dlh.DestQMgrName, 48), std::string(qmgrName, 48));
    EXPECT_EQ(dlh.Encoding, 273);
    EXPECT_EQ(dlh.CodedCharSetId, 819);
    EXPECT_EQ(std::string(dlh.Format, 8), "VXSTR   ");
    EXPECT_EQ(dlh.PutApplType, got.md.PutApplType);
    EXPECT_EQ(std::string(dlh.PutApplName, 28),
              std::string(got.md.PutApplName, 28));
    EXPECT_EQ(std::string(dlh.PutDate, 8), std::string(got.md.PutDate, 8));
    EXPECT_EQ(std::string(dlh.PutTime, 8), std::string(got.md.PutTime, 8));
    EXPECT_EQ(dead.data.substr(sizeof dlh), kMessage);
}

TEST_F(ErrorQueue, OnlyTheBytesTheBufferHoldsAreCopied)
{
    putWithSample({});
    vxtest::Got got = getApp(VXGMO_NO_SYNCPOINT);
    EXPECT_EQ(handle(kErrorQueue, &got.md, &got.gmo, got, 4).cc, VXCC_OK);
    VXHOBJ eq = conn().open(kErrorQueue, VXOO_INPUT_SHARED);
    vxtest::Got dead = conn().get(eq, VXGMO_NO_SYNCPOINT);
    EXPECT_EQ(dead.data.substr(sizeof(VXDLH)), kMessage.substr(0, 4));
}

TEST_F(ErrorQueue, DeadLetterPutJoinsTheApplicationsUnitOfWork)
{
    struct Case {
        const char *what;
        const char *persistence;
        VXLONG getOptions;
        int onAppQueueAfterBackout, onErrorQueue;
    } cases[] = {
        {"syncpoint", "0", VXGMO_SYNCPOINT, 1, 0},
        {"syncpoint if persistent, persistent", "1",
         VXGMO_SYNCPOINT_IF_PERSISTENT, 1, 0},
        {"syncpoint if persistent, not persistent", "0",
         VXGMO_SYNCPOINT_IF_PERSISTENT, 0, 1},
        {"no syncpoint", "1", VXGMO_NO_SYNCPOINT, 0, 1},
    };
    for (const Case &c : cases) {
        putWithSample({"--persistence", c.persistence});
        vxtest::Got got = getApp(c.getOptions);
        EXPECT_EQ(handle(kErrorQueue, &got.md, &got.gmo, got, 4096).cc,
                  VXCC_OK)
            << c.what;
        conn().backout();
        EXPECT_EQ(takeAll("APP.Q"), c.onAppQueueAfterBackout) << c.what;
        EXPECT_EQ(takeAll(kErrorQueue), c.onErrorQueue) << c.what;
    }
}

TEST_F(ErrorQueue, MissingErrorQueueFallsBackToTheDeadLetterQueue)
{
    putWithSample({});
    vxtest::Got got = getApp(VXGMO_NO_SYNCPOINT);
    qguard::svc::MessageCapture capture;
    Handled h = handle("NO.SUCH.QUEUE", &got.md, &got.gmo, got, 4096);
    EXPECT_EQ(h.cc, VXCC_OK);
    EXPECT_EQ(capture.ids(), (std::vector<uint32_t>{KLVDM1519E, KLVDM1518I}));
    EXPECT_EQ(capture.inserts(KLVDM1519E),
              std::vector<std::string>{
                  std::to_string(VXRC_UNKNOWN_OBJECT_NAME)});
    EXPECT_EQ(capture.inserts(KLVDM1518I),
              std::vector<std::string>{kDeadLetterQueue});
    EXPECT_EQ(takeAll(kDeadLetterQueue), 1);
}

// What the copy of a refused message does with each field of its
// descriptor, every field a put sets among them:
//   copied  its descriptor holds the field as got
//   header  its dead-letter header holds it as got (at dlhOffset)
//   own     it holds its own value: persistent, never expiring
//   lost    its put sets it (the getter's context, backout count 0)
enum Rule { kCopied, kHeader, kOwn, kLost };
struct FieldRow {
    const char *field;
    size_t offset, length;
    Rule rule;
    size_t dlhOffset; // header: where the header holds it
    VXLONG own;       // own: the copy's value
};
#define ROW(f, rule, dlhOffset, own) {#f, offsetof(VXMD, f), sizeof(VXMD::f), rule, dlhOffset, own}
const FieldRow kFieldRows[] = {
    ROW(Report, kCopied, 0, 0),
    ROW(MsgType, kCopied, 0, 0),
    ROW(Expiry, kOwn, 0, VXEI_UNLIMITED),
    ROW(Feedback, kCopied, 0, 0),
    ROW(Encoding, kHeader, offsetof(VXDLH, Encoding), 0),
    ROW(CodedCharSetId, kHeader, offsetof(VXDLH, CodedCharSetId), 0),
    ROW(Format, kHeader, offsetof(VXDLH, Format), 0),
    ROW(Priority, kCopied, 0, 0),
    ROW(Persistence, kOwn, 0, VXPER_PERSISTENT),
    ROW(MsgId, kCopied, 0, 0),
    ROW(CorrelId, kCopied, 0, 0),
    ROW(BackoutCount, kLost, 0, 0),
    ROW(ReplyToQ, kCopied, 0, 0),
    ROW(ReplyToQMgr, kCopied, 0, 0),
    ROW(UserIdentifier, kLost, 0, 0),
    ROW(AccountingToken, kLost, 0, 0),
    ROW(ApplIdentityData, kLost, 0, 0),
    ROW(PutApplType, kHeader, offsetof(VXDLH, PutApplType), 0),
    ROW(PutApplName, kHeader, offsetof(VXDLH, PutApplName), 0),
    ROW(PutDate, kHeader, offsetof(VXDLH, PutDate), 0),
    ROW(PutTime, kHeader, offsetof(VXDLH, PutTime), 0),
    ROW(ApplOriginData, kLost, 0, 0),
    ROW(GroupId, kCopied, 0, 0),
    ROW(MsgSeqNumber, kCopied, 0, 0),
    ROW(Offset, kCopied, 0, 0),
    ROW(MsgFlags, kCopied, 0, 0),
    ROW(OriginalLength, kCopied, 0, 0),
};
#undef ROW

std::string bytesAt(const void *base, size_t offset, size_t length)
{
    return std::string(static_cast<const char *>(base) + offset, length);
}

// The copy on the error queue, and on the dead-letter queue when the error
// queue is missing, keeps every field of the message got by kFieldRows: a
// request of version 2 with group and segment fields, not persistent and
// expiring, is copied persistent and never expiring onto error and
// dead-letter queues whose default persistence is not persistent.
TEST_F(ErrorQueue, CopyKeepsEveryFieldOfTheMessageGot)
{
    size_t ruled = 0;
    for (const FieldRow &row : kFieldRows)
        ruled += row.length;
    EXPECT_EQ(ruled, sizeof(VXMD) - offsetof(VXMD, Report)) << "a field without its row";
    for (const char *queue : {kErrorQueue, kDeadLetterQueue})
        ASSERT_EQ(qm.adm({"alter", qm.name(), queue, "defpsist=0"}).status, 0) << queue;
    const std::pair<const char *, const char *> cases[] = {
        {kErrorQueue, kErrorQueue}, {"NO.SUCH.QUEUE", kDeadLetterQueue}};
    for (const auto &[errorQueue, home] : cases) {
        SCOPED_TRACE(home);
        VXMD put = vxtest::request_md("correlation-of-request!!");
        memcpy(put.MsgId, "identity-of-the-message!", 24);
        put.MsgSeqNumber = 3;
        put.Offset = 5;
        put.MsgFlags = 16;
        put.OriginalLength = 77;
        VXHOBJ app = conn().open("APP.Q", VXOO_OUTPUT | VXOO_INPUT_SHARED);
        ASSERT_EQ(conn().put(app, kMessage, VXPMO_NO_SYNCPOINT, &put).cc, VXCC_OK);
        VXMD v2 = VXMD_DEFAULT;
        v2.Version = VXMD_VERSION_2;
        vxtest::Got got = conn().get(app, VXGMO_NO_SYNCPOINT, 4096, nullptr, &v2);
        ASSERT_EQ(got.cc, VXCC_OK) << got.rc;
        EXPECT_EQ(handle(errorQueue, &got.md, &got.gmo, got, 4096).cc, VXCC_OK);

        VXHOBJ eq = conn().open(home, VXOO_INPUT_SHARED);
        vxtest::Got dead = conn().get(eq, VXGMO_NO_SYNCPOINT, 4096, nullptr, &v2);
        ASSERT_EQ(dead.cc, VXCC_OK) << dead.rc;
        ASSERT_GE(dead.data.size(), sizeof(VXDLH));
        for (const FieldRow &row : kFieldRows) {
            SCOPED_TRACE(row.field);
            const std::string was = bytesAt(&got.md, row.offset, row.length);
            const std::string copied = bytesAt(&dead.md, row.offset, row.length);
            switch (row.rule) {
            case kCopied:
                EXPECT_EQ(copied, was);
                break;
            case kHeader:
                EXPECT_EQ(bytesAt(dead.data.data(), row.dlhOffset, row.length), was);
                break;
            case kOwn:
                EXPECT_EQ(copied, bytesAt(&row.own, 0, sizeof row.own));
                break;
            case kLost:
                break;
            }
        }
        EXPECT_EQ(std::string(dead.md.Format, 8), "VXDEAD  ");
        EXPECT_EQ(dead.data.substr(sizeof(VXDLH)), kMessage);
        conn().close(&eq);
        conn().close(&app);
    }
}

TEST_F(ErrorQueue, BothPutsFailing)
{
    putWithSample({});
    vxtest::Got got = getApp(VXGMO_NO_SYNCPOINT);
    failCalls("PUT1", VXRC_Q_FULL);
    qguard::svc::MessageCapture capture;
    Handled h = handle(kErrorQueue, &got.md, &got.gmo, got, 4096);
    EXPECT_EQ(h.cc, VXCC_FAILED);
    EXPECT_EQ(h.rc, VXRC_Q_FULL);
    EXPECT_EQ(capture.count(KLVDM1519E), 2u);
    EXPECT_FALSE(capture.contains(KLVDM1518I));
}

TEST_F(ErrorQueue, BrowsedMessageStaysAndNothingIsPut)
{
    putWithSample({});
    for (VXLONG browse : {VXGMO_BROWSE_FIRST, VXGMO_BROWSE_NEXT,
                          VXGMO_BROWSE_MSG_UNDER_CURSOR}) {
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = browse;
        vxtest::Got got;
        got.data = kMessage;
        got.dataLength = static_cast<VXLONG>(kMessage.size());
        Handled h = handle(kErrorQueue, &got.md, &gmo, got, 4096);
        EXPECT_EQ(h.cc, VXCC_OK);
    }
    EXPECT_EQ(takeAll(kErrorQueue), 0);
    EXPECT_EQ(takeAll(kDeadLetterQueue), 0);
    EXPECT_EQ(takeAll("APP.Q"), 1);
}

TEST_F(ErrorQueue, MessageHandleInPlaceOfADescriptor)
{
    putWithSample({"--format", "VXSTR", "--ccsid", "850"});
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_4;
    gmo.MsgHandle = newHandle();
    VXHOBJ hobj = conn().open("APP.Q", VXOO_INPUT_SHARED);
    std::vector<char> buffer(4096);
    VXLONG dataLength = 0, cc = -1, rc = -1;
    gmo.Options = VXGMO_NO_SYNCPOINT;
    VXGET(conn().h(), hobj, nullptr, &gmo, 4096, buffer.data(), &dataLength,
          &cc, &rc);
    ASSERT_EQ(cc, VXCC_OK) << rc;
    vxtest::Got got;
    got.data.assign(buffer.data(), static_cast<size_t>(dataLength));
    got.dataLength = dataLength;
    Handled h = handle(kErrorQueue, nullptr, &gmo, got, 4096);
    EXPECT_EQ(h.cc, VXCC_OK);
    VXHOBJ eq = conn().open(kErrorQueue, VXOO_INPUT_SHARED);
    vxtest::Got dead = conn().get(eq, VXGMO_NO_SYNCPOINT);
    ASSERT_EQ(dead.cc, VXCC_OK);
    VXDLH dlh;
    memcpy(&dlh, dead.data.data(), sizeof dlh);
    EXPECT_EQ(dlh.CodedCharSetId, 850);
    EXPECT_EQ(std::string(dlh.Format, 8), "VXSTR   ");
    EXPECT_EQ(dead.data.substr(sizeof dlh), kMessage);
}

// The put-away rule: the error queue, else the dead-letter queue, else back
// on the message's own queue in the unit of work of its removal. When the
// error queues refuse, KLVDM1528E is written once, with the codes of the
// last put that failed; when the put back fails too inside a unit of work,
// the unit is backed out, which restores the message, and the application
// is told 2003. Outside one the message is lost and its codes stay.
TEST_F(ErrorQueue, PutAwayOrder)
{
    struct Case {
        const char *what;
        VXLONG getOptions;
        bool putBackFails;
        bool backoutFails;    // the backout fails too (2102): its reason is told
        int rc;
        VXLONG appCc, appRc;
        std::string insertReason;
        int onAppQueue;       // after a commit
    } cases[] = {
        {"back on its queue", VXGMO_NO_SYNCPOINT, false, false, 0, VXCC_FAILED, VXRC_SECURITY_ERROR, "2053", 1},
        {"back on its queue in the unit", VXGMO_SYNCPOINT, false, false, 0, VXCC_FAILED, VXRC_SECURITY_ERROR,
         "2053", 1},
        {"put back fails outside a unit", VXGMO_NO_SYNCPOINT, true, false, 0, VXCC_FAILED, VXRC_SECURITY_ERROR,
         "2035", 0},
        {"put back fails in the unit", VXGMO_SYNCPOINT, true, false, 2, VXCC_FAILED, VXRC_BACKED_OUT, "2035", 1},
        {"put back and backout fail in the unit", VXGMO_SYNCPOINT, true, true, 2, VXCC_FAILED,
         VXRC_RESOURCE_PROBLEM, "2035", 0},
    };
    for (const char *queue : {kErrorQueue, kDeadLetterQueue})
        ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "PUT1", std::string("object=") + queue, "count=1000",
                          "reason=2053"})
                      .status,
                  0);
    VXHOBJ hobj = openQueue("APP.Q", VXOO_INPUT_SHARED);
    ASSERT_NE(hobj, VXHO_UNUSABLE_HOBJ);
    VXLONG cc = -1, rc = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putWithSample({});
        if (c.putBackFails) {
            ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "PUT1", "object=APP.Q", "count=1", "reason=2035"}).status,
                      0);
        }
        if (c.backoutFails) {
            ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "BACK", "count=1", "reason=2102"}).status, 0);
        }
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = c.getOptions;
        std::vector<char> buffer(4096);
        VXLONG dataLength = 0;
        VXGET(hconn, hobj, &md, &gmo, 4096, buffer.data(), &dataLength, &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << rc;
        qguard::svc::MessageCapture capture;
        VXLONG appCc = VXCC_FAILED, appRc = VXRC_SECURITY_ERROR;
        EXPECT_EQ(svxiPutAway(hconn, kErrorQueue, "APP.Q", qmgrName, &md, &gmo, buffer.data(), 4096, dataLength,
                              VXRC_SECURITY_ERROR, &context, nullptr, &appCc, &appRc),
                  c.rc);
        EXPECT_EQ(appCc, c.appCc);
        EXPECT_EQ(appRc, c.appRc);
        EXPECT_EQ(capture.inserts(KLVDM1528E), (std::vector<std::string>{"APP.Q", "2", c.insertReason}));
        VXCMIT(hconn, &cc, &rc);
        EXPECT_EQ(takeAll("APP.Q"), c.onAppQueue);
    }
    VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
}

// Whether a refused message could be put away, asked before it is taken:
// the object holds an output handle on the error queue, else the
// dead-letter queue, else the message's own queue, the first that opens;
// 0 then, else the reason of the last open. Each case's failing opens stand
// for a missing right. A held handle is asked again at no cost (nothing
// more opens, also when the opens would fail now), and it is closed when it
// is released; an object that holds none tries the opens again.
TEST_F(ErrorQueue, PutAwayDeniedOnlyWhenNoQueueOpens)
{
    struct Case {
        const char *what;
        std::vector<const char *> failing; // queues whose open fails with 2035
        const char *errorQueue;
        VXLONG reason;
        VXLONG queue;                      // the one the handle is held on
        const char *held;
    } cases[] = {
        {"error queue opens", {}, kErrorQueue, 0, SVXI_PUTAWAY_ERROR_QUEUE, kErrorQueue},
        {"dead-letter queue opens", {kErrorQueue}, kErrorQueue, 0, SVXI_PUTAWAY_DEAD_LETTER_QUEUE,
         kDeadLetterQueue},
        {"own queue opens", {kErrorQueue, kDeadLetterQueue}, kErrorQueue, 0, SVXI_PUTAWAY_OWN_QUEUE, "APP.Q"},
        {"none opens", {kErrorQueue, kDeadLetterQueue, "APP.Q"}, kErrorQueue, VXRC_NOT_AUTHORIZED,
         SVXI_PUTAWAY_NONE, nullptr},
        {"no such error queue, the others refused", {kDeadLetterQueue, "APP.Q"}, "NO.SUCH.QUEUE",
         VXRC_NOT_AUTHORIZED, SVXI_PUTAWAY_NONE, nullptr},
        {"no such error queue, the others open", {}, "NO.SUCH.QUEUE", 0, SVXI_PUTAWAY_DEAD_LETTER_QUEUE,
         kDeadLetterQueue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SvxiObject object{};
        ASSERT_NO_FATAL_FAILURE(appObject(c.errorQueue, c.failing, &object));
        EXPECT_EQ(svxiPutAwayDenied(hconn, &object, &context), c.reason);
        EXPECT_EQ(object.putAway.queue, c.queue);
        for (const char *queue : {kErrorQueue, kDeadLetterQueue, "APP.Q"})
            EXPECT_EQ(qm.listed(queue, "opens"), c.held != nullptr && strcmp(queue, c.held) == 0 ? 1 : 0) << queue;
        if (c.held == nullptr) {
            ASSERT_EQ(qm.adm({"hook", qm.name(), "clear", "all"}).status, 0);
            EXPECT_EQ(svxiPutAwayDenied(hconn, &object, &context), 0) << "tried again";
            svxiReleasePutAway(hconn, &object, &context);
            continue;
        }
        ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "OPEN", "count=1000", "reason=2035"}).status, 0);
        EXPECT_EQ(svxiPutAwayDenied(hconn, &object, &context), 0);
        EXPECT_EQ(qm.listed(c.held, "opens"), 1);
        svxiReleasePutAway(hconn, &object, &context);
        EXPECT_EQ(object.putAway.queue, SVXI_PUTAWAY_NONE);
        EXPECT_EQ(qm.listed(c.held, "opens"), 0);
    }
}

// A put-away handle whose close fails (twice here) keeps its queue open
// only until a later close of the connection closes it (the release of an
// object that holds none stands for the close of another handle):
// meanwhile the error queue cannot be deleted, afterwards it can.
TEST_F(ErrorQueue, APutAwayHandleWhoseCloseFailsIsClosedAtALaterClose)
{
    SvxiObject object{};
    ASSERT_NO_FATAL_FAILURE(appObject(kErrorQueue, {}, &object));
    ASSERT_EQ(svxiPutAwayDenied(hconn, &object, &context), 0);
    ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "CLOSE", std::string("object=") + kErrorQueue, "count=2",
                      "reason=2162"})
                  .status,
              0);
    svxiReleasePutAway(hconn, &object, &context);
    EXPECT_EQ(object.putAway.queue, SVXI_PUTAWAY_NONE);
    for (int close = 1; close <= 2; close++) {
        SCOPED_TRACE(close);
        EXPECT_EQ(qm.listed(kErrorQueue, "opens"), 1);
        EXPECT_NE(qm.adm({"deleteq", qm.name(), kErrorQueue}).status, 0) << "held open";
        svxiReleasePutAway(hconn, nullptr, &context);
    }
    EXPECT_EQ(qm.listed(kErrorQueue, "opens"), 0);
    EXPECT_EQ(context.putAwayUnclosedCount, 0);
    EXPECT_EQ(qm.adm({"deleteq", qm.name(), kErrorQueue}).status, 0);
    free(context.putAwayUnclosed);
}

// A close that answers that the queue manager no longer knows the handle or
// the connection leaves nothing to close again: the handle is not kept, so
// later closes make no call for it.
TEST_F(ErrorQueue, AHandleTheQueueManagerNoLongerKnowsIsNotClosedAgain)
{
    for (const VXLONG reason : {VXRC_HOBJ_ERROR, VXRC_HCONN_ERROR, VXRC_CONNECTION_BROKEN}) {
        SCOPED_TRACE(reason);
        SvxiObject object{};
        ASSERT_NO_FATAL_FAILURE(appObject(kErrorQueue, {}, &object));
        ASSERT_EQ(svxiPutAwayDenied(hconn, &object, &context), 0);
        ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "CLOSE", std::string("object=") + kErrorQueue, "count=1",
                          "reason=" + std::to_string(reason)})
                      .status,
                  0);
        svxiReleasePutAway(hconn, &object, &context);
        EXPECT_EQ(object.putAway.queue, SVXI_PUTAWAY_NONE);
        EXPECT_EQ(context.putAwayUnclosedCount, 0);
    }
    free(context.putAwayUnclosed);
}

// A refused message is put through the handle the object holds: a right to
// put withdrawn after the handle opened (here from everyone) cannot make the
// message unkeepable. The handle is held on the error queue, the dead-letter
// queue or the message's own queue; the queues before it in the rule refuse
// the message.
TEST_F(ErrorQueue, PutAwayThroughTheHeldHandleOutlivesAWithdrawnRight)
{
    struct Case {
        const char *what;
        std::vector<const char *> failing; // queues whose open fails when the handle opens
        const char *home;                  // where the message is afterwards
    } cases[] = {
        {"held on the error queue", {}, kErrorQueue},
        {"held on the dead-letter queue", {kErrorQueue}, kDeadLetterQueue},
        {"held on its own queue", {kErrorQueue, kDeadLetterQueue}, "APP.Q"},
    };
    VXHOBJ hobj = openQueue("APP.Q", VXOO_INPUT_SHARED);
    ASSERT_NE(hobj, VXHO_UNUSABLE_HOBJ);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SvxiObject object{};
        ASSERT_NO_FATAL_FAILURE(appObject(kErrorQueue, c.failing, &object));
        ASSERT_EQ(svxiPutAwayDenied(hconn, &object, &context), 0);
        putWithSample({});
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_SYNCPOINT;
        std::vector<char> buffer(4096);
        VXLONG dataLength = 0, cc = -1, rc = -1;
        VXGET(hconn, hobj, &md, &gmo, 4096, buffer.data(), &dataLength, &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << rc;
        ASSERT_EQ(qm.adm({"hook", qm.name(), "deny", "put"}).status, 0);
        VXLONG appCc = VXCC_FAILED, appRc = VXRC_SECURITY_ERROR;
        EXPECT_EQ(svxiPutAway(hconn, kErrorQueue, "APP.Q", qmgrName, &md, &gmo, buffer.data(), 4096, dataLength,
                              VXRC_SECURITY_ERROR, &context, &object.putAway, &appCc, &appRc),
                  0);
        EXPECT_EQ(appRc, VXRC_SECURITY_ERROR);
        VXCMIT(hconn, &cc, &rc);
        ASSERT_EQ(qm.adm({"hook", qm.name(), "clear", "all"}).status, 0);
        svxiReleasePutAway(hconn, &object, &context);
        for (const char *queue : {kErrorQueue, kDeadLetterQueue, "APP.Q"})
            EXPECT_EQ(takeAll(queue), strcmp(queue, c.home) == 0 ? 1 : 0) << queue;
    }
    VXLONG cc = -1, rc = -1;
    VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
}

TEST(ErrorQueueBrowse, BrowseOptions)
{
    struct Case {
        VXLONG options;
        int browse;
    } cases[] = {
        {VXGMO_BROWSE_FIRST, 1},
        {VXGMO_BROWSE_NEXT | VXGMO_WAIT, 1},
        {VXGMO_BROWSE_MSG_UNDER_CURSOR, 1},
        {VXGMO_MSG_UNDER_CURSOR, 0},
        {VXGMO_SYNCPOINT, 0},
    };
    for (const Case &c : cases) {
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = c.options;
        EXPECT_EQ(svxiIsBrowse(&gmo), c.browse) << c.options;
    }
    EXPECT_EQ(svxiIsBrowse(nullptr), 0);
}

} // namespace
