// A refused message exists exactly once afterwards, through the exit in real
// processes: on its own queue, the error queue or the dead-letter queue,
// whatever way the application got it and whichever of those queues refuse
// the put.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protected_msg.h"
#include "protected_queue_qm.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

const char kDeadLetterQueue[] = "SYSTEM.DEAD.LETTER.QUEUE";
const std::string kData = std::string(300, 'r') + " the refused data";

class RefusedMessage : public ProtectedQueueQm {
protected:
    // A tampered integrity-protected message on APP.Q, the exit on.
    void putTampered()
    {
        policy({"-s", "SHA256", "-e", "NONE"});
        std::string tampered = pm::message(pm::object(1), kData);
        tampered[tampered.size() - 40] ^= 0x01;
        putRaw(tampered);
        enableExit();
    }
    void adm(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {args[0], qm_->name()};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        vxtest::RunResult r = qm_->adm(argv);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // Messages on a queue; none on one that does not exist.
    size_t on(const std::string &queue)
    {
        size_t n = depth(queue);
        return n == 1000 ? 0 : n;
    }
};

// The puts that fail: to the error queue, to the dead-letter queue, both,
// or neither queue exists; and where the message then is.
struct Fault {
    const char *name;
    std::vector<std::vector<std::string>> adm; // vxmadm commands after QM
    const char *home;                          // where the message ends
};

std::vector<Fault> faults()
{
    const std::vector<std::string> eq = {"hook", "fail", "PUT1", std::string("object=") + kErrorQueue,
                                         "reason=2053"};
    const std::vector<std::string> dlq = {"hook", "fail", "PUT1", std::string("object=") + kDeadLetterQueue,
                                          "reason=2053"};
    return {{"error queue put fails", {eq}, kDeadLetterQueue},
            {"dead-letter queue put fails", {dlq}, kErrorQueue},
            {"both puts fail", {eq, dlq}, "APP.Q"},
            {"both queues deleted", {{"deleteq", kErrorQueue}, {"deleteq", kDeadLetterQueue}}, "APP.Q"}};
}

// How the application comes to the message, and what it is told.
struct Way {
    const char *name;
    const char *program;
    std::vector<std::string> options;
    const char *told;
    bool backedOut; // the unit of work is backed out: the message is home
};

const Way kWays[] = {
    {"Get", "vxmget", {"--count", "1"}, "GET cc=2 reason=2063", false},
    {"GetUnderSyncpointCommitted", "vxmget", {"--count", "1", "--syncpoint"}, "GET cc=2 reason=2063", false},
    {"GetUnderSyncpointBackedOut", "vxmget", {"--count", "1", "--syncpoint", "--backout"},
     "GET cc=2 reason=2063", true},
    {"ConsumerDelivery", "vxmget", {"--consume", "1"}, "CALLBACK calltype=5 cc=2 reason=2063", false},
    {"ReGetOfAMessageThatDidNotFit", "vxmget", {"--count", "1", "--buffer", "400"}, "GET cc=2 reason=2063",
     false},
    {"BrowseThenGetUnderTheCursor", "vxmbrowse", {"--buffer", "400", "first", "get"},
     "BROWSE op=get cc=2 reason=2063", false},
};

void PrintTo(const Way &w, std::ostream *os) { *os << w.name; }

class RefusedWay : public RefusedMessage, public ::testing::WithParamInterface<Way> {};

// Each way the application refuses the message, under every failing put:
// it gets 2063 and the message is afterwards in exactly one place. When no
// queue takes it, KLVDM1519E names each failed put and the message is on
// its own queue.
TEST_P(RefusedWay, ExistsExactlyOnceWhateverPutFails)
{
    const Way &w = GetParam();
    for (const Fault &f : faults()) {
        SCOPED_TRACE(f.name);
        SetUp();
        putTampered();
        for (const std::vector<std::string> &a : f.adm)
            adm(a);
        vxtest::RunResult r = sample(w.program, "APP.Q", w.options);
        EXPECT_NE(r.out.find(w.told), std::string::npos) << r.out << r.err;
        const std::string home = w.backedOut ? "APP.Q" : f.home;
        EXPECT_EQ(on("APP.Q") + on(kErrorQueue) + on(kDeadLetterQueue), 1u) << vxtest::withLog(r);
        EXPECT_EQ(on(home), 1u) << home;
        if (!w.backedOut && home == "APP.Q") {
            const std::string log = vxtest::withLog(r);
            EXPECT_EQ(occurrences(log, "KLVDM1519E"), 2u) << log;
        }
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RefusedWay, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way> &i) { return std::string(i.param.name); });

// A refused message got under syncpoint that no queue takes, not even its
// own again: the unit of work is backed out, which restores it.
TEST_F(RefusedMessage, UnitIsBackedOutWhenEvenThePutBackFails)
{
    putTampered();
    for (const char *queue : {kErrorQueue, kDeadLetterQueue, "APP.Q"})
        adm({"hook", "fail", "PUT1", std::string("object=") + queue, "origin=exit", "reason=2053"});
    vxtest::RunResult r = sample("vxmget", "APP.Q", {"--count", "1", "--syncpoint"});
    EXPECT_NE(r.out.find("GET cc=2 reason=2063"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(on("APP.Q"), 1u) << vxtest::withLog(r);
    EXPECT_EQ(on(kErrorQueue) + on(kDeadLetterQueue), 0u);
}

// The exit puts a message that did not fit away before it takes it: when
// another party takes the message first (the exit's removal fails with
// 2033), the copy is taken back off the error queue, and the get goes on
// with the next message, of which there is none.
TEST_F(RefusedMessage, CopyIsWithdrawnWhenAnotherPartyTookTheMessage)
{
    putTampered();
    // The exit's first get browses the message, its second removes it.
    adm({"hook", "fail", "GET", "object=APP.Q", "origin=exit", "nth=2", "count=1", "cc=2", "reason=2033"});
    vxtest::RunResult r = sample("vxmget", "APP.Q", {"--count", "1", "--buffer", "400"});
    EXPECT_NE(r.out.find("GET cc=2 reason=2033"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(on("APP.Q"), 1u) << "the hook stands for the other party: the message stays";
    EXPECT_EQ(on(kErrorQueue) + on(kDeadLetterQueue), 0u) << vxtest::withLog(r);
}

// A persistent message got with a message handle in place of a descriptor
// under syncpoint-if-persistent, refused and backed out, again and again:
// its dead-letter copy is backed out with it each time.
TEST_F(RefusedMessage, CopyOfAMessageGotWithAHandleBacksOutWithIt)
{
    adm({"alter", "APP.Q", "defpsist=1"});
    putTampered();
    qm_->activate();
    std::vector<std::string> argv = {QGUARD_CALLS, qm_->name(), "open APP.Q input"};
    for (int i = 0; i < 3; i++) {
        argv.push_back("get 0 handle ifpersistent");
        argv.push_back("backout");
    }
    vxtest::RunResult r = vxtest::run(argv);
    EXPECT_EQ(occurrences(r.out, "GET cc=2 reason=2063"), 3u) << r.out << r.err;
    EXPECT_EQ(on("APP.Q"), 1u);
    EXPECT_EQ(on(kErrorQueue), 0u);
}

} // namespace
