/* Non-persistent messages in the shared mapping beside the database: order
 * across both stores, slots and queue entries running out, units of work
 * holding both kinds or several queues, killed holders of the mapping's
 * locks, and definitions changed by another process while a connection
 * keeps them. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vxm_admin.h"
#include "vxm_npstore.h"
#include "vxm_qmgr.h"
#include "vxtest_qm.h"

using vxtest::Codes;
using vxtest::Conn;
using vxtest::Got;

namespace {

const VXLONG kAll = VXOO_INPUT_SHARED | VXOO_OUTPUT | VXOO_BROWSE;
const VXLONG kBufLen = static_cast<VXLONG>(vxm::kNpDataMax) * 2;

/* What a process stores straight into the mapping: a token, priority 0. */
const VXBYTE kToken[VX_MSG_TOKEN_LENGTH] = {1};
VXMD at_priority_zero() {
  VXMD md = VXMD_DEFAULT;
  md.Priority = 0;
  return md;
}

class VxNpStore : public ::testing::Test {
 protected:
  void SetUp() override { qm.define("Q1"); }
  vxtest::TempQm qm;
};

struct PutCase {
  std::string data;
  VXLONG persistence, priority;
};

Codes put_as(Conn &c, VXHOBJ hobj, const PutCase &p, VXLONG options = VXPMO_NO_SYNCPOINT) {
  VXMD md = VXMD_DEFAULT;
  md.Persistence = p.persistence;
  md.Priority = p.priority;
  return c.put(hobj, p.data, options, &md);
}

/* The data of every message a walk of the queue gives (browse or get). */
std::vector<std::string> walk(Conn &c, VXHOBJ hobj, VXLONG first, VXLONG next) {
  std::vector<std::string> seen;
  for (Got g = c.get(hobj, first, kBufLen); g.cc == VXCC_OK; g = c.get(hobj, next, kBufLen))
    seen.push_back(g.data);
  return seen;
}

std::vector<std::string> browse_all(Conn &c, VXHOBJ hobj) {
  return walk(c, hobj, VXGMO_BROWSE_FIRST, VXGMO_BROWSE_NEXT);
}

std::vector<std::string> get_all(Conn &c, VXHOBJ hobj) {
  return walk(c, hobj, VXGMO_NO_SYNCPOINT, VXGMO_NO_SYNCPOINT);
}

TEST_F(VxNpStore, PriorityAndArrivalOrderHoldAcrossBothStores) {
  /* Persistent messages and non-persistent ones too large for a slot are
   * in the database, the others in the mapping. */
  const std::string big(vxm::kNpDataMax + 1, 'b');
  const PutCase puts[] = {{"p0", VXPER_PERSISTENT, 0},     {"n0", VXPER_NOT_PERSISTENT, 0},
                          {big, VXPER_NOT_PERSISTENT, 0},  {"p5", VXPER_PERSISTENT, 5},
                          {"n5", VXPER_NOT_PERSISTENT, 5}, {"n0b", VXPER_NOT_PERSISTENT, 0},
                          {"p0b", VXPER_PERSISTENT, 0}};
  const std::vector<std::string> order = {"p5", "n5", "p0", "n0", big, "n0b", "p0b"};
  Conn a(qm);
  VXHOBJ hobj = a.open("Q1", kAll);
  for (const PutCase &p : puts) ASSERT_EQ(put_as(a, hobj, p).cc, VXCC_OK);
  EXPECT_EQ(browse_all(a, hobj), order);
  Conn other(qm);
  EXPECT_EQ(get_all(other, other.open("Q1", kAll)), order) << "another connection, same order";
}

TEST_F(VxNpStore, MessagesBeyondTheSlotsGoToTheDatabaseAndNoneIsLost) {
  Conn a(qm);
  VXHOBJ hobj = a.open("Q1", kAll);
  std::vector<std::string> put;
  for (int i = 0; i < vxm::kNpSlots + 5; ++i) {
    put.push_back("m" + std::to_string(i));
    ASSERT_EQ(put_as(a, hobj, {put.back(), VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK) << i;
  }
  vxtest::RunResult list = qm.adm({"list", qm.name()});
  EXPECT_NE(list.out.find("name=Q1 type=local depth=" + std::to_string(put.size())),
            std::string::npos)
      << list.out;
  EXPECT_EQ(get_all(a, hobj), put);
}

/* One unit of work holding messages of both kinds, seen from another
 * connection: nothing before the end, then all (commit) or none (backout);
 * got messages come back in place on backout. */
TEST_F(VxNpStore, UnitOfWorkHoldingBothKindsEndsForBoth) {
  const PutCase puts[] = {{"n", VXPER_NOT_PERSISTENT, 0}, {"p", VXPER_PERSISTENT, 0}};
  Conn a(qm), b(qm);
  VXHOBJ ha = a.open("Q1", kAll), hb = b.open("Q1", kAll);
  for (const PutCase &p : puts) ASSERT_EQ(put_as(a, ha, p, VXPMO_SYNCPOINT).cc, VXCC_OK);
  EXPECT_TRUE(browse_all(b, hb).empty());
  ASSERT_EQ(a.backout().cc, VXCC_OK);
  EXPECT_TRUE(browse_all(b, hb).empty()) << "backout drops both puts";
  for (const PutCase &p : puts) ASSERT_EQ(put_as(a, ha, p, VXPMO_SYNCPOINT).cc, VXCC_OK);
  ASSERT_EQ(a.commit().cc, VXCC_OK);
  const std::vector<std::string> both = {"n", "p"};
  EXPECT_EQ(browse_all(b, hb), both);
  EXPECT_EQ(a.get(ha, VXGMO_SYNCPOINT).data, "n");
  EXPECT_EQ(a.get(ha, VXGMO_SYNCPOINT).data, "p");
  EXPECT_TRUE(browse_all(b, hb).empty()) << "got in a unit of work: hidden";
  ASSERT_EQ(a.backout().cc, VXCC_OK);
  EXPECT_EQ(browse_all(b, hb), both) << "back in place";
  EXPECT_EQ(a.get(ha, VXGMO_SYNCPOINT).data, "n");
  EXPECT_EQ(a.get(ha, VXGMO_SYNCPOINT).data, "p");
  ASSERT_EQ(a.commit().cc, VXCC_OK);
  EXPECT_TRUE(browse_all(b, hb).empty());
}

TEST_F(VxNpStore, AProcessKilledHoldingTheLockLeavesTheMessagesUsable) {
  Conn a(qm);
  VXHOBJ hobj = a.open("Q1", kAll);
  ASSERT_EQ(put_as(a, hobj, {"before", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  const std::string dir = vxm::vxm_qm_dir(qm.name());
  pid_t child = fork();
  if (child == 0) {
    vxm::NpStore s;
    if (!s.open(dir, [] { return int64_t{1}; }) || !s.lock()) _exit(1);
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the holder was killed";
  ASSERT_EQ(put_as(a, hobj, {"after", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  EXPECT_EQ(get_all(a, hobj), (std::vector<std::string>{"before", "after"}));
}

/* A child that stores "held" on Q1 under Q1's lock and keeps the lock
 * until it is killed; -1 when it could not. */
pid_t holding_q1(const std::string &dir) {
  return vxtest::forked_holder([&dir] {
    static vxm::NpStore s;
    const VXMD md = at_priority_zero();
    return s.open(dir, [] { return int64_t{1}; }) && s.lock("Q1") &&
           s.insert("Q1", s.next_id(), 0, kToken, md, "held", 4);
  });
}

/* A process that holds one queue's lock holds up no other queue; killed
 * while it holds it, the next taker of that queue repairs the mapping and
 * finds what the killed process stored. */
TEST_F(VxNpStore, AKilledHolderOfOneQueueHoldsUpNoOtherQueue) {
  qm.define("Q2");
  Conn a(qm);
  VXHOBJ h1 = a.open("Q1", kAll), h2 = a.open("Q2", kAll);
  ASSERT_EQ(put_as(a, h1, {"before", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  const std::string dir = vxm::vxm_qm_dir(qm.name());
  const pid_t child = holding_q1(dir);
  ASSERT_GT(child, 0) << "the child holds the lock of Q1";
  auto other = std::async(std::launch::async, [&] {
    return put_as(a, h2, {"other", VXPER_NOT_PERSISTENT, 0}).cc == VXCC_OK ? get_all(a, h2)
                                                                            : std::vector<std::string>{};
  });
  const bool done = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(done) << "Q2 waited for the holder of Q1";
  EXPECT_EQ(other.get(), (std::vector<std::string>{"other"}));
  ASSERT_EQ(put_as(a, h1, {"after", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  EXPECT_EQ(get_all(a, h1), (std::vector<std::string>{"before", "held", "after"}));
}

/* A put already asleep on a queue's lock when its holder is killed: it
 * takes the lock over, the mapping is repaired, and the killed holder's
 * message stays in its place before the put's. */
TEST_F(VxNpStore, APutAsleepOnAKilledHoldersLockTakesItOverAndRepairs) {
  Conn a(qm);
  VXHOBJ hobj = a.open("Q1", kAll);
  ASSERT_EQ(put_as(a, hobj, {"before", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  const std::string dir = vxm::vxm_qm_dir(qm.name());
  const pid_t child = holding_q1(dir);
  ASSERT_GT(child, 0) << "the child holds the lock of Q1";
  auto put = std::async(std::launch::async, [&] {
    return put_as(a, hobj, {"waiting", VXPER_NOT_PERSISTENT, 0}).cc;
  });
  /* Far longer than a taker spins: the put sleeps on the lock. */
  const bool waited = put.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(waited) << "the put waited for the holder";
  ASSERT_EQ(put.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the put hangs on the killed holder's lock";
  EXPECT_EQ(put.get(), VXCC_OK);
  EXPECT_EQ(get_all(a, hobj), (std::vector<std::string>{"before", "held", "waiting"}));
}

/* More queues hold messages than the mapping has entries for: the messages
 * of the others go to the database, none is lost, and the entries of
 * emptied queues serve other queues. */
TEST_F(VxNpStore, QueuesBeyondTheEntriesUseTheDatabaseAndEntriesServeAgain) {
  Conn a(qm);
  std::vector<VXHOBJ> queues;
  std::ostringstream out, err;
  for (int i = 0; i < vxm::kNpQueues + 3; ++i) {
    const std::string name = "QE." + std::to_string(i);
    ASSERT_EQ(vxm::vxm_admin_define(qm.name(), name, {}, false, out, err), 0) << err.str();
    queues.push_back(a.open(name, kAll));
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    /* From the other end the second time: other queues get the entries. */
    if (round == 1) std::reverse(queues.begin(), queues.end());
    for (size_t i = 0; i < queues.size(); ++i)
      for (const char *data : {"a", "b"})
        ASSERT_EQ(put_as(a, queues[i], {data + std::to_string(i), VXPER_NOT_PERSISTENT, 0}).cc,
                  VXCC_OK);
    for (size_t i = 0; i < queues.size(); ++i)
      EXPECT_EQ(get_all(a, queues[i]),
                (std::vector<std::string>{"a" + std::to_string(i), "b" + std::to_string(i)}));
  }
}

/* One unit of work holding messages of several queues ends on all of them
 * at once. */
TEST_F(VxNpStore, UnitOfWorkOverSeveralQueuesEndsOnAll) {
  qm.define("Q2");
  Conn a(qm), b(qm);
  VXHOBJ a1 = a.open("Q1", kAll), a2 = a.open("Q2", kAll);
  VXHOBJ b1 = b.open("Q1", kAll), b2 = b.open("Q2", kAll);
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    for (VXHOBJ h : {a1, a2})
      ASSERT_EQ(put_as(a, h, {"u", VXPER_NOT_PERSISTENT, 0}, VXPMO_SYNCPOINT).cc, VXCC_OK);
    EXPECT_TRUE(browse_all(b, b1).empty() && browse_all(b, b2).empty());
    ASSERT_EQ((commit ? a.commit() : a.backout()).cc, VXCC_OK);
    const std::vector<std::string> expected =
        commit ? std::vector<std::string>{"u"} : std::vector<std::string>{};
    EXPECT_EQ(get_all(b, b1), expected);
    EXPECT_EQ(get_all(b, b2), expected);
  }
}

/* A message as the test expects it back. */
struct Expected {
  std::string data;
  VXLONG priority;
  VXMD md;
};

VXMD with_correl_id(int n) {
  VXMD md = VXMD_DEFAULT;
  memcpy(md.CorrelId, &n, sizeof n);
  return md;
}

/* Puts data with a priority and correlation identifier n, and enters it in
 * `order` (the delivery order) after every message of its priority. */
void put_expected(Conn &c, VXHOBJ hobj, int n, VXLONG priority, std::vector<Expected> *order) {
  VXMD md = with_correl_id(n);
  md.Priority = priority;
  ASSERT_EQ(c.put(hobj, "m" + std::to_string(n), VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  auto at = std::find_if(order->begin(), order->end(),
                         [&](const Expected &e) { return e.priority < priority; });
  order->insert(at, {"m" + std::to_string(n), priority, md});
}

Got get_by(Conn &c, VXHOBJ hobj, VXLONG options, VXLONG match, const VXMD &md) {
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Version = VXGMO_VERSION_3;
  gmo.MatchOptions = match;
  return c.get(hobj, options, kBufLen, &gmo, &md);
}

/* Many messages of several priorities: gets by correlation or message
 * identifier from any place, a browse whose cursor message another
 * connection takes, and what is left comes in priority and arrival order. */
TEST_F(VxNpStore, OrderAndLookupsHoldAsMessagesComeAndGo) {
  Conn a(qm), b(qm);
  VXHOBJ ha = a.open("Q1", kAll), hb = b.open("Q1", kAll);
  std::vector<Expected> order;
  const VXLONG priorities[] = {0, 5, 9, 5, 3, 0, 9};
  for (int n = 1; n <= 60; ++n) put_expected(a, ha, n, priorities[n % 7], &order);

  for (int pick : {0, 58, 30, 7, 44}) { /* first, last, middles of the order */
    SCOPED_TRACE(pick);
    const VXLONG match = pick % 2 ? VXMO_MATCH_MSG_ID : VXMO_MATCH_CORREL_ID;
    VXMD want = VXMD_DEFAULT;
    if (match == VXMO_MATCH_MSG_ID)
      memcpy(want.MsgId, order[pick].md.MsgId, 24);
    else
      memcpy(want.CorrelId, order[pick].md.CorrelId, 24);
    EXPECT_EQ(get_by(b, hb, VXGMO_NO_SYNCPOINT, match, want).data, order[pick].data);
    order.erase(order.begin() + pick);
    EXPECT_EQ(get_by(b, hb, VXGMO_NO_SYNCPOINT, match, want).rc, VXRC_NO_MSG_AVAILABLE);
  }

  EXPECT_EQ(a.get(ha, VXGMO_BROWSE_FIRST, kBufLen).data, order[0].data);
  EXPECT_EQ(a.get(ha, VXGMO_BROWSE_NEXT, kBufLen).data, order[1].data);
  EXPECT_EQ(get_by(b, hb, VXGMO_NO_SYNCPOINT, VXMO_MATCH_CORREL_ID, order[1].md).data,
            order[1].data)
      << "the message under a's cursor goes";
  order.erase(order.begin() + 1);
  EXPECT_EQ(a.get(ha, VXGMO_BROWSE_NEXT, kBufLen).data, order[1].data);
  put_expected(a, ha, 61, 9, &order);
  std::vector<std::string> rest;
  for (const Expected &e : order) rest.push_back(e.data);
  EXPECT_EQ(get_all(b, hb), rest);
}

/* A get by an identifier on a queue of any depth (a shallow queue keeps no
 * key chains, a deeper one builds them at its first such get and keeps them
 * until it is empty): it takes the first message in delivery order whose
 * identifier matches, never one a unit of work holds, and the same again
 * once the queue has emptied and filled up anew. */
TEST_F(VxNpStore, GetsByIdentifierFindTheFirstMatchAtAnyDepth) {
  const VXLONG priorities[] = {0, 4, 9, 4};
  for (int depth : {1, 8, 9, 30}) {
    const std::string queue = "D" + std::to_string(depth);
    qm.define(queue);
    Conn a(qm), b(qm);
    VXHOBJ ha = a.open(queue, kAll), hb = b.open(queue, kAll);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(queue + " round " + std::to_string(round));
      std::vector<Expected> order; /* delivery order; correlation ids 1 to 3 */
      for (int n = 0; n < depth; ++n) {
        Expected e{"m" + std::to_string(n), priorities[n % 4], with_correl_id(n % 3 + 1)};
        e.md.Priority = e.priority;
        ASSERT_EQ(a.put(ha, e.data, VXPMO_NO_SYNCPOINT, &e.md).cc, VXCC_OK);
        auto at = std::find_if(order.begin(), order.end(),
                               [&](const Expected &o) { return o.priority < e.priority; });
        order.insert(at, e);
      }
      VXMD held = with_correl_id(1);
      held.Priority = 9;
      for (int step = 0; !order.empty(); ++step) {
        /* Put after the first get by identifier, in a unit of work. */
        if (step == 1) {
          ASSERT_EQ(b.put(hb, "held", VXPMO_SYNCPOINT, &held).cc, VXCC_OK);
        }
        /* By correlation identifier, by message identifier of one from
         * the middle, by token of the last. */
        auto want = order.end();
        Got got;
        if (step % 3 == 0) {
          const int correl = step / 3 % 3 + 1;
          want = std::find_if(order.begin(), order.end(), [&](const Expected &o) {
            return memcmp(o.md.CorrelId, &correl, sizeof correl) == 0;
          });
          got = get_by(a, ha, VXGMO_NO_SYNCPOINT, VXMO_MATCH_CORREL_ID, with_correl_id(correl));
        } else if (step % 3 == 1) {
          want = order.begin() + static_cast<long>(order.size() / 2);
          got = get_by(a, ha, VXGMO_NO_SYNCPOINT, VXMO_MATCH_MSG_ID, want->md);
        } else {
          want = order.end() - 1;
          VXGMO gmo = VXGMO_DEFAULT;
          gmo.Version = VXGMO_VERSION_3;
          gmo.MatchOptions = VXMO_MATCH_MSG_ID;
          Got browsed = a.get(ha, VXGMO_BROWSE_FIRST, kBufLen, &gmo, &want->md);
          ASSERT_EQ(browsed.data, want->data);
          gmo.MatchOptions = VXMO_MATCH_MSG_TOKEN;
          memcpy(gmo.MsgToken, browsed.gmo.MsgToken, sizeof gmo.MsgToken);
          got = a.get(ha, VXGMO_NO_SYNCPOINT, kBufLen, &gmo);
        }
        if (want == order.end()) {
          EXPECT_EQ(got.rc, VXRC_NO_MSG_AVAILABLE) << step;
          continue;
        }
        EXPECT_EQ(got.data, want->data) << step;
        order.erase(want);
      }
      if (depth == 1) { /* emptied at the first step */
        ASSERT_EQ(b.put(hb, "held", VXPMO_SYNCPOINT, &held).cc, VXCC_OK);
      }
      EXPECT_EQ(get_by(a, ha, VXGMO_NO_SYNCPOINT, VXMO_MATCH_CORREL_ID, held).rc,
                VXRC_NO_MSG_AVAILABLE);
      ASSERT_EQ(b.commit().cc, VXCC_OK);
      EXPECT_EQ(get_by(a, ha, VXGMO_NO_SYNCPOINT, VXMO_MATCH_CORREL_ID, held).data, "held");
    }
  }
}

/* Messages a killed holder of the lock stored are found again by their
 * order and their identifiers once the next taker has repaired the
 * mapping. */
TEST_F(VxNpStore, MessagesOfAKilledHolderAreFoundByOrderAndIdentifier) {
  Conn a(qm);
  VXHOBJ hobj = a.open("Q1", kAll);
  const std::string dir = vxm::vxm_qm_dir(qm.name());
  pid_t child = fork();
  if (child == 0) {
    vxm::NpStore s;
    if (!s.open(dir, [] { return int64_t{1}; }) || !s.lock()) _exit(1);
    for (int n : {1, 2, 3}) {
      VXMD md = with_correl_id(n);
      md.Priority = n == 2 ? 7 : 0;
      const std::string data = "k" + std::to_string(n);
      if (!s.insert("Q1", s.next_id(), 0, kToken, md, data.data(), data.size())) _exit(1);
    }
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the holder was killed";
  EXPECT_EQ(get_by(a, hobj, VXGMO_NO_SYNCPOINT, VXMO_MATCH_CORREL_ID, with_correl_id(3)).data,
            "k3");
  ASSERT_EQ(put_as(a, hobj, {"after", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  EXPECT_EQ(get_all(a, hobj), (std::vector<std::string>{"k2", "k1", "after"}));
}

/* The messages of the mapping's queue, counted under its lock. */
int64_t np_count(const std::string &dir, const std::string &queue) {
  vxm::NpStore s;
  if (!s.open(dir, [] { return int64_t{1}; })) return -1;
  vxm::NpLock lock(s, queue);
  return lock.ok() ? s.counts(queue).all : -1;
}

/* A process killed while it owns slots: one filled for a put and never
 * linked, one whose message it had taken out of the queue (a get outside a
 * unit of work) and not yet read. The message taken out is gone, as a real
 * queue manager loses a non-persistent message, and no other; the filled
 * one never appears; and both slots serve again, freed by the repair after
 * a death holding a lock, else once the free slots run out. */
TEST_F(VxNpStore, SlotsOfAKilledOwnerAreFreedAndNoMessageComesTwice) {
  for (const bool diesHolding : {false, true}) {
    SCOPED_TRACE(diesHolding ? "killed holding the lock" : "killed without a lock");
    Conn a(qm);
    VXHOBJ hobj = a.open("Q1", kAll);
    for (const char *data : {"first", "second"})
      ASSERT_EQ(put_as(a, hobj, {data, VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
    const std::string dir = vxm::vxm_qm_dir(qm.name());
    pid_t child = fork();
    if (child == 0) {
      vxm::NpStore s;
      if (!s.open(dir, [] { return int64_t{1}; })) _exit(1);
      const int filled = s.reserve();
      if (filled < 0 || !s.fill(filled, "Q1", kToken, at_priority_zero(), "never linked", 12) ||
          !s.lock("Q1"))
        _exit(1);
      int first = -1;
      s.walk("Q1", nullptr, [&](const vxm::NpMessage &m) {
        first = m.slot;
        return false;
      });
      if (first < 0) _exit(1);
      s.take_out(first);
      if (!diesHolding) s.unlock();
      raise(SIGKILL);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the owner was killed";
    EXPECT_EQ(browse_all(a, hobj), (std::vector<std::string>{"second"}));
    /* Every slot holds a message again: none stays with the dead owner. */
    for (int i = 1; i < vxm::kNpSlots; ++i)
      ASSERT_EQ(put_as(a, hobj, {"m" + std::to_string(i), VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
    EXPECT_EQ(np_count(dir, "Q1"), vxm::kNpSlots);
    const std::vector<std::string> all = get_all(a, hobj);
    ASSERT_EQ(all.size(), static_cast<size_t>(vxm::kNpSlots));
    EXPECT_EQ(all.front(), "second");
    EXPECT_EQ(std::count(all.begin(), all.end(), "never linked"), 0);
  }
}

/* A message stored by a process holding every lock takes its identifier
 * from the shared counter, above the block of identifiers a queue keeps:
 * the queue's later messages, of either store, still come after it. */
TEST_F(VxNpStore, ArrivalOrderHoldsAfterAStoreWithEveryLock) {
  Conn a(qm);
  VXHOBJ hobj = a.open("Q1", kAll);
  ASSERT_EQ(put_as(a, hobj, {"one", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  const std::string dir = vxm::vxm_qm_dir(qm.name());
  pid_t child = fork();
  if (child == 0) {
    vxm::NpStore s;
    if (!s.open(dir, [] { return int64_t{1}; }) || !s.lock() ||
        !s.insert("Q1", s.next_id(), 0, kToken, at_priority_zero(), "two", 3))
      _exit(1);
    s.unlock();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(put_as(a, hobj, {"three", VXPER_PERSISTENT, 0}).cc, VXCC_OK);
  EXPECT_EQ(get_all(a, hobj), (std::vector<std::string>{"one", "two", "three"}));
}

struct AlterCase {
  const char *attr;
  std::string second;  /* data of the second put */
  VXLONG rc;
};

/* A connection keeps the queue's definition; a change by another process
 * is seen by its next call. */
TEST_F(VxNpStore, DefinitionChangedByAnotherProcessIsSeenByTheNextPut) {
  const AlterCase cases[] = {
      {"maxdepth=1", "x", VXRC_Q_FULL},
      {"maxmsgl=1", "xx", VXRC_MSG_TOO_BIG_FOR_Q},
  };
  for (const AlterCase &c : cases) {
    SCOPED_TRACE(c.attr);
    Conn a(qm);
    VXHOBJ hobj = a.open("Q1", kAll);
    ASSERT_EQ(put_as(a, hobj, {"x", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
    ASSERT_EQ(qm.adm({"alter", qm.name(), "Q1", c.attr}).status, 0);
    EXPECT_EQ(put_as(a, hobj, {c.second, VXPER_NOT_PERSISTENT, 0}).rc, c.rc);
    get_all(a, hobj);
    ASSERT_EQ(qm.adm({"alter", qm.name(), "Q1", "maxdepth=0", "maxmsgl=4096"}).status, 0);
  }
}

/* Puts and gets from several processes racing on a queue kept at zero or
 * one message (consumers outrun producers): every message is got once,
 * and each consumer gets a producer's messages of one priority in the
 * order they were put. */
TEST_F(VxNpStore, PutsAndGetsRacingOnANearlyEmptyQueueLoseNoneAndKeepOrder) {
  const int producers = 3, consumers = 3, each = 300;
  std::vector<pid_t> children;
  std::vector<int> outputs;
  for (int c = 0; c < consumers; ++c) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      Conn conn(qm);
      VXHOBJ hobj = conn.open("Q1", kAll);
      VXGMO gmo = VXGMO_DEFAULT;
      gmo.Version = VXGMO_VERSION_3;
      gmo.MatchOptions = VXMO_NONE;
      gmo.WaitInterval = 10000;
      std::string got;
      for (Got g = conn.get(hobj, VXGMO_WAIT | VXGMO_NO_SYNCPOINT, 64, &gmo);
           g.cc == VXCC_OK && g.data != "end";
           g = conn.get(hobj, VXGMO_WAIT | VXGMO_NO_SYNCPOINT, 64, &gmo))
        got += g.data + "\n";
      _exit(write(out[1], got.data(), got.size()) == static_cast<ssize_t>(got.size()) ? 0 : 1);
    }
    close(out[1]);
    children.push_back(child);
    outputs.push_back(out[0]);
  }
  std::vector<pid_t> putters;
  for (int p = 0; p < producers; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      Conn conn(qm);
      VXHOBJ hobj = conn.open("Q1", kAll);
      for (int i = 0; i < each; ++i) {
        const PutCase m{std::to_string(p) + " " + std::to_string(i % 3) + " " + std::to_string(i),
                        VXPER_NOT_PERSISTENT, i % 3};
        if (put_as(conn, hobj, m).cc != VXCC_OK) _exit(1);
      }
      _exit(0);
    }
    putters.push_back(child);
  }
  for (pid_t child : putters) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every put succeeded";
  }
  /* Behind every message put: priority 0, arrived last. */
  {
    Conn a(qm);
    VXHOBJ hobj = a.open("Q1", kAll);
    for (int c = 0; c < consumers; ++c)
      ASSERT_EQ(put_as(a, hobj, {"end", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
  }
  std::vector<std::string> all;
  for (size_t c = 0; c < children.size(); ++c) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(outputs[c], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(outputs[c]);
    int status = 0;
    ASSERT_EQ(waitpid(children[c], &status, 0), children[c]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream lines(got);
    std::map<std::pair<int, int>, int> last; /* producer and priority: last sequence */
    for (std::string line; std::getline(lines, line);) {
      all.push_back(line);
      int producer = -1, priority = -1, seq = -1;
      std::istringstream(line) >> producer >> priority >> seq;
      auto seen = last.find({producer, priority});
      if (seen != last.end()) {
        EXPECT_LT(seen->second, seq) << "consumer " << c << " got " << line << " out of order";
      }
      last[{producer, priority}] = seq;
    }
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a message got twice";
  EXPECT_EQ(all.size(), static_cast<size_t>(producers * each)) << "every message got";
}

struct KilledSideCase {
  const char *what;
  std::vector<std::string> before;  /* put before the holder's locks */
  std::function<bool(vxm::NpStore &)> hold;
  std::vector<std::string> first;   /* got once the holder is killed */
};

/* A process killed holding one side of a queue's locks: what it did is
 * repaired by the next taker of either side, a put or a get after it
 * neither hangs nor loses another's message, and what it had not linked
 * never appears. */
TEST_F(VxNpStore, AHolderOfOneSideKilledAtAnyPointIsRepaired) {
  const auto filled = [](vxm::NpStore &s) {
    const int slot = s.reserve();
    return slot >= 0 && s.fill(slot, "Q1", kToken, at_priority_zero(), "killed", 6) &&
                   s.lock("Q1", vxm::NP_PUT_SIDE)
               ? slot
               : -1;
  };
  const KilledSideCase cases[] = {
      {"a putter before it links its message", {}, [&](vxm::NpStore &s) { return filled(s) >= 0; },
       {}},
      {"a putter after it linked its message", {},
       [&](vxm::NpStore &s) {
         const int slot = filled(s);
         return slot >= 0 && s.publish(slot, s.next_id(), 0);
       },
       {"killed"}},
      {"a getter that took a message out", {"first", "second"},
       [](vxm::NpStore &s) {
         if (!s.lock("Q1", vxm::NP_GET_SIDE)) return false;
         int first = -1;
         s.walk("Q1", nullptr, [&](const vxm::NpMessage &m) {
           first = m.slot;
           return false;
         });
         if (first >= 0) s.take_out(first);
         return first >= 0;
       },
       {"second"}},
  };
  const std::string dir = vxm::vxm_qm_dir(qm.name());
  for (const KilledSideCase &c : cases) {
    SCOPED_TRACE(c.what);
    Conn a(qm);
    VXHOBJ hobj = a.open("Q1", kAll);
    /* The queue has its entry, as one in use has. */
    ASSERT_EQ(put_as(a, hobj, {"warm", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
    ASSERT_EQ(get_all(a, hobj), std::vector<std::string>{"warm"});
    for (const std::string &data : c.before)
      ASSERT_EQ(put_as(a, hobj, {data, VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
    const pid_t child = vxtest::forked_holder([&] {
      static vxm::NpStore s;
      return s.open(dir, [] { return int64_t{1}; }) && c.hold(s);
    });
    ASSERT_GT(child, 0) << "the child holds its lock";
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(get_all(a, hobj), c.first);
    ASSERT_EQ(put_as(a, hobj, {"after", VXPER_NOT_PERSISTENT, 0}).cc, VXCC_OK);
    EXPECT_EQ(get_all(a, hobj), std::vector<std::string>{"after"});
  }
}

/* A put finds room by the messages gets took out meanwhile: the queue's
 * depth limit holds exactly as messages come and go. */
TEST_F(VxNpStore, TheDepthLimitHoldsAsGetsMakeRoom) {
  ASSERT_EQ(qm.adm({"alter", qm.name(), "Q1", "maxdepth=3"}).status, 0);
  Conn a(qm), b(qm);
  VXHOBJ ha = a.open("Q1", kAll), hb = b.open("Q1", kAll);
  int depth = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    if (i % 5 == 4) {
      ASSERT_EQ(b.get(hb, VXGMO_NO_SYNCPOINT).cc, depth > 0 ? VXCC_OK : VXCC_FAILED);
      depth = std::max(depth - 1, 0);
      continue;
    }
    EXPECT_EQ(put_as(a, ha, {"m", VXPER_NOT_PERSISTENT, 0}).rc,
              depth < 3 ? VXRC_NONE : VXRC_Q_FULL);
    if (depth < 3) ++depth;
  }
}

}  // namespace
