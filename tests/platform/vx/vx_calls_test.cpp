/* The queuing calls of libvxm, driven in-process on a private queue
 * manager: units of work, truncation, browse cursors and tokens, exclusive
 * input, waiting, inquiry, message handles, authority and fault hooks. */
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "vxtest_qm.h"

using vxtest::Codes;
using vxtest::Conn;
using vxtest::Got;
using vxtest::RunResult;

namespace {

// Shared input, the open mode most tests use for reading Q1.
const VXLONG kIn = VXOO_INPUT_SHARED;
// A destructive get outside any unit of work, used wherever a test does not care about syncpoint.
const VXLONG kGet = VXGMO_NO_SYNCPOINT;

class VxCalls : public ::testing::Test {
 protected:
  // Every test starts with Q1 on the fixture's queue manager. Tests that need other settings or
  // hooks build their own vxtest::TempQm.
  void SetUp() override { qm.define("Q1"); }
  vxtest::TempQm qm;
};

// One VXCONN attempt: the raw 48-byte name field and the completion and reason codes expected for
// it.
struct ConnectCase {
  std::string field;  /* the 48 bytes given */
  VXLONG cc, rc;
};

TEST_F(VxCalls, ConnectNamesTable) {
  // Pads to exactly 48 bytes. The name must not be longer than 48 characters.
  auto padded = [](const std::string &name, char pad) {
    return name + std::string(48 - name.size(), pad);
  };
  // Blank and NUL padding of the real name are both accepted. Empty, path-like and dot-leading
  // names are name errors, and a well-formed but absent name is not-available.
  const ConnectCase cases[] = {
      {padded(qm.name(), ' '), VXCC_OK, VXRC_NONE},
      {padded(qm.name(), '\0'), VXCC_OK, VXRC_NONE},
      {padded("", ' '), VXCC_FAILED, VXRC_Q_MGR_NAME_ERROR},
      {padded("../" + qm.name(), ' '), VXCC_FAILED, VXRC_Q_MGR_NAME_ERROR},
      {padded(".hidden", ' '), VXCC_FAILED, VXRC_Q_MGR_NAME_ERROR},
      {padded("NO_SUCH_QM", ' '), VXCC_FAILED, VXRC_Q_MGR_NOT_AVAILABLE},
  };
  std::vector<VXHCONN> handles;
  for (const ConnectCase &c : cases) {
    SCOPED_TRACE(c.field);
    VXHCONN h = VXHC_UNUSABLE_HCONN;
    Codes codes;
    // The field goes in through data(), so VXCONN sees all 48 bytes, including any NUL padding.
    VXCONN(c.field.data(), &h, &codes.cc, &codes.rc);
    EXPECT_EQ(codes.cc, c.cc);
    EXPECT_EQ(codes.rc, c.rc);
    if (codes.cc != VXCC_OK) continue;
    EXPECT_TRUE(h != 0 && h != VXHC_UNUSABLE_HCONN);
    // Handles from earlier successful cases are still connected here, so equal values would mean
    // one connection was handed out twice.
    for (VXHCONN other : handles) EXPECT_NE(h, other) << "every connect is a new connection";
    handles.push_back(h);
  }
  // Each handle disconnects once successfully. A second VXDISC on the same variable must report
  // HCONN_ERROR.
  for (VXHCONN &h : handles) {
    Codes codes;
    VXDISC(&h, &codes.cc, &codes.rc);
    EXPECT_EQ(codes.cc, VXCC_OK);
    VXDISC(&h, &codes.cc, &codes.rc);
    EXPECT_EQ(codes.rc, VXRC_HCONN_ERROR);
  }
}

/* A user who may not open one of the queue manager's files, or make one
 * that the connect makes, gets 2059 at the connect and a line on standard
 * error naming the file; a queue manager that does not exist gets 2059 and
 * no line. */
TEST_F(VxCalls, ConnectNamesTheFileItCannotOpen) {
  if (!vxtest::can_switch_user()) GTEST_SKIP() << "starting unprivileged processes needs root";
  // Put by the current user first, so the store and its files exist before any of them is closed.
  RunResult put = vxtest::run({vxtest::bin("vxmput"), qm.name(), "Q1", "m1"});
  ASSERT_EQ(put.status, 0) << put.out << put.err;
  const std::string dir = qm.dataPath() + "/qmgrs/" + qm.name();
  const struct {
    const char *file;  /* closed to the user, or null: none */
    bool missing;      /* instead: the file and the other journal file removed,
                          the directory closed to the user */
    std::string qm;
    const char *line;  /* expected on standard error, or null: nothing */
  } cases[] = {
      {"qm.db", false, qm.name(), "cannot open "},
      {"qm.wake", false, qm.name(), "cannot open "},
      {"qm.db-wal", true, qm.name(), "cannot create "},
      {nullptr, false, "NO_SUCH_QM", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.qm + (c.file ? std::string(" ") + c.file : ""));
    qm.open_files_to_all();
    if (c.missing) {
      // Both journal files are removed and the directory is made 0755, so kNobody can enter it but
      // cannot create qm.db-wal again. The expected line for that case is "cannot create".
      for (const char *journal : {"qm.db-wal", "qm.db-shm"}) unlink((dir + "/" + journal).c_str());
      ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    } else if (c.file != nullptr) {
      // 0600 keeps the named file to its owner, so kNobody's open of it fails.
      ASSERT_EQ(chmod((dir + "/" + c.file).c_str(), 0600), 0);
    }
    RunResult r = vxtest::run({vxtest::bin("vxmput"), c.qm, "Q1", "m2"}, "", vxtest::kNobody);
    // Every case, the absent queue manager included, must show the same connect failure in
    // vxmput's output. Only standard error tells the cases apart.
    EXPECT_NE(r.out.find("CONN cc=2 reason=2059"), std::string::npos) << r.out << r.err;
    if (c.line == nullptr) {
      EXPECT_EQ(r.err.find("vxm: queue manager"), std::string::npos) << r.err;
      continue;
    }
    // For the qm.db case the expected line is "vxm: queue manager <name>: cannot open <dir>/qm.db:
    // Permission denied" and a newline.
    EXPECT_NE(r.err.find("vxm: queue manager " + c.qm + ": " + c.line + dir + "/" + c.file +
                         ": Permission denied\n"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(VxCalls, SyncpointPutIsInvisibleUntilCommit) {
  Conn a(qm), b(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = b.open("Q1", kIn);
  EXPECT_EQ(a.put(out, "m1", VXPMO_SYNCPOINT).cc, VXCC_OK);
  // b cannot see the message a put under syncpoint until a commits. After a's backout, m2 is gone
  // for good, not merely delayed.
  EXPECT_EQ(b.get(in, kGet).rc, VXRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(a.commit().cc, VXCC_OK);
  EXPECT_EQ(b.get(in, kGet).data, "m1");
  EXPECT_EQ(a.put(out, "m2", VXPMO_SYNCPOINT).cc, VXCC_OK);
  EXPECT_EQ(a.backout().cc, VXCC_OK);
  EXPECT_EQ(b.get(in, kGet).rc, VXRC_NO_MSG_AVAILABLE);
  /* Nothing pending: both still succeed. */
  EXPECT_EQ(b.commit().cc, VXCC_OK);
  EXPECT_EQ(b.backout().cc, VXCC_OK);
}

TEST_F(VxCalls, BackoutRestoresAGotMessageInPlace) {
  Conn a(qm), b(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), browse = a.open("Q1", VXOO_BROWSE);
  VXHOBJ in = b.open("Q1", kIn);
  for (const char *m : {"m1", "m2", "m3"}) a.put(out, m);
  // b takes m1 inside a unit of work. While that is pending, a's browse starts at m2, so the taken
  // message is hidden from every other connection.
  EXPECT_EQ(b.get(in, VXGMO_SYNCPOINT).data, "m1");
  EXPECT_EQ(a.get(browse, VXGMO_BROWSE_FIRST).data, "m2") << "hidden from everyone at once";
  EXPECT_EQ(b.backout().cc, VXCC_OK);
  EXPECT_EQ(a.get(browse, VXGMO_BROWSE_FIRST).data, "m1");
  // After the backout the order is still m1, m2, m3. m1 went back to the head of the queue, not to
  // the end.
  for (const char *m : {"m1", "m2", "m3"}) EXPECT_EQ(b.get(in, kGet).data, m);
}

/* A message got in a unit of work that is backed out, and only such a
 * one, comes back with its backout count one higher; a commit or a get
 * outside the unit of work counts nothing, and a put stores 0 whatever
 * the descriptor says. Both stores alike. */
TEST_F(VxCalls, BackoutCountsTheBackoutsOfAGotMessage) {
  // Runs both persistence kinds with fresh connections on the same Q1. The last get of each pass
  // checks that Q1 is empty again.
  for (VXLONG persistence : {VXPER_PERSISTENT, VXPER_NOT_PERSISTENT}) {
    SCOPED_TRACE(persistence == VXPER_PERSISTENT ? "persistent" : "not persistent");
    Conn a(qm), b(qm);
    VXHOBJ out = a.open("Q1", VXOO_OUTPUT), browse = a.open("Q1", VXOO_BROWSE);
    VXHOBJ in = b.open("Q1", kIn);
    VXMD md = VXMD_DEFAULT;
    md.Persistence = persistence;
    // The 7 given on the put is not stored: the browse right after reads 0.
    md.BackoutCount = 7;
    ASSERT_EQ(a.put(out, "m1", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
    EXPECT_EQ(a.get(browse, VXGMO_BROWSE_FIRST).md.BackoutCount, 0);
    // Traced: on pass 1 the get reads 0, the backout happens, and the browse reads 1. On pass 2
    // the get reads 1 and the browse reads 2.
    for (VXLONG backouts : {1, 2}) {
      EXPECT_EQ(b.get(in, VXGMO_SYNCPOINT).md.BackoutCount, backouts - 1);
      EXPECT_EQ(b.backout().cc, VXCC_OK);
      EXPECT_EQ(a.get(browse, VXGMO_BROWSE_FIRST).md.BackoutCount, backouts);
    }
    // a's own unit of work commits m2 and leaves m1's count at 2. m1, at the head, is then read
    // outside a unit of work with count 2. m2, got inside a committed unit of work, reads 0.
    ASSERT_EQ(a.put(out, "m2", VXPMO_SYNCPOINT).cc, VXCC_OK);
    EXPECT_EQ(a.commit().cc, VXCC_OK);
    EXPECT_EQ(b.get(in, kGet).md.BackoutCount, 2);
    EXPECT_EQ(b.get(in, VXGMO_SYNCPOINT).md.BackoutCount, 0);
    EXPECT_EQ(b.commit().cc, VXCC_OK);
    EXPECT_EQ(b.get(in, kGet).rc, VXRC_NO_MSG_AVAILABLE);
  }
}

TEST_F(VxCalls, PriorityThenArrivalOrder) {
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn);
  const std::pair<const char *, VXLONG> puts[] = {{"low1", 1}, {"high", 7}, {"low2", 1}};
  for (const auto &p : puts) {
    VXMD md = VXMD_DEFAULT;
    md.Priority = p.second;
    a.put(out, p.first, VXPMO_NO_SYNCPOINT, &md);
  }
  // high has priority 7 and comes first. low1 and low2 share priority 1 and come in the order they
  // were put.
  for (const char *m : {"high", "low1", "low2"}) EXPECT_EQ(a.get(in, kGet).data, m);
}

// A six-slot expected list. Shorter lists end at a null entry, which stops the copy in the test.
struct BrowseWalkCase {
  const char *name;
  char correl;              /* 0: match any */
  const char *expected[6];  /* in browse order, ends at a null */
};

/* Browse first, then next until 2033, over priorities 1, 7 and 4 mixed, a
 * message held by another unit of work, with and without a CorrelId match:
 * the cursor moves through priority, then arrival, skipping nothing. */
TEST_F(VxCalls, BrowseWalkTable) {
  // Traced for "any": the priority-7 messages in arrival order a7, c7, e7 (held is skipped), then
  // f4, then b1 and d1. Correl x and y keep only their own messages in that same order.
  const BrowseWalkCase cases[] = {
      {"any", 0, {"a7", "c7", "e7", "f4", "b1", "d1"}},
      {"correl x", 'x', {"a7", "f4", "b1", nullptr}},
      {"correl y", 'y', {"c7", "d1", nullptr}},
  };
  const struct {
    const char *data;
    VXLONG priority;
    char correl;
  } puts[] = {{"a7", 7, 'x'}, {"b1", 1, 'x'}, {"c7", 7, 'y'}, {"held", 7, 'y'},
              {"d1", 1, 'y'}, {"e7", 7, 'z'}, {"f4", 4, 'x'}};
  Conn a(qm), other(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), b = a.open("Q1", VXOO_BROWSE);
  // Keeps the descriptor of the "held" put. The put filled in its MsgId, which the get below
  // matches on.
  VXMD held = VXMD_DEFAULT;
  for (const auto &p : puts) {
    VXMD md = VXMD_DEFAULT;
    md.Priority = p.priority;
    memset(md.CorrelId, p.correl, sizeof md.CorrelId);
    a.put(out, p.data, VXPMO_NO_SYNCPOINT, &md);
    if (std::string(p.data) == "held") held = md;
  }
  VXGMO byMsgId = VXGMO_DEFAULT;
  byMsgId.Version = VXGMO_VERSION_2;
  byMsgId.MatchOptions = VXMO_MATCH_MSG_ID;
  // other gets "held" under syncpoint and never commits during the walks. The message stays held
  // by another unit of work in every case.
  EXPECT_EQ(other.get(other.open("Q1", kIn), VXGMO_SYNCPOINT, 100, &byMsgId, &held).data,
            "held");
  for (const BrowseWalkCase &c : cases) {
    SCOPED_TRACE(c.name);
    VXGMO gmo = VXGMO_DEFAULT;
    // Version 2 is required for MatchOptions to be read. Matching is on CorrelId, using the case's
    // byte.
    gmo.Version = VXGMO_VERSION_2;
    gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
    VXLONG options = VXGMO_BROWSE_FIRST;
    std::vector<std::string> seen;
    for (;;) {
      VXMD md = VXMD_DEFAULT;
      // A fresh descriptor before each get, so every get matches on the case's byte whatever the
      // previous get left in md.
      memset(md.CorrelId, c.correl, sizeof md.CorrelId);
      Got g = a.get(b, options, 100, &gmo, &md);
      // The walk ends on the first failed get, which must be no-message-available. Any other
      // failure also ends it but fails the check.
      if (g.cc != VXCC_OK) {
        EXPECT_EQ(g.rc, VXRC_NO_MSG_AVAILABLE);
        break;
      }
      seen.push_back(g.data);
      options = VXGMO_BROWSE_NEXT;
    }
    std::vector<std::string> expected;
    for (const char *e : c.expected)
      if (e != nullptr) expected.push_back(e); else break;
    EXPECT_EQ(seen, expected);
  }
}

struct TruncationCase {
  const char *name;
  VXLONG options;
  VXLONG bufLen;
  VXLONG cc, rc;
  bool stays;
};

TEST_F(VxCalls, TruncationTable) {
  // Each case puts "abcdef" (6 bytes) and gets it into a 3-byte or 6-byte buffer. Only a
  // destructive get that accepts truncation, or that fits, removes the message.
  const TruncationCase cases[] = {
      {"destructive, refused", kGet, 3, VXCC_WARNING, VXRC_TRUNCATED_MSG_FAILED, true},
      {"destructive, accepted", kGet | VXGMO_ACCEPT_TRUNCATED_MSG, 3, VXCC_WARNING,
       VXRC_TRUNCATED_MSG_ACCEPTED, false},
      {"browse, refused", VXGMO_BROWSE_FIRST, 3, VXCC_WARNING, VXRC_TRUNCATED_MSG_FAILED, true},
      {"browse, accepted", VXGMO_BROWSE_FIRST | VXGMO_ACCEPT_TRUNCATED_MSG, 3, VXCC_WARNING,
       VXRC_TRUNCATED_MSG_ACCEPTED, true},
      {"fits", kGet, 6, VXCC_OK, VXRC_NONE, false},
  };
  Conn a(qm);
  // One handle opened for both input and browse serves every case.
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn | VXOO_BROWSE);
  for (const TruncationCase &c : cases) {
    SCOPED_TRACE(c.name);
    VXHOBJ h = in;
    a.put(out, "abcdef");
    Got g = a.get(h, c.options, c.bufLen);
    EXPECT_EQ(g.cc, c.cc);
    EXPECT_EQ(g.rc, c.rc);
    // dataLength reports the full 6 bytes either way. With bufLen 3 the data is "abc" and
    // ReturnedLength is 3. With bufLen 6 it is "abcdef" and 6.
    EXPECT_EQ(g.dataLength, 6);
    EXPECT_EQ(g.data, std::string("abcdef").substr(0, c.bufLen));
    EXPECT_EQ(g.gmo.ReturnedLength, c.bufLen < 6 ? c.bufLen : 6);
    EXPECT_NE(std::string(g.md.PutApplName, 4), std::string(4, '\0')) << "descriptor written";
    // Draining get with a 100-byte buffer. It succeeds exactly when the case's get left the
    // message in place, and it empties Q1 for the next case.
    Got left = a.get(in, kGet, 100);
    EXPECT_EQ(left.cc == VXCC_OK, c.stays);
  }
}

TEST_F(VxCalls, RefusedTruncationKeepsTheBrowseCursor) {
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), b = a.open("Q1", VXOO_BROWSE);
  a.put(out, "short");
  a.put(out, "a longer message");
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_FIRST, 10).data, "short");
  // Two refused BROWSE_NEXT calls in a row with a 10-byte buffer both hit the 16-byte message. The
  // refusal did not move the cursor past it, so the 100-byte browse then reads it.
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_NEXT, 10).rc, VXRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_NEXT, 10).rc, VXRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_NEXT, 100).data, "a longer message");
}

TEST_F(VxCalls, ZeroLengthMessages) {
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn);
  EXPECT_EQ(a.put(out, "").cc, VXCC_OK);
  // A zero-length message fits a zero-length buffer, so the get completes without a truncation
  // warning.
  Got g = a.get(in, kGet, 0);
  EXPECT_EQ(g.cc, VXCC_OK);
  EXPECT_EQ(g.dataLength, 0);
}

TEST_F(VxCalls, BrowseCursorAndRemovalByToken) {
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), b = a.open("Q1", VXOO_BROWSE | kIn);
  VXHOBJ in = a.open("Q1", kIn);
  for (const char *m : {"m1", "m2", "m3"}) a.put(out, m);
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_FIRST).data, "m1");
  // Keeps the whole gmo returned by the browse, including the MsgToken that later removes m2
  // through another handle.
  Got second = a.get(b, VXGMO_BROWSE_NEXT);
  EXPECT_EQ(second.data, "m2");
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_MSG_UNDER_CURSOR).data, "m2");
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_FIRST).data, "m1") << "first restarts from the head";
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_NEXT).data, "m2");
  /* Removal by token through another handle of the queue. */
  VXGMO byToken = second.gmo;
  // The copied gmo keeps second's MsgToken. Switching MatchOptions to token matching makes the get
  // through in remove exactly m2.
  byToken.MatchOptions = VXMO_MATCH_MSG_TOKEN;
  EXPECT_EQ(a.get(in, kGet, 4096, &byToken).data, "m2");
  // The token matches only the message already removed, so the same get finds nothing.
  EXPECT_EQ(a.get(in, kGet, 4096, &byToken).rc, VXRC_NO_MSG_AVAILABLE);
  // The cursor still sits on the removed m2, so browsing under it finds nothing. BROWSE_NEXT then
  // moves on to m3.
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_MSG_UNDER_CURSOR).rc, VXRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_NEXT).data, "m3");
  // A destructive get under the cursor through b, which is opened for input as well as browse. It
  // removes m3, leaving m1 at the head.
  EXPECT_EQ(a.get(b, VXGMO_MSG_UNDER_CURSOR).data, "m3");
  EXPECT_EQ(a.get(b, VXGMO_BROWSE_FIRST).data, "m1");
  EXPECT_NE(std::memcmp(second.gmo.MsgToken, std::string(16, '\0').data(), 16), 0);
}

TEST_F(VxCalls, MatchingByIdentifiers) {
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn);
  VXMD first = VXMD_DEFAULT, second = VXMD_DEFAULT;
  // Only the second message gets a CorrelId, 24 bytes of 7. The first keeps the default.
  memset(second.CorrelId, 7, 24);
  a.put(out, "first", VXPMO_NO_SYNCPOINT, &first);
  a.put(out, "second", VXPMO_NO_SYNCPOINT, &second);
  VXGMO v1 = VXGMO_DEFAULT;  // version 1 matches MsgId and CorrelId
  VXMD want = VXMD_DEFAULT;
  memcpy(want.CorrelId, second.CorrelId, 24);
  // want has the default MsgId and second's CorrelId, and finds "second".
  EXPECT_EQ(a.get(in, kGet, 100, &v1, &want).data, "second");
  memcpy(want.MsgId, second.MsgId, 24);
  // Now both identifiers are second's, but the previous get already removed that message, so
  // nothing matches.
  EXPECT_EQ(a.get(in, kGet, 100, &v1, &want).rc, VXRC_NO_MSG_AVAILABLE);
  VXMD byId = VXMD_DEFAULT;
  memcpy(byId.MsgId, first.MsgId, 24);
  // Matches the first message by its MsgId alone. byId keeps the default CorrelId.
  EXPECT_EQ(a.get(in, kGet, 100, &v1, &byId).data, "first");
}

struct ExclusiveCase {
  VXLONG first, second;
  VXLONG rc;
};

TEST_F(VxCalls, ExclusiveInputTable) {
  // Expected reason for the second open. An exclusive input open conflicts with any other input
  // open. Browse and output never conflict.
  const ExclusiveCase cases[] = {
      {VXOO_INPUT_EXCLUSIVE, VXOO_INPUT_EXCLUSIVE, VXRC_OBJECT_IN_USE},
      {VXOO_INPUT_EXCLUSIVE, VXOO_INPUT_SHARED, VXRC_OBJECT_IN_USE},
      {VXOO_INPUT_SHARED, VXOO_INPUT_EXCLUSIVE, VXRC_OBJECT_IN_USE},
      {VXOO_INPUT_AS_Q_DEF, VXOO_INPUT_EXCLUSIVE, VXRC_OBJECT_IN_USE},
      {VXOO_INPUT_SHARED, VXOO_INPUT_SHARED, VXRC_NONE},
      {VXOO_INPUT_EXCLUSIVE, VXOO_BROWSE, VXRC_NONE},
      {VXOO_INPUT_EXCLUSIVE, VXOO_OUTPUT, VXRC_NONE},
      {VXOO_BROWSE, VXOO_INPUT_EXCLUSIVE, VXRC_NONE},
  };
  for (const ExclusiveCase &c : cases) {
    // Each pair is tried on two connections and on one, to show that exclusivity holds per queue,
    // not per connection.
    for (bool sameConnection : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.first << " then " << c.second
                                        << (sameConnection ? " on one connection" : ""));
      Conn a(qm), b(qm);
      VXHOBJ h1 = a.open("Q1", c.first);
      Codes codes;
      VXHOBJ h2 = (sameConnection ? a : b).open("Q1", c.second, &codes);
      EXPECT_EQ(codes.rc, c.rc);
      // h2 is closed only if it opened, so it cannot interfere with the reopen below.
      if (codes.cc == VXCC_OK) (sameConnection ? a : b).close(&h2);
      /* Close ends exclusivity. */
      a.close(&h1);
      // Once h1 is closed, the second mode must open on b in every case, including the ones that
      // were refused.
      b.open("Q1", c.second, &codes);
      EXPECT_EQ(codes.rc, VXRC_NONE);
    }
  }
}

TEST_F(VxCalls, WaitingGetReturnsOnceTheMessageIsCommitted) {
  Conn a(qm);
  VXHOBJ in = a.open("Q1", kIn);
  Got g;
  // The waiter uses connection a while the main thread puts through b. If the waiter starts late,
  // the message is already committed and the get returns at once. Either way it reads "late".
  std::thread waiter([&] {
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.WaitInterval = 60000;
    g = a.get(in, kGet | VXGMO_WAIT, 100, &gmo);
  });
  Conn b(qm);
  VXHOBJ out = b.open("Q1", VXOO_OUTPUT);
  b.put(out, "late", VXPMO_SYNCPOINT);
  b.commit();
  // Joined before g is read, because the thread writes g.
  waiter.join();
  EXPECT_EQ(g.cc, VXCC_OK);
  EXPECT_EQ(g.data, "late");
}

TEST_F(VxCalls, WaitThatEndsAndNoWaitGive2033) {
  Conn a(qm);
  VXHOBJ in = a.open("Q1", kIn);
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.WaitInterval = 50;
  // The bounded wait and the plain get both end with no message, since nothing is ever put.
  EXPECT_EQ(a.get(in, kGet | VXGMO_WAIT, 100, &gmo).rc, VXRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(a.get(in, kGet, 100).rc, VXRC_NO_MSG_AVAILABLE);
}

struct InquireCase {
  std::vector<std::string> settings;
  std::vector<VXLONG> selectors;
  VXLONG cc, rc;
  std::vector<VXLONG> ints;
  std::string chars;
};

TEST_F(VxCalls, InquireQueueManagerTable) {
  // The queue name is 24 characters, and 24 blanks pad it to the 48 bytes returned.
  const std::string dlq = "SYSTEM.DEAD.LETTER.QUEUE" + std::string(24, ' ');
  // Each case applies its settings with vxmadm set, then inquires its selectors. In the second
  // case CCSID=819, CONFIGEV=1 and COMMANDEV=3 come back as 819, 1 and 3, and an empty DEADQ=
  // comes back as 48 blanks.
  const InquireCase cases[] = {
      {{}, {2, 51, 99, 2006}, VXCC_OK, VXRC_NONE, {1208, 0, 0}, dlq},
      {{"CCSID=819", "CONFIGEV=1", "COMMANDEV=3", "DEADQ="},
       {2, 51, 99, 2006}, VXCC_OK, VXRC_NONE, {819, 1, 3}, std::string(48, ' ')},
      {{"EVENTSELECTORS=NO"}, {51, 99}, VXCC_FAILED, VXRC_SELECTOR_ERROR, {}, ""},
      {{"EVENTSELECTORS=NO"}, {2, 2006}, VXCC_OK, VXRC_NONE, {1208}, dlq},
      {{}, {4711}, VXCC_FAILED, VXRC_SELECTOR_ERROR, {}, ""},
  };
  for (const InquireCase &c : cases) {
    // A fresh queue manager for each case, so settings from one case do not carry into the next.
    vxtest::TempQm own;
    for (const std::string &s : c.settings) ASSERT_EQ(own.adm({"set", own.name(), s}).status, 0);
    Conn a(own);
    VXHOBJ h = a.open("", VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING, nullptr, VXOT_Q_MGR);
    // Four integer slots are filled with -1 first. After the call only as many as the case expects
    // are compared.
    std::vector<VXLONG> sels = c.selectors, ints(4, -1);
    char chars[100];
    // The character buffer is filled with '#' and its length given as c.chars.size(): 48 for
    // successful cases, 0 for failing ones.
    memset(chars, '#', sizeof chars);
    Codes codes;
    VXINQ(a.h(), h, static_cast<VXLONG>(sels.size()), sels.data(), 4, ints.data(),
          static_cast<VXLONG>(c.chars.size()), chars, &codes.cc, &codes.rc);
    EXPECT_EQ(codes.cc, c.cc);
    EXPECT_EQ(codes.rc, c.rc);
    // Outputs are not checked when the call is expected to fail.
    if (codes.cc != VXCC_OK) continue;
    ints.resize(c.ints.size());
    EXPECT_EQ(ints, c.ints);
    EXPECT_EQ(std::string(chars, c.chars.size()), c.chars);
  }
}

/* Root.VXMD.<field> properties of a message handle: a value to set, as
 * it reads back. */
struct PropCase {
  const char *field;
  VXLONG type;
  std::string value;
};

// Inquires one property by its NUL-terminated name with value and type conversion asked for. type
// is passed in and read back, dataLength receives the length written, and the completion code is
// returned.
VXLONG inq_prop(VXHCONN h, VXHMSG hmsg, const std::string &name, VXLONG *type, void *value,
                VXLONG len, VXLONG *dataLength, VXLONG *rc) {
  VXIMPO impo = VXIMPO_DEFAULT;
  impo.Options = VXIMPO_CONVERT_VALUE | VXIMPO_CONVERT_TYPE;
  VXPD pd = VXPD_DEFAULT;
  VXCHARV cv = VXCHARV_DEFAULT;
  cv.VSPtr = const_cast<char *>(name.c_str());
  cv.VSLength = VXVS_NULL_TERMINATED;
  VXLONG cc;
  VXINQMP(h, hmsg, &impo, &cv, &pd, type, len, value, dataLength, &cc, rc);
  return cc;
}

// Sets one property by its NUL-terminated name. The const_casts only match the call's non-const
// parameters.
VXLONG set_prop(VXHCONN h, VXHMSG hmsg, const std::string &name, VXLONG type,
                 const char *value, VXLONG len, VXLONG *rc) {
  VXSMPO smpo = VXSMPO_DEFAULT;
  VXPD pd = VXPD_DEFAULT;
  VXCHARV cv = VXCHARV_DEFAULT;
  cv.VSPtr = const_cast<char *>(name.c_str());
  cv.VSLength = VXVS_NULL_TERMINATED;
  VXLONG cc;
  VXSETMP(h, hmsg, &smpo, &cv, &pd, type, len, const_cast<char *>(value), &cc, rc);
  return cc;
}

// The first four bytes of v as laid out in memory, to compare with an INT32 property value.
std::string int_bytes(VXLONG v) { return std::string(reinterpret_cast<char *>(&v), 4); }

// Blank-pads text to length, which must be at least text.size().
std::string padded(const std::string &text, size_t length) {
  return text + std::string(length - text.size(), ' ');
}

/* A field answers once it is set on the handle, blanks and zeros too; one
 * never set answers "property not available", as an unknown property does. */
TEST_F(VxCalls, MessageHandleAnswersTheFieldsSetOnIt) {
  // Every value is at most 48 bytes, below the 64-byte buffer, so value[len] stays inside it.
  const PropCase cases[] = {
      {"Format", VXTYPE_STRING, "        "},
      {"MsgId", VXTYPE_BYTE_STRING, std::string(24, '\1')},
      {"CorrelId", VXTYPE_BYTE_STRING, std::string(24, '\0')},
      {"ReplyToQ", VXTYPE_STRING, padded("REPLY.Q", 48)},
      {"ReplyToQMgr", VXTYPE_STRING, padded("QM", 48)},
      {"Encoding", VXTYPE_INT32, int_bytes(VXENC_NATIVE)},
      {"CodedCharSetId", VXTYPE_INT32, int_bytes(0)},
      {"PutApplType", VXTYPE_INT32, int_bytes(6)},
      {"PutApplName", VXTYPE_STRING, padded("app", 28)},
      {"PutDate", VXTYPE_STRING, "20261216"},
      {"PutTime", VXTYPE_STRING, "01020304"},
      {"Persistence", VXTYPE_INT32, int_bytes(0)},
      {"AccountingToken", VXTYPE_BYTE_STRING, std::string(32, '\0')},
      {"OriginalLength", VXTYPE_INT32, int_bytes(-1)},
  };
  Conn a(qm);
  VXCMHO cmho = VXCMHO_DEFAULT;
  VXHMSG hmsg = VXHM_NONE;
  VXLONG cc, rc;
  VXCRTMH(a.h(), &cmho, &hmsg, &cc, &rc);
  ASSERT_EQ(cc, VXCC_OK);
  EXPECT_TRUE(hmsg != VXHM_NONE && hmsg != VXHM_UNUSABLE_HMSG);
  for (const PropCase &c : cases) {
    SCOPED_TRACE(c.field);
    const std::string name = std::string("Root.VXMD.") + c.field;
    char value[64];
    // The '#' fill shows which bytes each inquire wrote.
    memset(value, '#', sizeof value);
    VXLONG type = c.type, len = -1;
    // Before the set the inquire must fail and leave the buffer alone, shown by value[0].
    EXPECT_EQ(inq_prop(a.h(), hmsg, name, &type, value, sizeof value, &len, &rc), VXCC_FAILED);
    EXPECT_EQ(rc, VXRC_PROPERTY_NOT_AVAILABLE) << "never set";
    EXPECT_EQ(value[0], '#');
    EXPECT_EQ(set_prop(a.h(), hmsg, name, c.type, c.value.data(), static_cast<VXLONG>(c.value.size()), &rc),
              VXCC_OK)
        << rc;
    EXPECT_EQ(inq_prop(a.h(), hmsg, name, &type, value, sizeof value, &len, &rc), VXCC_OK) << rc;
    EXPECT_EQ(type, c.type);
    // For example ReplyToQ comes back with len 48, and value[48] is still '#'.
    EXPECT_EQ(std::string(value, static_cast<size_t>(len)), c.value);
    EXPECT_EQ(value[len], '#') << "the rest of the field stays as it was";
  }
  VXLONG type = VXTYPE_STRING, len = 0;
  char value[8];
  // A Root.VXMD name that is not a field and a user property never set both answer not-available.
  for (const char *name : {"Root.VXMD.NoSuchField", "usr.colour"}) {
    EXPECT_EQ(inq_prop(a.h(), hmsg, name, &type, value, sizeof value, &len, &rc), VXCC_FAILED);
    EXPECT_EQ(rc, VXRC_PROPERTY_NOT_AVAILABLE);
  }
  VXDMHO dmho = VXDMHO_DEFAULT;
  // A successful delete resets hmsg to VXHM_NONE.
  VXDLTMH(a.h(), &hmsg, &dmho, &cc, &rc);
  EXPECT_EQ(cc, VXCC_OK);
  EXPECT_EQ(hmsg, VXHM_NONE);
}

/* A put from message handles takes a field from the new handle when it was
 * set there, whatever its value, else from the original handle, else the
 * default. */
TEST_F(VxCalls, PutTakesEachFieldFromTheHandleThatSetIt) {
  const struct {
    const char *what;
    const char *newFormat;       /* null: never set */
    const char *originalFormat;  /* null: never set */
    const char *stored;
  } cases[] = {
      {"set on both", "VXPCF   ", "VXSTR   ", "VXPCF   "},
      {"blanks set on the new handle", "        ", "VXSTR   ", "        "},
      {"never set on the new handle", nullptr, "VXSTR   ", "VXSTR   "},
      {"set on neither", nullptr, nullptr, "        "},
  };
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn);
  const std::string name = "Root.VXMD.Format";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    VXCMHO cmho = VXCMHO_DEFAULT;
    // Two fresh handles for each case. Which one has Format set decides what the put stores.
    VXHMSG original = VXHM_NONE, created = VXHM_NONE;
    VXLONG cc, rc;
    VXCRTMH(a.h(), &cmho, &original, &cc, &rc);
    VXCRTMH(a.h(), &cmho, &created, &cc, &rc);
    if (c.originalFormat != nullptr) {
      EXPECT_EQ(set_prop(a.h(), original, name, VXTYPE_STRING, c.originalFormat, 8, &rc), VXCC_OK);
    }
    if (c.newFormat != nullptr) {
      EXPECT_EQ(set_prop(a.h(), created, name, VXTYPE_STRING, c.newFormat, 8, &rc), VXCC_OK);
    }
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Version = VXPMO_VERSION_3;
    pmo.OriginalMsgHandle = original;
    pmo.NewMsgHandle = created;
    // Null descriptor with version-3 put options naming both handles. The stored Format then
    // follows the rule stated above.
    VXPUT(a.h(), out, nullptr, &pmo, 1, const_cast<char *>("f"), &cc, &rc);
    EXPECT_EQ(cc, VXCC_OK) << rc;
    // Got at once, so Q1 is empty for the next case.
    auto g = a.get(in, kGet);
    EXPECT_EQ(std::string(g.md.Format, 8), c.stored);
  }
}

TEST_F(VxCalls, PutFromHandlesAndGetIntoHandle) {
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn);
  VXCMHO cmho = VXCMHO_DEFAULT;
  VXHMSG put = VXHM_NONE, got = VXHM_NONE;
  VXLONG cc, rc;
  VXCRTMH(a.h(), &cmho, &put, &cc, &rc);
  VXCRTMH(a.h(), &cmho, &got, &cc, &rc);
  const std::string name = "Root.VXMD.Format";
  ASSERT_EQ(set_prop(a.h(), put, name, VXTYPE_STRING, "VXPCF   ", 8, &rc), VXCC_OK);
  /* Null descriptor with version-3 put options: the descriptor comes from
   * the handle; with 0x800000 the descriptor receives what was stored. */
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Version = VXPMO_VERSION_3;
  pmo.NewMsgHandle = put;
  VXPUT(a.h(), out, nullptr, &pmo, 3, const_cast<char *>("pcf"), &cc, &rc);
  EXPECT_EQ(cc, VXCC_OK);
  VXMD md = VXMD_DEFAULT;
  pmo.Options = VXPMO_MD_FOR_OUTPUT_ONLY;
  // pmo still names put as NewMsgHandle, so md receives the Format set on that handle, along with
  // a CodedCharSetId of 1208.
  VXPUT(a.h(), out, &md, &pmo, 3, const_cast<char *>("two"), &cc, &rc);
  EXPECT_EQ(cc, VXCC_OK);
  EXPECT_EQ(std::string(md.Format, 8), "VXPCF   ");
  EXPECT_EQ(md.CodedCharSetId, 1208);
  /* Get into a handle with a null descriptor. */
  VXGMO gmo = VXGMO_DEFAULT;
  // Version 4 is needed for MsgHandle to be read. VXGET takes its options from gmo.Options.
  gmo.Version = VXGMO_VERSION_4;
  gmo.MsgHandle = got;
  gmo.Options = kGet;
  char buf[16];
  VXLONG dataLength = 0;
  // Gets "pcf", the first message. Its Format lands in the got handle.
  VXGET(a.h(), in, nullptr, &gmo, sizeof buf, buf, &dataLength, &cc, &rc);
  EXPECT_EQ(cc, VXCC_OK);
  VXLONG type = VXTYPE_STRING, len = 0;
  char value[8];
  EXPECT_EQ(inq_prop(a.h(), got, name, &type, value, 8, &len, &rc), VXCC_OK);
  EXPECT_EQ(std::string(value, 8), "VXPCF   ");
  /* Without a handle a null descriptor is refused. */
  gmo.MsgHandle = VXHM_NONE;
  // "two" is still on Q1, so the MD_ERROR comes from the null descriptor, not from an empty queue.
  VXGET(a.h(), in, nullptr, &gmo, sizeof buf, buf, &dataLength, &cc, &rc);
  EXPECT_EQ(rc, VXRC_MD_ERROR);
}

TEST_F(VxCalls, IdentifiersAndContextOfAPut) {
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT);
  VXMD md = VXMD_DEFAULT;
  // Put with default identifiers. The put writes the MsgId and context back into md.
  a.put(out, "x", VXPMO_NO_SYNCPOINT, &md);
  const std::string zero(24, '\0');
  EXPECT_NE(std::string(reinterpret_cast<char *>(md.MsgId), 24), zero);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(md.CorrelId), 24), zero) << "stored exactly";
  // PutDate starting with "20" shows a date was filled in.
  EXPECT_EQ(std::string(md.PutDate, 2), "20");
  EXPECT_NE(md.PutApplName[0], '\0');
  VXMD again = md;
  // again carries md's MsgId, and the put keeps it unchanged.
  a.put(out, "y", VXPMO_NO_SYNCPOINT, &again);
  EXPECT_EQ(memcmp(again.MsgId, md.MsgId, 24), 0) << "a given MsgId is kept";
  // Both NEW options replace MsgId and CorrelId, even though again carries a MsgId.
  a.put(out, "z", VXPMO_NEW_MSG_ID | VXPMO_NEW_CORREL_ID, &again);
  EXPECT_NE(memcmp(again.MsgId, md.MsgId, 24), 0);
  EXPECT_NE(std::string(reinterpret_cast<char *>(again.CorrelId), 24), zero);
}

TEST_F(VxCalls, PutOneAndHandleErrors) {
  Conn a(qm);
  VXOD od = VXOD_DEFAULT;
  vxtest::set_field(od.ObjectName, 48, "Q1");
  VXMD md = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  Codes c;
  // VXPUT1 opens, puts and closes in one call through od. The message is read back below.
  VXPUT1(a.h(), &od, &md, &pmo, 3, const_cast<char *>("one"), &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  VXHOBJ in = a.open("Q1", kIn);
  EXPECT_EQ(a.get(in, kGet).data, "one");
  // 999 was never returned by an open, so closing it is a handle error just like the unusable
  // value.
  VXHOBJ bad = VXHO_UNUSABLE_HOBJ, unknown = 999;
  EXPECT_EQ(a.close(&bad).rc, VXRC_HOBJ_ERROR);
  EXPECT_EQ(a.close(&unknown).rc, VXRC_HOBJ_ERROR);
  EXPECT_EQ(a.put(VXHO_UNUSABLE_HOBJ, "x").rc, VXRC_HOBJ_ERROR);
  a.open("NO.SUCH.QUEUE", VXOO_OUTPUT, &c);
  EXPECT_EQ(c.rc, VXRC_UNKNOWN_OBJECT_NAME);
  // A negative buffer length is refused before anything else is checked.
  VXPUT1(a.h(), &od, &md, &pmo, -1, nullptr, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_BUFFER_LENGTH_ERROR);
  VXHCONN gone = VXHC_UNUSABLE_HCONN;
  // An unusable connection handle is refused.
  VXPUT1(gone, &od, &md, &pmo, 0, nullptr, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_HCONN_ERROR);
}

TEST_F(VxCalls, ModelQueueMakesATemporaryDynamicQueue) {
  Conn a(qm);
  VXOD od = VXOD_DEFAULT;
  vxtest::set_field(od.ObjectName, 48, "SYSTEM.DEFAULT.MODEL.QUEUE");
  // The dynamic name pattern: the created name must start with "REPLY." and be longer.
  vxtest::set_field(od.DynamicQName, 48, "REPLY.*");
  VXHOBJ h = VXHO_UNUSABLE_HOBJ;
  Codes c;
  VXOPEN(a.h(), &od, kIn | VXOO_OUTPUT, &h, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  // The open writes the created name into od.ObjectName, blank-padded. It is cut at the first
  // blank.
  std::string name(od.ObjectName, 48);
  name = name.substr(0, name.find(' '));
  EXPECT_EQ(name.compare(0, 6, "REPLY."), 0);
  EXPECT_GT(name.size(), 6u);
  a.put(h, "r");
  EXPECT_EQ(a.get(h, kGet).data, "r");
  a.close(&h);
  // Opening by the created name after the close fails, so the queue went away with its last close.
  a.open(name, VXOO_OUTPUT, &c);
  EXPECT_EQ(c.rc, VXRC_UNKNOWN_OBJECT_NAME);
}

struct AuthCase {
  const char *name;
  std::vector<std::string> setup;  /* vxmadm arguments after the QM name */
  std::string queue;
  VXLONG options;
  std::string altUser;
  VXLONG rc;
};

TEST_F(VxCalls, AuthorityTable) {
  const VXLONG alt = VXOO_ALTERNATE_USER_AUTHORITY;
  // Each case runs on a fresh queue manager. An empty altUser means the open runs as the test's
  // own user, and rc 0 means allowed.
  const AuthCase cases[] = {
      {"admin may do all", {}, "SYSTEM.PROTECTION.POLICY.QUEUE", kIn | VXOO_OUTPUT, "", 0},
      {"put denied to all", {"hook", "deny", "put"}, "Q1", VXOO_OUTPUT, "", VXRC_NOT_AUTHORIZED},
      {"get denied to root", {"hook", "deny", "get", "user=root"}, "Q1", kIn, "",
       VXRC_NOT_AUTHORIZED},
      {"browse not denied", {"hook", "deny", "get"}, "Q1", VXOO_BROWSE, "", 0},
      {"user may browse the policy queue", {}, "SYSTEM.PROTECTION.POLICY.QUEUE", VXOO_BROWSE,
       "nobody", 0},
      {"user may not put to the policy queue", {}, "SYSTEM.PROTECTION.POLICY.QUEUE",
       VXOO_OUTPUT, "nobody", VXRC_NOT_AUTHORIZED},
      {"user may not get from the error queue", {}, "SYSTEM.PROTECTION.ERROR.QUEUE", kIn,
       "nobody", VXRC_NOT_AUTHORIZED},
      {"user may put to the dead-letter queue", {}, "SYSTEM.DEAD.LETTER.QUEUE", VXOO_OUTPUT,
       "nobody", 0},
      {"user may put to the command queue", {}, "SYSTEM.ADMIN.COMMAND.QUEUE", VXOO_OUTPUT,
       "nobody", 0},
      {"user may use application queues", {}, "Q1", kIn | VXOO_OUTPUT, "nobody", 0},
      {"granted by a record",
       {"auth", "set", "SYSTEM.PROTECTION.POLICY.QUEUE", "user", "nobody", "put"},
       "SYSTEM.PROTECTION.POLICY.QUEUE", VXOO_OUTPUT, "nobody", 0},
      {"alternate-user authority denied", {"hook", "deny", "altusr"}, "Q1", VXOO_OUTPUT,
       "nobody", VXRC_NOT_AUTHORIZED},
  };
  for (const AuthCase &c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::TempQm own;
    own.define("Q1");
    if (!c.setup.empty()) {
      std::vector<std::string> args = c.setup;
      // Setup lists leave out the queue manager name. It goes after the first word, so
      // {"hook","deny","put"} becomes {"hook",name,"deny","put"}.
      args.insert(args.begin() + 1, own.name());
      ASSERT_EQ(own.adm(args).status, 0);
    }
    Conn a(own);
    Codes codes;
    // The alternate-user option is added only when the case names a user.
    a.open(c.queue, c.options | (c.altUser.empty() ? 0 : alt), &codes, VXOT_Q, c.altUser);
    EXPECT_EQ(codes.rc, c.rc);
  }
}

TEST_F(VxCalls, FailHookFailsTheNthCall) {
  // The first hook fails the second GET on Q1 and reports a data length of 7. The second hook
  // fires only for exit-issued calls, which these application gets never are.
  ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "GET", "nth=2", "reason=2195", "datalen=7",
                    "object=Q1"})
                .status,
            0);
  ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "GET", "origin=exit", "reason=2102"}).status, 0);
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn);
  for (const char *m : {"m1", "m2"}) a.put(out, m);
  EXPECT_EQ(a.get(in, kGet).data, "m1");
  Got failed = a.get(in, kGet);
  EXPECT_EQ(failed.cc, VXCC_FAILED);
  EXPECT_EQ(failed.rc, VXRC_UNEXPECTED_ERROR);
  // 7 is the hook's datalen, not the length of any message.
  EXPECT_EQ(failed.dataLength, 7);
  EXPECT_EQ(a.get(in, kGet).data, "m2") << "the failed get removed nothing";
}

struct HookFilterCase {
  const char *name;
  std::vector<std::string> hook;  /* after "hook QM fail" */
  std::vector<bool> fails;        /* outcome of successive puts to Q1 */
};

TEST_F(VxCalls, FailHookFilterTable) {
  // getpid()+1 serves as a pid that is not this process.
  const std::string otherPid = std::to_string(getpid() + 1);
  // "nth and count" fails puts 2 and 3. "any call" with nth=3 fails the third put, because the
  // open came before the hook. A hook with neither nth nor count fails only the first matching
  // put, as "same object" and "this process" show.
  const HookFilterCase cases[] = {
      {"nth and count", {"PUT", "nth=2", "count=2"}, {false, true, true, false}},
      {"any call", {"ANY", "nth=3"}, {false, false, true, false}},
      {"other object", {"PUT", "object=Q2"}, {false, false}},
      {"same object", {"PUT", "object=Q1"}, {true, false}},
      {"exit-issued only", {"PUT", "origin=exit"}, {false, false}},
      {"application only", {"PUT", "origin=app"}, {true, false}},
      {"other process", {"PUT", "pid=" + otherPid}, {false, false}},
      {"this process", {"PUT", "pid=" + std::to_string(getpid())}, {true, false}},
  };
  for (const HookFilterCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh queue manager for each case, so hooks from earlier cases do not accumulate.
    vxtest::TempQm own;
    own.define("Q1");
    Conn a(own);
    /* The open is a call too: set the hook once the queue is open. */
    VXHOBJ out = a.open("Q1", VXOO_OUTPUT);
    std::vector<std::string> args = {"hook", own.name(), "fail"};
    args.insert(args.end(), c.hook.begin(), c.hook.end());
    ASSERT_EQ(own.adm(args).status, 0);
    for (size_t i = 0; i < c.fails.size(); ++i) {
      Codes r = a.put(out, "x");
      EXPECT_EQ(r.cc == VXCC_FAILED, c.fails[i]) << "put " << i + 1;
    }
  }
}

struct HookedCallCase {
  const char *call;
  /* Makes the call once on the connection *h with a message handle; a
   * disconnect that works leaves *h unusable. */
  VXLONG (*make)(VXHCONN *h, VXHMSG *hmsg, VXLONG *rc);
};

/* A fail hook on the message-handle calls and on the disconnect: the first
 * call fails with the hook's codes and changes nothing, the second works. */
TEST_F(VxCalls, FailHookOnHandleCallsAndDisconnectTable) {
  // INQMP first sets the property with set_prop, a call not hooked here, so the second inquire has
  // a value to return. CRTMH checks that a handle comes back exactly when the call succeeds.
  const HookedCallCase cases[] = {
      {"INQMP",
       [](VXHCONN *h, VXHMSG *hmsg, VXLONG *rc) {
         VXLONG type = VXTYPE_STRING, len = 0;
         char value[8];
         EXPECT_EQ(set_prop(*h, *hmsg, "Root.VXMD.Format", VXTYPE_STRING, "VXSTR   ", 8, rc), VXCC_OK);
         return inq_prop(*h, *hmsg, "Root.VXMD.Format", &type, value, 8, &len, rc);
       }},
      {"CRTMH",
       [](VXHCONN *h, VXHMSG *, VXLONG *rc) {
         VXCMHO cmho = VXCMHO_DEFAULT;
         VXHMSG made = VXHM_NONE;
         VXLONG cc;
         VXCRTMH(*h, &cmho, &made, &cc, rc);
         EXPECT_EQ(made != VXHM_NONE, cc == VXCC_OK);
         return cc;
       }},
      {"DLTMH",
       [](VXHCONN *h, VXHMSG *hmsg, VXLONG *rc) {
         VXDMHO dmho = VXDMHO_DEFAULT;
         VXLONG cc;
         VXDLTMH(*h, hmsg, &dmho, &cc, rc);
         return cc;
       }},
      {"DISC",
       [](VXHCONN *h, VXHMSG *, VXLONG *rc) {
         VXLONG cc;
         VXDISC(h, &cc, rc);
         return cc;
       }},
  };
  for (const HookedCallCase &c : cases) {
    SCOPED_TRACE(c.call);
    VXHCONN h = qm.connect();
    VXCMHO cmho = VXCMHO_DEFAULT;
    VXHMSG hmsg = VXHM_NONE;
    VXLONG cc, rc;
    VXCRTMH(h, &cmho, &hmsg, &cc, &rc);
    ASSERT_EQ(cc, VXCC_OK);
    // The hook fails the case's call once. The second make in each case must then succeed.
    ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", c.call, "reason=2471"}).status, 0);
    EXPECT_EQ(c.make(&h, &hmsg, &rc), VXCC_FAILED);
    EXPECT_EQ(rc, VXRC_PROPERTY_NOT_AVAILABLE);
    // After the failed call the connection and the message handle both survive, including for DISC
    // and DLTMH.
    EXPECT_NE(h, VXHC_UNUSABLE_HCONN) << "still connected";
    EXPECT_NE(hmsg, VXHM_NONE) << "the handle is still there";
    EXPECT_EQ(c.make(&h, &hmsg, &rc), VXCC_OK);
    // After the DISC case h is already unusable, so only the other cases disconnect here.
    if (h != VXHC_UNUSABLE_HCONN) VXDISC(&h, &cc, &rc);
  }
}

TEST_F(VxCalls, QuiescingAndStopping) {
  Conn a(qm);
  ASSERT_EQ(qm.adm({"quiesce", qm.name()}).status, 0);
  Codes c;
  // An open with FAIL_IF_QUIESCING is refused, while the plain input open below still succeeds.
  a.open("Q1", VXOO_OUTPUT | VXOO_FAIL_IF_QUIESCING, &c);
  EXPECT_EQ(c.rc, VXRC_Q_MGR_QUIESCING);
  VXHOBJ in = a.open("Q1", kIn);
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.WaitInterval = VXWI_UNLIMITED;
  // An unlimited wait ends with quiescing instead of blocking.
  EXPECT_EQ(a.get(in, kGet | VXGMO_WAIT, 10, &gmo).rc, VXRC_Q_MGR_QUIESCING) << "waits end";
  char name[48];
  vxtest::set_field(name, 48, qm.name());
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  // New connections are refused while quiescing.
  VXCONN(name, &h, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_Q_MGR_QUIESCING);
  ASSERT_EQ(qm.adm({"stop", qm.name()}).status, 0);
  // After stop, the existing handle reports stopping. After start, the same handle works again and
  // finds Q1 empty.
  EXPECT_EQ(a.get(in, kGet).rc, VXRC_Q_MGR_STOPPING);
  ASSERT_EQ(qm.adm({"start", qm.name()}).status, 0);
  EXPECT_EQ(a.get(in, kGet).rc, VXRC_NO_MSG_AVAILABLE);
}

struct ConvertCase {
  const char *name;
  const char *format;
  VXLONG msgCcsid, wantCcsid;
  std::string data;
  VXLONG cc, rc;
  std::string expected;
};

TEST_F(VxCalls, ConversionOnGetTable) {
  // Each case puts data with its format and CCSID, then gets it with CONVERT, asking for
  // wantCcsid. Cases that end in a warning return the data unchanged. Equal CCSIDs, or a wanted
  // CCSID of 0, need no conversion.
  const ConvertCase cases[] = {
      {"utf-8 to latin-1", "VXSTR   ", 1208, 819, "Gr\xC3\xBC\xC3\x9F" "e", VXCC_OK, 0,
       "Gr\xFC\xDF" "e"},
      {"latin-1 to ebcdic", "VXSTR   ", 819, 500, "ABC", VXCC_OK, 0, "\xC1\xC2\xC3"},
      {"blank format", "        ", 1208, 819, "abc", VXCC_WARNING, VXRC_FORMAT_ERROR, "abc"},
      {"nothing to do", "        ", 1208, 1208, "abc", VXCC_OK, 0, "abc"},
      {"queue manager's ccsid", "        ", 1208, 0, "abc", VXCC_OK, 0, "abc"},
      {"unknown ccsid", "VXSTR   ", 4242, 819, "abc", VXCC_WARNING, VXRC_NOT_CONVERTED, "abc"},
  };
  Conn a(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT), in = a.open("Q1", kIn);
  for (const ConvertCase &c : cases) {
    SCOPED_TRACE(c.name);
    VXMD md = VXMD_DEFAULT;
    memcpy(md.Format, c.format, 8);
    md.CodedCharSetId = c.msgCcsid;
    a.put(out, c.data, VXPMO_NO_SYNCPOINT, &md);
    VXMD want = VXMD_DEFAULT;
    want.CodedCharSetId = c.wantCcsid;
    // Each get removes its message even with a warning, so Q1 holds only the current case's
    // message.
    Got g = a.get(in, kGet | VXGMO_CONVERT, 100, nullptr, &want);
    EXPECT_EQ(g.cc, c.cc);
    EXPECT_EQ(g.rc, c.rc);
    EXPECT_EQ(g.data, c.expected);
  }
}

}  // namespace
