/*
 * Tests the policy store within one process: reads, writes, listings and deletes, the index,
 * policy and marker messages they leave on the policy queue, and the configuration and command
 * events they raise. Helpers decode a browse of the queue: StoredIndex turns the index message
 * into queue names, stored() keeps index and policy messages but drops markers, and intParam and
 * headerOf read PCF fields of event messages. Failures are injected with the adm "hook" command
 * and cleared with "clear all" before the next case, so one case's failure cannot leak into the
 * next. Tests that replace _DL_VXGET with a counting get put VXGET back before checking results.
 */
#include <string.h>

#include <algorithm>
#include <string>

#include "core/policy/svxopEvents.h"
#include "policy_queue.h"
#include "util/rkvxsvc/svc_capture.h"

using policytest::correlIs;
using policytest::Message;
using policytest::Policy;
using policytest::PolicyStore;

namespace {

// Name of the queue that holds the index, the policy messages and the marker; browsed, deleted and
// opened directly by the tests.
const char kPolicyQueue[] = "SYSTEM.PROTECTION.POLICY.QUEUE";

// The index on the policy queue, decoded.
struct StoredIndex : SvxopIndex {
    // svxopInitIndex prepares the fields before svxopIndexFromPcf fills them, and the destructor
    // frees the mappings decoding added, so each StoredIndex owns its list and releases it when it
    // leaves scope.
    StoredIndex() { svxopInitIndex(this); }
    ~StoredIndex() { svxopFreeIndexMappings(this); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // A null mappingList yields an empty vector, which is how an index with no mappings reads
        // as no names.
        for (SvxuListNode *n = mappingList ? mappingList->head : nullptr; n; n = n->next) {
            std::string name(static_cast<SvxopMapping *>(n->element)->queueName);
            // Stored queue names are blank padded, so cutting at the first space turns "Q1"
            // followed by 46 blanks into "Q1"; a name without a blank is kept whole because find
            // returns npos.
            out.push_back(name.substr(0, name.find(' ')));
        }
        return out;
    }
};

// Counts messages whose correlation identifier equals id, such as the index or the marker
// identifier.
size_t countWith(const std::vector<Message> &messages, const VXBYTE *id)
{
    return std::count_if(messages.begin(), messages.end(),
                         [&](const Message &m) { return correlIs(m.md, id); });
}

bool readIndex(const std::vector<Message> &messages, StoredIndex *index)
{
    // Only the first message carrying the index correlation identifier is decoded; false means no
    // index message at all or one that failed to decode, and the decode reason is dropped.
    for (const Message &m : messages)
        if (correlIs(m.md, SvxopIndexCorrelId)) {
            VXLONG reason = 0;
            return svxopIndexFromPcf(m.data.data(), static_cast<VXLONG>(m.data.size()),
                                     index, &reason) == 0;
        }
    return false;
}

// An integer parameter of a PCF message by identifier, found by walking
// every structure (groups and their members alike).
VXLONG intParam(const std::vector<char> &data, VXLONG id)
{
    // The walk starts after the PCF header and reads each structure as if it were an integer
    // parameter, since Type, StrucLength and Parameter lead every structure it meets.
    size_t offset = sizeof(VXCFH);
    // At least 16 bytes must remain for the next structure's leading fields to be read.
    while (offset + 16 <= data.size()) {
        VXCFIN in;
        memcpy(&in, data.data() + offset, sizeof in);
        if (in.Type == VXCFT_INTEGER && in.Parameter == id)
            return in.Value;
        // A StrucLength under 16 ends the walk; without this a zero length would never advance the
        // offset and the loop would not end.
        if (in.StrucLength < 16)
            break;
        offset += static_cast<size_t>(in.StrucLength);
    }
    // -1 marks a parameter that was not found, which the tests compare against real command
    // numbers.
    return -1;
}

VXCFH headerOf(const Message &m)
{
    // Copies the header from the start of the message data, so the message is expected to hold at
    // least a full VXCFH.
    VXCFH h;
    memcpy(&h, m.data.data(), sizeof h);
    return h;
}

// The index and policy messages of a queue's messages (markers aside):
// message identifier and data of each, in queue order.
std::vector<std::pair<std::string, std::vector<char>>> stored(const std::vector<Message> &messages)
{
    std::vector<std::pair<std::string, std::vector<char>>> out;
    for (const Message &m : messages)
        if (!correlIs(m.md, SvxopMarkerCorrelId))
            out.emplace_back(std::string(reinterpret_cast<const char *>(m.md.MsgId), 24),
                             m.data);
    return out;
}

TEST_F(PolicyStore, WithoutAPolicyQueueReadsGiveNoneListsAndWritesFail)
{
    // With the policy queue deleted, a read still answers with an empty policy for the name, while
    // listing and writing report the unknown object.
    adm({"deleteq", qm.name(), kPolicyQueue});
    Policy p;
    EXPECT_EQ(get("Q1", &p), 0);
    EXPECT_EQ(p.qop, 0);
    EXPECT_STREQ(p.policyName, "Q1");
    std::vector<std::string> names;
    EXPECT_EQ(list(&names), VXRC_UNKNOWN_OBJECT_NAME);
    Policy s("", 2, 0, {"CN=A,C=US"});
    EXPECT_EQ(set("Q1", &s), VXRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(PolicyStore, FirstWriteCreatesTheIndexAndReadsSeeIt)
{
    Policy empty;
    // Before any write a read answers reason 0 with no policy, whereas a listing reports no
    // message available.
    EXPECT_EQ(get("Q1", &empty), 0);
    std::vector<std::string> names;
    EXPECT_EQ(list(&names), VXRC_NO_MSG_AVAILABLE);

    Policy s("", 4, 5, {"CN=Alice,O=Example,C=US"}, {"CN=Bob,O=Example,C=US"}, 1, 7);
    s.qop = 2;
    ASSERT_EQ(set("Q1", &s), 0);
    // The write pads the policy name in place to 48 characters: "Q1" plus 46 blanks.
    EXPECT_EQ(std::string(s.policyName), "Q1" + std::string(46, ' '));

    std::vector<Message> messages = browse(kPolicyQueue);
    StoredIndex index;
    ASSERT_TRUE(readIndex(messages, &index));
    EXPECT_EQ(index.names(), std::vector<std::string>{"Q1"});
    // The error queue name is likewise padded to 48: 29 characters plus 19 blanks.
    EXPECT_EQ(std::string(index.errorQueueName),
              "SYSTEM.PROTECTION.ERROR.QUEUE" + std::string(19, ' '));
    // Markers are skipped; every index and policy message must be native-encoded PCF and
    // persistent.
    for (const Message &m : messages) {
        if (correlIs(m.md, SvxopMarkerCorrelId))
            continue;
        EXPECT_EQ(m.md.Encoding, VXENC_NATIVE);
        EXPECT_EQ(memcmp(m.md.Format, "VXPCF   ", 8), 0);
        EXPECT_EQ(m.md.Persistence, VXPER_PERSISTENT);
    }

    Policy got;
    ASSERT_EQ(get("Q1", &got), 0);
    EXPECT_EQ(got.signAlg, 4);
    EXPECT_EQ(got.encAlg, 5);
    EXPECT_EQ(got.qop, 2);
    EXPECT_EQ(got.tolerate, 1);
    EXPECT_EQ(got.auditSetting, 7);
    EXPECT_EQ(policytest::dnList(got.recipientDNs),
              std::vector<std::string>{"CN=Bob,O=Example,C=US"});
    EXPECT_EQ(std::string(got.errorQueueName).substr(0, 29), "SYSTEM.PROTECTION.ERROR.QUEUE");
    Policy other;
    EXPECT_EQ(get("Q2", &other), 0);
    EXPECT_EQ(other.qop, 0);
}

TEST_F(PolicyStore, RewritingKeepsOnePolicyMessagePerQueueAndTheIndexSorted)
{
    // COMMANDEV=1 records command events for reads too, which is why inquiry events are filtered
    // out below.
    adm({"set", qm.name(), "COMMANDEV=1"});
    Policy b1("", 2, 0), a("", 2, 0), b2("", 5, 0);
    b1.qop = a.qop = b2.qop = 1;
    ASSERT_EQ(set("B", &b1), 0);
    ASSERT_EQ(set("A", &a), 0);
    ASSERT_EQ(set("B", &b2), 0);
    std::vector<Message> messages = browse(kPolicyQueue);
    StoredIndex index;
    ASSERT_TRUE(readIndex(messages, &index));
    EXPECT_EQ(index.names(), (std::vector<std::string>{"A", "B"}));
    // Policy messages are what remains after removing the index and marker: two, because rewriting
    // B replaced its message instead of adding one.
    size_t policies = messages.size() - countWith(messages, SvxopIndexCorrelId) -
                      countWith(messages, SvxopMarkerCorrelId);
    EXPECT_EQ(policies, 2u);
    EXPECT_EQ(countWith(messages, SvxopMarkerCorrelId), 1u);
    Policy got;
    ASSERT_EQ(get("B", &got), 0);
    EXPECT_EQ(got.signAlg, 5);

    std::vector<VXLONG> commands;
    // Collects the command identifier of each command event; an event without one would appear as
    // -1.
    for (const Message &m : browse(SVXOP_COMMAND_EVENT_QUEUE))
        commands.push_back(intParam(m.data, VXIACF_COMMAND));
    // Reads raise inquiry events too; the writes are 206, 206, 208.
    commands.erase(std::remove(commands.begin(), commands.end(), 205), commands.end());
    EXPECT_EQ(commands, (std::vector<VXLONG>{206, 206, 208}));
}

TEST_F(PolicyStore, DeletingLeavesAnEmptyIndexAndRefusesUnknownQueues)
{
    // Deleting from a store with no index reports no message available; with an index, an unnamed
    // queue gives an object name error.
    EXPECT_EQ(remove("Q1"), VXRC_NO_MSG_AVAILABLE);
    Policy s("", 1, 0);
    s.qop = 1;
    ASSERT_EQ(set("Q1", &s), 0);
    EXPECT_EQ(remove("OTHER"), VXRC_OBJECT_NAME_ERROR);
    ASSERT_EQ(remove("Q1"), 0);
    StoredIndex index;
    ASSERT_TRUE(readIndex(browse(kPolicyQueue), &index));
    // Deleting the last policy leaves an index with no mappings rather than removing the index.
    EXPECT_TRUE(index.names().empty());
    Policy got;
    EXPECT_EQ(get("Q1", &got), 0);
    EXPECT_EQ(got.signAlg, 0);
    std::vector<std::string> names;
    // With an empty index present, a listing succeeds with no names, unlike the no-index case that
    // answers no message available.
    EXPECT_EQ(list(&names), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(PolicyStore, ListingIsInQueueNameOrder)
{
    // Written out of name order so the listing's order comes from sorting, not from write order.
    for (const char *q : {"Q3", "Q1", "Q2"}) {
        Policy s("", 2, 0);
        s.qop = 1;
        ASSERT_EQ(set(q, &s), 0);
    }
    std::vector<std::string> names;
    ASSERT_EQ(list(&names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Q1", "Q2", "Q3"}));
}

TEST_F(PolicyStore, CreateAndChangeRaiseConfigurationAndCommandEvents)
{
    adm({"set", qm.name(), "CONFIGEV=1"});
    adm({"set", qm.name(), "COMMANDEV=3"});
    Policy first("", 2, 0, {"CN=Alice,C=US"});
    first.qop = 1;
    ASSERT_EQ(set("Q1", &first), 0);
    std::vector<Message> config = browse(SVXOP_CONFIG_EVENT_QUEUE);
    std::vector<Message> command = browse(SVXOP_COMMAND_EVENT_QUEUE);
    // A create raises exactly one configuration event (create object, sequence 1, last) and one
    // command event 206.
    ASSERT_EQ(config.size(), 1u);
    ASSERT_EQ(command.size(), 1u);
    VXCFH h = headerOf(config[0]);
    EXPECT_EQ(h.Type, VXCFT_EVENT);
    EXPECT_EQ(h.Command, VXCMD_CONFIG_EVENT);
    EXPECT_EQ(h.Reason, VXRC_CONFIG_CREATE_OBJECT);
    EXPECT_EQ(h.MsgSeqNumber, 1);
    EXPECT_EQ(h.Control, VXCFC_LAST);
    EXPECT_EQ(memcmp(config[0].md.Format, VXFMT_EVENT, 8), 0);
    EXPECT_EQ(intParam(command[0].data, VXIACF_COMMAND), 206);
    const VXBYTE zeros[24] = {0};
    EXPECT_TRUE(correlIs(command[0].md, zeros));

    Policy second("", 5, 0);
    second.qop = 1;
    ASSERT_EQ(set("Q1", &second), 0);
    config = browse(SVXOP_CONFIG_EVENT_QUEUE);
    command = browse(SVXOP_COMMAND_EVENT_QUEUE);
    // A change adds two configuration events, the old policy (not last, signature algorithm 2)
    // then the new (last, sequence 2, algorithm 5), sharing one non-zero correlation identifier
    // that the 208 command event repeats.
    ASSERT_EQ(config.size(), 3u);
    ASSERT_EQ(command.size(), 2u);
    EXPECT_EQ(headerOf(config[1]).Reason, VXRC_CONFIG_CHANGE_OBJECT);
    EXPECT_EQ(headerOf(config[1]).Control, VXCFC_NOT_LAST);
    EXPECT_EQ(intParam(config[1].data, VXIA_SIGNATURE_ALGORITHM), 2);
    EXPECT_EQ(headerOf(config[2]).Control, VXCFC_LAST);
    EXPECT_EQ(headerOf(config[2]).MsgSeqNumber, 2);
    EXPECT_EQ(intParam(config[2].data, VXIA_SIGNATURE_ALGORITHM), 5);
    EXPECT_EQ(memcmp(config[1].md.CorrelId, config[2].md.CorrelId, 24), 0);
    EXPECT_FALSE(correlIs(config[1].md, zeros));
    EXPECT_EQ(intParam(command[1].data, VXIACF_COMMAND), 208);
    EXPECT_EQ(memcmp(command[1].md.CorrelId, config[1].md.CorrelId, 24), 0);

    // Command events 3: no events for reads.
    Policy got;
    // With COMMANDEV=3 a read adds no command event, so the count stays at 2.
    ASSERT_EQ(get("Q1", &got), 0);
    EXPECT_EQ(browse(SVXOP_COMMAND_EVENT_QUEUE).size(), 2u);

    ASSERT_EQ(remove("Q1"), 0);
    config = browse(SVXOP_CONFIG_EVENT_QUEUE);
    // The delete adds a fourth configuration event with the delete reason and a 207 command event.
    ASSERT_EQ(config.size(), 4u);
    EXPECT_EQ(headerOf(config[3]).Reason, VXRC_CONFIG_DELETE_OBJECT);
    EXPECT_EQ(intParam(browse(SVXOP_COMMAND_EVENT_QUEUE).back().data, VXIACF_COMMAND), 207);
}

TEST_F(PolicyStore, EventsAreLeftOutWhenNotAskedForOrNotKnown)
{
    adm({"set", qm.name(), "CONFIGEV=1"});
    adm({"set", qm.name(), "COMMANDEV=1"});
    Policy s("", 2, 0);
    s.qop = 1;
    // Written with a last argument of 0, the set puts no configuration event even though
    // CONFIGEV=1.
    ASSERT_EQ(set("Q1", &s, 0), 0);
    EXPECT_TRUE(browse(SVXOP_CONFIG_EVENT_QUEUE).empty());
    // With event selectors turned off, neither the write of Q2 nor its read leaves any event.
    adm({"set", qm.name(), "EVENTSELECTORS=NO"});
    ASSERT_EQ(set("Q2", &s), 0);
    Policy got;
    ASSERT_EQ(get("Q2", &got), 0);
    EXPECT_TRUE(browse(SVXOP_CONFIG_EVENT_QUEUE).empty());
    EXPECT_TRUE(browse(SVXOP_COMMAND_EVENT_QUEUE).empty());
}

// An event that cannot be put, of either kind, of a write or a read, is
// logged with its message (KLVDO1002E for a configuration event, KLVDO1003E
// for a command event, inserts queue manager, codes) and fails the
// operation with its reason; a write is backed out whole.
TEST_F(PolicyStore, AnEventThatCannotBePutIsLoggedAndFailsTheOperation)
{
    Policy s("", 2, 0);
    s.qop = 1;
    ASSERT_EQ(set("Q1", &s), 0);
    adm({"set", qm.name(), "CONFIGEV=1"});
    adm({"set", qm.name(), "COMMANDEV=1"});
    enum Operation { Change, Delete, Read, Listing };
    struct Case {
        const char *what;
        const char *call;
        const char *queue;
        Operation operation;
        uint32_t logged;
    };
    const Case cases[] = {
        {"configuration event of a change", "PUT", SVXOP_CONFIG_EVENT_QUEUE, Change, KLVDO1002E},
        {"configuration event of a delete", "PUT", SVXOP_CONFIG_EVENT_QUEUE, Delete, KLVDO1002E},
        {"command event of a change", "PUT1", SVXOP_COMMAND_EVENT_QUEUE, Change, KLVDO1003E},
        {"command event of a delete", "PUT1", SVXOP_COMMAND_EVENT_QUEUE, Delete, KLVDO1003E},
        {"command event of a read", "PUT1", SVXOP_COMMAND_EVENT_QUEUE, Read, KLVDO1003E},
        {"command event of a listing", "PUT1", SVXOP_COMMAND_EVENT_QUEUE, Listing, KLVDO1003E},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Snapshot of the policy queue, compared after the failed operation to show nothing
        // changed.
        const std::vector<Message> before = browse(kPolicyQueue);
        // With no nth or count given, every matching put to that event queue fails with 2030.
        adm({"hook", qm.name(), "fail", c.call, std::string("object=") + c.queue,
             "reason=2030"});
        // The capture collects messages logged while the operation runs, so each case must log its
        // message exactly once.
        qguard::svc::MessageCapture capture;
        Policy changed("", 5, 0);
        changed.qop = 1;
        Policy got;
        std::vector<std::string> names;
        switch (c.operation) {
        case Change: EXPECT_EQ(set("Q1", &changed), 2030); break;
        case Delete: EXPECT_EQ(remove("Q1"), 2030); break;
        case Read: EXPECT_EQ(get("Q1", &got), 2030); break;
        case Listing: EXPECT_EQ(list(&names), 2030); break;
        }
        EXPECT_EQ(capture.count(c.logged), 1u);
        // The inserts are the queue manager name, the completion code 2 and the reason 2030.
        EXPECT_EQ(capture.inserts(c.logged),
                  (std::vector<std::string>{qm.name(), "2", "2030"}));
        adm({"hook", qm.name(), "clear", "all"});
        // Identical identifiers and data show the failed write was backed out whole and the failed
        // read or listing changed nothing.
        EXPECT_EQ(stored(browse(kPolicyQueue)), stored(before));
        ASSERT_EQ(get("Q1", &got, 0), 0);
        EXPECT_EQ(got.signAlg, 2);
    }
}

// The traces of a read of Q1's policy by a process of its own, which
// must find no policy.
std::string traceOfARead(const vxtest::TempQm &qm)
{
    // The trace setting is in effect only for the helper child, whose traces go to its standard
    // error; unsetting it keeps later runs untraced.
    setenv("SVC_VXO_DBG", "vxo:*.9:STDERR:", 1);
    vxtest::RunResult r = vxtest::run({POLICY_HELPER, qm.name(), "get", "Q1"});
    unsetenv("SVC_VXO_DBG");
    // The helper must print an empty policy for Q1, INUSE 0 and success.
    EXPECT_NE(r.out.find("POLICY Q1 0 0 -\nINUSE 0\nRESULT 0 0"), std::string::npos) << r.out;
    return r.err;
}

// A read that finds neither an index nor any message traces that the
// policy queue is empty.
TEST_F(PolicyStore, AnEmptyQueueHasNoPolicyAndIsTracedSo)
{
    const std::string traces = traceOfARead(qm);
    EXPECT_NE(traces.find("Policy queue is empty"), std::string::npos) << traces;
    // An empty queue must not also be traced as holding messages.
    EXPECT_EQ(traces.find("Policy queue holds"), std::string::npos) << traces;
}

// The marker a failed write left: no policy, and a trace of the depth.
TEST_F(PolicyStore, AQueueHoldingOnlyAMarkerHasNoPolicy)
{
    adm({"set", qm.name(), "CONFIGEV=1"});
    // Failing the configuration event put with 2053 makes the write fail and back out, leaving
    // only its marker on the queue.
    adm({"hook", qm.name(), "fail", "PUT", "object=SYSTEM.ADMIN.CONFIG.EVENT",
         "reason=2053"});
    Policy s("", 2, 0);
    s.qop = 1;
    EXPECT_EQ(set("Q1", &s), 2053);
    std::vector<Message> messages = browse(kPolicyQueue);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(correlIs(messages[0].md, SvxopMarkerCorrelId));
    Policy got;
    // A lone marker reads as no policy with reason 0, unlike the orphan policy message below,
    // which fails the read.
    EXPECT_EQ(get("Q1", &got), 0);
    EXPECT_EQ(got.qop, 0);
    const std::string traces = traceOfARead(qm);
    EXPECT_NE(traces.find("Policy queue holds only a marker (depth 1)"), std::string::npos)
        << traces;
    EXPECT_EQ(traces.find("Policy queue is empty"), std::string::npos) << traces;
}

// Policy messages without an index look like a writer replacing it: the
// read waits for the index as long as a writer may hold it, then fails.
TEST_F(PolicyStore, PolicyMessagesWithoutAnIndexFailAReadOnceTheWaitEnds)
{
    vxtest::Conn c(qm);
    VXHOBJ hobj = c.open(kPolicyQueue, VXOO_OUTPUT);
    // Puts a message with no index correlation identifier and no index, which looks like a policy
    // whose index a writer holds.
    ASSERT_EQ(c.put(hobj, "orphan policy").cc, VXCC_OK);
    c.close(&hobj);
    Policy got("", 2, 0, {"CN=Stale"});
    // The Policy is given a DN list and then freed, so the read starts from a freed policy; the
    // checks below show it fills qop and the name again.
    svxopFreePolicy(&got);
    EXPECT_EQ(get("Q1", &got), VXRC_SECURITY_ERROR);
    EXPECT_EQ(got.qop, 0);
    EXPECT_STREQ(got.policyName, "Q1");
}

// A policy message that decodes but fails its checks: its DN lists are
// freed (the leak checker of the sanitizer build sees any left behind) and
// the reader gets the NONE policy with the reason. The damaged message does
// not block its repair: a new write replaces it.
TEST_F(PolicyStore, ADamagedPolicyGivesNoneWithoutLeakingAndCanBeReplaced)
{
    Policy s("", 2, 0, {"CN=Alice,C=US"});
    s.qop = 1;
    ASSERT_EQ(set("Q1", &s), 0);
    // Replace the stored policy message by one whose signer count is wrong.
    StoredIndex index;
    ASSERT_TRUE(readIndex(browse(kPolicyQueue), &index));
    std::vector<Message> messages;
    ASSERT_NO_FATAL_FAILURE(takePolicyMessages(&messages));
    vxtest::Conn c(qm);
    VXHOBJ hobj = c.open(kPolicyQueue, VXOO_OUTPUT);
    for (Message &m : messages) {
        VXLONG count = 2;
        memcpy(m.data.data() + 196, &count, 4);
        // Each changed message goes back with its own descriptor, outside syncpoint, so the index
        // still names it.
        VXMD put = m.md;
        ASSERT_EQ(c.put(hobj, std::string(m.data.begin(), m.data.end()),
                        VXPMO_NO_SYNCPOINT, &put)
                      .cc,
                  VXCC_OK);
    }
    c.close(&hobj);
    Policy got;
    EXPECT_EQ(get("Q1", &got), VXRC_SECURITY_ERROR);
    // Failing checks leave no signer list behind and the NONE policy with qop 0.
    EXPECT_EQ(got.signerDNs, nullptr);
    EXPECT_EQ(got.qop, 0);

    Policy repaired("", 5, 0);
    repaired.qop = 1;
    EXPECT_EQ(set("Q1", &repaired), 0);
    Policy now;
    ASSERT_EQ(get("Q1", &now), 0);
    EXPECT_EQ(now.signAlg, 5);
    // The repair replaces the damaged message instead of adding beside it, leaving exactly three
    // messages.
    EXPECT_EQ(browse(kPolicyQueue).size(), 3u); // index, policy, marker
}

// Counts the gets of the policy store and passes them on.
int g_gets;
void countingGet(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG length,
                 VXPTR buffer, PVXLONG dataLength, PVXLONG cc, PVXLONG rc)
{
    g_gets++;
    VXGET(hconn, hobj, md, gmo, length, buffer, dataLength, cc, rc);
}

// A read at open gets the index and the policy once each, also when the
// index has outgrown the default first buffer of a whole-message get.
TEST_F(PolicyStore, AReadGetsALargeIndexAtTheFirstAttempt)
{
    // Sixty mappings make the index larger than the default first buffer of a whole-message get.
    for (int i = 0; i < 60; i++) {
        Policy s("", 2, 0);
        s.qop = 1;
        ASSERT_EQ(set(("APP.QUEUE." + std::to_string(i)).c_str(), &s), 0);
    }
    g_gets = 0;
    _DL_VXGET = countingGet;
    Policy got;
    VXLONG reason = get("APP.QUEUE.30", &got, 0);
    _DL_VXGET = VXGET;
    ASSERT_EQ(reason, 0);
    EXPECT_EQ(got.signAlg, 2);
    // Exactly two gets, the index and the policy, prove no retry with a larger buffer was needed.
    EXPECT_EQ(g_gets, 2);
}

// A delete whose policy message has gone cannot describe the old policy in
// its events: it fails with 2152, logs KLVDO1002E for the configuration
// event and leaves the index as it was.
TEST_F(PolicyStore, ADeleteWithoutItsPolicyMessageFailsWhenEventsNeedIt)
{
    Policy s("", 2, 0);
    s.qop = 1;
    ASSERT_EQ(set("Q1", &s), 0);
    std::vector<Message> taken;
    // The policy message is taken off the queue while the index still names Q1.
    ASSERT_NO_FATAL_FAILURE(takePolicyMessages(&taken));

    adm({"set", qm.name(), "CONFIGEV=1"});
    qguard::svc::MessageCapture capture;
    // With configuration events on, the delete needs the old policy for its event and refuses.
    EXPECT_EQ(remove("Q1"), VXRC_OBJECT_NAME_ERROR);
    EXPECT_TRUE(capture.contains(KLVDO1002E));
    StoredIndex index;
    ASSERT_TRUE(readIndex(browse(kPolicyQueue), &index));
    EXPECT_EQ(index.names(), std::vector<std::string>{"Q1"});

    adm({"set", qm.name(), "CONFIGEV=0"});
    adm({"set", qm.name(), "COMMANDEV=1"});
    // Command events alone also need it: the delete fails and no command event is put.
    EXPECT_EQ(remove("Q1"), VXRC_OBJECT_NAME_ERROR);
    EXPECT_TRUE(browse(SVXOP_COMMAND_EVENT_QUEUE).empty());
    // Without events the mapping goes.
    EXPECT_EQ(remove("Q1", 0), 0);
}

TEST_F(PolicyStore, MissingArgumentsAreRefused)
{
    // A context for the argument checks below.
    SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_LINE, 0, nullptr, 0, nullptr};
    Policy p;
    // Each missing argument gives its own reason: queue name, connection handle, context and queue
    // manager name are checked separately.
    EXPECT_EQ(getPolicy(qmName(), nullptr, &hconn, &ctx, &p), VXRC_OBJECT_NAME_ERROR);
    EXPECT_EQ(getPolicy(qmName(), "Q1", nullptr, &ctx, &p), VXRC_HCONN_ERROR);
    EXPECT_EQ(getPolicy(qmName(), "Q1", &hconn, nullptr, &p), VXRC_UNEXPECTED_ERROR);
    EXPECT_EQ(getPolicy(nullptr, "Q1", &hconn, &ctx, &p), VXRC_OBJECT_Q_MGR_NAME_ERROR);
    EXPECT_EQ(svxopqSetPolicy(nullptr, "Q1", &hconn, &ctx, &p), VXRC_OBJECT_Q_MGR_NAME_ERROR);
    EXPECT_EQ(svxopqSetPolicy(qmName(), nullptr, &hconn, &ctx, &p), VXRC_OBJECT_NAME_ERROR);
    EXPECT_EQ(deletePolicy(qmName(), "Q1", &hconn, nullptr), VXRC_UNEXPECTED_ERROR);
    SvxuList *list = SvxuListCreate();
    // Listing refuses a null output list in either of its two list arguments.
    EXPECT_EQ(getAllPolicies(qmName(), &hconn, &ctx, nullptr, list), VXRC_UNEXPECTED_ERROR);
    EXPECT_EQ(getAllPolicies(qmName(), &hconn, &ctx, list, nullptr), VXRC_UNEXPECTED_ERROR);
    free(list);
}

} // namespace
