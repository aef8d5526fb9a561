// What one call leaves behind never decides a later one: qguard_calls makes
// a sequence of calls on one connection through the exit in a real
// process, against queues whose messages were put raw before the exit was
// switched on. A refused or failed call is followed by calls that must
// behave as on their own; data handed to the application on a protected
// queue is clear or refused without any of the message's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protected_msg.h"
#include "protected_queue_qm.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

const std::string kData = std::string(300, 'd') + " the clear data";
const std::string kRaw = "an unprotected message of the attacker";

enum Protection { kNone, kIntegrity };

struct Sequence {
    const char *name;
    Protection protection;
    std::vector<std::string> messages; // put raw on APP.Q, in this order
    std::vector<std::string> plain;    // put raw on PLAIN, never protected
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
    void run(const Sequence &s)
    {
        SCOPED_TRACE(s.name);
        SetUp();
        if (s.protection == kIntegrity)
            policy({"-s", "SHA256", "-e", "NONE"});
        for (const std::string &m : s.messages)
            putRaw(m, m.compare(0, 4, "RKVX") == 0 ? "        " : "VXSTR   ");
        qm_->define("PLAIN");
        vxtest::Conn c(*qm_);
        VXHOBJ plain = c.open("PLAIN", VXOO_OUTPUT);
        VXMD md = VXMD_DEFAULT;
        memcpy(md.Format, VXFMT_STRING, VX_FORMAT_LENGTH);
        md.CodedCharSetId = 1208;
        for (const std::string &m : s.plain)
            EXPECT_EQ(c.put(plain, m, VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
        c.close(&plain);
        enableExit();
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
};

const std::string kRefusedDelivery = "CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3 data= dirty=0";

// A get refused before the queue manager saw it (2019: a handle the exit
// does not know) leaves nothing for the next call: a consumer's delivery is
// still checked, an open still makes a handle the exit knows.
TEST_F(CallState, RefusedGetLeavesNothingBehind)
{
    const Sequence sequences[] = {
        {"tampered delivery after a refused get", kIntegrity, {tampered()}, {},
         {"open APP.Q input", "register 0", "get bad", "start 1"},
         {"GET cc=2 reason=2019", kRefusedDelivery, "DISC cc=0"}, {hex(kData).substr(0, 40)}, 0, 1},
        {"unprotected delivery after a refused get", kIntegrity, {kRaw}, {},
         {"open APP.Q input", "register 0", "get bad", "start 1"},
         {"GET cc=2 reason=2019", "CALLBACK calltype=5 cc=2 reason=2063", "DISC cc=0"}, {}, 0, 1},
        {"open, put and close after a refused get", kIntegrity, {}, {},
         {"open APP.Q input", "get bad", "open APP.Q output", "put 1 hello", "close 1", "put1 APP.Q again"},
         {"GET cc=2 reason=2019", "OPEN cc=0", "PUT cc=0 reason=0", "CLOSE cc=0 reason=0",
          "PUT1 cc=0 reason=0", "DISC cc=0"},
         {}, 2, 0},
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

} // namespace
