/* The exit driver seen through the recording exit: initialisation,
 * registration, the exit calls around every call, exit responses, user
 * areas, serialisation, nested calls, failing initialisation and the
 * mode-1 block chain; in both binding modes where it matters. */
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "vxm_exit.h"
#include "vxm_internal.h"
#include "vxtest_qm.h"
#include "vxtest_recexit.h"

using vxtest::Codes;
using vxtest::Conn;
using vxtest::ExitQm;
using vxtest::Got;

namespace {

class ExitModes : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override { setenv("VXM_BINDING_MODE", GetParam(), 1); }
  void TearDown() override { unsetenv("VXM_BINDING_MODE"); }
  bool iep() const { return std::string(GetParam()) == "1"; }
  ExitQm qm{{"A"}};
};

INSTANTIATE_TEST_SUITE_P(Binding, ExitModes, ::testing::Values("1", "0"));

TEST_P(ExitModes, InitialisationCallAndItsParameters) {
  ASSERT_EQ(qm.adm({"set", qm.name(), "TOOLKITDIR=/opt/toolkit dir"}).status, 0);
  Conn c(qm);
  std::vector<std::string> lines = qm.lines("A");
  ASSERT_GE(lines.size(), 2u);
  const std::string &init = lines[0];
  for (const std::string &part :
       {std::string("A I env=0 appl=vx_exit_test qm=") + qm.name() + " qmlen=48",
        std::string(" id=2 reason=3 zero=1 ")})
    EXPECT_NE(init.find(part), std::string::npos) << init;
  if (iep())
    EXPECT_NE(init.find("mode=1 chain=ZSTP:refuses dir=/opt/toolkit dir"), std::string::npos)
        << init;
  else
    EXPECT_NE(init.find("mode=0 hconfig=null"), std::string::npos) << init;
  EXPECT_EQ(vxtest::tag(lines[1]), "A3");
  EXPECT_NE(lines[1].find("qm=" + qm.name() + " cno=null"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("conn=" + std::to_string(c.h())), std::string::npos);
}

/* The exit calls around each call, in order, for exit A. */
TEST_P(ExitModes, ExitCallsAroundEveryCall) {
  qm.define("Q1");
  Conn c(qm);
  VXHOBJ out = c.open("Q1", VXOO_OUTPUT);
  VXHOBJ in = c.open("Q1", VXOO_INPUT_SHARED | VXOO_BROWSE);
  struct Step {
    const char *what;
    std::function<void()> call;
    std::vector<std::string> tags;
    const char *detail; /* in the B11 line, when given */
  };
  const std::vector<Step> steps = {
      {"put", [&] { c.put(out, "hello"); }, {"B9", "A9"}, nullptr},
      {"put1", [&] { EXPECT_EQ(vxtest::put1(c.h(), "Q1", "again").cc, VXCC_OK); },
       {"B8", "A8"}, nullptr},
      {"get", [&] { EXPECT_EQ(c.get(in, VXGMO_NONE).cc, VXCC_OK); }, {"B10", "B11", "A10"},
       "cc=0 rc=0"},
      {"get 2080", [&] { EXPECT_EQ(c.get(in, VXGMO_NONE, 2).rc, VXRC_TRUNCATED_MSG_FAILED); },
       {"B10", "B11", "A10"}, "cc=1 rc=2080"},
      {"browse", [&] { c.get(in, VXGMO_BROWSE_FIRST); }, {"B10", "B11", "A10"}, "cc=0 rc=0"},
      {"get", [&] { c.get(in, VXGMO_NONE); }, {"B10", "B11", "A10"}, "cc=0 rc=0"},
      {"get 2033", [&] { EXPECT_EQ(c.get(in, VXGMO_NONE).rc, VXRC_NO_MSG_AVAILABLE); },
       {"B10", "B11", "A10"}, "cc=2 rc=2033"},
      {"close", [&] { c.close(&out); }, {"B7", "A7"}, nullptr},
      {"open", [&] { out = c.open("Q1", VXOO_OUTPUT); }, {"B6", "A6"}, nullptr},
  };
  for (const Step &s : steps) {
    qm.clear_log();
    s.call();
    std::vector<std::string> lines = qm.lines("A");
    EXPECT_EQ(vxtest::tags(lines), s.tags) << s.what;
    if (s.detail != nullptr && lines.size() == 3) {
      EXPECT_NE(lines[1].find(s.detail), std::string::npos) << s.what << ": " << lines[1];
    }
  }
  qm.clear_log();
  VXHCONN h = c.h();
  VXLONG cc, rc;
  VXDISC(&h, &cc, &rc);
  EXPECT_EQ(vxtest::tags(qm.lines("A")), (std::vector<std::string>{"B5", "A5"}));
  EXPECT_EQ(h, VXHC_UNUSABLE_HCONN);
}

/* The call uses what the before functions left, the application gets its
 * own arguments back as the after functions left them. */
TEST_P(ExitModes, CallUsesWhatTheBeforeExitLeft) {
  qm.define("Q1");
  Conn c(qm);
  VXHOBJ out = c.open("Q1", VXOO_OUTPUT), in = c.open("Q1", VXOO_INPUT_SHARED);
  setenv("RECEXIT_SWAP", "A:replaced by the exit", 1);
  std::string data = "original";
  VXMD md = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  Codes codes;
  VXPUT(c.h(), out, &md, &pmo, static_cast<VXLONG>(data.size()), &data[0], &codes.cc, &codes.rc);
  unsetenv("RECEXIT_SWAP");
  EXPECT_EQ(codes.cc, VXCC_OK);
  EXPECT_EQ(data, "original");
  EXPECT_EQ(c.get(in, VXGMO_NONE).data, "replaced by the exit");
}

/* A connection the before function names instead takes the call: the
 * message goes where that connection's handle leads. */
TEST_P(ExitModes, CallGoesToTheConnectionTheBeforeExitNamed) {
  qm.define("Q1");
  qm.define("Q2");
  Conn a(qm), b(qm);
  VXHOBJ out = a.open("Q1", VXOO_OUTPUT);
  ASSERT_EQ(b.open("Q2", VXOO_OUTPUT), out);
  setenv("RECEXIT_HCONN", ("A:" + std::to_string(b.h())).c_str(), 1);
  Codes codes = a.put(out, "via b");
  unsetenv("RECEXIT_HCONN");
  EXPECT_EQ(codes.cc, VXCC_OK);
  EXPECT_EQ(b.get(b.open("Q2", VXOO_INPUT_SHARED), VXGMO_NONE).data, "via b");
  EXPECT_EQ(a.get(a.open("Q1", VXOO_INPUT_SHARED), VXGMO_NONE).cc, VXCC_FAILED);
}

TEST_P(ExitModes, UserAreaIsKeptPerConnection) {
  qm.define("Q1");
  Conn a(qm), b(qm);
  VXHOBJ ha = a.open("Q1", VXOO_OUTPUT), hb = b.open("Q1", VXOO_OUTPUT);
  a.put(ha, "1");
  b.put(hb, "2");
  a.put(ha, "3");
  for (const Conn *c : {&a, &b}) {
    std::vector<long> counts = vxtest::user_area_counts(qm.lines("A"), c->h());
    ASSERT_FALSE(counts.empty());
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], static_cast<long>(i + 1));
  }
}

TEST_P(ExitModes, OneExitCallPerConnectionAtATime) {
  qm.define("Q1");
  setenv("RECEXIT_SLOW_MS", "2", 1);
  Conn c(qm);
  VXHOBJ out = c.open("Q1", VXOO_OUTPUT);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) c.put(out, "x");
    });
  for (std::thread &t : threads) t.join();
  unsetenv("RECEXIT_SLOW_MS");
  std::string log = qm.log();
  EXPECT_EQ(log.find("OVERLAP"), std::string::npos);
  std::vector<std::string> tags = vxtest::tags(qm.lines("A"));
  size_t puts = 0;
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i] == "B9") {
      ++puts;
      ASSERT_LT(i + 1, tags.size());
      EXPECT_EQ(tags[i + 1], "A9") << "the put's exits ran interleaved with another call";
    }
  EXPECT_EQ(puts, 20u);
}

/* A call an exit function makes drives no exit and counts as exit-issued. */
TEST_P(ExitModes, CallsInsideAnExitDriveNoExit) {
  qm.define("Q1");
  qm.define("Q2");
  struct Case {
    bool failExitCalls;
    const char *nested;
  };
  for (const Case &k : {Case{false, "A nested cc=0 rc=0"}, Case{true, "A nested cc=2 rc=2053"}}) {
    if (k.failExitCalls) {
      ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "PUT1", "origin=exit", "reason=2053"}).status,
                0);
    }
    setenv("RECEXIT_NESTED", "A:B9:Q2", 1);
    Conn c(qm);
    VXHOBJ out = c.open("Q1", VXOO_OUTPUT);
    qm.clear_log();
    EXPECT_EQ(c.put(out, "outer").cc, VXCC_OK);
    unsetenv("RECEXIT_NESTED");
    std::vector<std::string> lines = qm.lines("A");
    ASSERT_EQ(lines.size(), 3u) << qm.log();
    EXPECT_EQ(lines[1], k.nested);
    EXPECT_EQ(vxtest::tags(lines), (std::vector<std::string>{"B9", "A9"}));
  }
  Conn c(qm);
  VXHOBJ q2 = c.open("Q2", VXOO_INPUT_SHARED);
  EXPECT_EQ(c.get(q2, VXGMO_NONE).data, "nested");
  EXPECT_EQ(c.get(q2, VXGMO_NONE).rc, VXRC_NO_MSG_AVAILABLE) << "the failed nested put";
}

TEST_P(ExitModes, ConnectFailsClosedWhenAnExitFails) {
  struct Case {
    const char *variable, *value;
    VXLONG reason;
    const char *absent; /* a record that must not be there */
  };
  /* After functions run last exit first: B's connect-after runs before A's. */
  const Case cases[] = {
      {"RECEXIT_FAIL_INIT", "A:2:2375", VXRC_API_EXIT_INIT_ERROR, "B I "},
      {"RECEXIT_FAIL_INIT", "B:2:2374", VXRC_API_EXIT_ERROR, " A3 "},
      {"RECEXIT_DISC", "B", VXRC_UNEXPECTED_ERROR, "A A3"},
  };
  ExitQm two{{"A", "B"}};
  for (const Case &k : cases) {
    setenv(k.variable, k.value, 1);
    two.clear_log();
    vxtest::Connected codes = vxtest::connect(two.name());
    unsetenv(k.variable);
    EXPECT_EQ(codes.cc, VXCC_FAILED) << k.value;
    EXPECT_EQ(codes.rc, k.reason) << k.value;
    EXPECT_EQ(codes.hconn, VXHC_UNUSABLE_HCONN);
    EXPECT_EQ(two.log().find(k.absent), std::string::npos) << two.log();
  }
}

TEST(ExitLoading, AModuleThatCannotLoadFailsTheConnect) {
  vxtest::TempQm qm;
  vxtest::add_exit(qm, "broken", "/nonexistent/librecexit.so", "vxseinit");
  vxtest::Connected codes = vxtest::connect(qm.name());
  EXPECT_EQ(codes.cc, VXCC_FAILED);
  EXPECT_EQ(codes.rc, VXRC_API_EXIT_LOAD_ERROR);
}

/* The text of one "ApiExit:" stanza. */
std::string stanza(const std::string &name, const std::string &module,
                   const std::string &threaded, const std::string &function = "vxseinit") {
  return "ApiExit:\n  Name=" + name + "\n  Module=" + module + "\n  ModuleThreaded=" + threaded +
         "\n  Function=" + function + "\n";
}

/* A qm.ini that would load one exit twice (every call would pass it twice:
 * by any path to its file, a copy of it, or its two twins named crosswise),
 * or holds a line the queue manager cannot place, fails the connect with
 * 2183 and a line naming the file and the line; nothing is put. The same
 * module with another function is another exit (chains "A", "B" above).
 * Each case's lines after the first stanza are appended; the line named
 * is the first of them. */
TEST(ExitLoading, AnExitTwiceOrALineOutOfPlaceFailsTheConnect) {
  const std::string m = RECEXIT_MODULE, mr = RECEXIT_MODULE_R;
  const std::string aliased = m.substr(0, m.rfind('/')) + "/." + m.substr(m.rfind('/'));
  const std::string copy = "@COPY@";  // a copy of m in the queue manager's directory
  struct Case {
    const char *name;
    std::string first, then;
    std::string why;
  };
  const Case cases[] = {
      {"the same stanza twice", stanza("A", m, m), stanza("A", m, m),
       ": ApiExit stanza 2 (A) has the name of stanza 1"},
      {"another name", stanza("A", m, m), stanza("A2", m, m),
       ": ApiExit stanza 2 (A2) loads the exit of stanza 1 again"},
      {"another path", stanza("A", m, m), stanza("A2", aliased, aliased),
       ": ApiExit stanza 2 (A2) loads the exit of stanza 1 again"},
      {"a copy", stanza("A", m, mr), stanza("A2", copy, copy),
       ": ApiExit stanza 2 (A2) loads the exit of stanza 1 again"},
      {"the twins crosswise", stanza("A", m, mr), stanza("A2", mr, m),
       ": ApiExit stanza 2 (A2) loads the exit of stanza 1 again"},
      {"the threaded twin alone", stanza("A", m, mr), stanza("A2", mr, mr),
       ": ApiExit stanza 2 (A2) loads the exit of stanza 1 again"},
      {"a misspelt stanza", "", "ApiExits:\n  Name=A\n  Module=" + m + "\n",
       ": unknown stanza \"ApiExits:\""},
      {"header and key on one line", "",
       "ApiExit: Name=A\n  Module=" + m + "\n  ModuleThreaded=" + mr + "\n  Function=vxseinit\n",
       ": neither a stanza header nor a key line"},
      {"a key under another stanza", "", "  Function=vxseinit\n",
       ": key \"Function\" is no key of stanza \"SSL:\""},
      {"a misspelt key", "ApiExit:\n  Name=A\n", "  Modul=" + m + "\n  Function=vxseinit\n",
       ": key \"Modul\" is no key of stanza \"ApiExit:\""},
      {"a word alone", "", "Module\n", ": neither a stanza header nor a key line"},
      {"a key with a blank", "ApiExit:\n", "  Module Threaded=" + mr + "\n",
       ": neither a stanza header nor a key line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::TempQm qm;
    qm.define("Q1");
    const std::string copied = qm.dataPath() + "/copy.so";
    {
      std::ifstream from(m, std::ios::binary);
      std::ofstream(copied, std::ios::binary) << from.rdbuf();
    }
    auto placed = [&copied](std::string text) {
      for (size_t at; (at = text.find("@COPY@")) != std::string::npos;)
        text.replace(at, 6, copied);
      return text;
    };
    std::ofstream(vxtest::qm_ini(qm), std::ios::app) << placed(c.first);
    std::ifstream before(vxtest::qm_ini(qm));
    const long lines = std::count(std::istreambuf_iterator<char>(before),
                                  std::istreambuf_iterator<char>(), '\n');
    std::ofstream(vxtest::qm_ini(qm), std::ios::app) << placed(c.then);
    vxtest::RunResult put = vxtest::run({vxtest::bin("vxmput"), qm.name(), "Q1", "x"});
    EXPECT_EQ(put.status, 2);
    EXPECT_NE(put.out.find("CONN cc=2 reason=2183"), std::string::npos) << put.out;
    EXPECT_NE(put.err.find(vxtest::qm_ini(qm) + " line " + std::to_string(lines + 1) + c.why),
              std::string::npos)
        << put.err;
    EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q1 type=local depth=0 "),
              std::string::npos);
  }
}

/* The line of the second "ApiExit:" header of a qm.ini. */
size_t second_stanza_line(const std::string &ini) {
  std::ifstream in(ini);
  std::string line;
  size_t at = 0, seen = 0;
  while (std::getline(in, line)) {
    ++at;
    if (line == "ApiExit:" && ++seen == 2) return at;
  }
  return 0;
}

/* An exit whose initialisation returns without registering any exit
 * function (a function that is no initialisation, such as an exported
 * no-op, named as Function) would leave the calls unseen: in applications
 * and the command server the connect fails with 2183; channel agents and
 * the command console may run an exit that does nothing there. A line on
 * standard error names the stanza and its function, for a failed
 * initialisation too (with its reason). Nothing is put. */
TEST(ExitLoading, AnExitThatRegistersNothingFailsTheConnect) {
  ExitQm qm{{"A", "B"}};
  qm.define("Q1");
  setenv("RECEXIT_INACTIVE", "B", 1);
  for (int env : {0, 1, 2, 3, 4}) {
    vxm::vxm_set_environment(env);
    vxtest::Connected codes = vxtest::connect(qm.name());
    const bool refused = env == VXXE_APPLICATION || env == VXXE_COMMAND_SERVER;
    EXPECT_EQ(codes.cc, refused ? VXCC_FAILED : VXCC_OK) << env;
    EXPECT_EQ(codes.rc, refused ? VXRC_API_EXIT_LOAD_ERROR : VXRC_NONE) << env;
    if (!refused) vxtest::disconnect(codes.hconn);
  }
  vxm::vxm_set_environment(VXXE_APPLICATION);
  const std::string stanza = vxtest::qm_ini(qm) + " line " +
                             std::to_string(second_stanza_line(vxtest::qm_ini(qm))) +
                             ": ApiExit stanza 2 (B): Function=recexit_second";
  struct Case {
    const char *variable, *value, *conn, *why;
  };
  const Case cases[] = {
      {"RECEXIT_INACTIVE", "B", "CONN cc=2 reason=2183", " registered no exit function\n"},
      {"RECEXIT_FAIL_INIT", "B:2:2375", "CONN cc=2 reason=2375", " failed with reason 2375\n"},
  };
  unsetenv("RECEXIT_INACTIVE");
  for (const Case &k : cases) {
    setenv(k.variable, k.value, 1);
    vxtest::RunResult put = vxtest::run({vxtest::bin("vxmput"), qm.name(), "Q1", "x"});
    unsetenv(k.variable);
    EXPECT_EQ(put.status, 2) << k.value;
    EXPECT_NE(put.out.find(k.conn), std::string::npos) << put.out;
    EXPECT_NE(put.err.find(stanza + k.why), std::string::npos) << put.err;
  }
  EXPECT_NE(qm.adm({"list", qm.name()}).out.find("QUEUE name=Q1 type=local depth=0 "),
            std::string::npos);
}

/* A key before any stanza belongs to none: the line is named. */
TEST(ExitLoading, AKeyBeforeAnyStanzaIsOutOfPlace) {
  vxtest::TempQm qm;
  const std::string path = qm.dataPath() + "/lead.ini";
  std::ofstream(path) << "# exits\nName=A\nApiExit:\n  Name=A\n  Module=" RECEXIT_MODULE
                         "\n  Function=vxseinit\n";
  vxm::ChainConfig cfg;
  std::string error;
  EXPECT_FALSE(vxm::vxm_exit_read_config(path, &cfg, &error));
  EXPECT_EQ(error, path + " line 2: key \"Name\" before any stanza");
}

/* Environments: channel agents and the command console initialise the exit,
 * which then registers nothing and sees no call. */
TEST(ExitEnvironment, InitialisationPerEnvironment) {
  ExitQm qm{{"A"}};
  qm.define("Q1");
  for (int env : {0, 1, 2, 4}) {
    vxm::vxm_set_environment(env);
    qm.clear_log();
    {
      Conn c(qm);
      c.put(c.open("Q1", VXOO_OUTPUT), "x");
    }
    std::vector<std::string> lines = qm.lines("A");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("A I env=" + std::to_string(env)), std::string::npos);
    EXPECT_EQ(lines.size() == 1, env != 0) << qm.log();
  }
  vxm::vxm_set_environment(VXXE_APPLICATION);
}

/* Connections made at the same moment on many threads each get their own
 * initialisation and exit chain. */
TEST_P(ExitModes, ConcurrentFirstConnects) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<vxtest::Connected> made(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { made[i] = vxtest::connect(qm.name()); });
  for (std::thread &t : threads) t.join();
  std::set<VXHCONN> handles;
  for (const vxtest::Connected &m : made) {
    EXPECT_EQ(m.cc, VXCC_OK) << m.rc;
    handles.insert(m.hconn);
  }
  EXPECT_EQ(handles.size(), static_cast<size_t>(kThreads));
  std::vector<std::string> lines = qm.lines("A");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string &l) { return vxtest::tag(l) == "I"; }),
            kThreads);
  for (VXHCONN h : handles) {
    EXPECT_EQ(vxtest::user_area_counts(lines, h), std::vector<long>{1}) << "connect-after of " << h;
    vxtest::disconnect(h);
  }
}

/* The "token" fault: gets and browses hand out all-zero message tokens. */
TEST(ExitFaults, ZeroMessageTokens) {
  vxtest::TempQm qm;
  qm.define("Q1");
  Conn c(qm);
  VXHOBJ out = c.open("Q1", VXOO_OUTPUT), in = c.open("Q1", VXOO_INPUT_SHARED | VXOO_BROWSE);
  c.put(out, "a");
  const VXBYTE zero[16] = {0};
  Got got = c.get(in, VXGMO_BROWSE_FIRST);
  EXPECT_NE(memcmp(got.gmo.MsgToken, zero, 16), 0);
  ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "token"}).status, 0);
  got = c.get(in, VXGMO_NONE);
  EXPECT_EQ(got.cc, VXCC_OK);
  EXPECT_EQ(memcmp(got.gmo.MsgToken, zero, 16), 0);
}

void registered_nowhere() {}

/* VXXEP outside an initialisation function, or for a pair no call drives;
 * a pair registered again replaces the first registration. */
TEST(ExitRegistration, UnknownPairsAndOutsideInitialisation) {
  VXLONG cc = -1, rc = -1;
  VXXEP(nullptr, VXXR_BEFORE, VXXF_PUT, registered_nowhere, nullptr, &cc, &rc);
  EXPECT_EQ(cc, VXCC_FAILED);
  EXPECT_EQ(rc, VXRC_HCONFIG_ERROR);
  struct Case {
    const char *extra, *record;
  };
  const Case cases[] = {
      {"A:1:3", "A extra 1/3 cc=2 rc=2281"},  /* nothing before a connect */
      {"A:2:11", "A extra 2/11 cc=2 rc=2281"}, /* data conversion: before only */
      {"A:3:9", "A extra 3/9 cc=2 rc=2377"},
      {"A:1:9", "A extra 1/9 cc=0 rc=0"},     /* replaces the put-before function */
  };
  for (const Case &k : cases) {
    ExitQm qm{{"A"}};
    setenv("RECEXIT_EXTRA", k.extra, 1);
    vxtest::Connected codes = vxtest::connect(qm.name());
    unsetenv("RECEXIT_EXTRA");
    EXPECT_EQ(codes.cc, VXCC_OK);
    EXPECT_NE(qm.log().find(k.record), std::string::npos) << qm.log();
    vxtest::disconnect(codes.hconn);
  }
}

/* Binding without a block: the exit loads the queuing libraries itself;
 * which calls they have decides the mode, and without them the exit's
 * initialisation fails and so the connect. */
TEST(ExitLoadedLibraries, ModesAndMissingLibraries) {
  struct Case {
    const char *variant; /* "" the product's libraries */
    const char *mode;
    VXLONG cc;
  };
  const Case cases[] = {
      {"", "mode=0", VXCC_OK},
      {"noprops", "mode=2", VXCC_OK},
      {"noxep", "mode=-1", VXCC_FAILED},
      {"missing", "mode=-1", VXCC_FAILED},
  };
  setenv("VXM_BINDING_MODE", "0", 1);
  for (const Case &k : cases) {
    ExitQm qm{{"A"}};
    std::string dir = std::string(VXM_VARIANTS) + "/" + k.variant + "/opt/vxm/lib64";
    if (*k.variant != '\0') setenv("RECEXIT_LIBDIR", dir.c_str(), 1);
    vxtest::Connected codes = vxtest::connect(qm.name());
    unsetenv("RECEXIT_LIBDIR");
    EXPECT_EQ(codes.cc, k.cc) << k.variant;
    EXPECT_NE(qm.log().find(std::string(k.mode) + " hconfig=null"), std::string::npos)
        << k.variant << ": " << qm.log();
    if (codes.cc == VXCC_OK) {
      vxtest::disconnect(codes.hconn);
    } else {
      EXPECT_EQ(codes.rc, VXRC_API_EXIT_INIT_ERROR);
    }
  }
  unsetenv("VXM_BINDING_MODE");
}

/* Responses: -2 skips the call (the exit's codes stand, its after function
 * still runs); ExitResponse2 16 suppresses the rest of the chain. */
TEST(ExitResponses, SkipAndSuppress) {
  struct Case {
    const char *respond;
    VXLONG cc, rc;
    bool putMade;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"A:B9:0:0:0", VXCC_OK, VXRC_NONE, true, {"A B9", "B B9", "B A9", "A A9"}},
      {"A:B9:-2:0:2374", VXCC_FAILED, 2374, false, {"A B9", "B B9", "B A9", "A A9"}},
      {"A:B9:0:16:0", VXCC_OK, VXRC_NONE, true, {"A B9", "A A9"}},
      {"A:B9:-2:16:2374", VXCC_FAILED, 2374, false, {"A B9", "A A9"}},
      {"B:B9:-2:0:2195", VXCC_FAILED, 2195, false, {"A B9", "B B9", "B A9", "A A9"}},
  };
  ExitQm qm{{"A", "B"}};
  qm.define("Q1");
  Conn c(qm);
  VXHOBJ out = c.open("Q1", VXOO_OUTPUT);
  VXHOBJ in = c.open("Q1", VXOO_INPUT_SHARED);
  for (const Case &k : cases) {
    setenv("RECEXIT_RESPOND", k.respond, 1);
    qm.clear_log();
    Codes codes = c.put(out, "m");
    unsetenv("RECEXIT_RESPOND");
    EXPECT_EQ(codes.cc, k.cc) << k.respond;
    EXPECT_EQ(codes.rc, k.rc) << k.respond;
    EXPECT_EQ(vxtest::exit_tags(qm.lines("")), k.order) << k.respond;
    EXPECT_EQ(c.get(in, VXGMO_NONE).cc == VXCC_OK, k.putMade) << k.respond;
  }
}

/* Mode 1: the chain from the reserved pointer to value query 41, damaged
 * at each level by the "chain" fault. */
TEST(ExitBlockChain, WalkAndValueQuery) {
  struct Case {
    const char *fault;
    const char *chain;
    VXLONG cc;
  };
  const Case cases[] = {
      {"", "ZSTP:refuses dir=", VXCC_OK},       {"rvxc", "RVXC:refuses dir=", VXCC_OK},
      {"zsax-eye", "bad:ZSAX", VXCC_FAILED},    {"zsax-null", "null:ZSAX", VXCC_FAILED},
      {"zstp-eye", "bad:ZSTP", VXCC_FAILED},    {"zstp-null", "null:ZSTP", VXCC_FAILED},
      {"iep-eye", "bad:IEP", VXCC_FAILED},      {"iep-null", "null:IEP", VXCC_FAILED},
      {"ziep-eye", "bad:ZIEP", VXCC_FAILED},    {"ziep-null", "null:ZIEP", VXCC_FAILED},
      {"unreadable", "unreadable", VXCC_FAILED}, {"reference-null", "unreadable", VXCC_FAILED},
      {"query-fails", "query-failed", VXCC_FAILED},
  };
  setenv("VXM_BINDING_MODE", "1", 1);
  for (const Case &k : cases) {
    ExitQm qm{{"A"}};
    if (*k.fault != '\0') {
      ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "chain", std::string("op=") + k.fault}).status,
                0);
    }
    vxtest::Connected codes = vxtest::connect(qm.name());
    EXPECT_EQ(codes.cc, k.cc) << k.fault;
    if (k.cc == VXCC_FAILED) {
      EXPECT_EQ(codes.rc, VXRC_API_EXIT_INIT_ERROR);
    }
    EXPECT_NE(qm.log().find(std::string("chain=") + k.chain), std::string::npos)
        << k.fault << ": " << qm.log();
    if (codes.cc == VXCC_OK) vxtest::disconnect(codes.hconn);
  }
  unsetenv("VXM_BINDING_MODE");
}

/* VXXEP rejections: optional rows are skipped by the exit, a mandatory one
 * fails its initialisation and so the connect. */
TEST(ExitRegistration, RejectedRows) {
  struct Case {
    const char *row, *reason;
    VXLONG cc, rc;
  };
  const Case cases[] = {
      {"1/19", "2281", VXCC_OK, VXRC_NONE},
      {"1/21", "2500", VXCC_OK, VXRC_NONE},
      {"2/22", "2281", VXCC_OK, VXRC_NONE},
      {"1/9", "2281", VXCC_FAILED, VXRC_API_EXIT_ERROR},
  };
  for (const Case &k : cases) {
    ExitQm qm{{"A"}};
    ASSERT_EQ(qm.adm({"hook", qm.name(), "fault", "xep", std::string("call=") + k.row,
                      std::string("reason=") + k.reason})
                  .status,
              0);
    vxtest::Connected codes = vxtest::connect(qm.name());
    EXPECT_EQ(codes.cc, k.cc) << k.row;
    EXPECT_EQ(codes.rc, k.rc) << k.row;
    EXPECT_NE(qm.log().find(std::string("A xep ") + k.row + " rc=" + k.reason), std::string::npos)
        << qm.log();
    if (codes.cc == VXCC_OK) vxtest::disconnect(codes.hconn);
  }
}

}  // namespace
