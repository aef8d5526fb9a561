/* The stand-in across real processes: the samples and the admin command
 * put, get and hold queues while this process watches. */
#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "vxtest_qm.h"

using vxtest::bin;
using vxtest::Child;
using vxtest::Codes;
using vxtest::Conn;
using vxtest::RunResult;

namespace {

// Fixture giving each test its own TempQm with queue Q1 defined; qm is built before SetUp runs,
// and its constructor points VXM_DATA_PATH at the new data directory, so every sample started
// through run() reaches this queue manager.
class VxProcess : public ::testing::Test {
 protected:
  void SetUp() override { qm.define("Q1"); }
  // Runs vxmput as "vxmput QM Q1 ARGS..." with input written to its standard input; the RunResult
  // holds the exit status and both outputs.
  RunResult put(const std::vector<std::string> &args, const std::string &input = "") {
    std::vector<std::string> argv = {bin("vxmput"), qm.name(), "Q1"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vxtest::run(argv, input);
  }
  // Runs vxmget on Q1 with the extra arguments and no standard input.
  RunResult get(const std::vector<std::string> &args = {}) {
    std::vector<std::string> argv = {bin("vxmget"), qm.name(), "Q1"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vxtest::run(argv);
  }
  // Removed with the fixture: its destructor deletes the data directory and restores the previous
  // VXM_DATA_PATH.
  vxtest::TempQm qm;
};

/* The data lines of vxmget's output (lines not starting with a keyword). */
std::vector<std::string> data_lines(const std::string &out) {
  // Lines come back in output order, and empty data lines are kept as "". A final newline adds no
  // empty element, so "GET cc=0\nhi\n\nGET cc=2" gives {"hi", ""}.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end - pos);
    // With no newline left, end is npos, so substr took the rest and pos jumps to the end, ending
    // the loop.
    pos = end == std::string::npos ? out.size() : end + 1;
    bool keyword = false;
    // Each keyword includes its trailing space, so a data line such as "GETTER" is kept; "HEX "
    // lines are not keywords and stay as data.
    for (const char *k : {"CONN ", "OPEN ", "GET ", "MD ", "CMIT ", "BACK ", "PROP "})
      keyword = keyword || line.compare(0, strlen(k), k) == 0;
    if (!keyword) lines.push_back(line);
  }
  return lines;
}

// The texts of one run and the standard input lines of "-" in another must come back in put order,
// and the get loop must end on the reason-2033 line.
TEST_F(VxProcess, PutInOneProcessGetInAnother) {
  RunResult p = put({"hello", "world"});
  ASSERT_EQ(p.status, 0) << p.out << p.err;
  RunResult l = put({"-"}, "line one\nline two\n");
  ASSERT_EQ(l.status, 0) << l.out;
  RunResult g = get();
  EXPECT_EQ(g.status, 0) << g.out;
  EXPECT_EQ(data_lines(g.out),
            (std::vector<std::string>{"hello", "world", "line one", "line two"}));
  EXPECT_NE(g.out.find("GET cc=2 reason=2033"), std::string::npos);
}

/* --hex reads each TEXT, and each input line of '-', as the bytes it
 * spells; a text that is not pairs of hexadecimal digits is refused with
 * the usage before anything is put. */
TEST_F(VxProcess, HexTextsAndInputLinesAreBytes) {
  // The empty third input line becomes an empty message, shown as "HEX ", and the lowercase "0a0b"
  // comes back as "0A0B".
  RunResult p = put({"--hex", "68690A", "-"}, "00FF41\n0a0b\n\n");
  ASSERT_EQ(p.status, 0) << p.out << p.err;
  RunResult g = get({"--hex"});
  EXPECT_EQ(data_lines(g.out),
            (std::vector<std::string>{"HEX 68690A", "HEX 00FF41", "HEX 0A0B", "HEX "}))
      << g.out;
  // Each bad text is tried as a TEXT after a good "4142" and as a second input line after a good
  // "4142\n". The depth check below shows that even the good one was not put.
  for (const std::string bad : {"6", "6g", "-1", " f", "+f", "0x"}) {
    for (bool input : {false, true}) {
      SCOPED_TRACE((input ? "input line '" : "TEXT '") + bad + "'");
      RunResult r = input ? put({"--hex", "-"}, "4142\n" + bad + "\n") : put({"--hex", "4142", bad});
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.err.find("bad hex " + bad + "\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("usage: vxmput QM QUEUE"), std::string::npos) << r.err;
    }
  }
  // The trailing space after depth=0 stops a depth such as 01 or 05 from matching.
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q1 type=local depth=0 "),
            std::string::npos);
}

/* The consumer mode shows the get options its registration left, and
 * registers an event handler and deregisters on request. */
TEST_F(VxProcess, ConsumerModeEventHandlerAndDeregistration) {
  ASSERT_EQ(put({"first"}).status, 0);
  // Q1 holds one message, "first", put just above.
  RunResult g = get({"--consume", "1", "--truncate", "--event-handler", "--deregister"});
  EXPECT_EQ(g.status, 0) << g.out << g.err;
  const std::string lines[] = {"CB event-handler cc=0 reason=0\n", "CB cc=0 reason=0 options=64\n",
                               "CALLBACK calltype=6 cc=0 reason=0 datalength=5", "\nfirst\n",
                               "CTL stop cc=0 reason=0 deliveries=1\n", "CB deregister cc=0 reason=0\n"};
  // Each search starts at the previous match, so the lines must appear in this order; all six
  // differ, so no two can match the same text.
  size_t at = 0;
  for (const std::string &line : lines) {
    at = g.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in order in\n" << g.out;
  }
}

// Failures end the samples with 2: an unknown queue, an unknown queue manager, and an empty Q1
// when --count asks for one message.
TEST_F(VxProcess, SamplesExitNonZeroOnFailure) {
  RunResult r = vxtest::run({bin("vxmget"), qm.name(), "NO.SUCH.QUEUE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("OPEN cc=2 reason=2085"), std::string::npos);
  r = vxtest::run({bin("vxmput"), "NO_SUCH_QM", "Q1", "x"});
  EXPECT_EQ(r.status, 2);
  r = get({"--count", "1"});
  EXPECT_EQ(r.status, 2) << "a missing message is a failure with --count";
}

TEST_F(VxProcess, ExclusiveInputRefusedAcrossProcessesUntilTheHolderDies) {
  // The holder keeps Q1 open for input exclusively until killed; wait_for returns only once it has
  // printed HELD.
  Child holder({bin("vxmadm"), "hold", qm.name(), "Q1", "600000"});
  ASSERT_TRUE(holder.wait_for("HELD"));
  Conn a(qm);
  Codes c;
  // The three input open options are all refused while another process holds the queue; browse and
  // output opens still succeed.
  for (VXLONG options : {VXOO_INPUT_EXCLUSIVE, VXOO_INPUT_SHARED, VXOO_INPUT_AS_Q_DEF}) {
    a.open("Q1", options, &c);
    EXPECT_EQ(c.rc, VXRC_OBJECT_IN_USE) << options;
  }
  for (VXLONG options : {VXOO_BROWSE, VXOO_OUTPUT}) {
    VXHOBJ h = a.open("Q1", options, &c);
    EXPECT_EQ(c.rc, VXRC_NONE) << options;
    a.close(&h);
  }
  // A second sample process asking for exclusive input fails with exit status 2.
  RunResult other = get({"--exclusive"});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.out.find("reason=2042"), std::string::npos);
  // The listing names the holder's pid as the exclusive owner.
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find("exclusive=" + std::to_string(holder.pid())),
            std::string::npos);
  // SIGKILL gives the holder no chance to close; after it is reaped, the same in-process
  // connection gets exclusive input.
  holder.kill(SIGKILL);
  holder.wait();
  a.open("Q1", VXOO_INPUT_EXCLUSIVE, &c);
  EXPECT_EQ(c.rc, VXRC_NONE);
}

// Q1 starts with m1 and m2 in that order.
TEST_F(VxProcess, UncommittedWorkOfAKilledProcessIsBackedOut) {
  ASSERT_EQ(put({"m1", "m2"}).status, 0);
  /* A getter that dies holding m1 in its unit of work. */
  Child getter({bin("vxmget"), qm.name(), "Q1", "--syncpoint", "--count", "1", "--linger",
                "600000"});
  // After m1 is printed, the getter lingers with m1 taken under syncpoint and not committed.
  ASSERT_TRUE(getter.wait_for("m1\n"));
  /* A putter that dies with m3 uncommitted. */
  Child putter({bin("vxmput"), qm.name(), "Q1", "--syncpoint", "--linger", "600000", "m3"});
  // The putter lingers after its put of m3, leaving it uncommitted.
  ASSERT_TRUE(putter.wait_for("PUT cc=0"));
  Conn a(qm);
  VXHOBJ browse = a.open("Q1", VXOO_BROWSE);
  // Before the deaths only m2 is visible: m1 is held by the getter and m3 is not committed.
  EXPECT_EQ(a.get(browse, VXGMO_BROWSE_FIRST).data, "m2");
  EXPECT_EQ(a.get(browse, VXGMO_BROWSE_NEXT).rc, VXRC_NO_MSG_AVAILABLE);
  getter.kill(SIGKILL);
  putter.kill(SIGKILL);
  // Reaping both ensures the processes are gone before the queue is looked at again.
  getter.wait();
  putter.wait();
  /* A connection made before the deaths finds m1 back in its place as
   * soon as it looks at the queue, though m2 was there to be had. */
  EXPECT_EQ(a.get(browse, VXGMO_BROWSE_FIRST).data, "m1");
  // m3 never appears: the put of the dead process is dropped, not committed.
  RunResult g = get();
  EXPECT_EQ(data_lines(g.out), (std::vector<std::string>{"m1", "m2"}));
}

TEST_F(VxProcess, SyncpointPutCommittedOrBackedOutByItsProcess) {
  // A syncpoint put that its process backs out is not delivered; one it commits is.
  ASSERT_EQ(put({"--syncpoint", "--backout", "dropped"}).status, 0);
  ASSERT_EQ(put({"--syncpoint", "kept"}).status, 0);
  EXPECT_EQ(data_lines(get().out), (std::vector<std::string>{"kept"}));
}

// The third put gives no persistence, so it takes the queue's default; only the message put with
// persistence 1 survives the restart.
TEST_F(VxProcess, RestartKeepsPersistentMessagesOnly) {
  ASSERT_EQ(put({"--persistence", "1", "persistent"}).status, 0);
  ASSERT_EQ(put({"--persistence", "0", "transient"}).status, 0);
  ASSERT_EQ(put({"default-of-queue"}).status, 0);
  Conn before(qm);
  VXHOBJ h = before.open("Q1", VXOO_BROWSE);
  RunResult r = qm.adm({"restart", qm.name()});
  ASSERT_EQ(r.status, 0) << r.err;
  // A handle opened before the restart is unusable afterwards, and its get reports a broken
  // connection.
  EXPECT_EQ(before.get(h, VXGMO_BROWSE_FIRST).rc, VXRC_CONNECTION_BROKEN);
  EXPECT_EQ(data_lines(get().out), (std::vector<std::string>{"persistent"}));
}

TEST_F(VxProcess, BrowseSampleWalksTheQueue) {
  ASSERT_EQ(put({"a", "b", "c"}).status, 0);
  // first and next move the cursor to b, get removes the message under the cursor, and next moves
  // on, so a and c remain.
  RunResult r = vxtest::run({bin("vxmbrowse"), qm.name(), "Q1", "first", "next", "get", "next"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("BROWSE op=get cc=0"), std::string::npos);
  RunResult g = get();
  EXPECT_EQ(data_lines(g.out), (std::vector<std::string>{"a", "c"}));
}

/* vxmget ends with 2 on a message longer than its buffer (2080), which
 * stays where it is, however many messages it was asked for and also when
 * browsing; --browse browses the queue from its first message, each run
 * anew, and takes nothing away. */
TEST_F(VxProcess, GetSampleEndsOnAMessageTooLongAndBrowsesWithoutRemoving) {
  // "a longer message" is 16 bytes, more than the 10-byte buffer used below, hence datalength=16.
  ASSERT_EQ(put({"a longer message", "b"}).status, 0);
  const std::string depth2 = "QUEUE name=Q1 type=local depth=2 ";
  const std::vector<std::vector<std::string>> tooShort = {
      {"--buffer", "10"}, {"--buffer", "10", "--count", "5"}, {"--buffer", "10", "--browse"}};
  for (const std::vector<std::string> &options : tooShort) {
    // timeout ends a sample that loops on the message too long, and its status then fails the
    // check for 2.
    std::vector<std::string> argv = {"/usr/bin/timeout", "10", bin("vxmget"), qm.name(), "Q1"};
    argv.insert(argv.end(), options.begin(), options.end());
    RunResult r = vxtest::run(argv);
    EXPECT_EQ(r.status, 2) << options.back() << r.out;
    EXPECT_NE(r.out.find("GET cc=1 reason=2080 datalength=16 "), std::string::npos) << r.out;
    // A second reason=2080 after the first would mean the sample tried the message again.
    EXPECT_EQ(r.out.find("reason=2080", r.out.find("reason=2080") + 1), std::string::npos)
        << "one get: " << r.out;
  }
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find(depth2), std::string::npos);
  // Two browse runs list the same messages, so each browse starts at the first message and removes
  // none.
  for (int run = 0; run < 2; run++) {
    RunResult b = get({"--browse"});
    EXPECT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(data_lines(b.out), (std::vector<std::string>{"a longer message", "b"}));
    EXPECT_NE(b.out.find("GET cc=2 reason=2033"), std::string::npos) << b.out;
  }
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find(depth2), std::string::npos);
  EXPECT_EQ(data_lines(get().out), (std::vector<std::string>{"a longer message", "b"}));
}

TEST_F(VxProcess, SamplesRefuseMeaninglessArgumentsWithTheirUsage) {
  // Each case is a program name followed by its arguments after QM and Q1; vxmput with no text to
  // put is among them.
  const std::vector<std::vector<std::string>> refused = {
      {"vxmput"},
      {"vxmput", "--count", "0", "x"},
      {"vxmput", "--count", "-3", "x"},
      {"vxmget", "--wait", "-2"},
      {"vxmget", "--wait", "-1000"},
  };
  for (const auto &args : refused) {
    std::vector<std::string> argv = {bin(args[0].c_str()), qm.name(), "Q1"};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    RunResult r = vxtest::run(argv);
    // Refused arguments end with 1 and print the usage. The depth check below shows nothing was
    // put.
    EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
    EXPECT_NE(r.err.find("usage: " + args[0] + " QM QUEUE"), std::string::npos) << r.err;
  }
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q1 type=local depth=0 "),
            std::string::npos);
}

TEST_F(VxProcess, FileLongerThanTheQueueTakesIsRefusedWithoutReadingItAll) {
  // With maxmsgl=1024, a 1024-byte file is exactly the largest message Q1 accepts.
  ASSERT_EQ(qm.adm({"alter", qm.name(), "Q1", "maxmsgl=1024"}).status, 0);
  std::string exact = qm.dataPath() + "/exact";
  ASSERT_TRUE(std::ofstream(exact) << std::string(1024, 'e'));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *text;
  };
  // /dev/zero never ends, yet length=1025 is reported: vxmput stops reading one byte past the
  // limit. Both the put and put1 paths are covered, each bounded by timeout.
  const Case cases[] = {
      {{"--file", exact}, 0, "PUT cc=0 reason=0 length=1024 "},
      {{"--file", "/dev/zero"}, 2, "PUT cc=2 reason=2030 length=1025 "},
      {{"--put1", "--file", "/dev/zero"}, 2, "PUT cc=2 reason=2030 length=1025 "},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "20", bin("vxmput"), qm.name(), "Q1"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = vxtest::run(argv);
    EXPECT_EQ(r.status, c.status) << c.args[c.args.size() - 1] << ": " << r.err;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
  }
  // Depth 1: only the exact-size file was put.
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q1 type=local depth=1 "),
            std::string::npos);
}

// Bad names, duplicates, an unknown key, a line break in a value, missing objects and malformed
// hook or auth arguments. Each must end with status 1.
TEST_F(VxProcess, AdminCommandRefusesBadInput) {
  const std::vector<std::vector<std::string>> refused = {
      {"create", "../escape"},
      {"create", ".hidden"},
      {"create", std::string(49, 'Q')},
      {"create", qm.name()},
      {"define", qm.name(), "Q1"},
      {"define", qm.name(), "Q'; DROP TABLE queues; --"},
      {"define", qm.name(), "Q2", "defprty=10"},
      {"set", qm.name(), "CCSID=abc"},
      {"set", qm.name(), "NOSUCHKEY=1"},
      {"set", qm.name(), "TOOLKITDIR=a\nb"},
      {"deleteq", qm.name(), "NOT.THERE"},
      {"list", "NO_SUCH_QM"},
      {"hook", qm.name(), "fail", "EAT"},
      {"hook", qm.name(), "fault", "stop", "op=forward-commit", "nth=0"},
      {"hook", qm.name(), "fault", "stop", "op=forward-commit", "nth=x"},
      {"hook", qm.name(), "fault", "xdx", "op=fail", "nth=2"},
      {"auth", qm.name(), "set", "Q1", "user", "nobody", "fly"},
  };
  for (const auto &args : refused) {
    RunResult r = qm.adm(args);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
    // Standard error must begin with "ERROR ".
    EXPECT_EQ(r.err.compare(0, 6, "ERROR "), 0) << r.err;
  }
  // After all the refusals, the queue manager still lists Q1.
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q1 "), std::string::npos);
}

// Each fault kind must be accepted and shown with an id, and must appear in the help at the start
// of a line indented by seven spaces.
TEST_F(VxProcess, EveryFaultHookKindIsTakenAndInTheHelp) {
  const std::string help = qm.adm({"--help"}).out;
  const std::vector<std::vector<std::string>> faults = {
      {"xep", "call=1/2", "reason=2195"},
      {"ccsid", "call=1208/37"},
      {"xdx", "op=truncate"},
      {"xdx", "op=truncate-failed"},
      {"token"},
      {"chain", "op=query-fails"},
      {"stop", "op=forward-commit"},
      {"stop", "op=forward-commit", "nth=2"},
  };
  for (const auto &f : faults) {
    std::vector<std::string> args = {"hook", qm.name(), "fault"};
    args.insert(args.end(), f.begin(), f.end());
    RunResult r = qm.adm(args);
    EXPECT_EQ(r.status, 0) << f[0] << ": " << r.err;
    EXPECT_NE(r.out.find("HOOK id="), std::string::npos) << f[0];
    EXPECT_NE(help.find("\n       " + f[0] + " "), std::string::npos) << f[0] << " not in help";
  }
  // An unknown fault kind is refused with status 1.
  RunResult unknown = qm.adm({"hook", qm.name(), "fault", "nosuch"});
  EXPECT_EQ(unknown.status, 1);
}

}  // namespace
