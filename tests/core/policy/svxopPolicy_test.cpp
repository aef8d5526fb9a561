/*
 * Drives the policy interface against a fake back end. fakeInit is installed through
 * initFunctionImpl before svxopInit, so svxopGetPolicy, svxopSetPolicy, svxopDeletePolicy and
 * svxopGetAllPolicies reach the fake functions. The fakes count their calls and return the reason
 * held in g_backEnd. Each fixture test starts from a fresh g_backEnd and clears initFunctionImpl
 * in TearDown. The tests check what the interface decides around the back end: excluded system
 * queues, policy validation, completion codes and the rewriting of listed records; the
 * PolicyRecord tests call record helpers without the fixture.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "policy_records.h"

using policytest::Policy;

namespace {

// A back end that records what reaches it.
struct FakeBackEnd {
    int gets = 0, sets = 0, deletes = 0;
    VXLONG reason = 0;
    // These records are pushed into the caller's lists by fakeGetAll; the fake itself never frees
    // them.
    std::vector<SvxopPolicy *> listed;
    std::vector<SvxopUnread *> unread;
} g_backEnd;

VXLONG fakeGet(const char *, const char *, PVXHCONN, const SvxopEventContext *,
               SvxopPolicy *)
{
    g_backEnd.gets++;
    return g_backEnd.reason;
}
VXLONG fakeSet(const char *, const char *, PVXHCONN, const SvxopEventContext *,
               SvxopPolicy *)
{
    g_backEnd.sets++;
    return g_backEnd.reason;
}
VXLONG fakeDelete(const char *, const char *, PVXHCONN, const SvxopEventContext *)
{
    g_backEnd.deletes++;
    return g_backEnd.reason;
}
VXLONG fakeGetAll(const char *, PVXHCONN, const SvxopEventContext *, SvxuList *list,
                  SvxuList *unread)
{
    for (SvxopPolicy *p : g_backEnd.listed)
        list->listPushBack(list, p);
    for (SvxopUnread *u : g_backEnd.unread)
        unread->listPushBack(unread, u);
    return g_backEnd.reason;
}
void fakeInit(SvxopGetPolicyFn *g, SvxopSetPolicyFn *s, SvxopDeletePolicyFn *d,
              SvxopGetAllPoliciesFn *a, SvxopTranslFn *t)
{
    *g = fakeGet;
    *s = fakeSet;
    *d = fakeDelete;
    *a = fakeGetAll;
    *t = [](VXLONG reason) -> VXLONG { return reason != 0 ? 2 : 0; };
}

class PolicyInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Assigning a fresh FakeBackEnd clears the counts, the reason and any queued records a
        // previous test left.
        g_backEnd = FakeBackEnd();
        initFunctionImpl = fakeInit;
        svxopInit();
    }
    void TearDown() override { initFunctionImpl = nullptr; }
    SvxopEventContext context = {SVXOP_ORIGIN_COMMAND_LINE, 0, nullptr, 0, nullptr};
    VXHCONN hconn = 1;
};

TEST_F(PolicyInterface, ExcludedSystemQueueGetsTheNonePolicyWithoutTheBackEnd)
{
    Policy p;
    // 4711 is a marker: an excluded queue returns 0 without writing the reason.
    VXLONG reason = 4711;
    EXPECT_EQ(svxopGetPolicy("QM", "SYSTEM.ADMIN.COMMAND.EVENT", &hconn, &context, &p,
                             &reason),
              0);
    EXPECT_EQ(reason, 4711);
    EXPECT_EQ(g_backEnd.gets, 0);
    // The none policy takes the queue's name and the fixed error queue, with qop 0, and the back
    // end is never asked.
    EXPECT_STREQ(p.policyName, "SYSTEM.ADMIN.COMMAND.EVENT");
    EXPECT_STREQ(p.errorQueueName, "SYSTEM.PROTECTION.ERROR.QUEUE");
    EXPECT_EQ(p.qop, 0);
    // A SYSTEM. name that is not on the excluded list still goes to the back end.
    svxopGetPolicy("QM", "SYSTEM.DEFAULT.LOCAL.QUEUE", &hconn, &context, &p, &reason);
    EXPECT_EQ(g_backEnd.gets, 1);
}

TEST_F(PolicyInterface, CompletionCodeFollowsTheBackEndsReason)
{
    Policy p;
    VXLONG reason = 0;
    g_backEnd.reason = VXRC_NO_MSG_AVAILABLE;
    EXPECT_EQ(svxopGetPolicy("QM", "Q1", &hconn, &context, &p, &reason), 2);
    EXPECT_EQ(reason, VXRC_NO_MSG_AVAILABLE);
    // The reason pointer may be null; the completion code still follows the back end's reason.
    EXPECT_EQ(svxopDeletePolicy("QM", "Q1", &hconn, &context, nullptr), 2);
    // svxopErrorCodeTransl goes through the translation that fakeInit installed.
    EXPECT_EQ(svxopErrorCodeTransl(2033), 2);
    EXPECT_EQ(svxopErrorCodeTransl(0), 0);
}

struct ValidationCase {
    const char *queue;
    VXLONG qop, sign, enc;
    std::vector<std::string> signers, recipients;
    bool stored;
};

TEST_F(PolicyInterface, StoresOnlyValidPolicies)
{
    const std::string letters60(60, 'A');
    // Only the first 48 characters are looked at: a blank after them does
    // not end a scan, one among them does.
    const std::string blankAfter48 = std::string(48, 'A') + " X";
    const std::string blankAt48 = std::string(47, 'A') + " X";
    const std::string dn = "CN=Alice,O=Example,C=US";
    // Names may have trailing blanks, but among their first 48 characters they may have no blank,
    // no '#' and no byte outside ASCII, and they may not be empty. qop 0 with a signature, and qop
    // 1 without one, are refused. Signers need a signature, recipients need encryption, encryption
    // needs recipients, and every DN must be well-formed. An excluded queue may still have a
    // policy set.
    const ValidationCase cases[] = {
        {"Q1", 0, 0, 0, {}, {}, true},
        {"Q1      ", 0, 0, 0, {}, {}, true},
        {"Q1 X", 0, 0, 0, {}, {}, false},
        {"Q#1", 0, 0, 0, {}, {}, false},
        {"Q\xe9", 0, 0, 0, {}, {}, false},
        {"", 0, 0, 0, {}, {}, false},
        {letters60.c_str(), 0, 0, 0, {}, {}, true},
        {blankAfter48.c_str(), 0, 0, 0, {}, {}, true},
        {blankAt48.c_str(), 0, 0, 0, {}, {}, false},
        {"a.b-c_D9", 1, 2, 0, {dn}, {}, true},
        {"Q1", 0, 1, 0, {}, {}, false},
        {"Q1", 1, 0, 0, {}, {}, false},
        {"Q1", 1, 2, 0, {}, {dn}, false},
        {"Q1", 2, 4, 5, {}, {}, false},
        {"Q1", 0, 0, 0, {dn}, {}, false},
        {"Q1", 2, 4, 5, {}, {dn}, true},
        {"Q1", 2, 4, 5, {}, {"not a dn"}, false},
        {"Q1", 1, 4, 0, {"not a dn"}, {}, false},
        {"SYSTEM.DEAD.LETTER.QUEUE", 0, 0, 0, {}, {}, true},
    };
    for (const ValidationCase &c : cases) {
        // The record's own name is empty; the queue name comes only from the call.
        Policy p("", c.sign, c.enc, c.signers, c.recipients);
        p.qop = c.qop;
        VXLONG reason = 0;
        // The set count is reset for each case, so it shows whether that case alone reached the
        // back end.
        g_backEnd.sets = 0;
        VXLONG cc = svxopSetPolicy("QM", c.queue, &hconn, &context, &p, &reason);
        EXPECT_EQ(g_backEnd.sets, c.stored ? 1 : 0) << c.queue << " qop " << c.qop;
        EXPECT_EQ(cc, c.stored ? 0 : 2) << c.queue;
        EXPECT_EQ(reason, c.stored ? 0 : VXRC_SECURITY_ERROR) << c.queue;
    }
}

TEST_F(PolicyInterface, ListingShowsExcludedQueuesAsNonePolicies)
{
    SvxopPolicy *dead = static_cast<SvxopPolicy *>(calloc(1, sizeof(SvxopPolicy)));
    svxopCreateCleanPolicy(dead);
    // The blank-padded excluded name is checked after the call without its padding.
    strcpy(dead->policyName, "SYSTEM.DEAD.LETTER.QUEUE                        ");
    dead->signAlg = 2;
    dead->qop = 1;
    dead->signerDNs = policytest::dnArray({"CN=A,C=US"});
    strcpy(dead->errorQueueName, "MY.ERRORS");
    SvxopPolicy *plain = static_cast<SvxopPolicy *>(calloc(1, sizeof(SvxopPolicy)));
    svxopCreateCleanPolicy(plain);
    strcpy(plain->policyName, "Q1");
    plain->signAlg = 2;
    g_backEnd.listed = {dead, plain};
    SvxuList *list = SvxuListCreate();
    SvxuList *unread = SvxuListCreate();
    // A null reason pointer is accepted.
    EXPECT_EQ(svxopGetAllPolicies("QM", &hconn, &context, list, unread, nullptr), 0);
    // The listed record of an excluded queue is rewritten in place as a none policy: algorithms
    // zeroed, DNs dropped, error queue reset and name trimmed; other records are left as the back
    // end gave them.
    EXPECT_EQ(dead->signAlg, 0);
    EXPECT_EQ(dead->signerDNs, nullptr);
    EXPECT_STREQ(dead->errorQueueName, "SYSTEM.PROTECTION.ERROR.QUEUE");
    EXPECT_STREQ(dead->policyName, "SYSTEM.DEAD.LETTER.QUEUE");
    EXPECT_EQ(plain->signAlg, 2);
    list->listDestroyAll(list, 1, [](void *e) { svxopFreePolicy(static_cast<SvxopPolicy *>(e)); });
    free(list);
    free(unread);
}

// A listing that could not read a policy the index names is incomplete:
// completion code 1 with reason 2063, what it read and what it could not
// read handed over; a failed one is 2 with the back end's reason.
TEST_F(PolicyInterface, AListingThatLeftAPolicyOutCompletesWithAWarning)
{
    struct Case {
        VXLONG reason;
        bool leftOut;
        VXLONG cc;
        VXLONG reported;
    };
    const Case cases[] = {
        {0, false, 0, 0},
        {0, true, 1, VXRC_SECURITY_ERROR},
        {VXRC_NO_MSG_AVAILABLE, false, 2, VXRC_NO_MSG_AVAILABLE},
        {VXRC_SECURITY_ERROR, false, 2, VXRC_SECURITY_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.reason) + (c.leftOut ? ", left out" : ""));
        g_backEnd = FakeBackEnd();
        g_backEnd.reason = c.reason;
        // missing lives on the stack and is handed over by address, so it must not be freed along
        // with the list.
        SvxopUnread missing = {"Q2", VXRC_SECURITY_ERROR};
        if (c.leftOut)
            g_backEnd.unread = {&missing};
        SvxuList *list = SvxuListCreate();
        SvxuList *unread = SvxuListCreate();
        VXLONG reason = -1;
        EXPECT_EQ(svxopGetAllPolicies("QM", &hconn, &context, list, unread, &reason), c.cc);
        EXPECT_EQ(reason, c.reported);
        EXPECT_EQ(unread->count, c.leftOut ? 1u : 0u);
        list->listDestroyAll(list, 0, nullptr);
        unread->listDestroyAll(unread, 0, nullptr);
        free(list);
        free(unread);
    }
}

TEST(PolicyRecord, ExcludedQueuesAreExactlyTheFixedList)
{
    // Every listed name is excluded, and the list holds 36 names.
    for (const char *name : SvxopBlacklist)
        EXPECT_EQ(svxopIsQueueBlacklisted(name), 1) << name;
    EXPECT_EQ(SvxopBlacklistSize, 36);
    // Matching is exact and case-sensitive, so a trailing blank or lower case misses; null and
    // empty names are not excluded.
    const char *notExcluded[] = {"SYSTEM.ADMIN.COMMAND.EVENT ", "SYSTEM.DEFAULT.LOCAL.QUEUE",
                                 "system.dead.letter.queue", "Q1", "", nullptr};
    for (const char *name : notExcluded)
        EXPECT_EQ(svxopIsQueueBlacklisted(name), 0) << (name ? name : "(null)");
    // A 49-character name is not excluded.
    EXPECT_EQ(svxopIsQueueBlacklisted(std::string(49, 'S').c_str()), 0);
}

TEST(PolicyRecord, FreeingTwiceAndWithoutListsDoesNothing)
{
    Policy p("Q1", 2, 0, {"CN=A"}, {});
    svxopFreePolicy(&p);
    // svxopFreePolicy nulls the DN pointers, so the second call and the destructor's third call
    // find nothing to free.
    EXPECT_EQ(p.signerDNs, nullptr);
    svxopFreePolicy(&p);
    Policy none;
    svxopFreePolicy(&none);
}

TEST(PolicyRecord, AlgorithmNames)
{
    // 3 and values out of range both read NOT DEFINED.
    const std::pair<VXLONG, const char *> signs[] = {{0, "NONE"},   {1, "MD5"},
                                                     {2, "SHA1"},   {3, "NOT DEFINED"},
                                                     {4, "SHA256"}, {5, "SHA384"},
                                                     {6, "SHA512"}, {-1, "NOT DEFINED"}};
    for (const auto &s : signs)
        EXPECT_STREQ(svxopSignAsString(s.first), s.second);
    const std::pair<VXLONG, const char *> encs[] = {{0, "NONE"},   {1, "RC2"},
                                                    {2, "DES"},    {3, "3DES"},
                                                    {4, "AES128"}, {5, "AES256"},
                                                    {6, "NOT DEFINED"}};
    for (const auto &e : encs)
        EXPECT_STREQ(svxopEncAsString(e.first), e.second);
}

} // namespace
