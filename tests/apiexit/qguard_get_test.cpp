// Protected get through the exit in real processes: the stand-in's sample
// programs get from a queue with a protection policy, whose messages were
// put protected (by this process, with the test PKI's alice, before the exit
// was switched on). Failed messages land on the error queue exactly once.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_env.h"
#include "protected_msg.h"
#include "protected_queue_qm.h"
#include "vxtest_qm.h"

namespace {

namespace pm = protected_msg;

const std::string kData = std::string(300, 'x') + " the original data";
class ProtectedGet : public ProtectedQueueQm {
protected:
    // The calls the first fail hook has seen so far (-1: none listed).
    long hookSeen()
    {
        const std::string out = qm_->adm({"hook", qm_->name(), "list"}).out;
        const size_t at = out.find(" seen=");
        return at == std::string::npos ? -1 : std::stol(out.substr(at + 6));
    }
};

struct Get {
    const char *name;
    std::vector<std::string> options;
    std::string expect;   // in the output
    size_t left;          // messages left on APP.Q
};

// Destructive gets of an integrity-protected message in every way the
// sample can ask: the application always sees the original data.
TEST_F(ProtectedGet, DestructiveGetsDeliverTheOriginal)
{
    const std::string n = std::to_string(kData.size());
    const Get gets[] = {
        {"fits", {}, "GET cc=0 reason=0 datalength=" + n, 0},
        {"version 1 options", {"--gmo-version", "1"}, "GET cc=0 reason=0 datalength=" + n, 0},
        {"version 2 options", {"--gmo-version", "2"}, "GET cc=0 reason=0 datalength=" + n, 0},
        {"no descriptor", {"--handle"}, "GET cc=0 reason=0 datalength=" + n, 0},
        {"protected form too big, clear fits", {"--buffer", "400"}, "GET cc=0 reason=0 datalength=" + n, 0},
        {"too big, version 1, by identifier", {"--buffer", "400", "--gmo-version", "1"},
         "GET cc=0 reason=0 datalength=" + n, 0},
        {"too big, no descriptor", {"--buffer", "400", "--handle"}, "GET cc=0 reason=0 datalength=" + n, 0},
        {"neither fits", {"--buffer", "100", "--count", "1"}, "GET cc=1 reason=2080 datalength=" + n, 1},
        {"truncation accepted", {"--buffer", "100", "--truncate", "--count", "1"},
         "GET cc=1 reason=2079 datalength=" + n, 0},
        {"syncpoint", {"--syncpoint"}, "GET cc=0 reason=0 datalength=" + n, 0},
    };
    for (const Get &g : gets) {
        SCOPED_TRACE(g.name);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        putRaw(pm::message(pm::object(1), kData));
        enableExit();
        vxtest::RunResult r = sample("vxmget", "APP.Q", g.options);
        EXPECT_NE(r.out.find(g.expect), std::string::npos) << r.out << r.err;
        if (g.expect.find("cc=0") != std::string::npos) {
            EXPECT_NE(r.out.find(kData), std::string::npos) << r.out;
        }
        EXPECT_EQ(depth("APP.Q"), g.left);
        EXPECT_TRUE(errorQueue().empty());
        TearDown();
    }
}

struct Failure {
    const char *name;
    std::vector<std::string> policy;
    std::string message;
    const char *format;
};

// Messages that fail their checks never reach the application: a
// destructive get moves them, behind a dead-letter header naming the reason,
// to the error queue exactly once and fails with 2063; the buffer holds none
// of their bytes. A browse leaves them where they are and puts nothing.
TEST_F(ProtectedGet, FailedMessagesGoToTheErrorQueueOnce)
{
    const SvxiObject integrity = pm::object(1);
    std::string tampered = pm::message(integrity, kData);
    tampered[tampered.size() - 40] ^= 0x01;
    std::string badHeader = pm::message(integrity, kData);
    badHeader[4] = 7; // major version
    const std::vector<std::string> signedSha256 = {"-s", "SHA256", "-e", "NONE"};
    const Failure failures[] = {
        {"tampered token", signedSha256, tampered, "        "},
        {"signer not listed", {"-s", "SHA256", "-e", "NONE", "-a", "CN=bob,O=Test,C=XX"},
         pm::message(integrity, kData), "        "},
        {"unprotected on a queue that does not tolerate it", signedSha256, kData, "VXSTR   "},
        {"bad header", signedSha256, badHeader, "        "},
    };
    for (const Failure &f : failures) {
        for (const char *size : {"1048576", "400"}) {
            SCOPED_TRACE(std::string(f.name) + ", buffer " + size);
            SetUp();
            policy(f.policy);
            putRaw(f.message, f.format);
            enableExit();
            vxtest::RunResult browse = sample("vxmbrowse", "APP.Q", {"--buffer", size, "first"});
            EXPECT_NE(browse.out.find("BROWSE op=first cc=2 reason=2063"), std::string::npos) << browse.out << browse.err;
            EXPECT_TRUE(errorQueue().empty());
            EXPECT_EQ(depth("APP.Q"), 1u);

            vxtest::RunResult got = sample("vxmget", "APP.Q", {"--buffer", size, "--count", "1", "--hex"});
            EXPECT_EQ(got.status, 2) << got.err;
            EXPECT_NE(got.out.find("GET cc=2 reason=2063"), std::string::npos) << got.out << got.err;
            EXPECT_EQ(depth("APP.Q"), 0u);
            std::vector<std::string> dead = errorQueue();
            ASSERT_EQ(dead.size(), 1u);
            // DLH with reason 2063 (0x80f), then the message as got.
            EXPECT_NE(dead[0].find(pm::hex(f.message)), std::string::npos);
            EXPECT_EQ(dead[0].substr(0, 8), "444C4820");
            EXPECT_EQ(dead[0].substr(16, 8), "0F080000") << "reason 2063";
            TearDown();
        }
    }
}

// Clear headers in front of the protected data, in both byte orders, stay
// in front of the original data with the original format in the last one.
TEST_F(ProtectedGet, ClearHeadersInEitherByteOrder)
{
    for (VXLONG encoding : {273, 546}) {
        SCOPED_TRACE(encoding);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        const std::string rfh = pm::rfh2("        ", encoding, 1208);
        putRaw(pm::message(pm::object(1), kData, "VXSTR   ", rfh), "VXHRF2  ", encoding);
        enableExit();
        vxtest::RunResult r = sample("vxmget", "APP.Q", {"--hex"});
        EXPECT_NE(r.out.find("GET cc=0 reason=0 datalength=" + std::to_string(36 + kData.size())),
                  std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find(pm::hex(pm::rfh2("VXSTR   ", encoding, 1208) + kData)), std::string::npos) << r.out;
        TearDown();
    }
}

// Browse first, next and under the cursor, and the get under the cursor, of
// protected messages, also when the protected form does not fit.
TEST_F(ProtectedGet, BrowseAndGetUnderTheCursor)
{
    for (const char *size : {"1048576", "400"}) {
        SCOPED_TRACE(size);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        putRaw(pm::message(pm::object(1), "first" + kData));
        putRaw(pm::message(pm::object(1), "second" + kData));
        enableExit();
        vxtest::RunResult r = sample("vxmbrowse", "APP.Q", {"--buffer", size, "first", "next", "cursor", "get"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(occurrences(r.out, "cc=0 reason=0 datalength="), 4u) << r.out;
        EXPECT_EQ(occurrences(r.out, "first" + kData), 1u);
        EXPECT_EQ(occurrences(r.out, "second" + kData), 3u);
        vxtest::RunResult rest = sample("vxmget", "APP.Q");
        EXPECT_EQ(occurrences(rest.out, "GET cc=0"), 1u) << rest.out;
        EXPECT_NE(rest.out.find("first" + kData), std::string::npos);
        TearDown();
    }
}

// A privacy message through every path, and a plain message on a queue that
// tolerates it.
TEST_F(ProtectedGet, PrivacyAndToleratedMessages)
{
    SetUp();
    policy({"-s", "SHA256", "-e", "AES256", "-r", engine_test::pki().get("VTR_PKI_ALICE_DN")});
    putRaw(pm::message(pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256), kData));
    enableExit();
    vxtest::RunResult r = sample("vxmget", "APP.Q", {"--buffer", "400"});
    EXPECT_NE(r.out.find("GET cc=0 reason=0 datalength=" + std::to_string(kData.size())), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find(kData), std::string::npos);
    TearDown();

    SetUp();
    policy({"-s", "SHA256", "-e", "NONE", "-t", "1"});
    putRaw(kData, "VXSTR   ");
    enableExit();
    r = sample("vxmget", "APP.Q", {"--buffer", "100", "--truncate"});
    EXPECT_NE(r.out.find("GET cc=1 reason=2079 datalength=" + std::to_string(kData.size())), std::string::npos)
        << r.out << r.err;
    TearDown();
}

// Another getter takes the browsed message before the exit removes it: the
// removal fails with 2033 and the exit goes on with the message the queue
// holds then. The race is made certain by pausing the exit's second get
// (the removal) until the other getter, a process of its own, has taken the
// first message.
TEST_F(ProtectedGet, LostRaceGoesOnWithTheNextMessage)
{
    policy({"-s", "SHA256", "-e", "NONE"});
    putRaw(pm::message(pm::object(1), "first" + kData));
    putRaw(pm::message(pm::object(1), "second" + kData));
    enableExit();
    const long take = addHook({"pause", "GET", "object=APP.Q", "origin=exit", "nth=2"});
    qm_->activate();
    vxtest::Child getter({"/usr/bin/timeout", "120", vxtest::bin("vxmget"), qm_->name(), "APP.Q", "--buffer", "400",
                          "--count", "1"});
    ASSERT_TRUE(awaitSeen(take, 2));
    vxtest::RunResult rival = sample("vxmget", "APP.Q", {"--buffer", "65536", "--count", "1"});
    EXPECT_NE(rival.out.find("first" + kData), std::string::npos) << rival.out << rival.err;
    clearHook(take);
    vxtest::RunResult r = getter.wait();
    EXPECT_NE(r.out.find("GET cc=0 reason=0 datalength=" + std::to_string(6 + kData.size())), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("second" + kData), std::string::npos);
    EXPECT_EQ(r.out.find("first" + kData), std::string::npos);
    EXPECT_EQ(depth("APP.Q"), 0u);
    EXPECT_TRUE(errorQueue().empty());
}

// A waiting get whose message another getter (a process of its own) takes
// between the exit's browse and its take sees, for the rest of its wait,
// every message the queue manager's own get would: one of a higher priority
// put after the race (ahead of the lost message's place), or the lost
// message itself when the other getter backs out. The exit's take waits on
// a pause hook until the other getter holds the message; one that backs
// out waits on another until the exit has lost its take and looks again.
TEST_F(ProtectedGet, AfterALostRaceTheWaitSeesTheWholeQueue)
{
    struct Case {
        const char *name;
        bool backsOut;    // the other getter backs out its take
        const char *wait; // the getter's
    } cases[] = {
        {"taken, then a message of a higher priority", false, "600000"},
        {"taken, then a message of a higher priority, unlimited wait", false, "-1"},
        {"taken and backed out", true, "600000"},
        {"taken and backed out, unlimited wait", true, "-1"},
    };
    const std::string first = "first" + kData, urgent = "urgent" + kData;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        putRaw(pm::message(pm::object(1), first));
        enableExit();
        const long exitGets = addHook({"fail", "GET", "object=APP.Q", "origin=exit", "nth=1000000"});
        const long take = addHook({"pause", "GET", "object=APP.Q", "origin=exit", "nth=2"});
        const long backout = c.backsOut ? addHook({"pause", "BACK", "origin=app"}) : 0;
        qm_->activate();
        vxtest::Child getter({"/usr/bin/timeout", "60", vxtest::bin("vxmget"), qm_->name(), "APP.Q", "--buffer",
                              "400", "--count", "1", "--wait", c.wait});
        ASSERT_TRUE(awaitSeen(take, 2)) << "the exit is at its take";
        std::vector<std::string> argv = {vxtest::bin("vxmget"), qm_->name(), "APP.Q", "--buffer", "65536", "--count",
                                         "1"};
        if (c.backsOut) {
            argv.push_back("--syncpoint");
            argv.push_back("--backout");
        }
        vxtest::Child other(argv);
        if (c.backsOut) {
            ASSERT_TRUE(awaitSeen(backout, 1)) << "the other getter holds the message in its unit of work";
            clearHook(take);
            ASSERT_TRUE(awaitSeen(exitGets, 3)) << "the exit lost its take and looks again";
            clearHook(backout);
            vxtest::RunResult o = other.wait();
            EXPECT_NE(o.out.find(first), std::string::npos) << o.out << o.err;
        } else {
            vxtest::RunResult o = other.wait();
            EXPECT_NE(o.out.find(first), std::string::npos) << o.out << o.err;
            clearHook(take);
            vxtest::RunResult put = sample("vxmput", "APP.Q", {"--priority", "9", urgent});
            ASSERT_EQ(put.status, 0) << put.out << vxtest::withLog(put);
        }
        vxtest::RunResult r = getter.wait();
        const std::string expected = c.backsOut ? first : urgent;
        EXPECT_EQ(r.status, 0) << r.out << vxtest::withLog(r);
        EXPECT_NE(r.out.find("GET cc=0 reason=0 datalength=" + std::to_string(expected.size())), std::string::npos)
            << r.out << vxtest::withLog(r);
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        EXPECT_EQ(depth("APP.Q"), 0u);
        EXPECT_TRUE(errorQueue().empty());
        TearDown();
    }
}

// A waiting get whose message does not fit as protected but would in
// clear, and whose message another getter takes before the exit has it,
// keeps its wait: a message put meanwhile is delivered to it, never 2033
// while its wait lasts; a limited wait with nothing put ends in 2033. The
// other getter is a hook: on the application's get, which then answers
// 2080 for a message that is no longer there (the exit's browse and its
// re-get find none), or on the exit's take of the message it browsed
// (answered 2033 while the message stays, as when the other getter backs
// out its take at once: the exit finds it again, ahead of the one put
// later). The message is put once the hook has fired.
TEST_F(ProtectedGet, AWaitingGetKeepsItsWaitWhenItsMessageIsTaken)
{
    struct Case {
        const char *name;
        bool first;                // "first" is on the queue before the get
        std::vector<std::string> hook;
        long fired;                // the hook's count of seen calls once it has fired
        std::vector<std::string> options;
        bool arrives;              // "later" is put after the hook fired
        const char *delivered;     // "first" or "later"; none: 2033
        size_t left;               // on APP.Q afterwards
    };
    const std::vector<std::string> takenBeforeBrowse = {"object=APP.Q", "origin=app", "nth=1", "count=1",
                                                        "cc=1", "reason=2080", "datalen=4000"};
    const std::vector<std::string> takenBeforeTake = {"object=APP.Q", "origin=exit", "nth=2", "count=1",
                                                      "cc=2", "reason=2033"};
    const Case cases[] = {
        {"taken before the exit's browse, unlimited wait", false, takenBeforeBrowse, 1,
         {"--buffer", "400", "--wait", "-1"}, true, "later", 0},
        {"taken before the exit's browse, limited wait", false, takenBeforeBrowse, 1,
         {"--buffer", "400", "--wait", "600000"}, true, "later", 0},
        {"taken before the exit's browse, truncation accepted", false, takenBeforeBrowse, 1,
         {"--buffer", "400", "--truncate", "--wait", "-1"}, true, "later", 0},
        {"put back before the exit's take", true, takenBeforeTake, 2, {"--buffer", "400", "--wait", "-1"}, true,
         "first", 1},
        {"taken before the exit's browse, a limited wait ends", false, takenBeforeBrowse, 1,
         {"--buffer", "400", "--wait", "300"}, false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        if (c.first)
            putRaw(pm::message(pm::object(1), "first" + kData));
        enableExit();
        std::vector<std::string> hook = {"hook", qm_->name(), "fail", "GET"};
        hook.insert(hook.end(), c.hook.begin(), c.hook.end());
        ASSERT_EQ(qm_->adm(hook).status, 0);
        std::vector<std::string> argv = {"/usr/bin/timeout", "60", vxtest::bin("vxmget"), qm_->name(), "APP.Q",
                                         "--count", "1"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        qm_->activate();
        vxtest::Child getter(argv);
        for (int i = 0; i < 6000 && hookSeen() < c.fired; i++)
            usleep(10000);
        if (c.arrives) {
            vxtest::RunResult put = sample("vxmput", "APP.Q", {"later" + kData});
            ASSERT_EQ(put.status, 0) << put.out << vxtest::withLog(put);
        }
        vxtest::RunResult r = getter.wait();
        if (c.delivered != nullptr) {
            const std::string data = c.delivered + kData;
            EXPECT_EQ(r.status, 0) << r.out << vxtest::withLog(r);
            EXPECT_NE(r.out.find("GET cc=0 reason=0 datalength=" + std::to_string(data.size())),
                      std::string::npos)
                << r.out << vxtest::withLog(r);
            EXPECT_NE(r.out.find(data), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find("GET cc=2 reason=2033"), std::string::npos) << r.out << vxtest::withLog(r);
        }
        EXPECT_EQ(depth("APP.Q"), c.left);
        EXPECT_TRUE(errorQueue().empty());
        TearDown();
    }
}

// The waits (ms) of the gets the exit made in the application's place, as
// its trace in the file shows them, in order.
std::vector<long> keptWaits(const std::string &trace)
{
    std::ifstream in(trace);
    const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = "A get in place of the application's waits ";
    std::vector<long> waits;
    for (size_t at = traced.find(line); at != std::string::npos; at = traced.find(line, at + 1))
        waits.push_back(std::stol(traced.substr(at + line.size())));
    return waits;
}

// Every get the exit makes in the application's place waits the rest of
// the application's interval, worked out just before that get, never a rest
// worked out before an earlier one: once the interval has run out the get
// only looks, and the exit answers 2033 at once when no message is there.
// The gets, one row each (as the table of the kept wait lists them): the
// browse of the exit's own handle before a take and after a lost one, with
// its re-get in a larger buffer; the destructive get of an application that
// accepts truncation, with its re-get; the application's browse asked again
// after its message was taken. The other getter takes the first message
// while the exit's get `lost` is held (a pause hook); a larger message is
// put, and the exit's get `held` is held until a get of the queue manager's
// own started later with the same wait has answered 2033; the exit's next
// get (`held` + 1) finds the larger message whole or, taken meanwhile, none.
// The exit's trace shows the wait of each get it makes in the
// application's place: the last one 0.
TEST_F(ProtectedGet, AGetInTheApplicationsPlaceWaitsOnlyTheRest)
{
    const std::string wait = "1500";
    struct Case {
        const char *name;
        std::vector<std::string> call; // the getter's, after the queue manager's name
        int lost, held;                // the exit's gets held while the first and the larger message are dealt with
        bool takenBeforeNext;          // the larger message is taken before the exit's next get
        size_t waits;                  // gets the exit made in the application's place
        const char *answer;            // the getter's
        bool browses;                  // the getter browses (and shows the data in hex)
    };
    // Each fits the getter's buffer of 4,000 bytes in clear, neither as
    // protected; the larger does not fit the buffer the first was got into.
    const std::string first = "first" + std::string(3000, 'x'), larger = "larger" + std::string(3700, 'y');
    const std::vector<std::string> get = {vxtest::bin("vxmget"), "APP.Q", "--count", "1", "--wait", wait};
    auto with = [](std::vector<std::string> call, const std::vector<std::string> &more) {
        call.insert(call.end(), more.begin(), more.end());
        return call;
    };
    const Case cases[] = {
        {"a take lost, the larger message re-got", with(get, {"--buffer", "4000"}), 2, 3, false, 3,
         "GET cc=0 reason=0 datalength=3706", false},
        {"a take lost, the larger message taken before the re-get", with(get, {"--buffer", "4000"}), 2, 3, true,
         3, "GET cc=2 reason=2033", false},
        {"truncation accepted, the larger message re-got", with(get, {"--buffer", "400", "--truncate"}), 1, 1,
         false, 2, "GET cc=1 reason=2079 datalength=3706", false},
        {"a browse of a message taken, asked again",
         {QGUARD_CALLS, "open APP.Q browse", "get 0 first buffer=4000 wait=" + wait}, 1, 1, false, 1,
         "GET cc=0 reason=0 datalength=3706", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        qm_->define("EMPTY");
        policy({"-s", "SHA256", "-e", "NONE"});
        const std::string protectedFirst = pm::message(pm::object(1), first);
        ASSERT_GT(protectedFirst.size(), 4000u);
        putRaw(protectedFirst);
        enableExit();
        const long lost = addHook({"pause", "GET", "object=APP.Q", "origin=exit", "nth=" + std::to_string(c.lost)});
        const long held = c.held == c.lost ? lost
                                           : addHook({"pause", "GET", "object=APP.Q", "origin=exit",
                                                      "nth=" + std::to_string(c.held)});
        const long next = c.takenBeforeNext ? addHook({"pause", "GET", "object=APP.Q", "origin=exit",
                                                       "nth=" + std::to_string(c.held + 1)})
                                            : 0;
        const std::string trace = qm_->dataPath() + "/getter.trace";
        std::vector<std::string> argv = {"/usr/bin/timeout", "60", c.call[0], qm_->name()};
        argv.insert(argv.end(), c.call.begin() + 1, c.call.end());
        qm_->activate();
        setenv("SVC_VXM_DBG", ("vxm:vxget.9:FILE:" + trace).c_str(), 1);
        vxtest::Child getter(argv);
        unsetenv("SVC_VXM_DBG");
        ASSERT_TRUE(awaitSeen(lost, c.lost)) << "the getter's call has begun; the exit is held";
        vxtest::Child own({vxtest::bin("vxmget"), qm_->name(), "EMPTY", "--count", "1", "--wait", wait});
        vxtest::RunResult rival = sample("vxmget", "APP.Q", {"--buffer", "65536", "--count", "1"});
        EXPECT_NE(rival.out.find(first), std::string::npos) << rival.out << rival.err;
        vxtest::RunResult put = sample("vxmput", "APP.Q", {larger});
        ASSERT_EQ(put.status, 0) << put.out << vxtest::withLog(put);
        if (held != lost) {
            clearHook(lost);
            ASSERT_TRUE(awaitSeen(held, c.held)) << "the exit looks again after its lost take";
        }
        vxtest::RunResult ran = own.wait();
        EXPECT_NE(ran.out.find("GET cc=2 reason=2033"), std::string::npos) << "the interval has run out" << ran.out;
        clearHook(held);
        if (c.takenBeforeNext) {
            ASSERT_TRUE(awaitSeen(next, c.held + 1)) << "the exit re-gets the larger message";
            vxtest::RunResult second = sample("vxmget", "APP.Q", {"--buffer", "65536", "--count", "1"});
            EXPECT_NE(second.out.find(larger), std::string::npos) << second.out << second.err;
            clearHook(next);
        }
        vxtest::RunResult r = getter.wait();
        EXPECT_NE(r.out.find(c.answer), std::string::npos) << r.out << vxtest::withLog(r);
        if (!c.takenBeforeNext) {
            const std::string shown = larger.substr(0, 300);
            EXPECT_NE(r.out.find(c.browses ? pm::hex(shown) : shown), std::string::npos) << r.out;
        }
        const std::vector<long> waits = keptWaits(trace);
        EXPECT_EQ(waits.size(), c.waits) << ::testing::PrintToString(waits);
        ASSERT_FALSE(waits.empty());
        EXPECT_EQ(waits.back(), 0) << "the interval had run out: " << ::testing::PrintToString(waits);
        EXPECT_EQ(depth("APP.Q"), c.browses ? 1u : 0u);
        EXPECT_TRUE(errorQueue().empty());
        TearDown();
    }
}

// A browse whose message another party takes before the exit has browsed
// it whole (made certain by failing the exit's first get of the browse with
// 2033) goes on as the queue manager's own browse would: the application
// is handed the next message there is, never told 2033 while one is left.
TEST_F(ProtectedGet, BrowseOfATakenMessageGoesOn)
{
    struct Case {
        const char *name;
        const char *nth; // the exit's get that fails: its own browse of first (1) or of next (3)
    };
    const Case cases[] = {{"browse first", "nth=1"}, {"browse next", "nth=3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        putRaw(pm::message(pm::object(1), "first" + kData));
        putRaw(pm::message(pm::object(1), "second" + kData));
        enableExit();
        ASSERT_EQ(qm_->adm({"hook", qm_->name(), "fail", "GET", "object=APP.Q", "origin=exit", c.nth, "count=1",
                            "cc=2", "reason=2033"})
                      .status,
                  0);
        vxtest::RunResult r = sample("vxmbrowse", "APP.Q", {"--buffer", "400", "first", "next"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string n = std::to_string(6 + kData.size());
        EXPECT_TRUE(inOrder(r.out, {"BROWSE op=first cc=0 reason=0 datalength=" + std::to_string(5 + kData.size()),
                                    "first" + kData, "BROWSE op=next cc=0 reason=0 datalength=" + n,
                                    "second" + kData}))
            << r.out << vxtest::withLog(r);
        EXPECT_EQ(depth("APP.Q"), 2u);
        EXPECT_TRUE(errorQueue().empty());
        TearDown();
    }
}

// A browse that did not fit, browsed whole and verified, whose move of the
// application's cursor onto the message fails for a reason other than the
// message having gone (the exit's second get answered 2102): the browse
// fails with that reason and hands nothing, the cursor stays where it was,
// and the next browse finds the same message, as after the queue manager's
// own failed browse.
TEST_F(ProtectedGet, ABrowseWhoseCursorCannotBeMovedFailsAndHandsNothing)
{
    policy({"-s", "SHA256", "-e", "NONE"});
    putRaw(pm::message(pm::object(1), "first" + kData));
    putRaw(pm::message(pm::object(1), "second" + kData));
    enableExit();
    ASSERT_EQ(qm_->adm({"hook", qm_->name(), "fail", "GET", "object=APP.Q", "origin=exit", "nth=2", "count=1", "cc=2",
                        "reason=2102"})
                  .status,
              0);
    vxtest::RunResult r = sample("vxmbrowse", "APP.Q", {"--buffer", "400", "first", "next"});
    EXPECT_TRUE(inOrder(r.out, {"BROWSE op=first cc=2 reason=2102 datalength=0",
                                "BROWSE op=next cc=0 reason=0 datalength=" + std::to_string(5 + kData.size()),
                                "first" + kData}))
        << r.out << vxtest::withLog(r);
    EXPECT_EQ(occurrences(r.out, "first" + kData), 1u) << r.out;
    EXPECT_EQ(depth("APP.Q"), 2u);
    EXPECT_TRUE(errorQueue().empty());
}

// A policy read that fails once (the queue manager stopping, on the exit's
// open or get of the policy queue, or, while a writer holds the index and
// the only policy, on its look at the policy queue's depth) fails the
// application's open with 2063: neither a put to the protected queue is
// stored in clear nor a forged message put there raw is delivered. So do
// the look at the index and at the first message both answering "no
// message" while the policy queue holds messages (no empty queue).
TEST_F(ProtectedGet, APolicyReadThatFailsOnceFailsTheOpen)
{
    struct Case {
        const char *call;
        int nth;
        bool writer;
        const char *program;
        std::vector<std::string> options;
        const char *reason = "2162";
        int count = 1;
    };
    const Case cases[] = {
        {"OPEN", 1, false, "vxmput", {"stored in clear"}},
        {"GET", 1, false, "vxmput", {"stored in clear"}},
        {"OPEN", 1, false, "vxmget", {"--count", "1"}},
        {"GET", 1, false, "vxmget", {"--count", "1"}},
        {"OPEN", 2, true, "vxmput", {"stored in clear"}},
        {"INQ", 1, true, "vxmput", {"stored in clear"}},
        {"CLOSE", 1, true, "vxmput", {"stored in clear"}},
        {"INQ", 1, true, "vxmget", {"--count", "1"}},
        {"GET", 1, false, "vxmput", {"stored in clear"}, "2033", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + ", failed " + c.call + " " + std::to_string(c.nth) +
                     " x" + std::to_string(c.count) + " with " + c.reason +
                     (c.writer ? ", writer at work" : ""));
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        putRaw(kData, "VXSTR   ");
        std::unique_ptr<vxtest::Child> writer;
        if (c.writer) {
            writer.reset(new vxtest::Child({POLICY_HELPER, qm_->name(), "hold"}));
            ASSERT_TRUE(writer->wait_for("HOLDING"));
        }
        enableExit();
        ASSERT_EQ(qm_->adm({"hook", qm_->name(), "fail", c.call, "nth=" + std::to_string(c.nth),
                            "object=SYSTEM.PROTECTION.POLICY.QUEUE", "origin=exit",
                            std::string("reason=") + c.reason, "count=" + std::to_string(c.count)})
                      .status,
                  0);
        vxtest::RunResult r = sample(c.program, "APP.Q", c.options);
        EXPECT_NE(r.out.find("OPEN cc=2 reason=2063"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find(kData), std::string::npos) << r.out;
        EXPECT_EQ(occurrences(vxtest::withLog(r), "KLVDT3018E"), 1u) << vxtest::withLog(r);
        EXPECT_EQ(depth("APP.Q"), 1u) << "only the forged message";
        if (writer != nullptr) {
            writer->kill(SIGUSR1);
            EXPECT_NE(writer->wait().out.find("RESULT 0 0"), std::string::npos);
        }
        TearDown();
    }
}

// A failed message got under syncpoint: its dead-letter copy joins the unit
// of work, so a backout restores the message and drops the copy.
TEST_F(ProtectedGet, FailedMessageUnderSyncpointBacksOut)
{
    policy({"-s", "SHA256", "-e", "NONE"});
    std::string tampered = pm::message(pm::object(1), kData);
    tampered[tampered.size() - 40] ^= 0x01;
    putRaw(tampered);
    enableExit();
    for (const char *size : {"1048576", "400"}) {
        SCOPED_TRACE(size);
        vxtest::RunResult r =
            sample("vxmget", "APP.Q", {"--buffer", size, "--count", "1", "--syncpoint", "--backout"});
        EXPECT_NE(r.out.find("GET cc=2 reason=2063"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(depth("APP.Q"), 1u);
        EXPECT_TRUE(errorQueue().empty());
    }
    vxtest::RunResult r = sample("vxmget", "APP.Q", {"--count", "1", "--syncpoint"});
    EXPECT_NE(r.out.find("GET cc=2 reason=2063"), std::string::npos) << r.out;
    EXPECT_EQ(depth("APP.Q"), 0u);
    EXPECT_EQ(errorQueue().size(), 1u);
}

// The get sample through the exit: a message whose protected and clear
// forms are both longer than the buffer ends the drain (2, 2080) and stays;
// a browse by a process that is no recipient is refused (2063) and leaves
// the message where it is, nothing on the error queue, for the recipient
// to browse.
TEST_F(ProtectedGet, GetSampleEndsOnATooLongMessageAndItsBrowseLeavesIt)
{
    policy({"-s", "SHA256", "-e", "AES256", "-r", engine_test::pki().get("VTR_PKI_ALICE_DN")});
    putRaw(pm::message(pm::object(2, SVXOP_SIGN_SHA256, SVXOP_ENC_AES256), kData));
    enableExit();
    qm_->activate();
    vxtest::RunResult r = vxtest::run(
        {"/usr/bin/timeout", "20", vxtest::bin("vxmget"), qm_->name(), "APP.Q", "--buffer", "100"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(occurrences(r.out, "GET cc=1 reason=2080"), 1u) << r.out;
    EXPECT_EQ(depth("APP.Q"), 1u);

    const std::string bob = qm_->dataPath() + "/bob.conf";
    std::ofstream(bob) << "cms.keystore=" << engine_test::pki().get("VTR_PKI_KDB_BOB") << "\ncms.certificate=bob\n";
    ASSERT_EQ(chmod(bob.c_str(), 0600), 0);
    r = vxtest::run({"/usr/bin/env", "VXS_KEYSTORE_CONF=" + bob, vxtest::bin("vxmget"), qm_->name(), "APP.Q",
                     "--browse"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("GET cc=2 reason=2063"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find(kData), std::string::npos);
    EXPECT_EQ(depth("APP.Q"), 1u);
    EXPECT_TRUE(errorQueue().empty());

    r = sample("vxmget", "APP.Q", {"--browse"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(occurrences(r.out, kData), 1u) << r.out;
    EXPECT_EQ(depth("APP.Q"), 1u);
}

} // namespace
