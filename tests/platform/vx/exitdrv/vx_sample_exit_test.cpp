/* The unchanged sample applications run through the recording exit, as
 * real processes, in both binding modes: plain put and get, consumer mode
 * and subscribe mode. */
#include <set>

#include <gtest/gtest.h>

#include "vxtest_qm.h"
#include "vxtest_recexit.h"

using vxtest::bin;
using vxtest::Child;
using vxtest::ExitQm;
using vxtest::RunResult;

namespace {

class SamplesThroughExit : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    // Set before any sample program starts, so the processes the test launches inherit the mode
    // through their environment.
    setenv("VXM_BINDING_MODE", GetParam(), 1);
    qm.define("Q1");
  }
  // Unset after each test so one parameter's mode does not carry into the next test in the same
  // binary.
  void TearDown() override { unsetenv("VXM_BINDING_MODE"); }
  /* Tags of exit A in the records of the processes of one program. */
  std::vector<std::string> program_tags(const std::string &program) {
    std::vector<std::string> lines = qm.lines("A"), mine;
    std::set<std::string> pids;
    for (const std::string &l : lines)
      if (vxtest::tag(l) == "I" && l.find("appl=" + program + " ") != std::string::npos)
        pids.insert(vxtest::value_of(l, "pid"));
    for (const std::string &l : lines)
      if (pids.count(vxtest::value_of(l, "pid")) != 0) mine.push_back(l);
    return vxtest::tags(mine);
  }
  // Only exit "A" is chained. As a member it is built before SetUp runs, so qm.ini and RECEXIT_LOG
  // are in place before Q1 is defined.
  ExitQm qm{{"A"}};
};

// Every TEST_P runs twice, once with mode "1" and once with "0".
INSTANTIATE_TEST_SUITE_P(Binding, SamplesThroughExit, ::testing::Values("1", "0"));

TEST_P(SamplesThroughExit, PutAndGet) {
  RunResult p = vxtest::run({bin("vxmput"), qm.name(), "Q1", "hello"});
  ASSERT_EQ(p.status, 0) << p.out << p.err;
  RunResult g = vxtest::run({bin("vxmget"), qm.name(), "Q1"});
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  // The surrounding newlines require "hello" to be a whole output line of the get program.
  EXPECT_NE(g.out.find("\nhello\n"), std::string::npos) << g.out;
  std::string mode = std::string("mode=") + GetParam();
  EXPECT_NE(qm.log().find("A I env=0 appl=vxmput"), std::string::npos);
  EXPECT_NE(qm.log().find(mode), std::string::npos) << qm.log();
  // Exact sequences are compared, so any extra, missing or reordered exit call in either process
  // fails the test.
  EXPECT_EQ(program_tags("vxmput"),
            (std::vector<std::string>{"A3", "B6", "A6", "B9", "A9", "B7", "A7", "B5", "A5"}));
  EXPECT_EQ(program_tags("vxmget"),
            (std::vector<std::string>{"A3", "B6", "A6", "B10", "B11", "A10", "B10", "B11", "A10",
                                      "B7", "A7", "B5", "A5"}));
}

TEST_P(SamplesThroughExit, ConsumerMode) {
  // The consumer runs in the background, asking for 2 messages and waiting up to 20000.
  Child consumer({bin("vxmget"), qm.name(), "Q1", "--consume", "2", "--wait", "20000"});
  // Waiting for the start line makes the put happen after consumption has begun.
  ASSERT_TRUE(consumer.wait_for("CTL start cc=0"));
  ASSERT_EQ(vxtest::run({bin("vxmput"), qm.name(), "Q1", "first", "second"}).status, 0);
  RunResult r = consumer.wait();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // datalength=5 matches "first"; "second" is 6 bytes and is checked separately as an output line.
  EXPECT_NE(r.out.find("CALLBACK calltype=6 cc=0 reason=0 datalength=5"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nsecond\n"), std::string::npos) << r.out;
  std::vector<std::string> tags = program_tags("vxmget");
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "B21"), 2) << qm.log();
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "B19"), 1);
}

TEST_P(SamplesThroughExit, SubscribeMode) {
  // The reader subscribes and stops after one message.
  Child reader({bin("vxmget"), qm.name(), "NEWS.SPORT", "--subscribe", "--count", "1", "--wait",
                "20000"});
  // The publication is made only after the reader reports a successful subscribe.
  ASSERT_TRUE(reader.wait_for("SUB cc=0"));
  RunResult p = vxtest::run({bin("vxmput"), qm.name(), "NEWS.SPORT", "--topic", "goal"});
  ASSERT_EQ(p.status, 0) << p.out;
  RunResult r = reader.wait();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ngoal\n"), std::string::npos) << r.out;
  std::vector<std::string> tags = program_tags("vxmget");
  // The size guard keeps tags[1] and tags[2] in range; tags[0] is not checked.
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(tags[1], "B22");
  EXPECT_EQ(tags[2], "A22");
}

}  // namespace
