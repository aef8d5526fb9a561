// Consumer registration and callback steps in this process: registrations
// as the exit driver runs them around VXCB, deliveries as the queue manager
// makes them (a get as the registration asks, then the callback step).
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/intercpt/svxicb.h"
#include "opened_queue_qm.h"
#include "util/rkvxsvc/svc_capture.h"

namespace {

namespace pm = protected_msg;
using qguard::svc::MessageCapture;

const std::string kData = std::string(300, 'c') + " consumer data";
const VXLONG kClearLength = static_cast<VXLONG>(kData.size());
const VXLONG kBrowse = VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT;
const char kAlice[] = "CN=alice,O=Test,C=XX";

struct Registered {
    VXLONG cc = 0, reason = 0, response = 0, response2 = 0;
    VXLONG errorInBefore = -1;
    VXGMO during = VXGMO_DEFAULT; // the options the queue manager registers
    VXGMO after = VXGMO_DEFAULT;  // the application's options afterwards
};

struct Registration {
    VXLONG operation = VXOP_REGISTER;
    VXLONG type = VXCBT_MESSAGE_CONSUMER;
    VXLONG options = VXGMO_NONE;
    VXLONG maxLength = VXCBD_FULL_MSG_LENGTH;
    bool descriptor = true;
    VXLONG ccsid = VXCCSI_Q_MGR;
    bool callbackDescriptor = true;
};

struct Delivered {
    VXCBC cbc = VXCBC_DEFAULT;
    VXLONG response = 0;
    VXMD md = VXMD_DEFAULT;
    std::string data; // the first min(data length, buffer length) bytes
};

class ConsumerSteps : public OpenedQueueQm {
protected:
    // The registration steps around a registration that the queue manager
    // answers with qmReason (0: it succeeds).
    Registered registerConsumer(VXHOBJ handle, const Registration &r, VXLONG qmReason = 0)
    {
        Registered out;
        VXCBD cbd = VXCBD_DEFAULT;
        cbd.CallbackType = r.type;
        cbd.MaxMsgLength = r.maxLength;
        PVXCBD pcbd = r.callbackDescriptor ? &cbd : nullptr;
        VXMD md = VXMD_DEFAULT;
        md.CodedCharSetId = r.ccsid;
        PVXMD pmd = r.descriptor ? &md : nullptr;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Version = VXGMO_VERSION_4;
        gmo.Options = r.options;
        PVXGMO pgmo = &gmo;
        VXLONG operation = r.operation;
        VXHCONN h = hconn;
        parms.ExitResponse = 0;
        parms.ExitResponse2 = 0;
        svxiCbBefore(&parms, nullptr, &h, &operation, &pcbd, &handle, &pmd, &pgmo, &out.cc, &out.reason);
        out.response = parms.ExitResponse;
        out.response2 = parms.ExitResponse2;
        out.errorInBefore = context->errorInBefore;
        out.during = gmo;
        if (out.response == 0 && qmReason != 0) {
            out.cc = VXCC_FAILED;
            out.reason = qmReason;
        }
        svxiCbAfter(&parms, nullptr, &h, &operation, &pcbd, &handle, &pmd, &pgmo, &out.cc, &out.reason);
        out.after = gmo;
        EXPECT_EQ(context->errorInBefore, 0);
        EXPECT_EQ(context->currentObject, nullptr);
        return out;
    }
    // One delivery to a consumer registered with options (0x40 already
    // cleared by its registration) and maxLength, then the callback step;
    // between: what happens after the queue manager's get, before the step.
    Delivered deliver(VXHOBJ handle, VXLONG options, VXLONG maxLength, VXLONG ccsid = VXCCSI_Q_MGR,
                      const std::function<void()> &between = nullptr)
    {
        Delivered d;
        VXLONG bufferLength = maxLength >= 0 ? maxLength : 65536;
        std::vector<char> buffer(static_cast<size_t>(bufferLength) + 1, '\x55');
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Version = VXGMO_VERSION_4;
        // a first delivery browses first
        gmo.Options = (options & kBrowse) == kBrowse ? options & ~VXGMO_BROWSE_NEXT : options;
        d.md.CodedCharSetId = ccsid;
        VXGET(hconn, handle, &d.md, &gmo, bufferLength, buffer.data(), &d.cbc.DataLength, &d.cbc.CompCode,
              &d.cbc.Reason);
        EXPECT_NE(d.cbc.Reason, VXRC_NO_MSG_AVAILABLE);
        bool notRemoved = (options & kBrowse) || d.cbc.CompCode == VXCC_FAILED ||
                          d.cbc.Reason == VXRC_TRUNCATED_MSG_FAILED;
        d.cbc.CallType = notRemoved ? VXCBCT_MSG_NOT_REMOVED : VXCBCT_MSG_REMOVED;
        d.cbc.Hobj = handle;
        d.cbc.BufferLength = bufferLength;
        if (between)
            between();
        callback(&d, &gmo, buffer);
        return d;
    }
    void callback(Delivered *d, VXGMO *gmo, std::vector<char> &buffer)
    {
        PVXMD pmd = &d->md;
        PVXGMO pgmo = gmo;
        VXPTR pbuffer = buffer.data();
        PVXCBC pcbc = &d->cbc;
        VXHCONN h = hconn;
        parms.ExitResponse = 0;
        svxiCallbackBefore(&parms, nullptr, &h, &pmd, &pgmo, &pbuffer, &pcbc);
        d->response = parms.ExitResponse;
        VXLONG shown = d->cbc.DataLength < d->cbc.BufferLength ? d->cbc.DataLength : d->cbc.BufferLength;
        d->data.assign(buffer.data(), static_cast<size_t>(shown > 0 ? shown : 0));
    }
};

bool savedWithoutDescriptor(const VXMD &md) { return reinterpret_cast<const VXBYTE *>(&md)[0] == 0; }

// A protected consumer's registration keeps its own descriptor (or the mark
// that it gave none), get options and maximum length in its object; the
// queue manager registers it without 0x40 and 0x4000, the application gets
// them back.
TEST_F(ConsumerSteps, RegistrationKeepsTheConsumersArguments)
{
    struct Case {
        const char *what;
        VXLONG qop;
        Registration r;
        VXLONG savedCcsid;
    };
    const Case cases[] = {
        {"queue manager's CCSID", SVXOP_QOP_INTEGRITY, {VXOP_REGISTER, 1, VXGMO_ACCEPT_TRUNCATED_MSG, 500, true, 0}, 1208},
        {"inherited CCSID", SVXOP_QOP_PRIVACY, {VXOP_REGISTER, 1, VXGMO_ACCEPT_TRUNCATED_MSG | kBrowse, -1, true, -2}, 1208},
        {"own CCSID", SVXOP_QOP_INTEGRITY, {VXOP_REGISTER, 1, VXGMO_CONVERT, 0, true, 819}, 819},
        {"no descriptor", SVXOP_QOP_INTEGRITY, {VXOP_REGISTER, 1, VXGMO_ACCEPT_TRUNCATED_MSG, 200, false, 0}, 1208},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        svxiDeleteList(&context->objectList);
        SvxiObject *object = protect(c.qop, {});
        Registered out = registerConsumer(hobj, c.r);
        EXPECT_EQ(out.cc, VXCC_OK);
        EXPECT_EQ(out.response, 0);
        EXPECT_EQ(out.during.Options, c.r.options & ~(VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_CONVERT));
        EXPECT_EQ(out.after.Options, c.r.options);
        EXPECT_EQ(object->cbMaxMsgLength, c.r.maxLength);
        EXPECT_EQ(object->cbGmo.Options, c.r.options);
        EXPECT_EQ(object->cbGmo.Version, VXGMO_VERSION_4);
        EXPECT_EQ(savedWithoutDescriptor(object->cbMd), !c.r.descriptor);
        EXPECT_EQ(object->cbMd.CodedCharSetId, c.savedCcsid);
    }
}

// What is no protected consumer's registration changes nothing: the
// application's options keep 0x40 and the object records no registration.
TEST_F(ConsumerSteps, OtherRegistrationsAndOperationsChangeNothing)
{
    struct Case {
        const char *what;
        VXLONG qop;
        Registration r;
    };
    const VXLONG truncated = VXGMO_ACCEPT_TRUNCATED_MSG;
    const Case cases[] = {
        {"unprotected queue", SVXOP_QOP_NONE, {VXOP_REGISTER, VXCBT_MESSAGE_CONSUMER, truncated, 100, true, 0, true}},
        {"event handler", SVXOP_QOP_INTEGRITY, {VXOP_REGISTER, VXCBT_EVENT_HANDLER, truncated, 100, true, 0, true}},
        {"deregistration", SVXOP_QOP_INTEGRITY, {VXOP_DEREGISTER, 1, truncated, 100, true, 0, true}},
        {"deregistration without a descriptor", SVXOP_QOP_INTEGRITY, {VXOP_DEREGISTER, 1, truncated, 100, true, 0, false}},
        {"suspend without a descriptor", SVXOP_QOP_INTEGRITY, {VXOP_SUSPEND, 1, truncated, 100, true, 0, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        svxiDeleteList(&context->objectList);
        SvxiObject *object = protect(c.qop, {});
        Registered out = registerConsumer(hobj, c.r);
        EXPECT_EQ(out.cc, VXCC_OK);
        EXPECT_EQ(out.reason, VXRC_NONE);
        EXPECT_EQ(out.response, 0);
        EXPECT_EQ(out.during.Options, truncated);
        EXPECT_EQ(out.after.Options, truncated);
        EXPECT_EQ(object->cbMaxMsgLength, -2);
    }
}

// A registration the before step cannot take is skipped with its reason;
// the after step reports it and leaves the flag clear.
TEST_F(ConsumerSteps, RegistrationErrorsSkipTheCall)
{
    struct Case {
        const char *what;
        bool callbackDescriptor;
        VXHOBJ handle;
        bool withContext;
        VXLONG reason;
        bool message;
    };
    const Case cases[] = {
        {"no callback descriptor", false, 0, true, VXRC_CBD_ERROR, false},
        {"unknown handle", true, 4711, true, VXRC_HOBJ_ERROR, true},
        {"no connection context", true, 0, false, VXRC_HCONN_ERROR, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        svxiDeleteList(&context->objectList);
        protect(SVXOP_QOP_INTEGRITY, {});
        Registration r;
        r.callbackDescriptor = c.callbackDescriptor;
        r.options = VXGMO_ACCEPT_TRUNCATED_MSG;
        ConnContext *none = nullptr;
        if (!c.withContext)
            memcpy(parms.ExitUserArea, &none, sizeof none);
        MessageCapture capture;
        Registered out = registerConsumer(c.handle != 0 ? c.handle : hobj, r);
        fillExitParms(&parms, context);
        EXPECT_EQ(out.response, VXXCC_SKIP_FUNCTION);
        EXPECT_EQ(out.response2, VXXR2_SUPPRESS_EXIT);
        EXPECT_EQ(out.errorInBefore, c.withContext ? 1 : 0);
        EXPECT_EQ(out.cc, VXCC_FAILED);
        EXPECT_EQ(out.reason, c.reason);
        EXPECT_EQ(out.after.Options, VXGMO_ACCEPT_TRUNCATED_MSG);
        EXPECT_EQ(capture.inserts(KLVDM1400E), c.message ? std::vector<std::string>{"2019"}
                                                          : std::vector<std::string>{});
    }
}

// A registration the queue manager refuses still gives the application its
// own options back, and leaves the arguments of the handle's consumer
// registered before it (or the mark that none was) as they were.
TEST_F(ConsumerSteps, RefusedRegistrationRestoresTheOptions)
{
    SvxiObject *object = protect(SVXOP_QOP_INTEGRITY, {});
    Registration refused;
    refused.options = VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_CONVERT;
    refused.maxLength = 100;
    refused.ccsid = 37;
    Registered out = registerConsumer(hobj, refused, VXRC_NOT_OPEN_FOR_INPUT);
    EXPECT_EQ(out.cc, VXCC_FAILED);
    EXPECT_EQ(out.reason, VXRC_NOT_OPEN_FOR_INPUT);
    EXPECT_EQ(out.after.Options, refused.options);
    EXPECT_EQ(object->cbMaxMsgLength, -2);

    Registration active;
    active.options = kBrowse;
    active.maxLength = 400;
    active.ccsid = 819;
    registerConsumer(hobj, active);
    registerConsumer(hobj, refused, VXRC_NOT_OPEN_FOR_INPUT);
    EXPECT_EQ(object->cbMaxMsgLength, 400);
    EXPECT_EQ(object->cbMd.CodedCharSetId, 819);
    EXPECT_EQ(object->cbGmo.Options, active.options);
}

// Deliveries of a protected message as the registration's maximum length
// and options make them: the consumer gets the clear message, and a message
// the step removed arrives as removed.
TEST_F(ConsumerSteps, DeliveriesOfAProtectedMessage)
{
    struct Case {
        const char *what;
        VXLONG options, maxLength;
        VXLONG cc, reason, callType, dataLength;
        std::string data;
        size_t left;
    };
    const Case cases[] = {
        {"whole message", 0, -1, 0, 0, VXCBCT_MSG_REMOVED, kClearLength, kData, 0},
        {"between clear and protected size", 0, 400, 0, 0, VXCBCT_MSG_REMOVED, kClearLength, kData, 0},
        {"below clear size", 0, 100, 1, 2080, VXCBCT_MSG_NOT_REMOVED, kClearLength, kData.substr(0, 100), 1},
        {"below clear size, truncation accepted", VXGMO_ACCEPT_TRUNCATED_MSG, 100, 1, 2079,
         VXCBCT_MSG_REMOVED, kClearLength, kData.substr(0, 100), 0},
        {"browse, whole", kBrowse, -1, 0, 0, VXCBCT_MSG_NOT_REMOVED, kClearLength, kData, 1},
        {"browse, between", kBrowse, 400, 0, 0, VXCBCT_MSG_NOT_REMOVED, kClearLength, kData, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        svxiDeleteList(&context->objectList);
        SvxiObject *object = protect(SVXOP_QOP_INTEGRITY, {kAlice});
        Registration r;
        r.options = c.options;
        r.maxLength = c.maxLength;
        Registered reg = registerConsumer(hobj, r);
        put(pm::message(pm::object(1), kData));
        Delivered d = deliver(hobj, reg.during.Options, c.maxLength);
        EXPECT_EQ(d.response, 0);
        EXPECT_EQ(d.cbc.CompCode, c.cc);
        EXPECT_EQ(d.cbc.Reason, c.reason);
        EXPECT_EQ(d.cbc.CallType, c.callType);
        EXPECT_EQ(d.cbc.State, VXCS_NONE);
        EXPECT_EQ(d.cbc.DataLength, c.dataLength);
        EXPECT_EQ(d.data, c.data);
        EXPECT_EQ(std::string(d.md.Format, 8), "VXSTR   ");
        EXPECT_EQ(object->callbackCount, 1);
        EXPECT_EQ(context->currentObject, object); // for the exit's conversion
        context->currentObject = nullptr;
        EXPECT_EQ(drain("APP.Q"), c.left);
    }
}

// A message that fails its checks reaches the consumer as an event, which
// suspends it; a removed one goes to the error queue once, a browsed one
// stays.
TEST_F(ConsumerSteps, FailingMessageBecomesAnEvent)
{
    for (VXLONG options : {VXLONG(0), kBrowse}) {
        SCOPED_TRACE(options);
        svxiDeleteList(&context->objectList);
        protect(SVXOP_QOP_INTEGRITY, {"CN=bob,O=Test,C=XX"});
        Registration r;
        r.options = options;
        registerConsumer(hobj, r);
        put(pm::message(pm::object(1), kData));
        Delivered d = deliver(hobj, options, -1);
        EXPECT_EQ(d.response, 0); // the consumer is still called
        EXPECT_EQ(d.cbc.CallType, VXCBCT_EVENT_CALL);
        EXPECT_EQ(d.cbc.CompCode, VXCC_FAILED);
        EXPECT_EQ(d.cbc.Reason, VXRC_SECURITY_ERROR);
        EXPECT_EQ(d.cbc.State, VXCS_SUSPENDED);
        EXPECT_EQ(d.cbc.DataLength, 0);
        EXPECT_EQ(drain("SYSTEM.PROTECTION.ERROR.QUEUE"), options == 0 ? 1u : 0u);
        EXPECT_EQ(drain("APP.Q"), options == 0 ? 0u : 1u);
    }
}

// A delivery whose message another party takes before the step has it
// whole is no failure: the step goes on with the next message, and with
// none left the consumer is not called and stays started. kept: the
// consumer is called with the message, else the call is skipped.
TEST_F(ConsumerSteps, MessageTakenByAnotherPartyIsNoFailure)
{
    const std::string second = "second" + kData;
    struct Case {
        const char *what;
        VXLONG options, maxLength;
        size_t queued;
        bool kept;
        VXLONG cc, reason, callType;
        std::string data;
        size_t left;
    };
    const Case cases[] = {
        {"removing, next message", 0, 400, 2, true, 0, 0, VXCBCT_MSG_REMOVED, second, 0},
        {"removing, none left", 0, 400, 1, false, 0, 0, 0, "", 0},
        {"truncation accepted, next message", VXGMO_ACCEPT_TRUNCATED_MSG, 100, 2, true, 1, 2079, VXCBCT_MSG_REMOVED,
         second.substr(0, 100), 0},
        {"truncation accepted, none left", VXGMO_ACCEPT_TRUNCATED_MSG, 100, 1, false, 0, 0, 0, "", 0},
        {"browsing, next message", kBrowse, 400, 2, true, 0, 0, VXCBCT_MSG_NOT_REMOVED, second, 1},
        {"browsing, none left", kBrowse, 400, 1, false, 0, 0, 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        svxiDeleteList(&context->objectList);
        hobj = openQueue(); // a handle without a browse cursor
        protect(SVXOP_QOP_INTEGRITY, {kAlice});
        Registration r;
        r.options = c.options;
        r.maxLength = c.maxLength;
        Registered reg = registerConsumer(hobj, r);
        const std::vector<std::string> messages = {"first" + kData, second};
        for (size_t i = 0; i < c.queued; i++)
            put(pm::message(pm::object(1), messages[i]));
        Delivered d = deliver(hobj, reg.during.Options, c.maxLength, VXCCSI_Q_MGR,
                              [&] { ASSERT_EQ(drain("APP.Q", 1), 1u); });
        context->currentObject = nullptr;
        EXPECT_NE(d.cbc.CallType, VXCBCT_EVENT_CALL);
        EXPECT_EQ(d.cbc.State, VXCS_NONE);
        EXPECT_EQ(d.response, c.kept ? VXXCC_OK : VXXCC_SKIP_FUNCTION);
        if (c.kept) {
            EXPECT_EQ(d.cbc.CompCode, c.cc);
            EXPECT_EQ(d.cbc.Reason, c.reason);
            EXPECT_EQ(d.cbc.CallType, c.callType);
            EXPECT_EQ(d.data, c.data);
        }
        EXPECT_EQ(drain("APP.Q"), c.left);
    }
    EXPECT_EQ(drain("SYSTEM.PROTECTION.ERROR.QUEUE"), 0u);
}

// Calls that carry no message of a protected consumer, and deliveries that
// already failed, are left as they are; a delivery the step cannot place
// becomes an event that carries none of its bytes.
TEST_F(ConsumerSteps, CallbacksTheStepCannotProcess)
{
    const std::string kUntouched(16, 'r');
    struct Case {
        const char *what;
        VXLONG callType, cc, reason;
        VXHOBJ handle;
        bool withContext;
        VXLONG expectType, expectCc, expectReason, expectState;
        std::string expectData;
        uint32_t message;
        std::vector<std::string> inserts;
    };
    const Case cases[] = {
        {"event call", VXCBCT_EVENT_CALL, 2, 2009, 0, true, VXCBCT_EVENT_CALL, 2, 2009, VXCS_NONE, kUntouched, 0, {}},
        {"start call", VXCBCT_START_CALL, 0, 0, 0, true, VXCBCT_START_CALL, 0, 0, VXCS_NONE, kUntouched, 0, {}},
        {"already failed", VXCBCT_MSG_NOT_REMOVED, 2, 2195, 0, true, VXCBCT_MSG_NOT_REMOVED, 2, 2195, VXCS_NONE,
         kUntouched, KLVDM3500W, {"2", "2195"}},
        {"unknown handle", VXCBCT_MSG_REMOVED, 0, 0, 4711, true, VXCBCT_EVENT_CALL, 2, 2019, VXCS_SUSPENDED,
         "", KLVDM1400E, {"2019"}},
        {"no connection context", VXCBCT_MSG_REMOVED, 0, 0, 0, false, VXCBCT_EVENT_CALL, 2, 2018,
         VXCS_SUSPENDED, "", KLVDM1400E, {"2018"}},
    };
    protect(SVXOP_QOP_INTEGRITY, {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Delivered d;
        d.cbc.CallType = c.callType;
        d.cbc.CompCode = c.cc;
        d.cbc.Reason = c.reason;
        d.cbc.Hobj = c.handle != 0 ? c.handle : hobj;
        d.cbc.BufferLength = 16;
        d.cbc.DataLength = 16;
        std::vector<char> buffer(16, 'r');
        VXGMO gmo = VXGMO_DEFAULT;
        ConnContext *none = nullptr;
        if (!c.withContext)
            memcpy(parms.ExitUserArea, &none, sizeof none);
        MessageCapture capture;
        callback(&d, &gmo, buffer);
        fillExitParms(&parms, context);
        EXPECT_EQ(d.cbc.CallType, c.expectType);
        EXPECT_EQ(d.cbc.CompCode, c.expectCc);
        EXPECT_EQ(d.cbc.Reason, c.expectReason);
        EXPECT_EQ(d.cbc.State, c.expectState);
        EXPECT_EQ(d.data, c.expectData);
        if (c.message != 0)
            EXPECT_EQ(capture.inserts(c.message), c.inserts);
        else
            EXPECT_TRUE(capture.ids().empty());
    }
}

// A delivery for an unprotected object is the queue manager's.
TEST_F(ConsumerSteps, UnprotectedDeliveryIsUnchanged)
{
    protect(SVXOP_QOP_NONE, {});
    registerConsumer(hobj, Registration());
    const std::string raw = pm::message(pm::object(1), kData);
    put(raw);
    Delivered d = deliver(hobj, 0, -1);
    EXPECT_EQ(d.cbc.CompCode, VXCC_OK);
    EXPECT_EQ(d.cbc.CallType, VXCBCT_MSG_REMOVED);
    EXPECT_EQ(d.data, raw);
    EXPECT_EQ(context->currentObject, nullptr);
}

// Two consumers of one connection, and a get in between: each delivery is
// processed with its own consumer's registration (a browsing consumer's
// message stays; the target CCSID of each is its own).
TEST_F(ConsumerSteps, TwoConsumersWithAGetBetweenKeepTheirOwn)
{
    VXHOBJ other = openQueue();
    SvxiObject *browser = protect(SVXOP_QOP_INTEGRITY, {}, hobj);
    SvxiObject *taker = protect(SVXOP_QOP_INTEGRITY, {}, other);
    Registration browsing;
    browsing.options = kBrowse | VXGMO_CONVERT;
    browsing.maxLength = 400;
    browsing.ccsid = 819;
    Registration taking;
    taking.options = VXGMO_ACCEPT_TRUNCATED_MSG;
    registerConsumer(hobj, browsing);
    registerConsumer(other, taking);

    // An application get on the second handle saves its own arguments.
    Got none = get(16, other, 37);
    ASSERT_EQ(none.reason, VXRC_NO_MSG_AVAILABLE);
    ASSERT_EQ(context->getMd.CodedCharSetId, 37);

    put(pm::message(pm::object(1), kData));
    Delivered browsed = deliver(hobj, kBrowse | VXGMO_CONVERT, 400);
    EXPECT_EQ(browsed.cbc.CompCode, VXCC_OK) << browsed.cbc.Reason;
    EXPECT_EQ(browsed.cbc.CallType, VXCBCT_MSG_NOT_REMOVED);
    EXPECT_EQ(browsed.data, kData);
    EXPECT_EQ(context->getMd.CodedCharSetId, 819);
    EXPECT_EQ(context->getGmo.Options, browsing.options);
    EXPECT_EQ(context->currentObject, browser);

    Delivered taken = deliver(other, VXGMO_NONE, -1);
    EXPECT_EQ(taken.cbc.CompCode, VXCC_OK) << taken.cbc.Reason;
    EXPECT_EQ(taken.cbc.CallType, VXCBCT_MSG_REMOVED);
    EXPECT_EQ(taken.data, kData);
    EXPECT_EQ(context->getMd.CodedCharSetId, 1208);
    EXPECT_EQ(context->getGmo.Options, taking.options);
    EXPECT_EQ(context->currentObject, taker);
    context->currentObject = nullptr;
    EXPECT_EQ(drain("APP.Q"), 0u);
}

// A callback for a protected object whose registration the interceptor did
// not see is processed with the delivered arguments and the delivered
// buffer length, never a length taken from the "no registration" mark.
TEST_F(ConsumerSteps, CallbackWithoutARegistration)
{
    for (VXLONG maxLength : {VXLONG(-1), VXLONG(400)}) {
        SCOPED_TRACE(maxLength);
        svxiDeleteList(&context->objectList);
        SvxiObject *object = protect(SVXOP_QOP_INTEGRITY, {});
        put(pm::message(pm::object(1), kData));
        Delivered d = deliver(hobj, VXGMO_NONE, maxLength);
        EXPECT_EQ(d.cbc.CompCode, VXCC_OK) << d.cbc.Reason;
        EXPECT_EQ(d.cbc.CallType, VXCBCT_MSG_REMOVED);
        EXPECT_EQ(d.data, kData);
        EXPECT_EQ(object->cbMaxMsgLength, -2);
        context->currentObject = nullptr;
        EXPECT_EQ(drain("APP.Q"), 0u);
    }
}

} // namespace
