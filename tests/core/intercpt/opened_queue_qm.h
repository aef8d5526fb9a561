// The protected-get fixture with the queue APP.Q opened for input, browse
// and output in the test's connection, object contexts entered by hand in
// the connection context of the exit parameters, and gets through the steps.
#ifndef OPENED_QUEUE_QM_H
#define OPENED_QUEUE_QM_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/intercpt/svxiGet.h"
#include "protected_qm.h"

struct Got {
    VXLONG cc = -1, reason = -1, dataLength = -1;
    std::vector<char> buffer;
};

class OpenedQueueQm : public ProtectedQm {
protected:
    static const VXLONG kOpenOptions = VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_OUTPUT;

    void SetUp() override
    {
        ProtectedQm::SetUp();
        qm.define("APP.Q");
        context = static_cast<ConnContext *>(malloc(sizeof(ConnContext)));
        fillContext(context);
        fillExitParms(&parms, context);
        hobj = openQueue();
    }
    void TearDown() override
    {
        svxiDeleteList(&context->objectList);
        free(context);
        ProtectedQm::TearDown();
    }
    // Another handle of APP.Q in the test's connection.
    VXHOBJ openQueue() { return InterceptorQm::openQueue("APP.Q", kOpenOptions); }
    // The queue's policy for the handle (default: hobj), as an open leaves
    // it; the list owns the object and its signer list.
    SvxiObject *protect(VXLONG qop, const std::vector<std::string> &signers, VXHOBJ handle = 0)
    {
        SvxiObject *object = static_cast<SvxiObject *>(malloc(sizeof(SvxiObject)));
        *object = protected_msg::object(qop);
        object->hobj = handle != 0 ? handle : hobj;
        object->openOptions = kOpenOptions;
        object->cbMaxMsgLength = -2;
        object->policy.signerDNs = nullptr;
        if (!signers.empty()) {
            object->policy.signerDNs = static_cast<char **>(calloc(signers.size() + 1, sizeof(char *)));
            for (size_t i = 0; i < signers.size(); i++)
                object->policy.signerDNs[i] = strdup(signers[i].c_str());
        }
        VXLONG reason = 0;
        EXPECT_EQ(svxiAddNewNode(&context->objectList, object, &reason), 0);
        return object;
    }
    // ids: the message and correlation identifier both, else the queue
    // manager's.
    void put(const std::string &bytes, const VXBYTE *ids = nullptr)
    {
        VXMD md = VXMD_DEFAULT;
        if (ids != nullptr) {
            memcpy(md.MsgId, ids, VX_MSG_ID_LENGTH);
            memcpy(md.CorrelId, ids, VX_CORREL_ID_LENGTH);
        }
        VXPMO pmo = VXPMO_DEFAULT;
        VXLONG cc, rc;
        VXPUT(hconn, hobj, &md, &pmo, static_cast<VXLONG>(bytes.size()), const_cast<char *>(bytes.data()),
              &cc, &rc);
        ASSERT_EQ(cc, VXCC_OK) << rc;
    }

    // One get as the exit sees it: before step, the queue manager's get,
    // after step (default handle: hobj). warning: a reason the queue
    // manager's get that handed a message answers with instead, at
    // completion code 1. options: the get's; between: what happens after
    // the queue manager's answer, before the after step.
    Got get(VXLONG bufferLength, VXHOBJ handle = 0, VXLONG ccsid = VXCCSI_Q_MGR, VXLONG warning = 0,
            VXLONG options = VXGMO_NONE, const std::function<void()> &between = nullptr)
    {
        Got g;
        g.buffer.assign(static_cast<size_t>(bufferLength), '\x77');
        VXMD md = VXMD_DEFAULT;
        md.CodedCharSetId = ccsid;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Version = VXGMO_VERSION_3;
        gmo.Options = options;
        PVXMD pmd = &md;
        PVXGMO pgmo = &gmo;
        VXPTR buffer = g.buffer.data();
        PVXLONG pDataLength = &g.dataLength;
        VXHCONN h = hconn;
        VXHOBJ o = handle != 0 ? handle : hobj;
        svxiGetBefore(&parms, nullptr, &h, &o, &pmd, &pgmo, &bufferLength, &buffer, &pDataLength, &g.cc,
                      &g.reason);
        EXPECT_EQ(parms.ExitResponse, 0);
        VXGET(hconn, o, pmd, pgmo, bufferLength, buffer, &g.dataLength, &g.cc, &g.reason);
        if (warning != 0 && g.cc != VXCC_FAILED) {
            g.cc = VXCC_WARNING;
            g.reason = warning;
        }
        if (between)
            between();
        svxiGetAfter(&parms, nullptr, &h, &o, &pmd, &pgmo, &bufferLength, &buffer, &pDataLength, &g.cc,
                     &g.reason);
        EXPECT_EQ(context->errorInBefore, 0);
        EXPECT_EQ(context->getMsgToken, nullptr);
        return g;
    }

    // Messages on a queue, taken off it (at most most of them).
    size_t drain(const std::string &queue, size_t most = SIZE_MAX)
    {
        VXOD od = VXOD_DEFAULT;
        vxtest::set_field(od.ObjectName, 48, queue);
        VXHOBJ h = VXHO_UNUSABLE_HOBJ;
        VXLONG cc, rc;
        VXOPEN(hconn, &od, VXOO_INPUT_SHARED, &h, &cc, &rc);
        EXPECT_EQ(cc, VXCC_OK) << rc;
        size_t n = 0;
        std::vector<char> buffer(65536);
        for (; n < most; n++) {
            VXMD md = VXMD_DEFAULT;
            VXGMO gmo = VXGMO_DEFAULT;
            gmo.Options = VXGMO_ACCEPT_TRUNCATED_MSG;
            VXLONG length = 0;
            VXGET(hconn, h, &md, &gmo, static_cast<VXLONG>(buffer.size()), buffer.data(), &length, &cc, &rc);
            if (cc == VXCC_FAILED)
                break;
        }
        VXCLOSE(hconn, &h, VXCO_NONE, &cc, &rc);
        return n;
    }

    ConnContext *context = nullptr;
    VXAXP parms;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
};

#endif
