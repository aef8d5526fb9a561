// Consumers through the exit in real processes: the unchanged sample vxmget
// registers a consumer (--consume) on a protected queue in one process and
// receives the clear messages that vxmput put protected in another, or an
// event for a message that fails its checks. Subscriptions are never
// protected.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_env.h"
#include "protected_msg.h"
#include "protected_queue_qm.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

const std::string kData = std::string(300, 'q') + " the consumer's data";
const std::string kLength = std::to_string(kData.size());

struct Consume {
    const char *name;
    std::vector<std::string> options;
    std::vector<std::string> expect; // in the output, in this order
    size_t left;                     // messages left on APP.Q
};

class ProtectedConsumer : public ProtectedQueueQm {
protected:
    // vxmget --consume 1 with the case's options: its output holds the
    // expected lines in order and the queue the messages expected.
    void expectConsumed(const Consume &c)
    {
        std::vector<std::string> options = {"--consume", "1"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        vxtest::RunResult r = sample("vxmget", "APP.Q", options);
        EXPECT_EQ(r.status, 0) << r.out << vxtest::withLog(r);
        EXPECT_TRUE(inOrder(r.out, c.expect)) << r.out;
        EXPECT_EQ(depth("APP.Q"), c.left);
    }
    // A queue manager of its own with APP.Q under the policy (poledit's
    // options), the exit on, and kData put protected by vxmput.
    void putProtected(const std::vector<std::string> &policyOptions)
    {
        SetUp();
        policy(policyOptions);
        enableExit();
        vxtest::RunResult put = sample("vxmput", "APP.Q", {"--format", "VXSTR", kData});
        ASSERT_EQ(put.status, 0) << put.out << vxtest::withLog(put);
    }
};

struct Policy {
    const char *name;
    std::vector<std::string> options; // poledit's after -m QM -p APP.Q
    SvxiObject object;                // protects a message as the policy does
};

std::vector<Policy> protections()
{
    return {{"integrity", {"-s", "SHA256", "-e", "NONE"}, pm::object(1)},
            {"privacy", {"-s", "SHA256", "-e", "AES256", "-r", engine_test::pki().get("VTR_PKI_ALICE_DN")},
             pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256)}};
}

// A message put protected by vxmput reaches a consumer in another process
// clear, whole or as its registration's maximum length and options make it;
// the registration's 0x40 is back in the consumer's options after VXCB.
TEST_F(ProtectedConsumer, ConsumersGetTheClearMessage)
{
    const std::string delivered = "CALLBACK calltype=6 cc=0 reason=0 datalength=" + kLength;
    const std::string browsed = "CALLBACK calltype=7 cc=0 reason=0 datalength=" + kLength;
    const std::string format = "MD Format='VXSTR' Encoding=" + std::to_string(VXENC_NATIVE) +
                               " CodedCharSetId=1208";
    const Consume consumes[] = {
        {"whole", {}, {"CB cc=0 reason=0 options=0", delivered, format, "\n" + kData + "\n"}, 0},
        // delivered not removed (2080), removed by the exit: arrives removed
        {"between clear and protected size", {"--max-length", "400"}, {delivered, format, "\n" + kData + "\n"}, 0},
        {"below clear size", {"--max-length", "100"},
         {"CALLBACK calltype=7 cc=1 reason=2080 datalength=" + kLength, "\n" + kData.substr(0, 100) + "\n"}, 1},
        {"below clear size, truncation accepted", {"--max-length", "100", "--truncate"},
         {"CB cc=0 reason=0 options=64", "CALLBACK calltype=6 cc=1 reason=2079 datalength=" + kLength,
          "\n" + kData.substr(0, 100) + "\n"},
         0},
        {"browse", {"--browse"}, {browsed, "\n" + kData + "\n"}, 1},
        {"browse, between clear and protected size", {"--browse", "--max-length", "400"},
         {browsed, "\n" + kData + "\n"}, 1},
    };
    for (const Policy &p : protections()) {
        for (const Consume &c : consumes) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            ASSERT_NO_FATAL_FAILURE(putProtected(p.options));
            expectConsumed(c);
            EXPECT_TRUE(errorQueue().empty());
            TearDown();
        }
    }
}

// A message that fails its checks reaches the consumer as an event call
// that suspends it: the next message is not delivered. A removed one goes
// to the error queue once; a browsed one stays.
TEST_F(ProtectedConsumer, FailingMessageSuspendsTheConsumer)
{
    std::string tampered = pm::message(pm::object(1), kData);
    tampered[tampered.size() - 40] ^= 0x01;
    for (bool browse : {false, true}) {
        SCOPED_TRACE(browse ? "browse" : "destructive");
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        putRaw(tampered);
        putRaw(pm::message(pm::object(1), kData));
        enableExit();
        std::vector<std::string> options = {"--consume", "2", "--wait", "1500"};
        if (browse)
            options.push_back("--browse");
        vxtest::RunResult r = sample("vxmget", "APP.Q", options);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(inOrder(r.out, {"CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3",
                                    "deliveries=1"}))
            << r.out << vxtest::withLog(r);
        EXPECT_EQ(r.out.find(kData), std::string::npos);
        std::vector<std::string> dead = errorQueue();
        ASSERT_EQ(dead.size(), browse ? 0u : 1u);
        if (!browse) {
            EXPECT_NE(dead[0].find(pm::hex(tampered)), std::string::npos);
        }
        EXPECT_EQ(depth("APP.Q"), browse ? 2u : 1u);
        TearDown();
    }
}

// A consumer that resumes itself from the callback of a refusal's event
// (VXCB resume answers 0) gets the messages behind the refused one: the
// suspension the event brings holds from before the consumer is called, so
// the consumer's own resume is the last word. Under qguard (qguard_calls)
// and under qguard_r (a threaded process), as root and as an ordinary user.
TEST_F(ProtectedConsumer, ConsumerResumedFromItsEventCallbackGetsTheRest)
{
    const std::string first = "first valid", second = "second valid";
    std::string tampered = pm::message(pm::object(1), kData);
    tampered[tampered.size() - 40] ^= 0x01;
    struct Process {
        const char *name;
        std::vector<std::string> steps; // after the program and the queue manager
        std::vector<std::string> told;  // in this order
    };
    const Process processes[] = {
        {QGUARD_CALLS,
         {"open APP.Q input", "register 0 selfresume", "start 3"},
         {"CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3", "CALLBACK resume cc=0 reason=0",
          "CALLBACK calltype=6 cc=0 reason=0 datalength=11 state=0 data=" + pm::hex(first),
          "CALLBACK calltype=6 cc=0 reason=0 datalength=12 state=0 data=" + pm::hex(second), "deliveries=3"}},
        {RACE_CONSUMERS,
         {"APP.Q", "1", "-1", "1500", "selfresume"},
         {"CALLBACK calltype=5 cc=2 reason=2063 state=3", "RESUME cc=0 reason=0", "GOT " + first + "\n",
          "GOT " + second + "\n"}},
    };
    for (const bool ordinary : {false, true}) {
        if (ordinary && !vxtest::can_switch_user())
            continue;
        for (const Process &p : processes) {
            SCOPED_TRACE(std::string(p.name) + (ordinary ? ", as an ordinary user" : ", as root"));
            SetUp();
            policy({"-s", "SHA256", "-e", "NONE"});
            putRaw(tampered);
            putRaw(pm::message(pm::object(1), first));
            putRaw(pm::message(pm::object(1), second));
            enableExit();
            std::vector<std::string> argv = {p.name, qm_->name()};
            argv.insert(argv.end(), p.steps.begin(), p.steps.end());
            qm_->activate();
            vxtest::RunResult r = ordinary ? runAsOrdinaryUser(argv) : vxtest::run(argv);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(inOrder(r.out, p.told)) << r.out << vxtest::withLog(r);
            EXPECT_EQ(occurrences(r.out, "calltype=5"), 1u) << r.out;
            EXPECT_EQ(depth("APP.Q"), 0u);
            EXPECT_EQ(errorQueue().size(), 1u);
            TearDown();
        }
    }
}

// The queue manager delivers to a consumer in one buffer that it reuses:
// behind a short message lie the bytes of a longer one delivered before.
// After a refused 3000-byte message, the consumer (whole messages, resumed
// after the event) is handed a valid 11-byte one with nothing but its data
// in the buffer, to the buffer's length.
TEST_F(ProtectedConsumer, DeliveryLeavesNothingOfAnEarlierMessage)
{
    const std::string refused(3000, 'c'), valid = "alice's msg";
    std::string tampered = pm::message(pm::object(1), refused);
    tampered[tampered.size() - 40] ^= 0x01;
    policy({"-s", "SHA256", "-e", "NONE"});
    putRaw(tampered);
    putRaw(pm::message(pm::object(1), valid));
    enableExit();
    qm_->activate();
    vxtest::RunResult r =
        vxtest::run({QGUARD_CALLS, qm_->name(), "open APP.Q input", "register 0", "start 1", "resume 0", "start 1"});
    EXPECT_EQ(r.status, 0) << r.out << vxtest::withLog(r);
    EXPECT_TRUE(inOrder(r.out, {"CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3 data= dirty=0",
                                "CB resume cc=0 reason=0",
                                "CALLBACK calltype=6 cc=0 reason=0 datalength=11 state=0 data=" + pm::hex(valid) +
                                    " dirty=11"}))
        << r.out << vxtest::withLog(r);
    EXPECT_EQ(depth("APP.Q"), 0u);
    EXPECT_EQ(errorQueue().size(), 1u);
}

// Another party takes the message of a delivery before the exit has it
// whole (made certain by failing the exit's first get of the queue with
// 2033), or a refused message before the exit could take it (its second
// get, the take after its own browse): the consumer is not told, stays
// started, and the next delivery brings the message (the refused one then
// taken and put away, with the event).
TEST_F(ProtectedConsumer, LostRaceLeavesTheConsumerStarted)
{
    struct LostRace {
        bool tampered;
        const char *nth; // of the exit's gets of APP.Q, answered 2033
        Consume consume;
        size_t errors;   // on the error queue afterwards
    };
    // Only one call of the consumer: an event would be the one.
    const LostRace races[] = {
        {false, "nth=1",
         {"removing", {"--wait", "3000", "--max-length", "400"},
          {"CALLBACK calltype=6 cc=0 reason=0 datalength=" + kLength, "\n" + kData + "\n", "deliveries=1"}, 0},
         0},
        {false, "nth=1",
         {"browsing", {"--wait", "3000", "--browse", "--max-length", "400"},
          {"CALLBACK calltype=7 cc=0 reason=0 datalength=" + kLength, "\n" + kData + "\n", "deliveries=1"}, 1},
         0},
        {true, "nth=2",
         {"refused, taken by another party first", {"--wait", "3000", "--max-length", "400"},
          {"CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3", "deliveries=1"}, 0},
         1},
    };
    for (const Policy &p : protections()) {
        for (const LostRace &race : races) {
            SCOPED_TRACE(std::string(p.name) + ": " + race.consume.name);
            if (race.tampered) {
                SetUp();
                policy(p.options);
                std::string tampered = pm::message(p.object, kData);
                tampered[tampered.size() - 40] ^= 0x01;
                putRaw(tampered);
                enableExit();
            } else {
                ASSERT_NO_FATAL_FAILURE(putProtected(p.options));
            }
            ASSERT_EQ(qm_->adm({"hook", qm_->name(), "fail", "GET", "object=APP.Q", "origin=exit", race.nth,
                                "count=1", "cc=2", "reason=2033"})
                          .status,
                      0);
            expectConsumed(race.consume);
            EXPECT_EQ(errorQueue().size(), race.errors);
            TearDown();
        }
    }
}

// Consumers race for the messages of a privacy queue whose protected form
// exceeds their maximum length, so that the exit re-does every delivery:
// six in one process (qguard_r), each on a connection of its own, or one
// beside a process that gets. Every message is delivered once, and no
// consumer gets an event or is suspended. Among six consumers, tampered
// messages each suspend the one consumer that refused and took it: those
// that refused it too but found it taken go on with the next message.
TEST_F(ProtectedConsumer, RacingConsumersAreNeverSuspended)
{
    const int kMessages = 300;
    struct Race {
        const char *name;
        int consumers;
        bool getter;
        std::vector<int> tampered; // the messages put tampered
    };
    const Race races[] = {{"six consumers", 6, false, {}},
                          {"a consumer and a getter", 1, true, {}},
                          {"six consumers, three messages tampered", 6, false, {40, 150, 260}}};
    const SvxiObject privacy = protections()[1].object;
    for (const Race &race : races) {
        SCOPED_TRACE(race.name);
        SetUp();
        policy(protections()[1].options);
        {
            vxtest::Conn c(*qm_);
            VXHOBJ h = c.open("APP.Q", VXOO_OUTPUT);
            for (int i = 0; i < kMessages; i++) {
                std::string message = pm::message(privacy, "race-" + std::to_string(i) + ";");
                if (std::find(race.tampered.begin(), race.tampered.end(), i) != race.tampered.end())
                    message[message.size() - 40] ^= 0x01;
                ASSERT_EQ(c.put(h, message).cc, VXCC_OK);
            }
            c.close(&h);
        }
        enableExit();
        qm_->activate();
        vxtest::Child consumers({RACE_CONSUMERS, qm_->name(), "APP.Q", std::to_string(race.consumers), "100",
                                 "1500"});
        std::string out;
        if (race.getter) {
            vxtest::RunResult got = sample("vxmget", "APP.Q");
            EXPECT_EQ(got.status, 0) << got.out << vxtest::withLog(got);
            out += got.out;
        }
        vxtest::RunResult r = consumers.wait();
        EXPECT_EQ(r.status, 0) << r.err << vxtest::withLog(r);
        out += r.out;
        EXPECT_EQ(occurrences(r.out, "CALLBACK "), race.tampered.size()) << r.out;
        EXPECT_EQ(occurrences(r.out, "CALLBACK calltype=5 cc=2 reason=2063 state=3"), race.tampered.size())
            << r.out;
        for (int i = 0; i < kMessages; i++) {
            const bool tampered = std::find(race.tampered.begin(), race.tampered.end(), i) != race.tampered.end();
            EXPECT_EQ(occurrences(out, "race-" + std::to_string(i) + ";\n"), tampered ? 0u : 1u) << i;
        }
        EXPECT_EQ(depth("APP.Q"), 0u);
        EXPECT_EQ(errorQueue().size(), race.tampered.size());
        TearDown();
    }
}

// A delivery that already failed is handed on as it is, with KLVDM3500W;
// the next delivery brings the message.
TEST_F(ProtectedConsumer, AlreadyFailedDeliveryIsReported)
{
    policy({"-s", "SHA256", "-e", "NONE"});
    putRaw(pm::message(pm::object(1), kData));
    enableExit();
    ASSERT_EQ(qm_->adm({"hook", qm_->name(), "fail", "GET", "object=APP.Q", "nth=1", "count=1", "cc=2",
                        "reason=2195"})
                  .status,
              0);
    vxtest::RunResult r = sample("vxmget", "APP.Q", {"--consume", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(inOrder(r.out, {"CALLBACK calltype=7 cc=2 reason=2195", "CALLBACK calltype=6 cc=0 reason=0",
                                "\n" + kData + "\n"}))
        << r.out;
    std::string log = vxtest::withLog(r);
    EXPECT_NE(log.find("KLVDM3500W"), std::string::npos) << log;
    EXPECT_NE(log.find("compcode 2 : reason 2195"), std::string::npos) << log;
}

// On a queue that tolerates unprotected messages they reach the consumer
// unchanged; an event handler and the consumer's deregistration go through
// untouched.
TEST_F(ProtectedConsumer, ToleratedMessagesEventHandlerAndDeregistration)
{
    const Consume consumes[] = {
        {"whole, event handler, deregistered",
         {"--event-handler", "--deregister"},
         {"CB event-handler cc=0 reason=0", "CB cc=0 reason=0", "CALLBACK calltype=6 cc=0 reason=0 datalength=" + kLength,
          "\n" + kData + "\n", "CB deregister cc=0 reason=0"},
         0},
        {"truncated",
         {"--max-length", "100", "--truncate"},
         {"CALLBACK calltype=6 cc=1 reason=2079 datalength=" + kLength, "\n" + kData.substr(0, 100) + "\n"},
         0},
    };
    for (const Consume &c : consumes) {
        SCOPED_TRACE(c.name);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE", "-t", "1"});
        putRaw(kData, "VXSTR   ");
        enableExit();
        expectConsumed(c);
        TearDown();
    }
}

// Messages got through a subscription, by gets or by a consumer, are never
// unprotected, even on a topic named like a protected queue: the bytes of a
// protected message published to it arrive as they were published.
TEST_F(ProtectedConsumer, SubscriptionsAreNeverProtected)
{
    qm_->define("NEWS");
    std::vector<std::string> argv = {POLEDIT, "-m", qm_->name(), "-p", "NEWS", "-s", "SHA256", "-e", "NONE"};
    vxtest::RunResult set = vxtest::run(argv);
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    enableExit();
    const std::string published = pm::message(pm::object(1), kData);
    for (bool consumer : {false, true}) {
        SCOPED_TRACE(consumer ? "consumer" : "get");
        std::vector<std::string> options = {vxtest::bin("vxmget"), qm_->name(), "NEWS", "--subscribe", "--hex"};
        if (consumer)
            options.insert(options.end(), {"--consume", "1", "--wait", "20000"});
        else
            options.insert(options.end(), {"--count", "1", "--wait", "20000"});
        qm_->activate();
        vxtest::Child reader(options);
        ASSERT_TRUE(reader.wait_for(consumer ? "CTL start cc=0" : "SUB cc=0"));
        vxtest::RunResult put = sample("vxmput", "NEWS", {"--topic", "--hex", pm::hex(published)});
        ASSERT_EQ(put.status, 0) << put.out << vxtest::withLog(put);
        vxtest::RunResult r = reader.wait();
        EXPECT_EQ(r.status, 0) << r.out << vxtest::withLog(r);
        EXPECT_NE(r.out.find(consumer ? "CALLBACK calltype=6 cc=0 reason=0" : "GET cc=0 reason=0"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(pm::hex(published)), std::string::npos) << r.out;
    }
}

} // namespace
