// Writers and readers in separate processes against one queue manager.
#include <signal.h>

#include <memory>
#include <set>

#include "policy_queue.h"

using policytest::Policy;
using policytest::PolicyStore;

namespace {

vxtest::Child *helper(const std::string &qm, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {POLICY_HELPER, qm};
    argv.insert(argv.end(), args.begin(), args.end());
    return new vxtest::Child(argv);
}

const char kSigner[] = "CN=Alice,O=Example,C=US";

// Lets a paused or holding writer go (SIGUSR1) when a read of this process
// starts to wait, at its first get with a wait interval (with policyOnly,
// the first for a message other than the index): the writer then ends
// while the read waits, however slow the machine.
class LetGoAtTheWait {
public:
    explicit LetGoAtTheWait(vxtest::Child *writer, bool policyOnly = false)
    {
        writer_ = writer;
        policyOnly_ = policyOnly;
        letGo_ = false;
        realGet_ = _DL_VXGET;
        _DL_VXGET = get;
    }
    ~LetGoAtTheWait()
    {
        _DL_VXGET = realGet_;
        writer_ = nullptr;
    }
    LetGoAtTheWait(const LetGoAtTheWait &) = delete;
    LetGoAtTheWait &operator=(const LetGoAtTheWait &) = delete;
    // Whether a read came to wait and let the writer go.
    bool letGo() const { return letGo_; }

private:
    static void get(VXHCONN h, VXHOBJ o, PVXMD md, PVXGMO gmo, VXLONG length, VXPTR buffer,
                    PVXLONG dataLength, PVXLONG cc, PVXLONG rc)
    {
        if (writer_ != nullptr && (gmo->Options & VXGMO_WAIT) != 0 &&
            !(policyOnly_ && policytest::correlIs(*md, SvxopIndexCorrelId))) {
            writer_->kill(SIGUSR1);
            writer_ = nullptr;
            letGo_ = true;
        }
        realGet_(h, o, md, gmo, length, buffer, dataLength, cc, rc);
    }
    static vxtest::Child *writer_;
    static bool policyOnly_;
    static bool letGo_;
    static VXGET_FN *realGet_;
};
vxtest::Child *LetGoAtTheWait::writer_;
bool LetGoAtTheWait::policyOnly_;
bool LetGoAtTheWait::letGo_;
VXGET_FN *LetGoAtTheWait::realGet_;

TEST_F(PolicyStore, ASecondWriterWaitsForTheFirstAndThenSucceeds)
{
    std::unique_ptr<vxtest::Child> first(
        helper(qm.name(), {"set", "A", "2", "0", kSigner, "--pause", "marker"}));
    ASSERT_TRUE(first->wait_for("PAUSED"));
    std::unique_ptr<vxtest::Child> second(helper(qm.name(), {"set", "B", "4", "0"}));
    ASSERT_TRUE(second->wait_for("WAITING"));
    first->kill(SIGUSR1);
    vxtest::RunResult r1 = first->wait();
    vxtest::RunResult r2 = second->wait();
    EXPECT_NE(r1.out.find("RESULT 0 0"), std::string::npos) << r1.out << r1.err;
    EXPECT_NE(r2.out.find("RESULT 0 0"), std::string::npos) << r2.out << r2.err;
    std::vector<std::string> names;
    ASSERT_EQ(list(&names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

// Writers at the same time lose no update: every writer that succeeded
// is in the index (one that ran out of attempts reports 2042).
TEST_F(PolicyStore, ConcurrentWritersLoseNoUpdate)
{
    std::vector<std::unique_ptr<vxtest::Child>> writers;
    for (int i = 0; i < 4; i++)
        writers.emplace_back(helper(qm.name(), {"set", "Q" + std::to_string(i), "2", "0"}));
    std::set<std::string> succeeded;
    for (int i = 0; i < 4; i++) {
        vxtest::RunResult r = writers[i]->wait();
        if (r.out.find("RESULT 0 0") != std::string::npos)
            succeeded.insert("Q" + std::to_string(i));
        else
            EXPECT_NE(r.out.find("RESULT 2 2042"), std::string::npos) << r.out << r.err;
    }
    EXPECT_FALSE(succeeded.empty());
    std::vector<std::string> names;
    ASSERT_EQ(list(&names), 0);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), succeeded);
}

TEST_F(PolicyStore, AReaderIsNotBlockedByAWriter)
{
    Policy old("", 2, 0, {kSigner});
    old.qop = 1;
    ASSERT_EQ(set("Q1", &old), 0);
    std::unique_ptr<vxtest::Child> writer(
        helper(qm.name(), {"set", "Q1", "5", "0", "--pause", "marker"}));
    ASSERT_TRUE(writer->wait_for("PAUSED"));
    vxtest::RunResult read = vxtest::run({POLICY_HELPER, qm.name(), "get", "Q1"});
    EXPECT_NE(read.out.find(std::string("POLICY Q1 2 0 ") + kSigner), std::string::npos)
        << read.out;
    EXPECT_NE(read.out.find("RESULT 0 0"), std::string::npos) << read.out;
    writer->kill(SIGUSR1);
    EXPECT_NE(writer->wait().out.find("RESULT 0 0"), std::string::npos);
    Policy now;
    ASSERT_EQ(get("Q1", &now), 0);
    EXPECT_EQ(now.signAlg, 5);
}

// While a writer changes the only policy it holds the index and the old
// policy message in its unit of work and a reader sees nothing but the
// marker: the reader must not take that for "no policy" (an application
// would then open the queue unprotected); it tries again and fails.
TEST_F(PolicyStore, AReaderDuringAChangeOfTheOnlyPolicyDoesNotSeeNoPolicy)
{
    Policy old("", 2, 0, {kSigner});
    old.qop = 1;
    ASSERT_EQ(set("Q1", &old), 0);
    std::unique_ptr<vxtest::Child> writer(
        helper(qm.name(), {"set", "Q1", "5", "0", "--pause", "index"}));
    ASSERT_TRUE(writer->wait_for("PAUSED"));
    Policy during;
    EXPECT_EQ(get("Q1", &during), VXRC_SECURITY_ERROR);
    EXPECT_EQ(during.signAlg, 0);
    writer->kill(SIGUSR1);
    EXPECT_NE(writer->wait().out.find("RESULT 0 0"), std::string::npos);
    Policy after;
    ASSERT_EQ(get("Q1", &after), 0);
    EXPECT_EQ(after.signAlg, 5);
}

// Every call of a read that fails fails the read with its reason, also
// while a writer holds the index and the only policy (the read then sees a
// lone marker and inquires the depth: a second open, an inquiry and its
// close, before it waits for the index and reads again): never "no writer"
// or "no policy". The calls are counted from the read's first. A writer
// that backs out while the read waits gives the read the policy again; it
// backs out when the read starts to wait (GET 3).
TEST_F(PolicyStore, EveryFailingCallOfAReadFailsIt)
{
    Policy old("", 2, 0, {kSigner});
    old.qop = 1;
    ASSERT_EQ(set("Q1", &old), 0);
    enum Writer { kNone, kHolding, kBackingOut };
    struct Case {
        Writer writer;
        const char *call;
        int nth;
    };
    const Case cases[] = {
        {kNone, "OPEN", 1},       {kNone, "GET", 1},        {kNone, "GET", 2},
        {kNone, "CLOSE", 1},      {kHolding, "OPEN", 1},    {kHolding, "GET", 1},
        {kHolding, "GET", 2},     {kHolding, "OPEN", 2},    {kHolding, "INQ", 1},
        {kHolding, "CLOSE", 1},   {kHolding, "GET", 3},     {kHolding, "INQ", 2},
        {kBackingOut, "GET", 3},  {kBackingOut, "GET", 4},  {kBackingOut, "CLOSE", 2},
        {kBackingOut, nullptr, 0},
    };
    const char *writers[] = {"no writer", "writer at work", "writer backing out"};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(writers[k.writer]) + ", failing " +
                     (k.call != nullptr ? k.call + (" " + std::to_string(k.nth)) : "nothing"));
        std::unique_ptr<vxtest::Child> writer;
        if (k.writer != kNone) {
            writer.reset(helper(qm.name(), {"hold"}));
            ASSERT_TRUE(writer->wait_for("HOLDING"));
        }
        if (k.call != nullptr)
            adm({"hook", qm.name(), "fail", k.call, "nth=" + std::to_string(k.nth), "count=1",
                 "reason=2102", "object=SYSTEM.PROTECTION.POLICY.QUEUE",
                 "pid=" + std::to_string(getpid())});
        LetGoAtTheWait letGo(k.writer == kBackingOut ? writer.get() : nullptr);
        Policy during;
        if (k.call != nullptr) {
            EXPECT_EQ(get("Q1", &during, 0), VXRC_RESOURCE_PROBLEM);
            EXPECT_EQ(during.signAlg, 0);
            EXPECT_EQ(during.signerDNs, nullptr);
        } else {
            EXPECT_EQ(get("Q1", &during, 0), 0);
            EXPECT_EQ(during.signAlg, 2);
        }
        EXPECT_EQ(letGo.letGo(), k.writer == kBackingOut);
        adm({"hook", qm.name(), "clear", "all"});
        if (writer != nullptr) {
            writer->kill(SIGUSR1);
            EXPECT_NE(writer->wait().out.find("RESULT 0 0"), std::string::npos);
        }
        Policy after;
        ASSERT_EQ(get("Q1", &after, 0), 0);
        EXPECT_EQ(after.signAlg, 2);
    }
}

// A read of one policy and a listing, while a writer changes the only
// policy, wait for the writer's commit and see the new policy (the listing
// once answered "nothing stored", 2033).
TEST_F(PolicyStore, ReadsWaitForTheWriterToCommit)
{
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "listing" : "read of one policy");
        Policy old("", 2, 0, {kSigner});
        old.qop = 1;
        ASSERT_EQ(set("Q1", &old), 0);
        std::unique_ptr<vxtest::Child> writer(
            helper(qm.name(), {"set", "Q1", "5", "0", kSigner, "--pause", "index"}));
        ASSERT_TRUE(writer->wait_for("PAUSED"));
        {
            LetGoAtTheWait letGo(writer.get());
            if (listing) {
                std::vector<std::string> names;
                EXPECT_EQ(list(&names), 0);
                EXPECT_EQ(names, std::vector<std::string>{"Q1"});
            } else {
                Policy during;
                EXPECT_EQ(get("Q1", &during, 0), 0);
                EXPECT_EQ(during.signAlg, 5);
                EXPECT_EQ(policytest::dnList(during.signerDNs), std::vector<std::string>{kSigner});
            }
            EXPECT_TRUE(letGo.letGo());
        }
        writer->kill(SIGUSR1);
        EXPECT_NE(writer->wait().out.find("RESULT 0 0"), std::string::npos);
    }
}

// A policy the index names that cannot be read (its message gone, its
// browse failing) does not end the listing: every other policy is listed,
// the one left out is named with its reason, and the listing is incomplete
// (2063).
TEST_F(PolicyStore, AListingLeavesOutOnlyThePoliciesItCannotRead)
{
    for (const char *q : {"Q1", "Q2", "Q3"}) {
        Policy p("", 2, 0, {kSigner});
        p.qop = 1;
        ASSERT_EQ(set(q, &p), 0);
    }
    struct Case {
        const char *what;
        bool taken;
        std::string unread;
    };
    const Case cases[] = {
        {"its browse fails", false, "Q2 2102"},
        {"its message is gone", true, "Q2 2063"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.taken) {
            vxtest::RunResult r = vxtest::run({POLICY_HELPER, qm.name(), "take", "Q2"});
            ASSERT_NE(r.out.find("RESULT 0 0"), std::string::npos) << r.out << r.err;
        } else {
            // The index, Q1, Q2.
            adm({"hook", qm.name(), "fail", "GET", "nth=3", "count=1", "reason=2102",
                 "object=SYSTEM.PROTECTION.POLICY.QUEUE", "pid=" + std::to_string(getpid())});
        }
        std::vector<std::string> names, unread;
        EXPECT_EQ(list(&names, &unread), VXRC_SECURITY_ERROR);
        EXPECT_EQ(names, (std::vector<std::string>{"Q1", "Q3"}));
        EXPECT_EQ(unread, std::vector<std::string>{c.unread});
        adm({"hook", qm.name(), "clear", "all"});
    }
}

// A call of a read that answers "no message" where the policy queue holds
// messages is no answer: the look at the index and the look at the first
// message both answering so while the queue holds the index, a policy and a
// marker is no empty queue, and an open that answers so opened nothing. The
// read and the listing fail (2063) rather than answer "no policy" or
// "nothing stored" (2033); an application's open would be refused instead
// of going on unprotected.
TEST_F(PolicyStore, NoMessageFromAQueueThatHoldsMessagesFailsTheRead)
{
    Policy old("", 2, 0, {kSigner});
    old.qop = 1;
    ASSERT_EQ(set("Q1", &old), 0);
    struct Case {
        const char *call;
        int count;
    };
    const Case cases[] = {{"GET", 2}, {"OPEN", 1}};
    for (const Case &c : cases) {
        for (bool listing : {false, true}) {
            SCOPED_TRACE(std::string(c.call) + (listing ? ", listing" : ", read"));
            adm({"hook", qm.name(), "fail", c.call, "nth=1", "count=" + std::to_string(c.count),
                 "reason=2033", "object=SYSTEM.PROTECTION.POLICY.QUEUE",
                 "pid=" + std::to_string(getpid())});
            Policy got;
            std::vector<std::string> names;
            EXPECT_EQ(listing ? list(&names) : get("Q1", &got, 0), VXRC_SECURITY_ERROR);
            EXPECT_EQ(got.signAlg, 0);
            EXPECT_TRUE(names.empty());
            adm({"hook", qm.name(), "clear", "all"});
        }
    }
    Policy after;
    ASSERT_EQ(get("Q1", &after, 0), 0);
    EXPECT_EQ(after.signAlg, 2);
}

// The index names a policy message that is not on the queue and no writer
// is at work: the read fails rather than answer "no policy", and it fails
// at the second miss under the same index, without waiting for a writer or
// a unit of work: its gets are index, policy, index, policy, the browses
// that count the queue's two messages (index and marker: none held), the
// policy once more; an eighth, which only a read still waiting would make,
// would fail with 2102.
TEST_F(PolicyStore, APolicyMissingUnderTheIndexFailsTheRead)
{
    Policy old("", 2, 0, {kSigner});
    old.qop = 1;
    ASSERT_EQ(set("Q1", &old), 0);
    std::vector<policytest::Message> taken;
    takePolicyMessages(&taken);
    ASSERT_EQ(taken.size(), 1u);
    adm({"hook", qm.name(), "fail", "GET", "nth=8", "count=1", "reason=2102",
         "object=SYSTEM.PROTECTION.POLICY.QUEUE", "pid=" + std::to_string(getpid())});
    Policy got;
    EXPECT_EQ(get("Q1", &got, 0), VXRC_SECURITY_ERROR);
    EXPECT_EQ(got.signAlg, 0);
    adm({"hook", qm.name(), "clear", "all"});
}

// Once a read has seen the index name the queue's policy, failing to get
// that policy fails the read, whatever the calls after it answer: here
// every get from the policy's on answers "no message", as if the policy,
// then the index and every other message had gone.
TEST_F(PolicyStore, APolicyTheIndexNamedButNotGotFailsTheRead)
{
    Policy old("", 2, 0, {kSigner});
    old.qop = 1;
    ASSERT_EQ(set("Q1", &old), 0);
    adm({"hook", qm.name(), "fail", "GET", "nth=2", "count=1000", "reason=2033",
         "object=SYSTEM.PROTECTION.POLICY.QUEUE", "pid=" + std::to_string(getpid())});
    Policy got;
    EXPECT_EQ(get("Q1", &got, 0), VXRC_SECURITY_ERROR);
    EXPECT_EQ(got.signAlg, 0);
    adm({"hook", qm.name(), "clear", "all"});
    Policy after;
    ASSERT_EQ(get("Q1", &after, 0), 0);
    EXPECT_EQ(after.signAlg, 2);
}

// A policy message held in a unit of work that did not take the index (a
// get with syncpoint of that message alone) is not gone: the read of one
// policy and the listing wait for it as for a writer and read it when it
// comes back; held longer than they wait, they fail (2063) without naming
// the policy as one that cannot be read.
TEST_F(PolicyStore, APolicyHeldWithoutTheIndexIsWaitedForNotGone)
{
    for (const char *q : {"Q1", "Q2"}) {
        Policy p("", 2, 0, {kSigner});
        ASSERT_EQ(set(q, &p), 0);
    }
    for (bool listing : {false, true}) {
        for (bool comesBack : {true, false}) {
            SCOPED_TRACE(std::string(listing ? "listing" : "read of one policy") +
                         (comesBack ? ", given back" : ", held on"));
            std::unique_ptr<vxtest::Child> holder(helper(qm.name(), {"take", "Q1", "--hold"}));
            ASSERT_TRUE(holder->wait_for("HOLDING 1"));
            std::unique_ptr<LetGoAtTheWait> letGo;
            if (comesBack)
                letGo.reset(new LetGoAtTheWait(holder.get(), true));
            Policy got;
            std::vector<std::string> names, unread;
            const VXLONG reason = listing ? list(&names, &unread) : get("Q1", &got, 0);
            const bool wasLetGo = letGo != nullptr && letGo->letGo();
            letGo.reset();
            if (comesBack) {
                EXPECT_TRUE(wasLetGo);
                EXPECT_EQ(reason, 0);
                if (listing)
                    EXPECT_EQ(names, (std::vector<std::string>{"Q1", "Q2"}));
                else
                    EXPECT_EQ(got.signAlg, 2);
            } else {
                EXPECT_EQ(reason, VXRC_SECURITY_ERROR);
                EXPECT_TRUE(names.empty());
                EXPECT_EQ(got.signAlg, 0);
            }
            EXPECT_TRUE(unread.empty());
            holder->kill(SIGUSR1);
            EXPECT_NE(holder->wait().out.find("RESULT 0 0"), std::string::npos);
        }
    }
}

TEST_F(PolicyStore, AWriterKilledInItsUnitOfWorkLeavesThePreviousPoliciesIntact)
{
    for (const char *q : {"Q1", "Q2"}) {
        Policy old("", 2, 0, {kSigner});
        old.qop = 1;
        ASSERT_EQ(set(q, &old), 0);
    }
    std::unique_ptr<vxtest::Child> writer(
        helper(qm.name(), {"set", "Q1", "6", "0", "--pause", "index"}));
    ASSERT_TRUE(writer->wait_for("PAUSED"));
    writer->kill(SIGKILL);
    writer->wait();

    Policy q1, q2;
    ASSERT_EQ(get("Q1", &q1), 0);
    EXPECT_EQ(q1.signAlg, 2);
    EXPECT_EQ(policytest::dnList(q1.signerDNs), std::vector<std::string>{kSigner});
    ASSERT_EQ(get("Q2", &q2), 0);
    EXPECT_EQ(q2.signAlg, 2);
    std::vector<std::string> names;
    ASSERT_EQ(list(&names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Q1", "Q2"}));
    // The queue is free again for the next writer.
    vxtest::RunResult next = vxtest::run({POLICY_HELPER, qm.name(), "set", "Q1", "4", "0"});
    EXPECT_NE(next.out.find("RESULT 0 0"), std::string::npos) << next.out << next.err;
    Policy after;
    ASSERT_EQ(get("Q1", &after), 0);
    EXPECT_EQ(after.signAlg, 4);
}

} // namespace

namespace {

// Writers that back out beside a read: before the read's policy get
// number n a writer takes the whole store into its unit of work (the raw
// steps of a write whose configuration event cannot be put), and before
// get n + 1 it backs out. The writers are started and ready before the
// read begins, so that the read's patience covers only their takes and
// backouts, however slow the machine starts processes.
struct BackingOutWriters {
    std::set<int> takeBefore;
    std::vector<std::unique_ptr<vxtest::Child>> ready;
    size_t next = 0;
    vxtest::Child *holding = nullptr;
    int gets = 0;
    bool failed = false;
};
BackingOutWriters *g_writers;

void getBesideWriters(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG length,
                      VXPTR buffer, PVXLONG dataLength, PVXLONG cc, PVXLONG rc)
{
    BackingOutWriters &w = *g_writers;
    const int n = ++w.gets;
    if (w.holding != nullptr && w.takeBefore.count(n) == 0) {
        w.holding->kill(SIGUSR1);
        w.failed |= !w.holding->wait_for("RESULT 0 0");
        w.holding = nullptr;
    }
    if (w.takeBefore.count(n) != 0 && w.next < w.ready.size()) {
        w.holding = w.ready[w.next++].get();
        w.holding->kill(SIGUSR1);
        w.failed |= !w.holding->wait_for("HOLDING");
    }
    VXGET(hconn, hobj, md, gmo, length, buffer, dataLength, cc, rc);
}

} // namespace

// A writer that backs out gives the index back as the same message: two
// such writers, one after the other, each holding the store while the read
// looks for the policy, are no policy missing under one index. The read of
// one policy and the listing wait them out and read the intact policy.
TEST_F(PolicyStore, WritersThatBackOutAreNoPolicyMissing)
{
    Policy old("", 2, 0, {kSigner});
    old.qop = 1;
    ASSERT_EQ(set("Q1", &old), 0);
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "listing" : "read of one policy");
        // Gets of the read: the index, the policy (missing: the first writer
        // holds it), the index given back, the policy (missing: the second
        // writer holds it), the index given back, the policy.
        BackingOutWriters writers;
        writers.takeBefore = {2, 4};
        for (size_t i = 0; i < writers.takeBefore.size(); i++) {
            writers.ready.emplace_back(helper(qm.name(), {"hold", "0", "--ready"}));
            ASSERT_TRUE(writers.ready.back()->wait_for("READY"));
        }
        g_writers = &writers;
        _DL_VXGET = getBesideWriters;
        Policy during;
        std::vector<std::string> names, unread;
        const VXLONG reason = listing ? list(&names, &unread) : get("Q1", &during, 0);
        _DL_VXGET = VXGET;
        EXPECT_FALSE(writers.failed);
        EXPECT_EQ(writers.next, writers.ready.size());
        EXPECT_EQ(reason, 0);
        if (listing) {
            EXPECT_EQ(names, std::vector<std::string>{"Q1"});
            EXPECT_TRUE(unread.empty());
        } else {
            EXPECT_EQ(during.signAlg, 2);
            EXPECT_EQ(policytest::dnList(during.signerDNs), std::vector<std::string>{kSigner});
        }
    }
}
