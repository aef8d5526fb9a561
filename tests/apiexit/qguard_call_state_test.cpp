// What one call leaves behind never decides a later one: qguard_calls makes
// a sequence of calls on one connection through the exit in a real
// process, against queues whose messages were put raw before the exit was
// switched on. A refused or failed call is followed by calls that must
// behave as on their own; data handed to the application on a protected
// queue is clear or refused without any of the message's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <vx/vxxc.h>

#include "protected_msg.h"
#include "protected_queue_qm.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

const std::string kData = std::string(300, 'd') + " the clear data";
const std::string kRaw = "an unprotected message of the attacker";

enum Protection { kNone, kIntegrity };

// A message put raw: its bytes and coded character set.
struct Raw {
    Raw(std::string b, VXLONG c = 1208) : bytes(std::move(b)), ccsid(c) {}
    Raw(const char *b) : Raw(std::string(b)) {}
    std::string bytes;
    VXLONG ccsid;
};

struct Sequence {
    const char *name;
    Protection protection;
    std::vector<Raw> messages;         // put raw on APP.Q, in this order
    std::vector<Raw> plain;            // put raw on PLAIN, never protected
    std::vector<std::string> steps;    // qguard_calls steps
    std::vector<std::string> expect;   // in the output, in this order
    std::vector<std::string> never;    // nowhere in the output
    size_t left;                       // on APP.Q afterwards
    size_t errors;                     // on the error queue afterwards
};

std::string hex(const std::string &bytes) { return pm::hex(bytes); }

std::string tampered()
{
    std::string m = pm::message(pm::object(1), kData);
    m[m.size() - 40] ^= 0x01;
    return m;
}

class CallState : public ProtectedQueueQm {
protected:
    // A protected message goes with a blank format, as the put side puts
    // it; any other as a string.
    void putAll(const std::string &queue, const std::vector<Raw> &messages)
    {
        vxtest::Conn c(*qm_);
        VXHOBJ h = c.open(queue, VXOO_OUTPUT);
        for (const Raw &m : messages) {
            VXMD md = VXMD_DEFAULT;
            memcpy(md.Format, m.bytes.compare(0, 4, "RKVX") == 0 ? VXFMT_NONE : VXFMT_STRING, VX_FORMAT_LENGTH);
            md.CodedCharSetId = m.ccsid;
            EXPECT_EQ(c.put(h, m.bytes, VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
        }
        c.close(&h);
    }
    void run(const Sequence &s)
    {
        SCOPED_TRACE(s.name);
        SetUp();
        if (s.protection == kIntegrity)
            policy({"-s", "SHA256", "-e", "NONE"});
        qm_->define("PLAIN");
        putAll("APP.Q", s.messages);
        putAll("PLAIN", s.plain);
        enableExit();
        if (!fault_.empty()) {
            std::vector<std::string> hook = {"hook", qm_->name(), "fault"};
            hook.insert(hook.end(), fault_.begin(), fault_.end());
            ASSERT_EQ(qm_->adm(hook).status, 0);
        }
        qm_->activate();
        std::vector<std::string> argv = {QGUARD_CALLS, qm_->name()};
        argv.insert(argv.end(), s.steps.begin(), s.steps.end());
        vxtest::RunResult r = vxtest::run(argv);
        EXPECT_EQ(r.status, 0) << r.out << vxtest::withLog(r);
        EXPECT_TRUE(inOrder(r.out, s.expect)) << r.out << vxtest::withLog(r);
        for (const std::string &n : s.never)
            EXPECT_EQ(r.out.find(n), std::string::npos) << n << "\n" << r.out;
        EXPECT_EQ(depth("APP.Q"), s.left);
        EXPECT_EQ(errorQueue().size(), s.errors);
        TearDown();
    }

    std::vector<std::string> fault_; // a vxmadm hook fault set before the steps
};

const std::string kRefusedDelivery = "CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3 data= dirty=0";

// A get refused before the queue manager saw it (2019: a handle the exit
// does not know) leaves nothing for the next call: a consumer's delivery
// and a get are still checked (the buffer holding the clear data and
// nothing of the protected form behind it), a put still reports its
// success, an open still makes a handle the exit knows.
TEST_F(CallState, RefusedGetLeavesNothingBehind)
{
    const Sequence sequences[] = {
        {"tampered delivery after a refused get", kIntegrity, {tampered()}, {},
         {"open APP.Q input", "register 0", "get bad", "start 1"},
         {"GET cc=2 reason=2019", kRefusedDelivery, "DISC cc=0"}, {hex(kData).substr(0, 40)}, 0, 1},
        {"unprotected delivery after a refused get", kIntegrity, {kRaw}, {},
         {"open APP.Q input", "register 0", "get bad", "start 1"},
         {"GET cc=2 reason=2019", kRefusedDelivery, "DISC cc=0"}, {hex(kRaw)}, 0, 1},
        {"open, put and close after a refused get", kIntegrity, {}, {},
         {"open APP.Q input", "get bad", "open APP.Q output", "put 1 hello", "close 1", "put1 APP.Q again"},
         {"GET cc=2 reason=2019", "OPEN cc=0", "PUT cc=0 reason=0", "CLOSE cc=0 reason=0",
          "PUT1 cc=0 reason=0", "DISC cc=0"},
         {}, 2, 0},
        {"refused get, then a protected get", kIntegrity, {pm::message(pm::object(1), kData)}, {},
         {"open APP.Q input", "get bad", "get 0"},
         {"GET cc=2 reason=2019", "GET cc=0 reason=0 datalength=" + std::to_string(kData.size()) +
                                      " data=" + hex(kData) + " dirty=" + std::to_string(kData.size()), "DISC cc=0"},
         {}, 0, 0},
        {"refused get, then a protected put", kIntegrity, {}, {},
         {"open APP.Q input", "open APP.Q output", "get bad", "put 1 hello", "get 0"},
         {"GET cc=2 reason=2019", "PUT cc=0 reason=0", "GET cc=0 reason=0 datalength=5 data=" + hex("hello") + " ",
          "DISC cc=0"},
         {}, 0, 0},
    };
    for (const Sequence &s : sequences)
        run(s);
}

// A call whose before step fails, or that ends without its after step,
// leaves nothing another call acts on: a failed open frees only what it
// made, a consumer of an unprotected queue gets its data as the queue
// manager delivered it.
TEST_F(CallState, FailedOrEarlierCallsLeaveNothingBehind)
{
    const Sequence sequences[] = {
        {"unconverted consumer after a converting get", kIntegrity, {pm::message(pm::object(1), kData)},
         {"plain text"},
         {"open APP.Q input", "open PLAIN input", "register 1", "get 0 convert ccsid=37", "start 1"},
         {"GET cc=0 reason=0", "CALLBACK calltype=6 cc=0 reason=0 datalength=10 state=", "data=" + hex("plain text") + " ",
          "DISC cc=0"},
         {}, 0, 0},
        {"put-one without an object descriptor after a get", kIntegrity, {pm::message(pm::object(1), kData)}, {},
         {"open APP.Q input", "get 0", "put1 APP.Q nood lost", "get 0", "close 0"},
         {"GET cc=0 reason=0 datalength=" + std::to_string(kData.size()) + " data=" + hex(kData), "PUT1 cc=2",
          "GET cc=2 reason=2033", "CLOSE cc=0 reason=0", "DISC cc=0"},
         {}, 0, 0},
    };
    for (const Sequence &s : sequences)
        run(s);
}

// 100 bytes in ISO 8859-1, more in UTF-8: conversion makes them grow.
const std::string kLatin1 = [] {
    std::string t;
    for (int i = 0; i < 20; i++)
        t += "caf\xE9 ";
    return t;
}();

// On a protected queue the application is handed the clear data of a
// message that passed its checks, or a refusal that carries none of the
// message's bytes; a removed message that fails goes to the error queue.
// Consumers and gets that fail only on a protected queue work there as on
// an unprotected one.
TEST_F(CallState, ProtectedQueueHandsOnlyCheckedData)
{
    const std::string clearLength = std::to_string(kData.size());
    const Sequence sequences[] = {
        {"converting consumer, unprotected messages that conversion grows or cannot convert", kIntegrity,
         {Raw(kLatin1, 819), Raw(kRaw, 4711)}, {},
         {"open APP.Q input", "register 0 convert ccsid=1208", "start 2", "register 0 convert ccsid=1208", "start 2"},
         {"CB cc=0", kRefusedDelivery, "deliveries=1", "CB cc=0", kRefusedDelivery, "deliveries=1"},
         {"CALLBACK calltype=6", hex(kRaw), hex("caf"), "reason=2120", "reason=2119"}, 0, 2},
        {"converting consumer, protected message", kIntegrity, {pm::message(pm::object(1), kData)}, {},
         {"open APP.Q input", "register 0 convert ccsid=1208", "start 1"},
         {"CALLBACK calltype=6 cc=0 reason=0 datalength=" + clearLength, "data=" + hex(kData) + " "}, {}, 0, 0},
        {"refused get of an unprotected message", kIntegrity, {kRaw}, {},
         {"open APP.Q input", "get 0"}, {"GET cc=2 reason=2063 datalength=0 data= dirty=0"}, {hex(kRaw)}, 0, 1},
        {"refused get of a tampered message", kIntegrity, {tampered()}, {},
         {"open APP.Q input", "get 0"}, {"GET cc=2 reason=2063 datalength=0 data= dirty=0"}, {}, 0, 1},
        {"browse consumer registered again", kIntegrity, {pm::message(pm::object(1), kData)}, {},
         {"open APP.Q browse", "register 0 browse max=400", "start 1", "deregister 0", "register 0 browse max=400",
          "start 1"},
         {"CALLBACK calltype=7 cc=0 reason=0 datalength=" + clearLength, "deliveries=1", "CB deregister cc=0",
          "CALLBACK calltype=7 cc=0 reason=0 datalength=" + clearLength, "deliveries=1"},
         {"reason=2033"}, 1, 0},
        // (the protected messages do not fit: each browse is re-done)
        {"browse consumer registered again after two deliveries", kIntegrity,
         {pm::message(pm::object(1), "first"), pm::message(pm::object(1), "second")}, {},
         {"open APP.Q browse", "register 0 browse max=400", "start 2", "deregister 0", "register 0 browse max=400",
          "start 2"},
         {"data=" + hex("first") + " dirty=5", "data=" + hex("second") + " dirty=6", "deliveries=2",
          "CB deregister cc=0",
          "CALLBACK calltype=7 cc=0 reason=0 datalength=5 state=", "data=" + hex("first") + " ",
          "data=" + hex("second") + " ", "deliveries=2"},
         {"reason=2033"}, 2, 0},
        {"consumer without a descriptor, maximum length below the clear size", kIntegrity,
         {pm::message(pm::object(1), kData)}, {},
         {"open APP.Q input", "register 0 nomd max=100", "start 1"},
         {"CALLBACK calltype=7 cc=1 reason=2080 datalength=" + clearLength, "data=" + hex(kData.substr(0, 100)) + " "},
         {"reason=2026"}, 1, 0},
        {"put without a descriptor", kIntegrity, {}, {},
         {"open APP.Q output", "put 0 nomd text"}, {"PUT cc=2 reason=2026"}, {}, 0, 0},
        {"put without a descriptor, unprotected", kNone, {}, {},
         {"open APP.Q output", "put 0 nomd text"}, {"PUT cc=2 reason=2026"}, {}, 0, 0},
        // A descriptor of version 0 is refused as the queue manager refuses
        // it without the exit: nothing is taken, nothing registered.
        {"get with a descriptor of version 0", kIntegrity, {pm::message(pm::object(1), kData)}, {},
         {"open APP.Q input", "get 0 md0"}, {"GET cc=2 reason=2026 datalength=0"}, {}, 1, 0},
        {"consumer with a descriptor of version 0", kIntegrity, {pm::message(pm::object(1), kData)}, {},
         {"open APP.Q input", "register 0 md0", "start 1"}, {"CB cc=2 reason=2026"}, {"CALLBACK"}, 1, 0},
    };
    for (const Sequence &s : sequences)
        run(s);
}

// A consumer whose registration the exit did not see (the queue manager
// refused to register its before step) still has every delivery checked:
// a truncated one, which cannot be verified, is refused.
TEST_F(CallState, DeliveryOfAnUnseenRegistrationIsChecked)
{
    const Sequence s = {"truncated delivery", kIntegrity, {pm::message(pm::object(1), kData)}, {},
                        {"open APP.Q input", "register 0 max=100 truncate", "start 1"},
                        {kRefusedDelivery}, {hex(kData.substr(0, 100))}, 0, 1};
    fault_ = {"xep", "call=" + std::to_string(VXXR_BEFORE) + "/" + std::to_string(VXXF_CB), "reason=2195"};
    run(s);
}

// A browse that is told the message does not fit leaves the application's
// browse cursor where it was, as on an unprotected queue: the next browse
// with room enough brings that message, and then the next one.
TEST_F(CallState, BrowseThatDoesNotFitLeavesTheCursor)
{
    const std::vector<std::string> steps = {"open APP.Q browse", "get 0 next buffer=100", "get 0 next",
                                            "get 0 next"};
    const std::vector<std::string> expect = {
        "GET cc=1 reason=2080 datalength=" + std::to_string(kData.size()),
        "GET cc=0 reason=0 datalength=" + std::to_string(kData.size()) + " data=" + hex(kData) + " ",
        "GET cc=0 reason=0 datalength=6 data=" + hex("second") + " "};
    const Sequence sequences[] = {
        {"unprotected", kNone, {Raw(kData), Raw("second")}, {}, steps, expect, {}, 2, 0},
        {"integrity", kIntegrity, {pm::message(pm::object(1), kData), pm::message(pm::object(1), "second")}, {},
         steps, expect, {}, 2, 0},
    };
    for (const Sequence &s : sequences)
        run(s);
    // without message tokens the message is told by its identifiers
    fault_ = {"token"};
    run(sequences[1]);
}

} // namespace
