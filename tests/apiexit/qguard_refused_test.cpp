// A refused message exists exactly once afterwards, through the exit in real
// processes: on its own queue, the error queue or the dead-letter queue,
// whatever way the application got it and whichever of those queues refuse
// the put. The exit takes it first and then puts it away, with no right
// beyond the application's own (tried as an ordinary user), knows its
// descriptor also when the application passes none, and takes exactly the
// message it refuses or hands over.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <functional>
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
    // Valid integrity-protected messages on APP.Q with the data given (with
    // msgId, when given, as their message identifier), the exit on.
    void putValid(const std::vector<std::string> &data, const std::string &msgId = "")
    {
        policy({"-s", "SHA256", "-e", "NONE"});
        for (const std::string &d : data)
            putRaw(pm::message(pm::object(1), d), "        ", VXENC_NATIVE, msgId);
        enableExit();
    }
    vxtest::RunResult calls(const std::vector<std::string> &steps)
    {
        qm_->activate();
        std::vector<std::string> argv = {QGUARD_CALLS, qm_->name()};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return vxtest::run(argv);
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

using Commands = std::vector<std::vector<std::string>>; // vxmadm commands after QM

// Every put of the exit to the queue fails (with the reason, and the hook's
// further settings): a put-one, or a put through the handle it holds.
Commands putsFail(const std::string &queue, const std::vector<std::string> &settings = {"reason=2053"})
{
    Commands hooks;
    for (const char *call : {"PUT1", "PUT"}) {
        std::vector<std::string> hook = {"hook", "fail", call, "object=" + queue, "origin=exit"};
        hook.insert(hook.end(), settings.begin(), settings.end());
        hooks.push_back(hook);
    }
    return hooks;
}

Commands joined(Commands a, const Commands &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The puts that fail: to the error queue, to the dead-letter queue, both,
// or neither queue exists; and where the message then is.
struct Fault {
    const char *name;
    Commands adm;
    const char *home; // where the message ends
};

std::vector<Fault> faults()
{
    return {{"error queue put fails", putsFail(kErrorQueue), kDeadLetterQueue},
            {"dead-letter queue put fails", putsFail(kDeadLetterQueue), kErrorQueue},
            {"both puts fail", joined(putsFail(kErrorQueue), putsFail(kDeadLetterQueue)), "APP.Q"},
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
// own again: the exit backs the unit of work out, which restores the
// message, and the application learns that its unit is gone (2003) instead
// of committing what is left of it; KLVDM1528E says so once. Whether the
// application's own get took the message (it fits) or the exit took it
// after a browse; as root and as an ordinary user. When the exit's backout
// fails too, the get fails with the backout's reason (2102), never 2003,
// and the application's own backout restores the message.
TEST_F(RefusedMessage, ApplicationLearnsItsUnitWasBackedOut)
{
    struct Case {
        const char *buffer;
        bool backoutFails; // the exit's
        std::vector<std::string> told;
    } cases[] = {
        {"buffer=4096", false, {"PUT cc=0 reason=0", "GET cc=2 reason=2003", "CMIT cc=0"}},
        {"buffer=200", false, {"PUT cc=0 reason=0", "GET cc=2 reason=2003", "CMIT cc=0"}},
        {"buffer=4096", true, {"PUT cc=0 reason=0", "GET cc=2 reason=2102", "BACK cc=0"}},
    };
    for (const bool ordinary : {false, true}) {
        if (ordinary && !vxtest::can_switch_user())
            continue;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.buffer) + (c.backoutFails ? ", the exit's backout failing" : "") +
                         (ordinary ? ", as an ordinary user" : ", as root"));
            SetUp();
            qm_->define("PLAIN");
            putTampered();
            for (const char *queue : {kErrorQueue, kDeadLetterQueue, "APP.Q"})
                for (const std::vector<std::string> &hook : putsFail(queue))
                    adm(hook);
            if (c.backoutFails)
                adm({"hook", "fail", "BACK", "origin=exit", "reason=2102"});
            const std::vector<std::string> argv = {QGUARD_CALLS,
                                                   qm_->name(),
                                                   "open PLAIN output",
                                                   "open APP.Q input",
                                                   "put 0 syncpoint mine",
                                                   std::string("get 1 syncpoint ") + c.buffer,
                                                   c.backoutFails ? "backout" : "commit"};
            qm_->activate();
            vxtest::RunResult r = ordinary ? runAsOrdinaryUser(argv) : vxtest::run(argv);
            EXPECT_TRUE(inOrder(r.out, c.told)) << r.out << r.err;
            EXPECT_EQ(occurrences(r.out, "reason=2003"), c.backoutFails ? 0u : 1u) << r.out;
            const std::string log = vxtest::withLog(r);
            EXPECT_EQ(occurrences(log, "KLVDM1528E"), 1u) << log;
            EXPECT_EQ(on("APP.Q"), 1u) << log;
            EXPECT_EQ(on("PLAIN"), 0u);
            EXPECT_EQ(on(kErrorQueue) + on(kDeadLetterQueue), 0u);
            TearDown();
        }
    }
}

// A refused message that another party takes first (the exit's take waits
// on a pause hook until an administrator's clear of the queue has taken it,
// and answers 2033) is not this get's: nothing is put anywhere and the get
// goes on (with no message left: 2033); a take that fails otherwise, get
// after get, leaves the message where it is and puts nothing either. As
// root and as an ordinary user, who may put to the error queue but not get
// from it.
struct LostTake {
    const char *name;
    std::vector<std::vector<std::string>> hooks; // after "hook QM fail|pause GET object=APP.Q origin=exit"
    std::vector<std::string> steps;               // of qguard_calls
    std::vector<std::string> told;                // in this order
    size_t left;                                  // on APP.Q afterwards
};

TEST_F(RefusedMessage, TakeThatFailsPutsNothing)
{
    const LostTake cases[] = {
        {"another party took it", {{"pause", "nth=2"}}, {"open APP.Q input", "get 0 buffer=400"},
         {"GET cc=2 reason=2033"}, 0},
        {"the take fails at every get",
         {{"fail", "nth=2", "count=1", "cc=2", "reason=2102"},
          {"fail", "nth=4", "count=1", "cc=2", "reason=2102"},
          {"fail", "nth=6", "count=1", "cc=2", "reason=2102"}},
         {"open APP.Q input", "get 0 buffer=400", "get 0 buffer=400", "get 0 buffer=400"},
         {"GET cc=2 reason=2063", "GET cc=2 reason=2063", "GET cc=2 reason=2063"},
         1},
    };
    for (const bool ordinary : {false, true}) {
        if (ordinary && !vxtest::can_switch_user())
            continue;
        for (const LostTake &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ordinary ? ", as an ordinary user" : ", as root"));
            SetUp();
            putTampered();
            long paused = 0;
            for (const std::vector<std::string> &h : c.hooks) {
                std::vector<std::string> a = {h[0], "GET", "object=APP.Q", "origin=exit"};
                a.insert(a.end(), h.begin() + 1, h.end());
                const long id = addHook(a);
                ASSERT_GT(id, 0);
                if (h[0] == "pause")
                    paused = id;
            }
            // The other party: once the exit waits at its take, the queue is
            // cleared and the take goes on.
            const std::function<void()> other = [&] {
                if (paused == 0)
                    return;
                EXPECT_TRUE(awaitSeen(paused, 2));
                EXPECT_EQ(qm_->adm({"clear", qm_->name(), "APP.Q"}).status, 0);
                clearHook(paused);
            };
            std::vector<std::string> argv = {QGUARD_CALLS, qm_->name()};
            argv.insert(argv.end(), c.steps.begin(), c.steps.end());
            vxtest::RunResult r = ordinary ? runAsOrdinaryUser(argv, other) : runWhile(argv, 0, other);
            EXPECT_TRUE(inOrder(r.out, c.told)) << r.out << r.err;
            EXPECT_EQ(on("APP.Q"), c.left);
            EXPECT_EQ(on(kErrorQueue) + on(kDeadLetterQueue), 0u) << vxtest::withLog(r);
            TearDown();
        }
    }
}

// A getter that may put nowhere (a deny hook refuses the ordinary user's
// puts): no queue could take a refused message, so the exit does not take
// it. Whichever way the get comes to the message, it fails with 2063, the
// message stays at the head of its queue (the valid one behind it too), the
// application's unit of work is left as it was (its earlier get from PLAIN
// is committed, not backed out), and KLVDM1528E names the queue and 2035
// with no put tried (no KLVDM1519E). Every later get refuses it again; a
// consumer is suspended with a 2063 event after each resume, never 2003.
// When the exit's own backout would fail as well, a commit after the failed
// get keeps the message: nothing was taken.
TEST_F(RefusedMessage, NoRightToPutTakesNothing)
{
    if (!vxtest::can_switch_user())
        GTEST_SKIP() << "starting processes as another user needs root";
    const std::vector<std::string> failingBackout = {"hook", "fail", "BACK", "origin=exit", "count=100",
                                                     "reason=2102"};
    struct Case {
        const char *name;
        std::vector<std::string> steps; // after "open PLAIN input", "get 0 syncpoint", "open APP.Q ..."
        std::vector<std::string> told;  // in this order, each refusal's 2063 among them
        size_t kept;                    // refusals of a get that would take (KLVDM1528E)
        std::vector<std::vector<std::string>> hooks; // besides the deny hook
    } cases[] = {
        {"get", {"get 1 buffer=4096", "get 1 buffer=4096"}, {"GET cc=2 reason=2063", "GET cc=2 reason=2063"}, 2, {}},
        {"get of a message too big for the buffer",
         {"get 1 buffer=200", "get 1 buffer=200"},
         {"GET cc=2 reason=2063", "GET cc=2 reason=2063"},
         2,
         {}},
        {"get accepting truncation",
         {"get 1 buffer=200 truncate", "get 1 buffer=200 truncate"},
         {"GET cc=2 reason=2063", "GET cc=2 reason=2063"},
         2,
         {}},
        {"get under syncpoint",
         {"get 1 syncpoint buffer=4096", "get 1 syncpoint buffer=200"},
         {"GET cc=2 reason=2063", "GET cc=2 reason=2063"},
         2,
         {}},
        {"get under syncpoint, the exit's backout failing",
         {"get 1 syncpoint buffer=4096"},
         {"GET cc=2 reason=2063"},
         1,
         {failingBackout}},
        {"get under the browse cursor",
         {"get 1 first buffer=8000", "get 1 cursor buffer=8000", "get 1 cursor buffer=200"},
         {"GET cc=2 reason=2063", "GET cc=2 reason=2063", "GET cc=2 reason=2063"},
         2,
         {}},
        {"consumer of whole messages under syncpoint, resumed",
         {"register 1 syncpoint", "start 1", "resume 1", "start 1"},
         {"CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3", "CB resume cc=0",
          "CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3"},
         2,
         {}},
        {"consumer of 200 bytes under syncpoint, resumed",
         {"register 1 max=200 syncpoint", "start 1", "resume 1", "start 1"},
         {"CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3", "CB resume cc=0",
          "CALLBACK calltype=5 cc=2 reason=2063 datalength=0 state=3"},
         2,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        qm_->define("PLAIN");
        {
            vxtest::Conn conn(*qm_);
            VXHOBJ h = conn.open("PLAIN", VXOO_OUTPUT);
            ASSERT_EQ(conn.put(h, "plain", VXPMO_NO_SYNCPOINT).cc, VXCC_OK);
            conn.close(&h);
        }
        policy({"-s", "SHA256", "-e", "NONE"});
        std::string tampered = pm::message(pm::object(1), kData);
        tampered[tampered.size() - 40] ^= 0x01;
        putRaw(tampered);
        putRaw(pm::message(pm::object(1), "valid behind it"));
        enableExit();
        adm({"hook", "deny", "put", "user=nobody"});
        for (const std::vector<std::string> &h : c.hooks)
            adm(h);
        std::vector<std::string> argv = {QGUARD_CALLS, qm_->name(), "open PLAIN input", "get 0 syncpoint",
                                         "open APP.Q input+browse"};
        argv.insert(argv.end(), c.steps.begin(), c.steps.end());
        argv.push_back("commit");
        vxtest::RunResult r = runAsOrdinaryUser(argv);
        const std::string log = vxtest::withLog(r);
        EXPECT_TRUE(inOrder(r.out, c.told)) << r.out << r.err;
        size_t refusals = 0;
        for (const std::string &t : c.told)
            refusals += occurrences(t, "reason=2063");
        EXPECT_EQ(occurrences(r.out, "reason=2063"), refusals) << r.out;
        EXPECT_EQ(occurrences(r.out, "reason=2003"), 0u) << r.out;
        EXPECT_NE(r.out.find("CMIT cc=0"), std::string::npos) << r.out;
        EXPECT_EQ(on("PLAIN"), 0u) << "the unit of work was committed, not backed out";
        EXPECT_EQ(on("APP.Q"), 2u) << log;
        EXPECT_EQ(on(kErrorQueue) + on(kDeadLetterQueue), 0u);
        EXPECT_EQ(occurrences(log, "KLVDM1528E"), c.kept) << log;
        EXPECT_EQ(occurrences(log, "moved from queue (APP.Q)"), c.kept) << log;
        EXPECT_EQ(occurrences(log, "completion code (2), reason code (2035)"), c.kept) << log;
        EXPECT_EQ(occurrences(log, "KLVDM1519E"), 0u) << log;
        TearDown();
    }
}

// A consumer of a getter that may put nowhere is handed valid messages as
// ever, whole or as far as its registration's length goes, and takes them;
// its registration is what it gave (its descriptor keeps its maximum
// length), and a buffer of the exit's own is as long as that length asks.
TEST_F(RefusedMessage, ConsumerThatMayPutNowhereGetsValidMessages)
{
    if (!vxtest::can_switch_user())
        GTEST_SKIP() << "starting processes as another user needs root";
    const std::string big(5000, 'b');
    struct Case {
        const char *registration;
        std::vector<std::string> told;
        size_t left;
    } cases[] = {
        {"register 0",
         {"CB cc=0 reason=0 maxlength=-1",
          "CALLBACK calltype=6 cc=0 reason=0 datalength=5 state=0 data=" + pm::hex("small"),
          "CALLBACK calltype=6 cc=0 reason=0 datalength=5000 state=0 data=" + pm::hex(big)},
         0},
        {"register 0 max=4000",
         {"CB cc=0 reason=0 maxlength=4000",
          "CALLBACK calltype=6 cc=0 reason=0 datalength=5 state=0 data=" + pm::hex("small") + " dirty=5 buffer=4000",
          "CALLBACK calltype=7 cc=1 reason=2080 datalength=5000 state=0 data=" + pm::hex(big.substr(0, 4000)) +
              " dirty=4000 buffer=4000"},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.registration);
        SetUp();
        putValid({"small", big});
        adm({"hook", "deny", "put", "user=nobody"});
        vxtest::RunResult r = runAsOrdinaryUser({QGUARD_CALLS, qm_->name(), "open APP.Q input", c.registration,
                                                 "start 2"});
        EXPECT_TRUE(inOrder(r.out, c.told)) << r.out << r.err;
        EXPECT_EQ(on("APP.Q"), c.left) << vxtest::withLog(r);
        TearDown();
    }
}

// The check before a take costs no open per get: the first get that may
// take a message (or the registration of a consumer that takes) opens the
// error queue for output on a handle the exit holds with the application's
// handle, one per handle, whatever the application gets then, and closes it
// with that handle while the connection goes on. A browser holds none, nor
// does a browsing consumer, which takes nothing. Each
// count is taken while the getter waits in its next call (a pause hook).
TEST_F(RefusedMessage, ThePutAwayHandleIsHeldWithTheApplicationsHandle)
{
    struct Case {
        const char *name;
        std::vector<std::string> steps; // then the handles are closed
        int handles;
        long held;                      // opens of the error queue before the first close
    } cases[] = {
        {"gets", {"open APP.Q input", "get 0 buffer=4096", "get 0 buffer=200", "get 0 buffer=4096"}, 1, 1},
        {"two handles",
         {"open APP.Q input", "open APP.Q input", "get 0 buffer=4096", "get 1 buffer=4096", "get 0 buffer=200"},
         2,
         2},
        {"a consumer", {"open APP.Q input", "register 0", "start 3"}, 1, 1},
        {"a browser", {"open APP.Q browse", "get 0 first buffer=4096", "get 0 next buffer=200"}, 1, 0},
        {"a browsing consumer", {"open APP.Q browse", "register 0 browse", "start 3"}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        qm_->define("PLAIN");
        putValid({"one", "two", "three" + kData});
        const long closing = addHook({"pause", "CLOSE", "object=APP.Q", "origin=app"});
        const long after = addHook({"pause", "OPEN", "object=PLAIN", "origin=app"});
        ASSERT_GT(closing, 0);
        ASSERT_GT(after, 0);
        std::vector<std::string> argv = {QGUARD_CALLS, qm_->name()};
        argv.insert(argv.end(), c.steps.begin(), c.steps.end());
        for (int h = 0; h < c.handles; h++)
            argv.push_back("close " + std::to_string(h));
        argv.push_back("open PLAIN output");
        qm_->activate();
        vxtest::Child getter(argv);
        ASSERT_TRUE(awaitSeen(closing, 1));
        EXPECT_EQ(qm_->listed(kErrorQueue, "opens"), c.held);
        clearHook(closing);
        ASSERT_TRUE(awaitSeen(after, 1));
        EXPECT_EQ(qm_->listed(kErrorQueue, "opens"), 0) << "closed with the application's handle";
        clearHook(after);
        vxtest::RunResult r = getter.wait();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(occurrences(r.out, "CLOSE cc=0"), (size_t)c.handles) << r.out;
        EXPECT_EQ(occurrences(r.out, "reason=2063"), 0u) << r.out;
        TearDown();
    }
}

// A close of the held put-away handle that fails (a fail hook on the exit's
// close of the error queue) leaves the error queue open only until the
// connection's next close, which closes it again: meanwhile `vxmadm
// deleteq` refuses the queue, afterwards it deletes it. Each look is taken
// while the getter waits in its next call (a pause hook).
TEST_F(RefusedMessage, AHeldHandleWhoseCloseFailsIsClosedAtTheNextClose)
{
    qm_->define("PLAIN");
    putValid({"one"});
    ASSERT_GT(addHook({"fail", "CLOSE", std::string("object=") + kErrorQueue, "origin=exit", "reason=2162"}), 0);
    const long first = addHook({"pause", "OPEN", "object=PLAIN", "origin=app", "nth=1"});
    const long second = addHook({"pause", "OPEN", "object=PLAIN", "origin=app", "nth=2"});
    qm_->activate();
    vxtest::Child getter({QGUARD_CALLS, qm_->name(), "open APP.Q input", "get 0 buffer=4096", "close 0",
                          "open PLAIN output", "close 1", "open PLAIN output"});
    ASSERT_TRUE(awaitSeen(first, 1));
    EXPECT_EQ(qm_->listed(kErrorQueue, "opens"), 1) << "its close failed";
    EXPECT_NE(qm_->adm({"deleteq", qm_->name(), kErrorQueue}).status, 0) << "held open";
    clearHook(first);
    ASSERT_TRUE(awaitSeen(second, 2));
    EXPECT_EQ(qm_->listed(kErrorQueue, "opens"), 0) << "closed again at the next close";
    EXPECT_EQ(qm_->adm({"deleteq", qm_->name(), kErrorQueue}).status, 0);
    clearHook(second);
    vxtest::RunResult r = getter.wait();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(occurrences(r.out, "GET cc=0"), 1u) << r.out;
    EXPECT_EQ(occurrences(r.out, "CLOSE cc=0"), 2u) << r.out;
}

// As an ordinary user every refused message goes to the error queue exactly
// once, whichever way it is got.
TEST_F(RefusedMessage, OrdinaryUserRefusesEachMessageOnce)
{
    if (!vxtest::can_switch_user())
        GTEST_SKIP() << "starting processes as another user needs root";
    for (const std::string get : {"get 0 buffer=4096", "get 0 buffer=400", "get 0 buffer=400 handle noprops"}) {
        SCOPED_TRACE(get);
        SetUp();
        putTampered();
        vxtest::RunResult r = runAsOrdinaryUser({QGUARD_CALLS, qm_->name(), "open APP.Q input", get});
        EXPECT_NE(r.out.find("GET cc=2 reason=2063"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(on("APP.Q"), 0u);
        EXPECT_EQ(on(kErrorQueue), 1u);
        TearDown();
    }
}

// Six consumers of an ordinary user race for messages too big for their
// deliveries, some of them tampered: each refused message is on the error
// queue exactly once, one per event, and no message is lost or doubled.
TEST_F(RefusedMessage, OrdinaryUsersRacingConsumersRefuseEachMessageOnce)
{
    if (!vxtest::can_switch_user())
        GTEST_SKIP() << "starting processes as another user needs root";
    const int kMessages = 120;
    policy({"-s", "SHA256", "-e", "NONE"});
    for (int i = 0; i < kMessages; i++) {
        std::string message = pm::message(pm::object(1), "race-" + std::to_string(i) + ";");
        if (i % 10 == 3)
            message[message.size() - 40] ^= 0x01;
        putRaw(message);
    }
    enableExit();
    vxtest::RunResult r = runAsOrdinaryUser({RACE_CONSUMERS, qm_->name(), "APP.Q", "6", "200", "1500"});
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t events = occurrences(r.out, "CALLBACK calltype=5 cc=2 reason=2063 state=3");
    EXPECT_EQ(occurrences(r.out, "CALLBACK "), events) << r.out;
    EXPECT_GT(events, 0u) << r.out;
    EXPECT_EQ(on(kErrorQueue), events) << r.out;
    EXPECT_EQ(on(kDeadLetterQueue), 0u);
    size_t delivered = 0;
    for (int i = 0; i < kMessages; i++) {
        const size_t n = occurrences(r.out, "GOT race-" + std::to_string(i) + ";");
        EXPECT_LE(n, i % 10 == 3 ? 0u : 1u) << i;
        delivered += n;
    }
    EXPECT_EQ(delivered + on("APP.Q") + on(kErrorQueue), static_cast<size_t>(kMessages)) << r.out;
}

// With neither the error queue nor the dead-letter queue there, a refused
// message goes back on its queue behind the others: the valid message
// behind it is reached, by a get whose buffer holds the protected form or
// not, and by a consumer of small deliveries after its event.
TEST_F(RefusedMessage, NoErrorQueueStallsNothing)
{
    const std::string valid = "valid data";
    const std::string shown = pm::hex(valid);
    struct Case {
        const char *name;
        std::vector<std::string> steps;
        std::vector<std::string> told;
    } cases[] = {
        {"get, buffer holds the protected form",
         {"open APP.Q input", "get 0 buffer=8000", "get 0 buffer=8000"},
         {"GET cc=2 reason=2063", "GET cc=0 reason=0 datalength=10 data=" + shown}},
        {"get, buffer holds the clear form only",
         {"open APP.Q input", "get 0 buffer=200", "get 0 buffer=200"},
         {"GET cc=2 reason=2063", "GET cc=0 reason=0 datalength=10 data=" + shown}},
        {"consumer of 200 bytes",
         {"open APP.Q input", "register 0 max=200", "start 1", "register 0 max=200", "start 1"},
         {"CALLBACK calltype=5 cc=2 reason=2063", "CALLBACK calltype=6 cc=0 reason=0 datalength=10 state=0 data=" + shown}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        std::string tampered = pm::message(pm::object(1), kData);
        tampered[tampered.size() - 40] ^= 0x01;
        putRaw(tampered);
        putRaw(pm::message(pm::object(1), valid));
        enableExit();
        adm({"deleteq", kErrorQueue});
        adm({"deleteq", kDeadLetterQueue});
        vxtest::RunResult r = calls(c.steps);
        EXPECT_TRUE(inOrder(r.out, c.told)) << r.out << r.err;
        EXPECT_EQ(on("APP.Q"), 1u) << "the refused message, back on its queue";
        TearDown();
    }
}

// A persistent message got without a descriptor, by a message handle that
// may hold none of its fields (0x4000000), refused under
// syncpoint-if-persistent and backed out, again and again: its dead-letter
// copy is backed out with it each time, whether the application's get took
// it or the exit did.
TEST_F(RefusedMessage, CopyOfAMessageGotWithAHandleBacksOutWithIt)
{
    for (const std::string get : {"get 0 handle ifpersistent buffer=5000", "get 0 handle ifpersistent buffer=200",
                                  "get 0 handle noprops ifpersistent buffer=5000",
                                  "get 0 handle noprops ifpersistent buffer=200"}) {
        SCOPED_TRACE(get);
        SetUp();
        adm({"alter", "APP.Q", "defpsist=1"});
        putTampered();
        std::vector<std::string> steps = {"open APP.Q input"};
        for (int i = 0; i < 3; i++) {
            steps.push_back(get);
            steps.push_back("backout");
        }
        vxtest::RunResult r = calls(steps);
        EXPECT_EQ(occurrences(r.out, "GET cc=2 reason=2063"), 3u) << r.out << r.err;
        EXPECT_EQ(on("APP.Q"), 1u);
        EXPECT_EQ(on(kErrorQueue), 0u);
        TearDown();
    }
}

// A persistent refused message that no error queue takes, got without a
// descriptor and without properties, goes back on its queue persistent
// (where messages are not persistent by default).
TEST_F(RefusedMessage, PutBackKeepsThePersistence)
{
    for (const std::string get : {"get 0 handle noprops buffer=5000", "get 0 handle noprops buffer=200"}) {
        SCOPED_TRACE(get);
        SetUp();
        adm({"alter", "APP.Q", "defpsist=1"});
        putTampered();
        adm({"alter", "APP.Q", "defpsist=0"});
        adm({"deleteq", kErrorQueue});
        adm({"deleteq", kDeadLetterQueue});
        vxtest::RunResult r = calls({"open APP.Q input", get});
        EXPECT_NE(r.out.find("GET cc=2 reason=2063"), std::string::npos) << r.out << r.err;
        const std::string browsed = qm_->adm({"browse", qm_->name(), "APP.Q"}).out;
        EXPECT_EQ(occurrences(browsed, "MSG id="), 1u) << browsed;
        EXPECT_NE(browsed.find(" Persistence=1 "), std::string::npos) << browsed;
        // The put back is the getter's put: its context, not the first putter's.
        EXPECT_NE(browsed.find(" PutApplName='qguard_calls' "), std::string::npos) << browsed;
        TearDown();
    }
}

// Without message tokens the exit takes the message it browsed under the
// cursor of its own browse, never by identifiers that another message may
// carry: when its first take finds its message taken by another party, the
// get hands over the next message and takes that one, and every message is
// handed over exactly once. Three messages got by a handle without a
// descriptor, and twins (the same identifiers) got with one.
TEST_F(RefusedMessage, TakeIsOfTheMessageHandedOver)
{
    struct Case {
        const char *name;
        std::vector<std::string> data;
        std::string msgId;
        const char *get;
    } cases[] = {
        {"a handle in place of a descriptor", {"V1", "V2", "V3"}, "", "get 0 handle buffer=200"},
        {"twins", {"T1", "T2"}, "TWIN", "get 0 buffer=200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        putValid(c.data, c.msgId);
        adm({"hook", "fault", "token"});
        adm({"hook", "fail", "GET", "object=APP.Q", "origin=exit", "nth=2", "count=1", "cc=2", "reason=2033"});
        std::vector<std::string> steps = {"open APP.Q input"};
        for (size_t i = 0; i <= c.data.size(); i++)
            steps.push_back(c.get);
        vxtest::RunResult r = calls(steps);
        for (const std::string &d : c.data)
            EXPECT_EQ(occurrences(r.out, "data=" + pm::hex(d) + " "), 1u) << d << "\n" << r.out << r.err;
        EXPECT_EQ(occurrences(r.out, "GET cc=0 reason=0"), c.data.size()) << r.out;
        EXPECT_EQ(on("APP.Q"), 0u);
        TearDown();
    }
}

// Without message tokens, a browse that does not fit (by a handle without a
// descriptor) is re-done by the identifiers of the message answered when no
// other message carries them; twins cannot be told apart and are refused,
// but the browse cursor moves on over them.
TEST_F(RefusedMessage, BrowseWithoutTokensMovesOn)
{
    struct Case {
        const char *name;
        std::vector<std::string> data;
        std::string msgId;
        std::vector<std::string> told;
    } cases[] = {
        {"distinct messages", {"V1", "V2", "V3"}, "",
         {"GET cc=0 reason=0 datalength=2 data=" + pm::hex("V1"), "GET cc=0 reason=0 datalength=2 data=" + pm::hex("V2"),
          "GET cc=0 reason=0 datalength=2 data=" + pm::hex("V3"), "GET cc=2 reason=2033"}},
        {"twins", {"T1", "T2"}, "TWIN", {"GET cc=2 reason=2063", "GET cc=2 reason=2063", "GET cc=2 reason=2033"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        putValid(c.data, c.msgId);
        adm({"hook", "fault", "token"});
        std::vector<std::string> steps = {"open APP.Q browse", "get 0 first handle buffer=200"};
        for (size_t i = 0; i < c.data.size(); i++)
            steps.push_back("get 0 next handle buffer=200");
        vxtest::RunResult r = calls(steps);
        EXPECT_TRUE(inOrder(r.out, c.told)) << r.out << r.err;
        EXPECT_EQ(occurrences(r.out, "GET "), c.told.size()) << r.out;
        EXPECT_EQ(on("APP.Q"), c.data.size());
        TearDown();
    }
}

// A get under the browse cursor whose refused message another party takes
// before the exit can (its take answers 2033) answers 2033, as the queue
// manager answers such a get, and puts nothing anywhere.
TEST_F(RefusedMessage, GetUnderTheCursorOfATakenMessageAnswers2033)
{
    putTampered();
    adm({"hook", "fail", "GET", "object=APP.Q", "origin=exit", "nth=2", "count=1", "cc=2", "reason=2033"});
    vxtest::RunResult r =
        calls({"open APP.Q input+browse", "get 0 first buffer=8000", "get 0 cursor buffer=200"});
    EXPECT_TRUE(inOrder(r.out, {"GET cc=2 reason=2063", "GET cc=2 reason=2033"})) << r.out << r.err;
    EXPECT_EQ(on("APP.Q"), 1u) << "the hook stands for the other party: the message stays";
    EXPECT_EQ(on(kErrorQueue) + on(kDeadLetterQueue), 0u) << vxtest::withLog(r);
}

// The message identifiers of the error queue's messages whose dead-letter
// header names the queue, as vxmadm browse lists them.
std::vector<std::string> deadLetterIds(const std::string &browsed, const std::string &queue)
{
    std::vector<std::string> ids;
    const std::string key = "\nDLH MsgId=";
    for (size_t at = browsed.find(key); at != std::string::npos; at = browsed.find(key, at + 1)) {
        const std::string line = browsed.substr(at + 1, browsed.find('\n', at + 1) - at - 1);
        if (line.find(" DestQName='" + queue + "' ") != std::string::npos)
            ids.push_back(line.substr(key.size() - 1, 48));
    }
    return ids;
}

// A message refused for a cause then mended (its signer was not listed) is
// forwarded back by its identifier while other processes put protected
// messages to its queue and refuse messages of another queue to the error
// queue: it arrives on its queue exactly once and is read there; nothing
// else moves; no put is stored clear; qm.ini stays as it was; a second
// forward of the identifier is refused as unknown.
TEST_F(RefusedMessage, ForwardByIdentifierAmidPutsAndRefusals)
{
    const int kTampered = 40, kPuts = 20;
    qm_->define("REF.Q");
    vxtest::RunResult refPolicy =
        vxtest::run({POLEDIT, "-m", qm_->name(), "-p", "REF.Q", "-s", "SHA256", "-e", "NONE"});
    ASSERT_EQ(refPolicy.status, 0) << refPolicy.err;
    policy({"-s", "SHA256", "-e", "NONE", "-a", "CN=carol,O=Test,C=XX"});
    putRaw(pm::message(pm::object(1), "forward me"));
    for (int i = 0; i < kTampered; i++) {
        std::string tampered = pm::message(pm::object(1), kData);
        tampered[tampered.size() - 40] ^= 0x01;
        putRaw(tampered, "        ", VXENC_NATIVE, "", "REF.Q");
    }
    enableExit();
    vxtest::RunResult refused = sample("vxmget", "APP.Q", {"--count", "1"});
    ASSERT_NE(refused.out.find("GET cc=2 reason=2063"), std::string::npos) << refused.out << refused.err;
    const std::vector<std::string> ids =
        deadLetterIds(qm_->adm({"browse", qm_->name(), kErrorQueue}).out, "APP.Q");
    ASSERT_EQ(ids.size(), 1u);
    policy({"-s", "SHA256", "-e", "NONE"});
    const std::string ini = qm_->dataPath() + "/qmgrs/" + qm_->name() + "/qm.ini";
    const std::string iniBefore = vxtest::run({"/bin/cat", ini}).out;

    qm_->activate();
    std::vector<std::unique_ptr<vxtest::Child>> others;
    for (int p = 0; p < 2; p++) {
        std::vector<std::string> refuse = {QGUARD_CALLS, qm_->name(), "open REF.Q input"};
        std::vector<std::string> put = {QGUARD_CALLS, qm_->name(), "open APP.Q output"};
        for (int i = 0; i < kTampered / 2; i++)
            refuse.push_back("get 0 buffer=8000");
        for (int i = 0; i < kPuts; i++)
            put.push_back("put 0 clear-" + std::to_string(p) + "-" + std::to_string(i));
        others.emplace_back(new vxtest::Child(refuse));
        others.emplace_back(new vxtest::Child(put));
    }
    vxtest::RunResult forwarded = qm_->adm({"forward", qm_->name(), kErrorQueue, ids[0]});
    std::string otherOut;
    for (auto &c : others)
        otherOut += c->wait().out;
    EXPECT_EQ(forwarded.status, 0) << forwarded.err;
    vxtest::RunResult again = qm_->adm({"forward", qm_->name(), kErrorQueue, ids[0]});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "ERROR no message " + ids[0] + " on queue " + kErrorQueue + "\n");

    const size_t refusals = occurrences(otherOut, "GET cc=2 reason=2063");
    EXPECT_EQ(occurrences(otherOut, "PUT cc=0 reason=0"), 2u * kPuts) << otherOut;
    const std::string app = qm_->adm({"browse", qm_->name(), "APP.Q"}).out;
    EXPECT_EQ(occurrences(app, " MsgId=" + ids[0] + " "), 1u) << app;
    EXPECT_EQ(occurrences(app, "\nDATA 524B5658"), 2u * kPuts + 1) << app;
    EXPECT_EQ(on("APP.Q"), 2u * kPuts + 1);
    const std::string errors = qm_->adm({"browse", qm_->name(), kErrorQueue}).out;
    EXPECT_EQ(deadLetterIds(errors, "REF.Q").size(), refusals) << errors;
    EXPECT_EQ(on(kErrorQueue), refusals);
    EXPECT_EQ(on("REF.Q") + refusals, static_cast<size_t>(kTampered));
    EXPECT_EQ(vxtest::run({"/bin/cat", ini}).out, iniBefore);

    vxtest::RunResult read = sample("vxmget", "APP.Q", {"--msgid", ids[0], "--count", "1"});
    EXPECT_NE(read.out.find("GET cc=0 reason=0"), std::string::npos) << read.out << read.err;
    EXPECT_NE(read.out.find("\nforward me\n"), std::string::npos) << read.out;
}

// A request (priority 7, a correlation identifier, a reply-to queue and
// queue manager, report options and feedback, not persistent, with an
// expiry) refused because its signer is not listed, whichever way the
// application came to it, keeps its identity on the error queue (there
// persistent and never expiring) and comes back with it when forwarded
// once its signer is listed: the requester can match the reply.
TEST_F(RefusedMessage, ForwardedMessageKeepsItsIdentity)
{
    struct Way {
        const char *name;
        std::vector<std::string> options;
        bool ordinaryUser; // no right beyond the default ones: put to the error queue
    };
    const Way ways[] = {
        {"get", {"--count", "1"}, false},
        {"get without a descriptor", {"--count", "1", "--handle"}, false},
        {"re-get of a message that did not fit", {"--count", "1", "--buffer", "400"}, false},
        {"consumer", {"--consume", "1"}, false},
        {"get by an ordinary user", {"--count", "1"}, true},
    };
    const std::string msgId = "REQUEST-IDENTITY-0000001", correlId = "CORRELATION-OF-REQUEST-1";
    const VXMD request = vxtest::request_md(correlId);
    const std::string identity = "MsgId=" + pm::hex(msgId) + " CorrelId=" + pm::hex(correlId) +
                                 " ReplyToQ='REPLY.Q' ReplyToQMgr='REPLY.QM'";
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        if (way.ordinaryUser && !vxtest::can_switch_user())
            continue;
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE", "-a", "CN=carol,O=Test,C=XX"});
        putRaw(pm::message(pm::object(1), kData), "        ", VXENC_NATIVE, msgId, "APP.Q", &request);
        enableExit();
        std::vector<std::string> argv = {vxtest::bin("vxmget"), qm_->name(), "APP.Q"};
        argv.insert(argv.end(), way.options.begin(), way.options.end());
        vxtest::RunResult refused = way.ordinaryUser ? runAsOrdinaryUser(argv) : sample("vxmget", "APP.Q", way.options);
        ASSERT_NE(refused.out.find("cc=2 reason=2063"), std::string::npos) << refused.out << refused.err;

        const std::string copy = qm_->adm({"browse", qm_->name(), kErrorQueue}).out;
        EXPECT_EQ(occurrences(copy, "MSG id="), 1u) << copy;
        EXPECT_NE(copy.find(" Report=256 MsgType=1 Expiry=-1 Feedback=300 "), std::string::npos) << copy;
        EXPECT_NE(copy.find(" Format='VXDEAD' Priority=7 Persistence=1 " + identity + " "), std::string::npos)
            << copy;

        policy({"-s", "SHA256", "-e", "NONE"});
        vxtest::RunResult forwarded = qm_->adm({"forward", qm_->name(), kErrorQueue, pm::hex(msgId)});
        EXPECT_EQ(forwarded.status, 0) << forwarded.err;
        vxtest::RunResult read = sample("vxmget", "APP.Q", {"--count", "1"});
        EXPECT_NE(read.out.find("GET cc=0 reason=0"), std::string::npos) << read.out << read.err;
        EXPECT_NE(read.out.find(" Persistence=1 Priority=7 MsgType=1 Report=256 Expiry=-1 Feedback=300 " +
                                identity + " "),
                  std::string::npos)
            << read.out;
        EXPECT_NE(read.out.find("\n" + kData + "\n"), std::string::npos) << read.out;
        TearDown();
    }
}

// The first line of the output that begins with the prefix, a blank after
// it; empty when there is none.
std::string lineOf(const std::string &out, const std::string &prefix)
{
    const size_t at = out.compare(0, prefix.size(), prefix) == 0 ? 0 : out.find("\n" + prefix);
    if (at == std::string::npos)
        return "";
    const size_t from = at == 0 ? 0 : at + 1;
    return out.substr(from, out.find('\n', from) - from) + " ";
}

// The context of a message's first put as a MSG or DLH line of vxmadm
// browse ends with it: application type and name, put date and time.
std::string contextOf(const std::string &line)
{
    const size_t at = line.find(" PutApplType=");
    return at == std::string::npos ? "no context in: " + line : line.substr(at);
}

// Every field of a message's descriptor that a put sets, with what the
// error queue's copy of the refused message holds of it and what a forward
// brings back, as vxmadm browse (MSG and DLH lines) and a get with a
// descriptor of version 2 (MD line) show them. The put is a request of
// version 2, not persistent, with an expiry; the error queue's default
// persistence is not persistent.
//   copied  the copy's descriptor holds the put's value; the forward keeps it
//   header  the copy's dead-letter header holds it; the forward gives it back
//   own     the copy's own value (persistent, never expiring); kept
// Not in the table, as they cannot come back: the backout count (0 again
// at the copy's put) and the context the put of the copy sets (user
// identifier, accounting token, identity and origin data: the getter's).
enum View { kMsgLine, kDlhLine, kMdLine };
struct FieldRow {
    const char *field;
    View copyView;
    std::string copy; // what the copy shows
    View forwardedView;
    std::string forwarded; // what the forwarded message shows
};

std::vector<FieldRow> fieldRows(const std::string &msgId, const std::string &correlId, const std::string &context)
{
    const std::string encoding = " Encoding=" + std::to_string(VXENC_NATIVE) + " ";
    return {
        {"Report (copied)", kMsgLine, " Report=256 ", kMsgLine, " Report=256 "},
        {"MsgType (copied)", kMsgLine, " MsgType=1 ", kMsgLine, " MsgType=1 "},
        {"Expiry (own)", kMsgLine, " Expiry=-1 ", kMsgLine, " Expiry=-1 "},
        {"Feedback (copied)", kMsgLine, " Feedback=300 ", kMsgLine, " Feedback=300 "},
        {"Encoding (header)", kDlhLine, encoding, kMsgLine, encoding},
        {"CodedCharSetId (header)", kDlhLine, " CodedCharSetId=1208 ", kMsgLine, " CodedCharSetId=1208 "},
        {"Format (header)", kDlhLine, " Format='' ", kMsgLine, " Format='' "},
        {"Priority (copied)", kMsgLine, " Priority=7 ", kMsgLine, " Priority=7 "},
        {"Persistence (own)", kMsgLine, " Persistence=1 ", kMsgLine, " Persistence=1 "},
        {"MsgId (copied)", kMsgLine, " MsgId=" + pm::hex(msgId) + " ", kMsgLine, " MsgId=" + pm::hex(msgId) + " "},
        {"CorrelId (copied)", kMsgLine, " CorrelId=" + pm::hex(correlId) + " ", kMsgLine,
         " CorrelId=" + pm::hex(correlId) + " "},
        {"ReplyToQ (copied)", kMsgLine, " ReplyToQ='REPLY.Q' ", kMsgLine, " ReplyToQ='REPLY.Q' "},
        {"ReplyToQMgr (copied)", kMsgLine, " ReplyToQMgr='REPLY.QM' ", kMsgLine, " ReplyToQMgr='REPLY.QM' "},
        {"PutApplType, PutApplName, PutDate, PutTime (header)", kDlhLine, context, kMsgLine, context},
        {"GroupId (copied)", kMdLine, " group=" + pm::hex("group-of-the-message!!!!") + " ", kMdLine,
         " group=" + pm::hex("group-of-the-message!!!!") + " "},
        {"MsgSeqNumber (copied)", kMdLine, " seq=3 ", kMdLine, " seq=3 "},
        {"Offset (copied)", kMdLine, " offset=5 ", kMdLine, " offset=5 "},
        {"MsgFlags (copied)", kMdLine, " flags=16 ", kMdLine, " flags=16 "},
        {"OriginalLength (copied)", kMdLine, " length=77 ", kMdLine, " length=77 "},
    };
}

// The lines of one message that the table's views look at: vxmadm browse
// of the queue (one message on it) and a browse of the first message with
// a descriptor of version 2 (through the exit).
struct Views {
    std::string lines[3];
};

// A consumer registered with a descriptor of version 1, or none, is shown
// version 1 on a delivery that already failed too, as on every other one
// (the exit registered it with a descriptor of version 2).
TEST_F(RefusedMessage, AFailedDeliveryShowsTheRegisteredVersion)
{
    for (const char *words : {"", "nomd"}) {
        SCOPED_TRACE(*words != '\0' ? words : "version 1");
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE"});
        putRaw(pm::message(pm::object(1), kData));
        enableExit();
        adm({"hook", "fail", "GET", "object=APP.Q", "nth=1", "count=1", "cc=2", "reason=2195"});
        vxtest::RunResult r = calls({"open APP.Q input", "register 0 showmd " + std::string(words), "start 2"});
        const size_t failed = r.out.find("CALLBACK calltype=7 cc=2 reason=2195");
        ASSERT_NE(failed, std::string::npos) << r.out;
        EXPECT_EQ(r.out.compare(r.out.find('\n', failed) + 1, 13, "MD version=1 "), 0) << r.out;
        EXPECT_NE(r.out.find("CALLBACK calltype=6 cc=0 reason=0"), std::string::npos) << r.out;
        TearDown();
    }
}

// A refused request of version 2 keeps every field a put sets (fieldRows)
// on the error queue, whose default persistence is not persistent, and
// comes back with them when forwarded, whichever get path refused it
// (a get, a get with a wait, a browse on the exit's handle then a take of
// a message that did not fit, a consumer's delivery) and whatever
// descriptor the getter passed (version 2, version 1, none). The getter is
// shown the fields of its own version only: a version-1 descriptor stays
// version 1, its later fields untouched, when refused and when it gets the
// forwarded message.
TEST_F(RefusedMessage, ForwardedMessageKeepsEveryFieldAPutSets)
{
    struct Path {
        const char *name;
        std::vector<std::string> steps; // %md: the getter's descriptor words
    };
    const Path paths[] = {
        {"get", {"open APP.Q input", "get 0 %md showmd"}},
        {"get with a wait", {"open APP.Q input", "get 0 wait=600000 %md showmd"}},
        {"browse on the exit's handle, then the take", {"open APP.Q input", "get 0 buffer=400 %md showmd"}},
        {"consumer", {"open APP.Q input", "register 0 %md showmd", "start 1"}},
    };
    // The getter's descriptor as it is left: by the refused get and by the
    // get of the forwarded message; by the refused delivery (an event).
    const std::string version1 = "MD version=1 group=" + pm::hex(std::string(24, '\0')) +
                                 " seq=1 offset=0 flags=0 length=-1\n";
    struct Descriptor {
        const char *name;
        const char *getWords, *registerWords;
        std::string afterGet, toConsumer;
    };
    const Descriptor descriptors[] = {
        {"version 2", "md2", "md2", "MD version=2 ", "MD version=2 "},
        {"version 1", "", "", version1, version1},
        {"none", "handle", "nomd", "MD none\n", version1},
    };
    const std::string msgId = "REQUEST-IDENTITY-0000002", correlId = "CORRELATION-OF-REQUEST-2";
    VXMD request = vxtest::request_md(correlId);
    request.MsgSeqNumber = 3;
    request.Offset = 5;
    request.MsgFlags = 16;
    request.OriginalLength = 77;
    auto views = [&](const std::string &queue) {
        Views v;
        const std::string browsed = qm_->adm({"browse", qm_->name(), queue}).out;
        EXPECT_EQ(occurrences(browsed, "MSG id="), 1u) << browsed;
        const std::string md2 = calls({"open " + queue + " browse", "get 0 first md2 showmd"}).out;
        v.lines[kMsgLine] = lineOf(browsed, "MSG ");
        v.lines[kDlhLine] = lineOf(browsed, "DLH ");
        v.lines[kMdLine] = lineOf(md2, "MD ");
        return v;
    };
    for (const Path &path : paths)
        for (const Descriptor &d : descriptors) {
            SCOPED_TRACE(std::string(path.name) + ", descriptor " + d.name);
            SetUp();
            adm({"alter", kErrorQueue, "defpsist=0"});
            policy({"-s", "SHA256", "-e", "NONE", "-a", "CN=carol,O=Test,C=XX"});
            putRaw(pm::message(pm::object(1), kData), "        ", VXENC_NATIVE, msgId, "APP.Q", &request);
            const std::string context = contextOf(lineOf(qm_->adm({"browse", qm_->name(), "APP.Q"}).out, "MSG "));
            enableExit();
            std::vector<std::string> steps;
            for (std::string step : path.steps) {
                const size_t at = step.find("%md");
                if (at != std::string::npos)
                    step.replace(at, 3, step.compare(0, 8, "register") == 0 ? d.registerWords : d.getWords);
                steps.push_back(step);
            }
            vxtest::RunResult refused = calls(steps);
            ASSERT_NE(refused.out.find("cc=2 reason=2063"), std::string::npos) << refused.out << refused.err;
            const bool consumer = std::string(path.name) == "consumer";
            EXPECT_NE(refused.out.find(consumer ? d.toConsumer : d.afterGet), std::string::npos) << refused.out;

            const Views copy = views(kErrorQueue);
            policy({"-s", "SHA256", "-e", "NONE"});
            vxtest::RunResult forward = qm_->adm({"forward", qm_->name(), kErrorQueue, pm::hex(msgId)});
            EXPECT_EQ(forward.status, 0) << forward.err;
            const Views forwarded = views("APP.Q");
            for (const FieldRow &row : fieldRows(msgId, correlId, context)) {
                SCOPED_TRACE(row.field);
                const std::string &copyLine = copy.lines[row.copyView];
                EXPECT_NE(copyLine.find(row.copy), std::string::npos) << copyLine;
                const std::string &forwardedLine = forwarded.lines[row.forwardedView];
                EXPECT_NE(forwardedLine.find(row.forwarded), std::string::npos) << forwardedLine;
            }
            std::string get = "get 0 " + std::string(d.getWords) + " showmd";
            vxtest::RunResult got = calls({"open APP.Q input", get});
            EXPECT_NE(got.out.find("GET cc=0 reason=0"), std::string::npos) << got.out << got.err;
            EXPECT_NE(got.out.find(d.afterGet), std::string::npos) << got.out;
            TearDown();
        }
}

// The dead-letter header names the application that put the message
// first, with the date and time of that put, also when the message was
// refused, forwarded and refused again: the forward gives the message back
// the context its header kept.
TEST_F(RefusedMessage, HeaderNamesTheFirstPutterAfterAForward)
{
    const std::string msgId = "PUT-FIRST-BY-THE-TEST-01";
    policy({"-s", "SHA256", "-e", "NONE", "-a", "CN=carol,O=Test,C=XX"});
    putRaw(pm::message(pm::object(1), kData), "        ", VXENC_NATIVE, msgId);
    const std::string context = contextOf(lineOf(qm_->adm({"browse", qm_->name(), "APP.Q"}).out, "MSG "));
    EXPECT_EQ(context.find(" PutApplName='vxmget' "), std::string::npos) << context;
    enableExit();
    for (int refusal = 1; refusal <= 2; refusal++) {
        SCOPED_TRACE("refusal " + std::to_string(refusal));
        vxtest::RunResult refused = sample("vxmget", "APP.Q", {"--count", "1"});
        ASSERT_NE(refused.out.find("GET cc=2 reason=2063"), std::string::npos) << refused.out << refused.err;
        const std::string copy = qm_->adm({"browse", qm_->name(), kErrorQueue}).out;
        EXPECT_EQ(contextOf(lineOf(copy, "DLH ")), context) << copy;
        if (refusal == 1)
            adm({"forward", kErrorQueue, pm::hex(msgId)});
    }
    // The forwarded message carried the first putter's context back.
    adm({"forward", kErrorQueue, pm::hex(msgId)});
    const std::string back = qm_->adm({"browse", qm_->name(), "APP.Q"}).out;
    EXPECT_EQ(contextOf(lineOf(back, "MSG ")), context) << back;
}

// A request resent with the identifier its application gave it and refused
// both times (its signer was not listed) leaves two copies with one
// identifier, on the error queue or, when the error queue takes no put, on
// the dead-letter queue; an ordinary user puts a third message with that
// identifier there, without a dead-letter header (every user may put
// there). Once the signer is listed, the forward of the identifier from
// that queue moves both copies back, each once, and names and leaves the
// third: a twin blocks no forward.
TEST_F(RefusedMessage, ForwardMovesEveryCopyOfAResentMessageAndLeavesATwin)
{
    struct Home {
        const char *queue;
        Commands adm;
    };
    const Home homes[] = {{kErrorQueue, {}}, {kDeadLetterQueue, putsFail(kErrorQueue, {"reason=2053", "count=2"})}};
    const std::string msgId = "RESENT-REQUEST-000000001";
    const std::vector<std::string> copies = {"the request", "the request, resent"};
    for (const Home &home : homes) {
        SCOPED_TRACE(home.queue);
        SetUp();
        policy({"-s", "SHA256", "-e", "NONE", "-a", "CN=carol,O=Test,C=XX"});
        for (const std::string &data : copies)
            putRaw(pm::message(pm::object(1), data), "        ", VXENC_NATIVE, msgId);
        enableExit();
        for (const std::vector<std::string> &a : home.adm)
            adm(a);
        for (size_t i = 0; i < copies.size(); i++) {
            vxtest::RunResult refused = sample("vxmget", "APP.Q", {"--count", "1"});
            ASSERT_NE(refused.out.find("GET cc=2 reason=2063"), std::string::npos) << refused.out << refused.err;
        }
        adm({"hook", "clear", "all"});
        const std::vector<std::string> twin = {vxtest::bin("vxmput"), qm_->name(), home.queue, "--msgid",
                                               pm::hex(msgId), "a twin"};
        vxtest::RunResult put = vxtest::can_switch_user() ? runAsOrdinaryUser(twin) : vxtest::run(twin);
        ASSERT_EQ(put.status, 0) << put.out << put.err;
        EXPECT_EQ(deadLetterIds(qm_->adm({"browse", qm_->name(), home.queue}).out, "APP.Q"),
                  std::vector<std::string>(2, pm::hex(msgId)));
        EXPECT_EQ(on(home.queue), 3u);

        policy({"-s", "SHA256", "-e", "NONE"});
        vxtest::RunResult forwarded = qm_->adm({"forward", qm_->name(), home.queue, pm::hex(msgId)});
        EXPECT_EQ(forwarded.status, 1);
        EXPECT_EQ(occurrences(forwarded.out, "FORWARDED msgid=" + pm::hex(msgId) + " from=" + home.queue +
                                                 " to=APP.Q "),
                  2u)
            << forwarded.out;
        EXPECT_EQ(occurrences(forwarded.err, "\n"), 1u) << forwarded.err;
        EXPECT_NE(forwarded.err.find(" on queue " + std::string(home.queue) + " has no dead-letter header\n"),
                  std::string::npos)
            << forwarded.err;
        EXPECT_EQ(on(home.queue), 1u);
        EXPECT_EQ(on("APP.Q"), 2u);
        vxtest::RunResult read = sample("vxmget", "APP.Q", {"--count", "2"});
        EXPECT_EQ(occurrences(read.out, "GET cc=0 reason=0"), 2u) << read.out << read.err;
        for (const std::string &data : copies)
            EXPECT_NE(read.out.find("\n" + data + "\n"), std::string::npos) << read.out;
        TearDown();
    }
}

} // namespace
