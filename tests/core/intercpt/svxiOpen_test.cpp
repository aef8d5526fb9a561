// The open and close steps against a stand-in queue manager: the object
// list, the policy lookup of each open, the handle closed again when the
// open-after step fails, and the close of known and unknown handles. The
// protected opens run in child processes, as the credentials are the
// process's.
#include "exit_steps.h"

#include <signal.h>

#include "core/intercpt/svxiconv.h"
#include "util/rkvxsvc/svc_capture.h"

using qguard::svc::MessageCapture;

namespace {

TEST(ObjectList, NewestFirstAndNodesOnly)
{
    SvxiObjectNode *list = nullptr;
    SvxiObject a{}, b{}, c{};
    a.hobj = 5;
    b.hobj = 7;
    c.hobj = 5;
    VXLONG reason = 0;
    for (SvxiObject *o : {&a, &b, &c})
        ASSERT_EQ(svxiAddNewNode(&list, o, &reason), 0);
    SvxiObject *found = nullptr;
    EXPECT_EQ(svxiFindNode(&list, 5, &found), 0);
    EXPECT_EQ(found, &c);
    EXPECT_EQ(svxiFindNode(&list, 9, &found), 2);
    EXPECT_EQ(svxiDeleteNode(&list, 5), 0);
    EXPECT_EQ(svxiFindNode(&list, 5, &found), 0);
    EXPECT_EQ(found, &a);
    EXPECT_EQ(svxiDeleteNode(&list, 9), 2);
    EXPECT_EQ(svxiDeleteNode(&list, 5), 0);
    EXPECT_EQ(svxiDeleteNode(&list, 7), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(svxiAddNewNode(nullptr, &a, &reason), 2);
    EXPECT_EQ(svxiFindNode(nullptr, 5, &found), 2);
    EXPECT_EQ(svxiDeleteNode(nullptr, 5), 2);
}

TEST(ObjectList, ReverseBytes)
{
    const struct {
        std::vector<unsigned char> in, out;
    } cases[] = {{{1, 2, 3, 4}, {4, 3, 2, 1}}, {{1, 2, 3}, {3, 2, 1}}, {{9}, {9}}, {{}, {}}};
    for (const auto &k : cases) {
        std::vector<unsigned char> v = k.in;
        svxiReverseBytes(v.data(), v.size());
        EXPECT_EQ(v, k.out);
    }
    svxiReverseBytes(nullptr, 4);
}

using OpenClose = ExitSteps;

// Opens that end unprotected: the object is listed with a clean or
// default policy of quality 0 under the name the queue manager returned.
TEST_F(OpenClose, UnprotectedOpensListTheObject)
{
    setPolicy("Q", SVXOP_QOP_INTEGRITY);
    ASSERT_EQ(qm.adm({"hook", qm.name(), "deny", "browse"}).status, 0); // a lookup would fail
    struct Case {
        const char *what;
        std::string name;
        VXLONG options, type;
        VXHOBJ fake;
    };
    const Case cases[] = {
        {"inquire only: no lookup", "Q", VXOO_INQUIRE, VXOT_Q, 0},
        {"not a queue: no lookup", "Q", VXOO_OUTPUT, VXOT_Q_MGR, 4711},
    };
    for (const Case &k : cases) {
        Opened o = open(k.name, k.options, k.type, nullptr, k.fake);
        EXPECT_EQ(o.cc, VXCC_OK) << k.what << " " << o.reason;
        ASSERT_NE(o.object, nullptr) << k.what;
        EXPECT_EQ(o.object->policy.qop, SVXOP_QOP_NONE) << k.what;
        EXPECT_EQ(std::string(o.object->objectName), k.name) << k.what;
        EXPECT_EQ(o.object->openOptions, k.options) << k.what;
        EXPECT_EQ(o.object->cbMaxMsgLength, -2) << k.what;
        EXPECT_EQ(o.object->protectionOptions, nullptr) << k.what;
        EXPECT_EQ(context->currentObject, nullptr) << k.what;
    }
}

TEST_F(OpenClose, QueueWithoutPolicyOpensUnprotectedAfterALookup)
{
    for (VXLONG options : {VXOO_OUTPUT, VXOO_BROWSE, VXOO_INPUT_SHARED}) {
        Opened o = open("PLAIN", options);
        EXPECT_EQ(o.cc, VXCC_OK) << o.reason;
        ASSERT_NE(o.object, nullptr);
        EXPECT_EQ(o.object->policy.qop, SVXOP_QOP_NONE);
        EXPECT_EQ(std::string(o.object->openName), "PLAIN");
        EXPECT_TRUE(handleOpen(o.hobj));
    }
}

// A lookup that fails otherwise than for a missing policy fails the open
// with 2063, and the queue manager's new handle is closed again; a read
// that fails once (the queue manager stopping) is such a failure too.
TEST_F(OpenClose, FailedLookupFailsTheOpenAndClosesTheHandle)
{
    struct Case {
        std::vector<std::string> hook;
        uint32_t message;
        std::vector<std::string> inserts;
    };
    const Case cases[] = {
        {{"deny", "browse"}, KLVDT3078E, {"2", "2035"}},
        {{"fail", "GET", "object=SYSTEM.PROTECTION.POLICY.QUEUE", "count=1000", "reason=2102"},
         KLVDT3018E,
         {"2", "2102"}},
        {{"fail", "OPEN", "object=SYSTEM.PROTECTION.POLICY.QUEUE", "count=1", "reason=2162"},
         KLVDT3018E,
         {"2", "2162"}},
        {{"fail", "GET", "object=SYSTEM.PROTECTION.POLICY.QUEUE", "count=1", "reason=2162"},
         KLVDT3018E,
         {"2", "2162"}},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = {"hook", qm.name()};
        args.insert(args.end(), k.hook.begin(), k.hook.end());
        ASSERT_EQ(qm.adm(args).status, 0);
        MessageCapture capture;
        Opened o = open("Q", VXOO_OUTPUT);
        EXPECT_EQ(o.cc, VXCC_FAILED);
        EXPECT_EQ(o.reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(capture.inserts(k.message), k.inserts);
        EXPECT_EQ(o.object, nullptr);
        EXPECT_EQ(context->objectList, nullptr);
        EXPECT_FALSE(handleOpen(o.hobj));
        ASSERT_EQ(qm.adm({"hook", qm.name(), "clear", "all"}).status, 0);
    }
}

// While a writer replaces the queue's only policy, the policy queue shows a
// reader no index: the open must not take that for a queue without a
// policy. It fails with 2063; once the writer has committed, the store
// answers again.
TEST_F(OpenClose, AnOpenDuringAPolicyChangeFails)
{
    setPolicy("Q", SVXOP_QOP_INTEGRITY);
    vxtest::Child writer({POLICY_HELPER, qm.name(), "set", "Q", "5", "0", "--pause", "index"});
    ASSERT_TRUE(writer.wait_for("PAUSED"));
    {
        MessageCapture capture;
        Opened during = open("Q", VXOO_OUTPUT);
        EXPECT_EQ(during.cc, VXCC_FAILED);
        EXPECT_EQ(during.reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(capture.inserts(KLVDT3018E), (std::vector<std::string>{"2", "2063"}));
        EXPECT_FALSE(handleOpen(during.hobj));
    }
    writer.kill(SIGUSR1);
    EXPECT_NE(writer.wait().out.find("RESULT 0 0"), std::string::npos);
    Opened after = open("Q", VXOO_INQUIRE | VXOO_BROWSE);
    EXPECT_EQ(after.cc, VXCC_FAILED) << "protected now: no credentials in this process";
    EXPECT_EQ(after.reason, VXRC_NOT_AUTHORIZED);
}

TEST_F(OpenClose, FailedOpenLeavesNothing)
{
    Opened o = open("NO.SUCH.QUEUE", VXOO_OUTPUT);
    EXPECT_EQ(o.cc, VXCC_FAILED);
    EXPECT_EQ(o.reason, 2085);
    EXPECT_EQ(context->objectList, nullptr);
    EXPECT_EQ(context->currentObject, nullptr);
    EXPECT_EQ(context->errorInBefore, 0);
}

TEST_F(OpenClose, BadArgumentsSkipTheOpen)
{
    VXLONG cc = 0, reason = 0, options = VXOO_OUTPUT;
    PVXOD none = nullptr;
    svxiOpenBefore(&parms, &exitContext, &hconn, &none, &options, nullptr, &cc, &reason);
    EXPECT_EQ(cc, VXCC_FAILED);
    EXPECT_EQ(reason, VXRC_UNEXPECTED_ERROR);
    EXPECT_EQ(parms.ExitResponse, VXXCC_SKIP_FUNCTION);
    EXPECT_EQ(parms.ExitResponse2, VXXR2_SUPPRESS_EXIT);
    EXPECT_EQ(context->errorInBefore, 1);
    svxiOpenAfter(&parms, &exitContext, &hconn, &none, &options, nullptr, &cc, &reason);
    EXPECT_EQ(context->errorInBefore, 0);
    VXAXP noContext{};
    VXOD od = VXOD_DEFAULT;
    PVXOD pod = &od;
    cc = reason = 0;
    svxiOpenBefore(&noContext, &exitContext, &hconn, &pod, &options, nullptr, &cc, &reason);
    EXPECT_EQ(reason, VXRC_HCONN_ERROR);
}

// An unknown handle is not closed; a failed close keeps the object and a
// later successful close frees it.
TEST_F(OpenClose, CloseOfKnownAndUnknownHandles)
{
    Opened o = open("PLAIN", VXOO_OUTPUT);
    ASSERT_NE(o.object, nullptr);
    VXLONG cc, reason;
    {
        MessageCapture capture;
        close(o.hobj + 1000, &cc, &reason);
        EXPECT_EQ(cc, VXCC_FAILED);
        EXPECT_EQ(reason, VXRC_HOBJ_ERROR);
        EXPECT_EQ(parms.ExitResponse, VXXCC_SKIP_FUNCTION);
        EXPECT_EQ(capture.inserts(KLVDM1400E), std::vector<std::string>{"2"});
        EXPECT_EQ(context->errorInBefore, 0);
    }
    close(o.hobj, &cc, &reason, true);
    EXPECT_EQ(cc, VXCC_FAILED);
    SvxiObject *found = nullptr;
    EXPECT_EQ(svxiFindNode(&context->objectList, o.hobj, &found), 0);
    EXPECT_TRUE(handleOpen(o.hobj));
    close(o.hobj, &cc, &reason);
    EXPECT_EQ(cc, VXCC_OK) << reason;
    EXPECT_EQ(context->objectList, nullptr);
    EXPECT_EQ(context->currentObject, nullptr);
    EXPECT_FALSE(handleOpen(o.hobj));
}

using ProtectedQueueOpen = ProtectedSteps;

TEST_F(ProtectedQueueOpen, CredentialsTriedAgainAfterAFailure)
{
    setPolicy("Q", SVXOP_QOP_INTEGRITY);
    EXPECT_TRUE(engine_test::inChild([&] {
        Opened refused = open("Q", VXOO_OUTPUT);
        EXPECT_EQ(refused.cc, VXCC_FAILED);
        EXPECT_EQ(refused.reason, VXRC_NOT_AUTHORIZED);
        EXPECT_EQ(context->objectList, nullptr);
        EXPECT_FALSE(handleOpen(refused.hobj));
        writeKeystore();
        Opened o = open("Q", VXOO_OUTPUT);
        EXPECT_EQ(o.cc, VXCC_OK) << o.reason;
        ASSERT_NE(o.object, nullptr);
        EXPECT_EQ(o.object->policy.qop, SVXOP_QOP_INTEGRITY);
        EXPECT_NE(o.object->protectionOptions, nullptr);
    }));
}

TEST_F(ProtectedQueueOpen, PolicyAndOptionsOfEachOpen)
{
    const std::string bob = engine_test::pki().get("VTR_PKI_BOB_DN");
    setPolicy("Q", SVXOP_QOP_PRIVACY, {bob});
    setPolicy("BAD.RECIPIENT", SVXOP_QOP_PRIVACY, {"CN=nobody,O=Nowhere"});
    setPolicy("DYN.PAYROLL", SVXOP_QOP_INTEGRITY);
    qm.define("BAD.RECIPIENT");
    writeKeystore();
    EXPECT_TRUE(engine_test::inChild([&] {
        struct Case {
            const char *what;
            std::string name;
            VXLONG options;
            const char *dynamic;
            VXLONG cc, qop;
            std::string objectName;
        };
        const Case cases[] = {
            {"privacy for output", "Q", VXOO_OUTPUT, nullptr, VXCC_OK, SVXOP_QOP_PRIVACY, "Q"},
            {"privacy for input", "Q", VXOO_INPUT_SHARED, nullptr, VXCC_OK, SVXOP_QOP_PRIVACY, "Q"},
            {"recipient's certificate missing", "BAD.RECIPIENT", VXOO_OUTPUT, nullptr, VXCC_FAILED, 0, ""},
            {"recipients not needed for input", "BAD.RECIPIENT", VXOO_BROWSE, nullptr, VXCC_OK,
             SVXOP_QOP_PRIVACY, "BAD.RECIPIENT"},
            {"model queue: the dynamic queue's policy", "SYSTEM.DEFAULT.MODEL.QUEUE", VXOO_OUTPUT, "DYN.PAYROLL",
             VXCC_OK, SVXOP_QOP_INTEGRITY, "DYN.PAYROLL"},
        };
        for (const Case &k : cases) {
            Opened o = open(k.name, k.options, VXOT_Q, k.dynamic);
            EXPECT_EQ(o.cc, k.cc) << k.what << " " << o.reason;
            if (k.cc != VXCC_OK) {
                EXPECT_EQ(o.reason, VXRC_SECURITY_ERROR) << k.what;
                EXPECT_EQ(o.object, nullptr) << k.what;
                EXPECT_FALSE(handleOpen(o.hobj)) << k.what;
                continue;
            }
            ASSERT_NE(o.object, nullptr) << k.what;
            EXPECT_EQ(o.object->policy.qop, k.qop) << k.what;
            EXPECT_EQ(std::string(o.object->objectName), k.objectName) << k.what;
            EXPECT_EQ(std::string(o.object->openName), k.name) << k.what;
            EXPECT_NE(o.object->protectionOptions, nullptr) << k.what;
        }
    }));
}

// An open for output alone (a put-one's too) of a queue whose policy lists
// signers needs this process (alice) among them: else every message it put
// would be refused on get. An open that also gets or browses goes on for
// those (its puts are refused); opens for input, and policies listing no
// signers, do not ask.
TEST_F(ProtectedQueueOpen, OutputNeedsThisProcessAmongTheSigners)
{
    const std::string alice = engine_test::pki().get("VTR_PKI_ALICE_DN"),
                      bob = engine_test::pki().get("VTR_PKI_BOB_DN");
    setPolicy("Q", SVXOP_QOP_INTEGRITY, {}, {bob});
    setPolicy("PLAIN", SVXOP_QOP_INTEGRITY, {}, {bob, alice});
    setPolicy("ANYONE", SVXOP_QOP_INTEGRITY);
    qm.define("ANYONE");
    writeKeystore();
    EXPECT_TRUE(engine_test::inChild([&] {
        const struct {
            const char *what;
            std::string name;
            VXLONG options;
            VXLONG cc;
        } cases[] = {
            {"not a signer, output", "Q", VXOO_OUTPUT, VXCC_FAILED},
            {"not a signer, input", "Q", VXOO_INPUT_SHARED, VXCC_OK},
            {"not a signer, browse", "Q", VXOO_BROWSE, VXCC_OK},
            {"not a signer, input and output", "Q", VXOO_INPUT_SHARED | VXOO_OUTPUT, VXCC_OK},
            {"not a signer, browse and output", "Q", VXOO_BROWSE | VXOO_OUTPUT, VXCC_OK},
            {"one of the signers, output", "PLAIN", VXOO_OUTPUT, VXCC_OK},
            {"no signers listed, output", "ANYONE", VXOO_OUTPUT, VXCC_OK},
        };
        for (const auto &c : cases) {
            MessageCapture capture;
            Opened o = open(c.name, c.options);
            EXPECT_EQ(o.cc, c.cc) << c.what << " " << o.reason;
            EXPECT_EQ(capture.contains(KLVDM1527E), c.cc != VXCC_OK) << c.what;
            if (c.cc != VXCC_OK) {
                EXPECT_EQ(o.reason, VXRC_SECURITY_ERROR) << c.what;
                EXPECT_EQ(o.object, nullptr) << c.what;
                EXPECT_FALSE(handleOpen(o.hobj)) << c.what;
            }
        }
    }));
}

} // namespace
