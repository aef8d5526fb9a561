/* Non-persistent messages in the shared mapping beside the database: order
 * across both stores, slots running out, units of work holding both kinds,
 * a killed holder of the mapping's lock, and definitions changed by another
 * process while a connection keeps them. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vxm_npstore.h"
#include "vxm_qmgr.h"
#include "vxtest_qm.h"

using vxtest::Codes;
using vxtest::Conn;
using vxtest::Got;

namespace {

const VXLONG kAll = VXOO_INPUT_SHARED | VXOO_OUTPUT | VXOO_BROWSE;
const VXLONG kBufLen = static_cast<VXLONG>(vxm::kNpDataMax) * 2;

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

}  // namespace
