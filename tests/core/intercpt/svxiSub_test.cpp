// The subscribe steps around real subscriptions of the stand-in queue
// manager: both handles get object contexts that are never protected, and
// a failed after step leaves neither a context nor an open handle.
#include <string>

#include "core/intercpt/svxicb.h"
#include "exit_steps.h"

namespace {

struct Subscribed {
    VXLONG cc = -1, reason = -1, response = 0;
    VXHOBJ hobj = VXHO_UNUSABLE_HOBJ, hsub = VXHO_UNUSABLE_HOBJ;
    SvxiObject *object = nullptr, *subscription = nullptr;
};

// What the after step is handed in place of the real arguments.
enum class Hand { Both, NoHobjPointer, NoHsubPointer, NoObject };

class SubSteps : public ExitSteps {
protected:
    Subscribed subscribe(const std::string &topic, Hand hand = Hand::Both, VXLONG qmReason = 0)
    {
        Subscribed s;
        VXSD sd = VXSD_DEFAULT;
        vxtest::set_field(sd.ObjectName, sizeof sd.ObjectName, topic);
        PVXSD psd = &sd;
        PVXHOBJ phobj = &s.hobj, phsub = &s.hsub;
        s.cc = VXCC_OK;
        s.reason = VXRC_NONE;
        parms.ExitResponse = 0;
        svxiSubBefore(&parms, &exitContext, &hconn, &psd, &phobj, &phsub, &s.cc, &s.reason);
        s.response = parms.ExitResponse;
        if (s.response == 0 && qmReason == 0)
            VXSUB(hconn, &sd, &s.hobj, &s.hsub, &s.cc, &s.reason);
        else if (s.response == 0)
            s.cc = VXCC_FAILED, s.reason = qmReason;
        if (hand == Hand::NoHobjPointer)
            phobj = nullptr;
        if (hand == Hand::NoHsubPointer)
            phsub = nullptr;
        if (hand == Hand::NoObject)
            svxiFreeObject(&context->currentObject);
        svxiSubAfter(&parms, &exitContext, &hconn, &psd, &phobj, &phsub, &s.cc, &s.reason);
        if (svxiFindNode(&context->objectList, s.hobj, &s.object) != 0)
            s.object = nullptr;
        if (svxiFindNode(&context->objectList, s.hsub, &s.subscription) != 0)
            s.subscription = nullptr;
        EXPECT_EQ(context->currentObject, nullptr);
        EXPECT_EQ(context->errorInBefore, 0);
        return s;
    }
};

// Both handles resolve to unprotected contexts, even for a topic named
// like a protected queue.
TEST_F(SubSteps, BothHandlesGetUnprotectedContexts)
{
    setPolicy("Q", SVXOP_QOP_INTEGRITY);
    Subscribed s = subscribe("Q");
    ASSERT_EQ(s.cc, VXCC_OK) << s.reason;
    ASSERT_NE(s.hobj, s.hsub);
    ASSERT_NE(s.object, nullptr);
    ASSERT_NE(s.subscription, nullptr);
    for (const SvxiObject *o : {s.object, s.subscription})
        EXPECT_EQ(o->policy.qop, SVXOP_QOP_NONE);
    EXPECT_STREQ(s.object->openName, "Q");
    EXPECT_STREQ(s.object->objectName, "Q");
    EXPECT_STREQ(s.subscription->openName, "Q");
    EXPECT_EQ(s.object->hobj, s.hobj);
    EXPECT_EQ(s.subscription->hobj, s.hsub);
    VXLONG cc, reason;
    close(s.hsub, &cc, &reason);
    EXPECT_EQ(cc, VXCC_OK) << reason;
    close(s.hobj, &cc, &reason);
    EXPECT_EQ(cc, VXCC_OK) << reason;
    EXPECT_EQ(context->objectList, nullptr);
}

// An after step without what it needs fails with 2019, keeps no context
// and closes every handle it was given.
TEST_F(SubSteps, FailedAfterStepClosesBothHandles)
{
    struct Case {
        const char *what;
        Hand hand;
    };
    const Case cases[] = {
        {"no subscription-handle pointer", Hand::NoHsubPointer},
        {"no object-handle pointer", Hand::NoHobjPointer},
        {"no object from the before step", Hand::NoObject},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Subscribed s = subscribe("NEWS", c.hand);
        EXPECT_EQ(s.cc, VXCC_FAILED);
        EXPECT_EQ(s.reason, VXRC_HOBJ_ERROR);
        EXPECT_EQ(context->objectList, nullptr);
        EXPECT_EQ(handleOpen(s.hobj), c.hand == Hand::NoHobjPointer);
        EXPECT_EQ(handleOpen(s.hsub), c.hand == Hand::NoHsubPointer);
        VXLONG cc, reason;
        VXCLOSE(hconn, &s.hobj, VXCO_NONE, &cc, &reason);
        VXCLOSE(hconn, &s.hsub, VXCO_NONE, &cc, &reason);
    }
}

// A subscribe the queue manager refuses, or that the before step cannot
// take, leaves no context behind.
TEST_F(SubSteps, RefusedSubscribeLeavesNothing)
{
    Subscribed s = subscribe("NEWS", Hand::Both, VXRC_NOT_AUTHORIZED);
    EXPECT_EQ(s.cc, VXCC_FAILED);
    EXPECT_EQ(s.reason, VXRC_NOT_AUTHORIZED);
    EXPECT_EQ(context->objectList, nullptr);

    VXLONG cc = 0, reason = 0;
    PVXSD none = nullptr;
    PVXHOBJ phobj = nullptr, phsub = nullptr;
    svxiSubBefore(&parms, &exitContext, &hconn, &none, &phobj, &phsub, &cc, &reason);
    EXPECT_EQ(parms.ExitResponse, VXXCC_SKIP_FUNCTION);
    EXPECT_EQ(reason, VXRC_UNEXPECTED_ERROR);
    EXPECT_EQ(context->errorInBefore, 1);
    svxiSubAfter(&parms, &exitContext, &hconn, &none, &phobj, &phsub, &cc, &reason);
    EXPECT_EQ(context->errorInBefore, 0);
    EXPECT_EQ(context->currentObject, nullptr);
}

} // namespace
