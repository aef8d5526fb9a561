/* Consumers (VXCB, VXCTL) through the exit before the callback,
 * subscriptions (VXSUB) and topics. */
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "vxtest_qm.h"
#include "vxtest_recexit.h"

using vxtest::Codes;
using vxtest::Conn;
using vxtest::ExitQm;

namespace {

/* What one call of the consumer saw. */
struct Delivery {
  VXLONG callType, cc, rc, state, dataLength;
  std::string data;
  pid_t tid;
};

/* The deliveries of a test, filled by the consumer on the delivery thread. */
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Delivery> got;
  bool resumeOnEvent = false; /* the consumer resumes itself when called with an event */
  /* Waits until n deliveries arrived (false after 20 s). */
  bool wait_for(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() >= n; });
  }
};

Inbox *g_inbox = nullptr;

void consumer(VXHCONN hconn, PVXMD, PVXGMO, VXPTR buffer, PVXCBC ctx) {
  Delivery d{ctx->CallType, ctx->CompCode, ctx->Reason, ctx->State, ctx->DataLength, "",
             gettid()};
  if (g_inbox->resumeOnEvent && ctx->CallType == VXCBCT_EVENT_CALL) {
    Codes resumed;
    VXCB(hconn, VXOP_RESUME, nullptr, ctx->Hobj, nullptr, nullptr, &resumed.cc, &resumed.rc);
    EXPECT_EQ(resumed.cc, VXCC_OK) << resumed.rc;
  }
  if (ctx->CompCode != VXCC_FAILED && buffer != nullptr)
    d.data.assign(static_cast<char *>(buffer),
                  static_cast<size_t>(std::min(ctx->DataLength, ctx->BufferLength)));
  std::lock_guard<std::mutex> g(g_inbox->mutex);
  g_inbox->got.push_back(d);
  g_inbox->arrived.notify_all();
}

class Consumers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_inbox = &inbox;
    qm.define("Q1");
  }
  void TearDown() override { g_inbox = nullptr; }
  /* Registers the consumer on Q1 and starts delivery. */
  Codes start(Conn &c, VXHOBJ hobj, VXLONG maxLength, VXLONG gmoOptions, VXLONG ccsid = 0) {
    VXCBD cbd = VXCBD_DEFAULT;
    cbd.CallbackFunction = consumer;
    cbd.MaxMsgLength = maxLength;
    VXMD md = VXMD_DEFAULT;
    md.CodedCharSetId = ccsid;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_3;
    gmo.Options = gmoOptions;
    Codes codes;
    VXCB(c.h(), VXOP_REGISTER, &cbd, hobj, &md, &gmo, &codes.cc, &codes.rc);
    if (codes.cc == VXCC_OK) VXCTL(c.h(), VXOP_START, &codes.cc, &codes.rc);
    return codes;
  }
  /* Puts the messages to Q1 and opens it with inOptions; the output
   * handle goes to *out when asked for. */
  VXHOBJ fill(Conn &c, std::initializer_list<const char *> messages, VXLONG inOptions,
              VXHOBJ *out = nullptr) {
    VXHOBJ o = c.open("Q1", VXOO_OUTPUT);
    for (const char *m : messages) c.put(o, m);
    if (out != nullptr) *out = o;
    return c.open("Q1", inOptions);
  }
  void stop(Conn &c) {
    Codes codes;
    VXCTL(c.h(), VXOP_STOP, &codes.cc, &codes.rc);
    EXPECT_EQ(codes.cc, VXCC_OK);
  }
  size_t depth(Conn &c) {
    VXHOBJ b = c.open("Q1", VXOO_BROWSE);
    size_t n = 0;
    for (VXLONG o = VXGMO_BROWSE_FIRST; c.get(b, o).cc != VXCC_FAILED; o = VXGMO_BROWSE_NEXT) ++n;
    c.close(&b);
    return n;
  }
  Inbox inbox;
  ExitQm qm{{"A"}};
};

/* Call types and codes of deliveries, table-driven. */
TEST_F(Consumers, CallTypesStatesAndTruncation) {
  struct Case {
    const char *name;
    VXLONG maxLength, options;
    std::vector<Delivery> expected; /* callType, cc, rc, state, dataLength, data */
    size_t left;                    /* messages on the queue afterwards */
  };
  const Case cases[] = {
      {"whole messages", -1, VXGMO_NONE,
       {{6, 0, 0, 0, 6, "abcdef", 0}, {6, 0, 0, 0, 2, "gh", 0}}, 0},
      {"truncation refused", 3, VXGMO_NONE, {{7, 1, 2080, 0, 6, "abc", 0}}, 2},
      {"truncation accepted", 3, VXGMO_ACCEPT_TRUNCATED_MSG,
       {{6, 1, 2079, 0, 6, "abc", 0}, {6, 0, 0, 0, 2, "gh", 0}}, 0},
      {"browse first, then next", -1, VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT,
       {{7, 0, 0, 0, 6, "abcdef", 0}, {7, 0, 0, 0, 2, "gh", 0}}, 2},
      {"convert a blank format", -1, VXGMO_CONVERT,
       {{6, 1, 2110, 0, 6, "abcdef", 0}, {6, 1, 2110, 0, 2, "gh", 0}}, 0},
  };
  for (const Case &k : cases) {
    inbox.got.clear();
    Conn c(qm);
    VXHOBJ in = fill(c, {"abcdef", "gh"}, VXOO_INPUT_SHARED | VXOO_BROWSE);
    VXLONG ccsid = (k.options & VXGMO_CONVERT) ? VXCCSI_EBCDIC_US : 0;
    ASSERT_EQ(start(c, in, k.maxLength, k.options, ccsid).cc, VXCC_OK) << k.name;
    ASSERT_TRUE(inbox.wait_for(k.expected.size())) << k.name;
    stop(c);
    for (size_t i = 0; i < k.expected.size(); ++i) {
      const Delivery &e = k.expected[i], &g = inbox.got[i];
      EXPECT_EQ(g.callType, e.callType) << k.name << " #" << i;
      EXPECT_EQ(g.cc, e.cc) << k.name << " #" << i;
      EXPECT_EQ(g.rc, e.rc) << k.name << " #" << i;
      EXPECT_EQ(g.dataLength, e.dataLength) << k.name << " #" << i;
      EXPECT_EQ(g.data, e.data) << k.name << " #" << i;
      EXPECT_NE(g.tid, gettid()) << "deliveries run on a thread of their own";
    }
    EXPECT_EQ(depth(c), k.left) << k.name;
    VXLONG drain = VXGMO_NONE;
    while (c.get(in, drain).cc != VXCC_FAILED) {
    }
  }
}

/* Delivery stopped and started again, over and over: every message put
 * arrives once and in order, nothing arrives while delivery is stopped, a
 * second start changes nothing, and a connection that goes while delivery
 * runs ends it. */
TEST_F(Consumers, StoppedAndStartedAgain) {
  std::vector<std::string> sent;
  {
    Conn c(qm);
    VXHOBJ out;
    VXHOBJ in = fill(c, {}, VXOO_INPUT_SHARED, &out);
    ASSERT_EQ(start(c, in, -1, VXGMO_NONE).cc, VXCC_OK);
    for (int run = 0; run < 20; ++run) {
      sent.push_back("m" + std::to_string(run));
      c.put(out, sent.back().c_str());
      ASSERT_TRUE(inbox.wait_for(sent.size())) << "run " << run;
      stop(c);
      sent.push_back("s" + std::to_string(run));
      c.put(out, sent.back().c_str());
      usleep(run == 0 ? 50000 : 1000);
      {
        std::lock_guard<std::mutex> g(inbox.mutex);
        ASSERT_EQ(inbox.got.size(), sent.size() - 1) << "delivered while stopped, run " << run;
      }
      Codes codes;
      for (int twice = 0; twice < 2; ++twice) {
        VXCTL(c.h(), VXOP_START, &codes.cc, &codes.rc);
        EXPECT_EQ(codes.cc, VXCC_OK);
      }
    }
    ASSERT_TRUE(inbox.wait_for(sent.size()));
    c.put(out, "last");
    sent.push_back("last");
    ASSERT_TRUE(inbox.wait_for(sent.size()));
  }
  std::lock_guard<std::mutex> g(inbox.mutex);
  ASSERT_EQ(inbox.got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(inbox.got[i].data, sent[i]) << i;
}

/* A failing get of a delivery (fault hook 1) reaches the consumer with
 * CC 2 and the reason; the next delivery works again. */
TEST_F(Consumers, FailedDeliveryArrivesWithItsReason) {
  ASSERT_EQ(qm.adm({"hook", qm.name(), "fail", "GET", "reason=2195"}).status, 0);
  Conn c(qm);
  VXHOBJ in = fill(c, {"kept"}, VXOO_INPUT_SHARED);
  ASSERT_EQ(start(c, in, -1, VXGMO_NONE).cc, VXCC_OK);
  ASSERT_TRUE(inbox.wait_for(2));
  stop(c);
  EXPECT_EQ(inbox.got[0].cc, VXCC_FAILED);
  EXPECT_EQ(inbox.got[0].rc, VXRC_UNEXPECTED_ERROR);
  EXPECT_EQ(inbox.got[0].callType, VXCBCT_MSG_NOT_REMOVED);
  EXPECT_EQ(inbox.got[1].cc, VXCC_OK);
  EXPECT_EQ(inbox.got[1].data, "kept");
}

/* The exit before the callback sees each delivery and its changes reach
 * the consumer: an event call suspends, before the consumer runs, so that
 * a consumer that resumes itself from the callback gets the next message;
 * 7 becomes 6. */
TEST_F(Consumers, CallbackExitSeesAndChangesDeliveries) {
  struct Case {
    const char *steer;
    VXLONG options;
    VXLONG callType, cc;
    bool resumes; /* the consumer resumes itself from its event callback */
  };
  const Case cases[] = {
      {"", VXGMO_NONE, VXCBCT_MSG_REMOVED, VXCC_OK, false},
      {"A:5:3", VXGMO_NONE, VXCBCT_EVENT_CALL, VXCC_FAILED, false},
      {"A:5:3", VXGMO_NONE, VXCBCT_EVENT_CALL, VXCC_FAILED, true},
      {"A:6:0", VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT, VXCBCT_MSG_REMOVED, VXCC_OK, false},
  };
  for (const Case &k : cases) {
    inbox.got.clear();
    inbox.resumeOnEvent = k.resumes;
    setenv("RECEXIT_CALLBACK", k.steer, 1);
    Conn c(qm);
    VXHOBJ out;
    VXHOBJ in = fill(c, {"one"}, VXOO_INPUT_SHARED | VXOO_BROWSE, &out);
    qm.clear_log();
    ASSERT_EQ(start(c, in, -1, k.options).cc, VXCC_OK);
    ASSERT_TRUE(inbox.wait_for(1));
    if (k.callType == VXCBCT_EVENT_CALL) c.put(out, "two"); /* delivered after a resume only */
    if (k.resumes) {
      EXPECT_TRUE(inbox.wait_for(2)) << "the consumer's own resume holds";
    }
    stop(c);
    unsetenv("RECEXIT_CALLBACK");
    EXPECT_EQ(inbox.got[0].callType, k.callType) << k.steer;
    EXPECT_EQ(inbox.got[0].cc, k.cc) << k.steer;
    EXPECT_EQ(inbox.got[0].state, k.callType == VXCBCT_EVENT_CALL ? VXCS_SUSPENDED : VXCS_NONE) << k.steer;
    if (k.callType == VXCBCT_EVENT_CALL) {
      EXPECT_EQ(inbox.got.size(), k.resumes ? 2u : 1u) << "a suspended consumer gets nothing more";
    }
    std::vector<std::string> lines = qm.lines("A");
    std::vector<std::string> tags = vxtest::tags(lines);
    ASSERT_GE(tags.size(), 3u) << qm.log();
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + 3),
              (std::vector<std::string>{"B19", "A19", "B21"}));
    EXPECT_NE(lines[2].find("data=one"), std::string::npos) << lines[2];
    EXPECT_NE(vxtest::value_of(lines[2], "tid"), vxtest::value_of(lines[0], "tid"));
    EXPECT_EQ(std::stol(vxtest::value_of(lines[2], "ua")),
              std::stol(vxtest::value_of(lines[1], "ua")) + 1)
        << "the callback exit has the connection's user area";
    VXLONG drain = VXGMO_NONE;
    while (c.get(in, drain).cc != VXCC_FAILED) {
    }
  }
}

/* The registration copies the get options between the exits around VXCB:
 * an exit that clears 0x40 before and restores it after makes the queue
 * manager deliver without truncation while the application keeps 0x40. */
TEST_F(Consumers, RegistrationTakesWhatTheBeforeExitLeft) {
  setenv("RECEXIT_CB_TRUNCATION", "A", 1);
  Conn c(qm);
  VXHOBJ in = fill(c, {"abcdef"}, VXOO_INPUT_SHARED);
  VXCBD cbd = VXCBD_DEFAULT;
  cbd.CallbackFunction = consumer;
  cbd.MaxMsgLength = 3;
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Options = VXGMO_ACCEPT_TRUNCATED_MSG;
  Codes codes;
  VXCB(c.h(), VXOP_REGISTER, &cbd, in, nullptr, &gmo, &codes.cc, &codes.rc);
  unsetenv("RECEXIT_CB_TRUNCATION");
  ASSERT_EQ(codes.cc, VXCC_OK);
  EXPECT_EQ(gmo.Options, VXGMO_ACCEPT_TRUNCATED_MSG) << "restored by the after exit";
  VXCTL(c.h(), VXOP_START, &codes.cc, &codes.rc);
  ASSERT_TRUE(inbox.wait_for(1));
  stop(c);
  EXPECT_EQ(inbox.got[0].rc, VXRC_TRUNCATED_MSG_FAILED) << "registered without 0x40";
  EXPECT_EQ(inbox.got[0].callType, VXCBCT_MSG_NOT_REMOVED);
}

/* The exit before the callback makes calls on the connection while the
 * delivery holds it. */
TEST_F(Consumers, CallbackExitMakesCallsOnTheConnection) {
  qm.define("Q2");
  setenv("RECEXIT_NESTED", "A:B21:Q2", 1);
  Conn c(qm);
  VXHOBJ in = fill(c, {"m"}, VXOO_INPUT_SHARED);
  ASSERT_EQ(start(c, in, -1, VXGMO_NONE).cc, VXCC_OK);
  ASSERT_TRUE(inbox.wait_for(1));
  stop(c);
  unsetenv("RECEXIT_NESTED");
  EXPECT_NE(qm.log().find("A nested cc=0 rc=0"), std::string::npos) << qm.log();
  VXHOBJ q2 = c.open("Q2", VXOO_INPUT_SHARED);
  EXPECT_EQ(c.get(q2, VXGMO_NONE).data, "nested");
}

/* Registration before the consumer exit: the exit sees the get options the
 * application gave, an unknown handle is refused. */
TEST_F(Consumers, RegistrationChecks) {
  Conn c(qm);
  VXCBD cbd = VXCBD_DEFAULT;
  cbd.CallbackFunction = consumer;
  Codes codes;
  VXCB(c.h(), VXOP_REGISTER, &cbd, 4711, nullptr, nullptr, &codes.cc, &codes.rc);
  EXPECT_EQ(codes.rc, VXRC_HOBJ_ERROR);
  VXCB(c.h(), VXOP_REGISTER, nullptr, 4711, nullptr, nullptr, &codes.cc, &codes.rc);
  EXPECT_EQ(codes.rc, VXRC_CBD_ERROR);
  cbd.CallbackType = VXCBT_EVENT_HANDLER;
  VXCB(c.h(), VXOP_REGISTER, &cbd, VXHO_NONE, nullptr, nullptr, &codes.cc, &codes.rc);
  EXPECT_EQ(codes.cc, VXCC_OK) << "event handlers are accepted";
  VXHOBJ in = c.open("Q1", VXOO_INPUT_SHARED);
  cbd.CallbackType = VXCBT_MESSAGE_CONSUMER;
  VXCB(c.h(), VXOP_REGISTER, &cbd, in, nullptr, nullptr, &codes.cc, &codes.rc);
  EXPECT_EQ(codes.cc, VXCC_OK);
  VXCB(c.h(), VXOP_DEREGISTER, nullptr, in, nullptr, nullptr, &codes.cc, &codes.rc);
  EXPECT_EQ(codes.cc, VXCC_OK);
  VXCB(c.h(), VXOP_DEREGISTER, nullptr, in, nullptr, nullptr, &codes.cc, &codes.rc);
  EXPECT_EQ(codes.rc, VXRC_HOBJ_ERROR);
}

/* Subscriptions: distinct handles; a put to the topic reaches every
 * subscriber's managed queue; either handle closes. */
TEST(Subscriptions, HandlesAndTopicPuts) {
  ExitQm qm{{"A"}};
  qm.define("Q1");
  Conn a(qm), b(qm);
  VXHOBJ q = a.open("Q1", VXOO_OUTPUT);
  VXSD sd = VXSD_DEFAULT;
  vxtest::set_field(sd.ObjectName, 48, "PRICES.FRUIT");
  VXHOBJ hobj[2], hsub[2];
  Codes codes;
  qm.clear_log();
  VXSUB(a.h(), &sd, &hobj[0], &hsub[0], &codes.cc, &codes.rc);
  ASSERT_EQ(codes.cc, VXCC_OK) << codes.rc;
  VXSUB(b.h(), &sd, &hobj[1], &hsub[1], &codes.cc, &codes.rc);
  ASSERT_EQ(codes.cc, VXCC_OK) << codes.rc;
  EXPECT_EQ(vxtest::tags(qm.lines("A")), (std::vector<std::string>{"B22", "A22", "B22", "A22"}));
  EXPECT_NE(hobj[0], hsub[0]);
  EXPECT_NE(hobj[0], q);
  EXPECT_NE(hsub[0], q);
  VXHOBJ topic = b.open("PRICES.FRUIT", VXOO_OUTPUT, nullptr, VXOT_TOPIC);
  EXPECT_EQ(b.put(topic, "apple 3").cc, VXCC_OK);
  EXPECT_EQ(a.get(hobj[0], VXGMO_NONE).data, "apple 3");
  EXPECT_EQ(b.get(hobj[1], VXGMO_NONE).data, "apple 3");
  EXPECT_EQ(a.close(&hsub[0]).cc, VXCC_OK);
  EXPECT_EQ(a.close(&hobj[0]).cc, VXCC_OK);
  EXPECT_EQ(b.put(topic, "pear 2").cc, VXCC_OK) << "a subscriber that left is skipped";
  EXPECT_EQ(b.get(hobj[1], VXGMO_NONE).data, "pear 2");
  sd.StrucId[0] = 'X';
  VXSUB(a.h(), &sd, &hobj[0], &hsub[0], &codes.cc, &codes.rc);
  EXPECT_EQ(codes.rc, VXRC_SD_ERROR);
}

}  // namespace
