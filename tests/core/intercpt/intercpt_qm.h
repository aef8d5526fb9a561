// A stand-in queue manager of the test's own with an in-process connection
// and the queuing-call table bound to the linked library, for the
// interceptor's building blocks (conversion, message properties).
#ifndef INTERCPT_QM_H
#define INTERCPT_QM_H

#include <string.h>

#include <string>

#include <vx/vxxc.h>

#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"
#include "vxtest_qm.h"

class InterceptorQm : public ::testing::Test {
protected:
    // Registers the components, so that catalogued messages are issued.
    static void SetUpTestSuite()
    {
        uint32_t status = 0;
        rk_svc_init(0, &status);
    }
    void SetUp() override
    {
        svxtpInitVx();
        _DL_VXXCNVC = VXXCNVC;
        _DL_VXINQMP = VXINQMP;
        _DL_VXSETMP = VXSETMP;
        hconn = qm.connect();
    }
    void TearDown() override
    {
        VXLONG cc, rc;
        for (VXHMSG &h : handles)
            VXDLTMH(hconn, &h, &dmho, &cc, &rc);
        VXDISC(&hconn, &cc, &rc);
    }
    // A handle of the queue in the test's connection; VXHO_UNUSABLE_HOBJ,
    // the test failed with the reason, when it does not open.
    VXHOBJ openQueue(const char *queue, VXLONG options)
    {
        VXOD od = VXOD_DEFAULT;
        vxtest::set_field(od.ObjectName, 48, queue);
        VXLONG cc = -1, rc = -1;
        VXHOBJ h = VXHO_UNUSABLE_HOBJ;
        VXOPEN(hconn, &od, options, &h, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << "open " << queue << " reason " << rc;
        return h;
    }
    // A message handle, deleted after the test.
    VXHMSG newHandle()
    {
        VXCMHO cmho = VXCMHO_DEFAULT;
        VXHMSG h = VXHM_NONE;
        VXLONG cc = -1, rc = -1;
        VXCRTMH(hconn, &cmho, &h, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << rc;
        handles.push_back(h);
        return h;
    }
    void setProperty(VXHMSG h, const std::string &field, VXLONG type,
                     const void *value, VXLONG length)
    {
        std::string name = VXPROP_MD_PREFIX + field;
        VXCHARV n = VXCHARV_DEFAULT;
        n.VSPtr = const_cast<char *>(name.c_str());
        n.VSLength = VXVS_NULL_TERMINATED;
        VXSMPO smpo = VXSMPO_DEFAULT;
        VXPD pd = VXPD_DEFAULT;
        VXLONG cc = -1, rc = -1;
        VXSETMP(hconn, h, &smpo, &n, &pd, type, length,
                const_cast<void *>(value), &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << field << " " << rc;
    }
    void setFormatProperty(VXHMSG h, const char *format)
    {
        setProperty(h, "Format", VXTYPE_STRING, format, 8);
    }
    void setLongProperty(VXHMSG h, const std::string &field, VXLONG value)
    {
        setProperty(h, field, VXTYPE_INT32, &value, 4);
    }
    std::string formatProperty(VXHMSG h)
    {
        char value[8];
        VXCHARV n = VXCHARV_DEFAULT;
        n.VSPtr = const_cast<char *>("Root.VXMD.Format");
        n.VSLength = VXVS_NULL_TERMINATED;
        VXIMPO impo = VXIMPO_DEFAULT;
        VXPD pd = VXPD_DEFAULT;
        VXLONG type = VXTYPE_STRING, length = 0, cc = -1, rc = -1;
        VXINQMP(hconn, h, &impo, &n, &pd, &type, 8, value, &length, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << rc;
        return std::string(value, 8);
    }
    // The calls of this process fail as the stand-in's fault hook says.
    void failCalls(const std::string &call, VXLONG reason)
    {
        ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", call,
                          "count=1000", "reason=" + std::to_string(reason)})
                      .status,
                  0);
    }

    vxtest::TempQm qm;
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
    std::vector<VXHMSG> handles;
    VXDMHO dmho = VXDMHO_DEFAULT;
};

#endif
