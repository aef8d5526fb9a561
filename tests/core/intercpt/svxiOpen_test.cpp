// The open and close steps against a stand-in queue manager: the object
// list, the policy lookup of each open, the handle closed again when the
// open-after step fails, and the close of known and unknown handles. The
// protected opens run in child processes, as the credentials are the
// process's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/intercpt/svxi.h"
#include "core/intercpt/svxiconv.h"
#include "core/vx/svxom.h"
#include "engine_env.h"
#include "util/rkvxsvc/svc_capture.h"
#include "vxtest_qm.h"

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

// One open through the steps as the exit driver runs them.
struct Opened {
    VXLONG cc = -1, reason = -1, response = 0;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ; // what the queue manager returned
    SvxiObject *object = nullptr;     // its context in the list, if any
};

class OpenClose : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint32_t status = 0;
        rk_svc_init(0, &status);
        svxtpInitVx();
        svxopInit();
        hconn = qm.connect();
        memset(&parms, 0, sizeof parms);
        memset(&exitContext, 0, sizeof exitContext);
        context = static_cast<ConnContext *>(calloc(1, sizeof(ConnContext)));
        strcpy(context->qmgrName, qm.name().c_str());
        context->qmgrCcsid = 1208;
        memcpy(parms.ExitUserArea, &context, sizeof context);
        qm.define("Q");
        qm.define("PLAIN");
    }
    void TearDown() override
    {
        svxiDeleteList(&context->objectList);
        free(context);
        VXLONG cc, rc;
        VXDISC(&hconn, &cc, &rc);
    }
    void setPolicy(const std::string &queue, VXLONG qop, const std::vector<std::string> &recipients = {})
    {
        SvxopPolicy p{};
        p.version = SVXOP_POLICY_VERSION;
        snprintf(p.policyName, sizeof p.policyName, "%s", queue.c_str());
        p.qop = qop;
        p.signAlg = SVXOP_SIGN_SHA256;
        p.encAlg = qop == SVXOP_QOP_PRIVACY ? SVXOP_ENC_AES256 : SVXOP_ENC_NONE;
        std::vector<char *> dns;
        for (const std::string &r : recipients)
            dns.push_back(const_cast<char *>(r.c_str()));
        dns.push_back(nullptr);
        p.recipientDNs = recipients.empty() ? nullptr : dns.data();
        SvxopEventContext none{};
        VXLONG reason = -1;
        ASSERT_EQ(svxopSetPolicy(qm.name().c_str(), queue.c_str(), &hconn, &none, &p, &reason), 0) << reason;
    }
    // fakeHandle: the open is not made; the queue manager is taken to have
    // returned that handle.
    Opened open(const std::string &name, VXLONG options, VXLONG type = VXOT_Q,
                const char *dynamic = nullptr, VXHOBJ fakeHandle = 0)
    {
        VXOD od = VXOD_DEFAULT;
        vxtest::set_field(od.ObjectName, sizeof od.ObjectName, name);
        od.ObjectType = type;
        if (dynamic != nullptr)
            vxtest::set_field(od.DynamicQName, sizeof od.DynamicQName, dynamic);
        PVXOD pod = &od;
        Opened r;
        PVXHOBJ phobj = &r.hobj;
        r.cc = VXCC_OK;
        r.reason = VXRC_NONE;
        parms.ExitResponse = 0;
        svxiOpenBefore(&parms, &exitContext, &hconn, &pod, &options, &phobj, &r.cc, &r.reason);
        r.response = parms.ExitResponse;
        if (r.response == 0 && fakeHandle == 0)
            svxomVXOPEN(hconn, &od, options, &r.hobj, &r.cc, &r.reason);
        if (fakeHandle != 0)
            r.hobj = fakeHandle;
        VXHOBJ returned = r.hobj;
        svxiOpenAfter(&parms, &exitContext, &hconn, &pod, &options, &phobj, &r.cc, &r.reason);
        if (svxiFindNode(&context->objectList, returned, &r.object) != 0)
            r.object = nullptr;
        r.hobj = returned;
        return r;
    }
    // Close steps around a close (made only when the before step let it).
    void close(VXHOBJ hobj, VXLONG *cc, VXLONG *reason, bool closeFails = false)
    {
        PVXHOBJ phobj = &hobj;
        VXLONG options = VXCO_NONE;
        *cc = VXCC_OK;
        *reason = VXRC_NONE;
        parms.ExitResponse = 0;
        svxiCloseBefore(&parms, &exitContext, &hconn, &phobj, &options, cc, reason);
        if (parms.ExitResponse == 0) {
            if (closeFails) {
                *cc = VXCC_FAILED;
                *reason = VXRC_HOBJ_ERROR;
            } else {
                svxomVXCLOSE(hconn, &hobj, options, cc, reason);
            }
        }
        svxiCloseAfter(&parms, &exitContext, &hconn, &phobj, &options, cc, reason);
    }
    // True while the queue manager still knows the handle (an inquiry
    // of a handle not opened for inquire is refused otherwise than 2019).
    bool handleOpen(VXHOBJ hobj)
    {
        VXLONG selector = VXIA_CURRENT_Q_DEPTH, depth = 0, cc = 0, rc = 0;
        VXINQ(hconn, hobj, 1, &selector, 1, &depth, 0, nullptr, &cc, &rc);
        return rc != VXRC_HOBJ_ERROR;
    }

    vxtest::TempQm qm;
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
    VXAXP parms;
    VXAXC exitContext;
    ConnContext *context = nullptr;
};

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
// with 2063, and the queue manager's new handle is closed again.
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

// ---- protected queues: the credentials and the protection options ---------

class ProtectedQueueOpen : public OpenClose {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_test::bindToolkit());
        OpenClose::SetUp();
        keystore = dir.path + "/keystore.conf";
        setenv("VXS_KEYSTORE_CONF", keystore.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VXS_KEYSTORE_CONF");
        OpenClose::TearDown();
    }
    void writeKeystore()
    {
        std::ofstream(keystore) << "cms.keystore=" << engine_test::pki().get("VTR_PKI_KDB_ALICE")
                                << "\ncms.certificate=alice\n";
        chmod(keystore.c_str(), 0600);
    }
    engine_test::TempDir dir;
    std::string keystore;
};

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

} // namespace
