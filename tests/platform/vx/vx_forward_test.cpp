/* vxmadm forward: the one message with a message identifier goes from a
 * dead-letter queue to the queue its dead-letter header names, without the
 * header and with the descriptor's encoding, character set and format and
 * the context of the first put that the header holds; every refusal names
 * its cause and changes nothing. */
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vxtest_qm.h"

using vxtest::RunResult;

namespace {

const char kErrorQueue[] = "SYSTEM.PROTECTION.ERROR.QUEUE";
const VXLONG kBigEndian = 273;
const VXLONG kPutApplType = 6;

/* A message for the error queue: its header and the descriptor it goes
 * with. */
struct DeadLetter {
  std::string id;              /* 24 bytes */
  std::string data = "the message";
  std::string dest = "APP.Q";
  std::string destQmgr;        /* "" : the test's queue manager */
  VXLONG persistence = VXPER_PERSISTENT, priority = 7;
  VXLONG headerEncoding = VXENC_NATIVE; /* of the message, so of the header's integers */
  const char *format = VXFMT_DEAD_LETTER_HEADER;
  bool header = true;
};

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

std::string id_of(char fill) { return std::string(4, 'X') + std::string(20, fill); }

VXLONG in_order(VXLONG v, VXLONG encoding) {
  const bool big = (encoding & VXENC_INTEGER_MASK) == VXENC_INTEGER_NORMAL;
  const bool nativeBig = (VXENC_NATIVE & VXENC_INTEGER_MASK) == VXENC_INTEGER_NORMAL;
  return big == nativeBig ? v
                          : static_cast<VXLONG>(__builtin_bswap32(static_cast<uint32_t>(v)));
}

class VxForward : public ::testing::Test {
 public:
  void SetUp() override {
    qm_.reset(new vxtest::TempQm);
    qm_->define("APP.Q");
  }
  const vxtest::TempQm &qm() const { return *qm_; }
  /* Puts the dead letter to the error queue (under syncpoint of conn when
   * given, left uncommitted). */
  void put(const DeadLetter &d, vxtest::Conn *conn = nullptr) {
    vxtest::Conn own(qm());
    vxtest::Conn &c = conn != nullptr ? *conn : own;
    VXDLH dlh = VXDLH_DEFAULT;
    dlh.Version = in_order(VXDLH_VERSION_1, d.headerEncoding);
    dlh.Reason = in_order(2063, d.headerEncoding);
    vxtest::set_field(dlh.DestQName, 48, d.dest);
    vxtest::set_field(dlh.DestQMgrName, 48, d.destQmgr.empty() ? qm().name() : d.destQmgr);
    dlh.Encoding = in_order(kBigEndian, d.headerEncoding);
    dlh.CodedCharSetId = in_order(850, d.headerEncoding);
    memcpy(dlh.Format, VXFMT_STRING, 8);
    dlh.PutApplType = in_order(kPutApplType, d.headerEncoding);
    vxtest::set_field(dlh.PutApplName, 28, "putter");
    vxtest::set_field(dlh.PutDate, 8, "20250102");
    vxtest::set_field(dlh.PutTime, 8, "03040506");
    std::string body = (d.header ? std::string(reinterpret_cast<const char *>(&dlh), sizeof dlh)
                                 : std::string()) +
                       d.data;
    VXMD md = VXMD_DEFAULT;
    memcpy(md.MsgId, d.id.data(), 24);
    memcpy(md.Format, d.format, 8);
    md.Encoding = d.headerEncoding;
    md.CodedCharSetId = 1208;
    md.Persistence = d.persistence;
    md.Priority = d.priority;
    VXHOBJ h = c.open(kErrorQueue, VXOO_OUTPUT);
    vxtest::Codes p = c.put(h, body, conn != nullptr ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT, &md);
    ASSERT_EQ(p.cc, VXCC_OK) << p.rc;
    c.close(&h);
  }
  RunResult forward(const std::string &id, uid_t user = 0,
                    const std::string &queue = kErrorQueue) const {
    return qm().adm({"forward", qm().name(), queue, id}, user);
  }
  /* A forward of the identifier from the error queue, killed where the
   * stop hook set (its stop point forward-commit) stops it; the hooks are
   * cleared afterwards. */
  void killForwardAtItsStop(const std::string &id) {
    qm().activate();
    vxtest::Child cut({vxtest::bin("vxmadm"), "forward", qm().name(), kErrorQueue, id});
    ASSERT_TRUE(cut.wait_for("STOPPED point=forward-commit")) << cut.wait().err;
    cut.kill(SIGKILL);
    cut.wait();
    ASSERT_EQ(qm().adm({"hook", qm().name(), "clear", "all"}).status, 0);
  }
  /* APP.Q holds appDepth messages and the error queue none, with nothing
   * uncommitted on either. */
  void expectSettled(size_t appDepth) const {
    const std::string after = everything();
    EXPECT_NE(after.find("QUEUE name=APP.Q type=local depth=" + std::to_string(appDepth) +
                         " uncommitted=0 "),
              std::string::npos)
        << after;
    EXPECT_NE(after.find(std::string("QUEUE name=") + kErrorQueue + " type=local depth=0 uncommitted=0 "),
              std::string::npos)
        << after;
  }
  /* Every message of the queue manager's queues, as the admin command shows
   * them, and their depths. */
  std::string everything() const {
    std::string all = qm().adm({"list", qm().name()}).out;
    for (const char *q : {kErrorQueue, "APP.Q", "SYSTEM.DEAD.LETTER.QUEUE"})
      all += qm().adm({"browse", qm().name(), q}).out;
    return all;
  }
  std::unique_ptr<vxtest::TempQm> qm_;
};

/* Persistent (in the database), non-persistent (in the shared mapping) and
 * non-persistent too large for it (in the database); a header in the other
 * byte order. Another message on the error queue stays there; a second
 * forward of the same identifier finds nothing and changes nothing. */
TEST_F(VxForward, MovesTheOneMessageWithoutItsHeader) {
  struct Case {
    const char *name;
    VXLONG persistence;
    size_t length;
    VXLONG encoding;
  };
  const VXLONG otherOrder = (VXENC_NATIVE & VXENC_INTEGER_MASK) == VXENC_INTEGER_NORMAL
                                ? VXENC_LITTLE_ENDIAN
                                : VXENC_BIG_ENDIAN;
  const Case cases[] = {
      {"persistent", VXPER_PERSISTENT, 100, VXENC_NATIVE},
      {"non-persistent", VXPER_NOT_PERSISTENT, 100, VXENC_NATIVE},
      {"non-persistent, too large for the mapping", VXPER_NOT_PERSISTENT, 20000, VXENC_NATIVE},
      {"header in the other byte order", VXPER_NOT_PERSISTENT, 100, otherOrder},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    DeadLetter d, other;
    d.id = id_of('a');
    d.data = std::string(c.length, 'd');
    d.persistence = c.persistence;
    d.headerEncoding = c.encoding;
    other.id = id_of('b');
    put(other);
    put(d);
    const std::string listed = qm().adm({"browse", qm().name(), kErrorQueue}).out;
    EXPECT_NE(listed.find("DLH MsgId=" + hex(d.id) + " Reason=2063 DestQName='APP.Q' DestQMgrName='" +
                          qm().name() + "' Encoding=273 CodedCharSetId=850 Format='VXSTR'"),
              std::string::npos)
        << listed;

    RunResult r = forward(hex(d.id));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "FORWARDED msgid=" + hex(d.id) + " from=" + kErrorQueue +
                         " to=APP.Q length=" + std::to_string(c.length) + "\n");
    const std::string after = everything();
    EXPECT_NE(after.find("QUEUE name=APP.Q type=local depth=1 "), std::string::npos) << after;
    EXPECT_NE(after.find(std::string("QUEUE name=") + kErrorQueue + " type=local depth=1 "),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("MsgId=" + hex(other.id)), std::string::npos) << after;

    RunResult again = forward(hex(d.id));
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "ERROR no message " + hex(d.id) + " on queue " + kErrorQueue + "\n");
    EXPECT_EQ(everything(), after);

    vxtest::Conn conn(qm());
    VXHOBJ h = conn.open("APP.Q", VXOO_INPUT_SHARED);
    vxtest::Got g = conn.get(h, VXGMO_NO_SYNCPOINT, 30000);
    ASSERT_EQ(g.cc, VXCC_OK) << g.rc;
    EXPECT_EQ(g.data, d.data);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g.md.MsgId), 24), d.id);
    EXPECT_EQ(g.md.Encoding, kBigEndian);
    EXPECT_EQ(g.md.CodedCharSetId, 850);
    EXPECT_EQ(std::string(g.md.Format, 8), VXFMT_STRING);
    EXPECT_EQ(g.md.Persistence, c.persistence);
    EXPECT_EQ(g.md.Priority, 7);
    // The context of the message's first put, as the header keeps it.
    EXPECT_EQ(g.md.PutApplType, kPutApplType);
    EXPECT_EQ(std::string(g.md.PutApplName, 28), "putter" + std::string(22, ' '));
    EXPECT_EQ(std::string(g.md.PutDate, 8), "20250102");
    EXPECT_EQ(std::string(g.md.PutTime, 8), "03040506");
    conn.close(&h);
  }
}

TEST_F(VxForward, RefusesNamingTheCauseAndChangesNothing) {
  const std::string known = hex(id_of('k'));
  const std::string message = "message " + known + " on queue " + kErrorQueue;
  struct Case {
    const char *name;
    std::function<void(VxForward &)> setUp;
    std::string id;
    std::string error;
    std::string queue = kErrorQueue;
  };
  auto dead = [](std::function<void(DeadLetter &)> change) {
    return [change](VxForward &t) {
      DeadLetter d;
      d.id = id_of('k');
      change(d);
      t.put(d);
    };
  };
  auto keep = [](DeadLetter &) {};
  const Case cases[] = {
      {"empty id", dead(keep), "", "ERROR empty message id '': 48 hexadecimal digits expected"},
      {"id too short", dead(keep), known.substr(2),
       "ERROR invalid message id '" + known.substr(2) + "': 48 hexadecimal digits expected"},
      {"id too long", dead(keep), known + "00",
       "ERROR invalid message id '" + known + "00': 48 hexadecimal digits expected"},
      {"id not hex", dead(keep), known.substr(0, 47) + "G",
       "ERROR invalid message id '" + known.substr(0, 47) + "G': 48 hexadecimal digits expected"},
      {"unknown id", dead(keep), hex(id_of('u')),
       "ERROR no message " + hex(id_of('u')) + " on queue " + kErrorQueue},
      {"queue absent", dead(keep), known, "ERROR queue NO.SUCH.Q does not exist", "NO.SUCH.Q"},
      {"format not VXDEAD", dead([](DeadLetter &d) { d.format = VXFMT_STRING; }), known,
       "ERROR " + message + " has no dead-letter header"},
      {"no header behind VXDEAD", dead([](DeadLetter &d) { d.header = false; }), known,
       "ERROR " + message + " has no dead-letter header"},
      {"destination absent", dead([](DeadLetter &d) { d.dest = "GONE.Q"; }), known,
       "ERROR queue GONE.Q that the dead-letter header of " + message + " names does not exist"},
      {"destination a model queue",
       dead([](DeadLetter &d) { d.dest = "SYSTEM.DEFAULT.MODEL.QUEUE"; }), known,
       "ERROR queue SYSTEM.DEFAULT.MODEL.QUEUE that the dead-letter header of " + message +
           " names is a model queue"},
      {"another queue manager", dead([](DeadLetter &d) { d.destQmgr = "QM9"; }), known,
       "ERROR the dead-letter header of " + message + " names queue manager QM9, not "},
      {"destination full",
       [&](VxForward &t) {
         t.qm().define("FULL.Q", {"maxdepth=1"});
         dead([](DeadLetter &d) { d.id = id_of('f'); d.dest = "FULL.Q"; })(t);
         RunResult r = t.forward(hex(id_of('f')));
         ASSERT_EQ(r.status, 0) << r.err;
         dead([](DeadLetter &d) { d.dest = "FULL.Q"; })(t);
       },
       known, "ERROR queue FULL.Q that the dead-letter header of " + message + " names is full"},
      {"too long for the destination",
       [&](VxForward &t) {
         t.qm().define("SMALL.Q", {"maxmsgl=10"});
         dead([](DeadLetter &d) { d.dest = "SMALL.Q"; })(t);
       },
       known,
       "ERROR queue SMALL.Q that the dead-letter header of " + message +
           " names takes no message of 11 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setUp(*this);
    const std::string before = everything();
    RunResult r = forward(c.id, 0, c.queue);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    EXPECT_EQ(everything(), before);
  }
}

/* The messages of a browse of a queue: each MSG line with the lines that
 * follow it, keyed by the message's token. */
std::map<std::string, std::string> messages_by_token(const std::string &browsed) {
  std::map<std::string, std::string> found;
  std::string token;
  size_t pos = 0;
  while (pos < browsed.size()) {
    size_t end = browsed.find('\n', pos);
    end = end == std::string::npos ? browsed.size() : end + 1;
    const std::string line = browsed.substr(pos, end - pos);
    const size_t at = line.find(" token=");
    if (line.compare(0, 4, "MSG ") == 0 && at != std::string::npos)
      token = line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    found[token] += line;
    pos = end;
  }
  return found;
}

size_t occurrences(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/* Every message of the error queue that carries the identifier is judged
 * by its own dead-letter header, in a step of its own: those whose header
 * names a local queue that takes them are moved, each once; the others
 * stay as they were, each named by its token with the cause. Two genuine
 * copies (a resent message refused twice) both go back; a twin anyone put
 * without a header, or naming a queue that is not local, blocks nothing. */
TEST_F(VxForward, MovesEachCarrierByItsOwnHeader) {
  const std::string id = hex(id_of('t'));
  const std::string carrier = "message " + id + " with token ";
  struct Carrier {
    std::function<void(DeadLetter &)> change;
    std::string stays; /* the end of its ERROR line; "" : it is moved */
    bool held = false; /* put in a unit of work left open */
  };
  auto keep = [](DeadLetter &) {};
  const std::string onQueue = std::string(" on queue ") + kErrorQueue;
  const Carrier genuine = {keep, ""};
  const Carrier genuineNp = {[](DeadLetter &d) { d.persistence = VXPER_NOT_PERSISTENT; }, ""};
  struct Case {
    const char *name;
    std::vector<Carrier> carriers; /* put in this order */
  };
  const Case cases[] = {
      {"two genuine copies", {genuine, genuineNp}},
      {"three genuine copies, one too large for the mapping",
       {genuine, genuineNp,
        {[](DeadLetter &d) {
           d.persistence = VXPER_NOT_PERSISTENT;
           d.data = std::string(20000, 'l');
         },
         ""}}},
      {"a twin without a header, put first",
       {{[](DeadLetter &d) { d.format = VXFMT_STRING; }, onQueue + " has no dead-letter header"},
        genuine}},
      {"a twin of format VXDEAD without a header",
       {genuine, {[](DeadLetter &d) { d.header = false; }, onQueue + " has no dead-letter header"}}},
      {"a twin naming a remote queue manager",
       {genuine,
        {[](DeadLetter &d) { d.destQmgr = "REMOTE.QM"; }, onQueue + " names queue manager REMOTE.QM, not "}}},
      {"a twin naming an unknown queue",
       {{[](DeadLetter &d) { d.dest = "UNKNOWN.Q"; }, onQueue + " names does not exist"}, genuineNp}},
      {"a twin naming a model queue",
       {genuine,
        {[](DeadLetter &d) { d.dest = "SYSTEM.DEFAULT.MODEL.QUEUE"; }, onQueue + " names is a model queue"}}},
      {"a twin of higher priority naming an unknown queue",
       {genuine,
        {[](DeadLetter &d) {
           d.dest = "UNKNOWN.Q";
           d.priority = 9;
         },
         onQueue + " names does not exist"}}},
      {"a twin too long for its queue",
       {genuine, {[](DeadLetter &d) { d.dest = "SMALL.Q"; }, onQueue + " names takes no message of 11 bytes"}}},
      {"a twin in a unit of work", {genuine, {keep, onQueue + " is in a unit of work", true}}},
      {"two copies for a queue with room for one",
       {{[](DeadLetter &d) { d.dest = "ONE.Q"; }, ""},
        {[](DeadLetter &d) { d.dest = "ONE.Q"; }, onQueue + " names is full"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    qm().define("SMALL.Q", {"maxmsgl=10"});
    qm().define("ONE.Q", {"maxdepth=1"});
    vxtest::Conn unit(qm());
    size_t moved = 0, stays = 0;
    for (const Carrier &k : c.carriers) {
      DeadLetter d;
      d.id = id_of('t');
      k.change(d);
      put(d, k.held ? &unit : nullptr);
      moved += k.stays.empty() ? 1 : 0;
      stays += k.stays.empty() ? 0 : 1;
    }
    const auto before = messages_by_token(qm().adm({"browse", qm().name(), kErrorQueue}).out);
    RunResult r = forward(id);
    EXPECT_EQ(r.status, stays == 0 ? 0 : 1) << r.err;
    EXPECT_EQ(occurrences(r.out, "FORWARDED msgid=" + id + " from=" + kErrorQueue + " to="), moved)
        << r.out;
    EXPECT_EQ(occurrences(r.err, "\n"), stays) << r.err;
    /* Each carrier that stays is named once by its token and is on the
     * error queue as it was; those moved are gone from it. */
    const auto after = messages_by_token(qm().adm({"browse", qm().name(), kErrorQueue}).out);
    EXPECT_EQ(after.size(), stays) << r.err;
    for (const auto &[token, message] : after) {
      EXPECT_EQ(message, before.at(token));
      EXPECT_EQ(occurrences(r.err, carrier + token + onQueue), 1u) << token << "\n" << r.err;
    }
    for (const Carrier &k : c.carriers)
      EXPECT_TRUE(k.stays.empty() || r.err.find(k.stays) != std::string::npos) << k.stays << "\n" << r.err;
    std::string destinations;
    for (const char *q : {"APP.Q", "ONE.Q"}) destinations += qm().adm({"browse", qm().name(), q}).out;
    EXPECT_EQ(occurrences(destinations, " MsgId=" + id + " "), moved) << destinations;
    unit.backout();
  }
}

/* A message that a unit of work put or got is not taken from it. */
TEST_F(VxForward, LeavesAMessageOfAUnitOfWork) {
  const std::pair<VXLONG, bool> cases[] = {
      {VXPER_PERSISTENT, false}, {VXPER_PERSISTENT, true},
      {VXPER_NOT_PERSISTENT, false}, {VXPER_NOT_PERSISTENT, true}};
  for (const auto &[persistence, got] : cases) {
    SCOPED_TRACE(std::string(got ? "got" : "put") + ", persistence " + std::to_string(persistence));
    SetUp();
    DeadLetter d;
    d.id = id_of('w');
    d.persistence = persistence;
    vxtest::Conn unit(qm());
    if (got) {
      put(d);
      VXHOBJ h = unit.open(kErrorQueue, VXOO_INPUT_SHARED);
      ASSERT_EQ(unit.get(h, VXGMO_SYNCPOINT).cc, VXCC_OK);
    } else {
      put(d, &unit);
    }
    const std::string before = everything();
    RunResult r = forward(hex(d.id));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR message " + hex(d.id) + " on queue " + kErrorQueue +
                         " is in a unit of work\n");
    EXPECT_EQ(everything(), before);
    unit.backout();
  }
}

/* A forward killed between its insert and its commit changes nothing that
 * lasts: the next admin command that reads the queue (the forward tried
 * again, a browse, a list, a clear) first backs out what it left, so it
 * finds the message on the error queue, committed; the forward tried again
 * moves it, once. Non-persistent (a unit of work of its own in the shared
 * mapping) and persistent (a database transaction). */
TEST_F(VxForward, KilledBeforeItsCommitBlocksNothing) {
  const std::string eq = kErrorQueue;
  struct Look {
    const char *name;
    std::vector<std::string> args; /* the queue manager's name goes second */
    std::string shows;
  };
  const Look looks[] = {
      {"forward again", {"forward", "", eq, ""}, "FORWARDED msgid="},
      {"browse", {"browse", "", eq}, " state=committed "},
      {"list", {"list", ""}, "QUEUE name=" + eq + " type=local depth=1 uncommitted=0 "},
      {"clear", {"clear", "", eq}, "CLEARED queue=" + eq + " removed=1"}};
  for (VXLONG persistence : {VXPER_NOT_PERSISTENT, VXPER_PERSISTENT}) {
    for (const Look &look : looks) {
      SCOPED_TRACE(std::string(look.name) + ", persistence " + std::to_string(persistence));
      SetUp();
      DeadLetter d;
      d.id = id_of('s');
      d.persistence = persistence;
      put(d);
      ASSERT_EQ(qm().adm({"hook", qm().name(), "fault", "stop", "op=forward-commit"}).status, 0);
      ASSERT_NO_FATAL_FAILURE(killForwardAtItsStop(hex(d.id)));

      std::vector<std::string> args = look.args;
      args[1] = qm().name();
      if (args[0] == "forward") args[3] = hex(d.id);
      RunResult first = qm().adm(args);
      EXPECT_EQ(first.status, 0) << first.err;
      EXPECT_NE(first.out.find(look.shows), std::string::npos) << first.out;
      EXPECT_EQ(first.out.find("state=uncommitted"), std::string::npos) << first.out;
      EXPECT_EQ(first.out.find("uncommitted=1"), std::string::npos) << first.out;
      const bool cleared = args[0] == "clear";
      if (args[0] != "forward" && !cleared) {
        RunResult r = forward(hex(d.id));
        EXPECT_EQ(r.status, 0) << r.err;
      }
      expectSettled(cleared ? 0 : 1);
      vxtest::Conn conn(qm());
      VXHOBJ h = conn.open("APP.Q", VXOO_INPUT_SHARED);
      if (!cleared) {
        vxtest::Got g = conn.get(h, VXGMO_NO_SYNCPOINT);
        ASSERT_EQ(g.cc, VXCC_OK) << g.rc;
        EXPECT_EQ(g.data, d.data);
      }
      EXPECT_EQ(conn.get(h, VXGMO_NO_SYNCPOINT).rc, VXRC_NO_MSG_AVAILABLE);
      conn.close(&h);
    }
  }
}

/* A forward of two carriers killed before the commit of the first or of
 * the second: what was committed stays moved, the rest is on the error
 * queue as before, and the forward tried again moves the rest: each
 * message is on its queue once, none is lost. */
TEST_F(VxForward, KilledBetweenCarriersLosesAndDuplicatesNothing) {
  for (VXLONG persistence : {VXPER_NOT_PERSISTENT, VXPER_PERSISTENT}) {
    for (int stopAt : {1, 2}) {
      SCOPED_TRACE("persistence " + std::to_string(persistence) + ", killed in the commit of " +
                   std::to_string(stopAt));
      SetUp();
      DeadLetter first, second;
      first.id = second.id = id_of('m');
      first.data = "the first copy";
      second.data = "the second copy";
      second.persistence = first.persistence = persistence;
      put(first);
      put(second);
      ASSERT_EQ(qm().adm({"hook", qm().name(), "fault", "stop", "op=forward-commit",
                          "nth=" + std::to_string(stopAt)})
                    .status,
                0);
      ASSERT_NO_FATAL_FAILURE(killForwardAtItsStop(hex(first.id)));

      const std::string between = everything();
      EXPECT_NE(between.find("QUEUE name=APP.Q type=local depth=" + std::to_string(stopAt - 1) +
                             " uncommitted=0 "),
                std::string::npos)
          << between;
      RunResult again = forward(hex(first.id));
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(occurrences(again.out, "FORWARDED msgid="), 3u - stopAt) << again.out;
      expectSettled(2);
      vxtest::Conn conn(qm());
      VXHOBJ h = conn.open("APP.Q", VXOO_INPUT_SHARED);
      for (const DeadLetter *d : {&first, &second}) {
        vxtest::Got g = conn.get(h, VXGMO_NO_SYNCPOINT);
        ASSERT_EQ(g.cc, VXCC_OK) << g.rc;
        EXPECT_EQ(g.data, d->data);
      }
      EXPECT_EQ(conn.get(h, VXGMO_NO_SYNCPOINT).rc, VXRC_NO_MSG_AVAILABLE);
      conn.close(&h);
    }
  }
}

/* Forwarding changes the queue manager: administrators only. */
TEST_F(VxForward, IsForAdministratorsOnly) {
  if (!vxtest::can_switch_user()) GTEST_SKIP() << "starting unprivileged processes needs root";
  DeadLetter d;
  d.id = id_of('n');
  put(d);
  qm().open_files_to_all();
  const std::string before = everything();
  RunResult r = forward(hex(d.id), vxtest::kNobody);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR user nobody is not an administrator of queue manager " +
                       qm().name()),
            std::string::npos)
      << r.err;
  EXPECT_EQ(everything(), before);
}

}  // namespace
