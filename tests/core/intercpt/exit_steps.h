// Test fixture of the interceptor's open, close and put steps against a
// stand-in queue manager of the test's own: a connection context made by
// hand in the exit parameters' user area, the steps called as the exit
// driver calls them, and policies set through the policy interface. The
// protected variant binds the toolkit and names alice's key database in a
// keystore.conf of its own; tests run protected steps in child processes,
// as the credentials are the process's.
#ifndef EXIT_STEPS_H
#define EXIT_STEPS_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <vx/vxxc.h>

#include "core/intercpt/svxi.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"
#include "engine_env.h"
#include "vxtest_qm.h"

// One open through the steps as the exit driver runs them.
struct Opened {
    VXLONG cc = -1, reason = -1, response = 0;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ; // what the queue manager returned
    SvxiObject *object = nullptr;     // its context in the list, if any
};

class ExitSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint32_t status = 0;
        rk_svc_init(0, &status);
        svxtpInitVx();
        _DL_VXXCNVC = VXXCNVC; // the property and conversion calls the steps use
        _DL_VXINQMP = VXINQMP;
        _DL_VXSETMP = VXSETMP;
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
    void setPolicy(const std::string &queue, VXLONG qop, const std::vector<std::string> &recipients = {},
                   const std::vector<std::string> &signers = {})
    {
        SvxopPolicy p{};
        p.version = SVXOP_POLICY_VERSION;
        snprintf(p.policyName, sizeof p.policyName, "%s", queue.c_str());
        p.qop = qop;
        p.signAlg = SVXOP_SIGN_SHA256;
        p.encAlg = qop == SVXOP_QOP_PRIVACY ? SVXOP_ENC_AES256 : SVXOP_ENC_NONE;
        std::vector<char *> recipientDNs = dnArray(recipients), signerDNs = dnArray(signers);
        p.recipientDNs = recipients.empty() ? nullptr : recipientDNs.data();
        p.signerDNs = signers.empty() ? nullptr : signerDNs.data();
        SvxopEventContext none{};
        VXLONG reason = -1;
        ASSERT_EQ(svxopSetPolicy(qm.name().c_str(), queue.c_str(), &hconn, &none, &p, &reason), 0) << reason;
    }
    // The names as a null-ended array of a policy record.
    static std::vector<char *> dnArray(const std::vector<std::string> &names)
    {
        std::vector<char *> dns;
        for (const std::string &n : names)
            dns.push_back(const_cast<char *>(n.c_str()));
        dns.push_back(nullptr);
        return dns;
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

// Protected queues: the credentials and the protection options.
class ProtectedSteps : public ExitSteps {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_test::bindToolkit());
        ExitSteps::SetUp();
        keystore = dir.path + "/keystore.conf";
        setenv("VXS_KEYSTORE_CONF", keystore.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VXS_KEYSTORE_CONF");
        ExitSteps::TearDown();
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

#endif
