/* The command server as a process: it loads the exits as the command
 * server (environment 3), answers a PCF command it does not know with an
 * error reply, and stops cleanly. */
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <vx/vxcfc.h>

#include "vxtest_qm.h"
#include "vxtest_recexit.h"

using vxtest::Child;
using vxtest::Conn;
using vxtest::ExitQm;

namespace {

// Each case starts a fresh queue manager and server, sends the same unknown command, checks the
// error reply, stops the server its own way, and then checks the exit status, the stop line and
// the exit records.
TEST(CommandServer, AnswersUnknownCommandsAndStops) {
  struct Case {
    const char *how;
    std::function<void(ExitQm &, Child &)> stop;
  };
  // Both stops, a signal to the server process and a quiesce through the admin tool, must end the
  // server with status 0.
  const Case cases[] = {
      {"SIGTERM", [](ExitQm &, Child &server) { server.kill(SIGTERM); }},
      {"quiesce", [](ExitQm &qm, Child &) { qm.adm({"quiesce", qm.name()}); }},
  };
  for (const Case &k : cases) {
    ExitQm qm{{"A"}};
    qm.define("REPLY.Q");
    Child server({vxtest::bin("vxmcmdsrv"), qm.name()});
    // The request is put only after the server reports the command queue it serves, so the wait
    // for the reply below cannot start before the server does.
    ASSERT_TRUE(server.wait_for("CMDSRV started queue=SYSTEM.ADMIN.COMMAND.QUEUE")) << k.how;
    {
      Conn c(qm);
      VXHOBJ commands = c.open("SYSTEM.ADMIN.COMMAND.QUEUE", VXOO_OUTPUT);
      VXCFH request = VXCFH_DEFAULT;
      // The number 42 is used as an unknown command, and the reply must carry it back in Command.
      request.Command = 42;
      VXMD md = VXMD_DEFAULT;
      md.MsgType = VXMT_REQUEST;
      // Format is a fixed 8-byte field, so exactly 8 bytes are copied, with no terminator.
      memcpy(md.Format, VXFMT_ADMIN, 8);
      // ReplyToQ is a 48-byte field, filled here from the shorter name.
      vxtest::set_field(md.ReplyToQ, 48, "REPLY.Q");
      // The body is the header's own bytes with no parameters after it, put outside syncpoint so
      // the server can get it at once.
      ASSERT_EQ(c.put(commands,
                      std::string(reinterpret_cast<char *>(&request), sizeof request),
                      VXPMO_NO_SYNCPOINT, &md)
                    .cc,
                VXCC_OK);
      VXHOBJ replies = c.open("REPLY.Q", VXOO_INPUT_SHARED);
      VXGMO gmo = VXGMO_DEFAULT;
      gmo.WaitInterval = 20000;
      vxtest::Got reply = c.get(replies, VXGMO_WAIT, 4096, &gmo);
      ASSERT_EQ(reply.cc, VXCC_OK) << k.how << " " << reply.rc;
      // A reply exactly one header long shows the error answer carries no parameters.
      ASSERT_EQ(reply.data.size(), sizeof(VXCFH));
      VXCFH header;
      memcpy(&header, reply.data.data(), sizeof header);
      EXPECT_EQ(header.Type, VXCFT_RESPONSE);
      EXPECT_EQ(header.Command, 42);
      EXPECT_EQ(header.CompCode, VXCC_FAILED);
      EXPECT_EQ(header.Reason, VXRCCF_CFH_COMMAND_ERROR);
      EXPECT_EQ(header.Control, VXCFC_LAST);
      EXPECT_EQ(reply.md.MsgType, VXMT_REPLY);
      // md.MsgId is compared here after the put, so it holds the id of the request that was sent.
      EXPECT_EQ(memcmp(reply.md.CorrelId, md.MsgId, 24), 0) << "correlated by the request's id";
    }
    k.stop(qm, server);
    vxtest::RunResult r = server.wait();
    EXPECT_EQ(r.status, 0) << k.how << r.out << r.err;
    EXPECT_NE(r.out.find("CMDSRV stopped status=0"), std::string::npos) << r.out;
    std::string log = qm.log();
    EXPECT_NE(log.find("A I env=3 appl=vxmcmdsrv"), std::string::npos) << log;
    // B10 records show the server's gets passed through exit A before the queue manager.
    EXPECT_NE(log.find(" B10 "), std::string::npos) << "the server's gets go through the exit";
  }
}

/* The requester sample vxmpcf exits 2 when the reply reports a failed
 * command (completion code 2), as when a call of its own fails. */
TEST(CommandServer, RequesterSampleExitsTwoOnAFailedCommand) {
  vxtest::TempQm qm;
  Child server({vxtest::bin("vxmcmdsrv"), qm.name()});
  ASSERT_TRUE(server.wait_for("CMDSRV started queue=SYSTEM.ADMIN.COMMAND.QUEUE"));
  vxtest::RunResult r =
      vxtest::run({vxtest::bin("vxmpcf"), qm.name(), "--wait", "20000", "42", "2112:Q1"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("REPLY seq=1 control=1 command=42 cc=2 reason=3007"), std::string::npos)
      << r.out;
  server.kill(SIGTERM);
  EXPECT_EQ(server.wait().status, 0);
}

/* A message the exit after the get hides (CC 2, 2033, as for a policy
 * command) never reaches the server, which goes on waiting. */
TEST(CommandServer, MessagesHiddenByTheExitAreNotAnswered) {
  ExitQm qm{{"A"}};
  qm.define("REPLY.Q");
  // The variable is set only while the server starts, so the child inherits it. It is unset before
  // this test's own connection, whose exit calls stay unchanged.
  setenv("RECEXIT_RESPOND", "A:A10:0:0:2033", 1);
  Child server({vxtest::bin("vxmcmdsrv"), qm.name()});
  unsetenv("RECEXIT_RESPOND");
  ASSERT_TRUE(server.wait_for("CMDSRV started"));
  Conn c(qm);
  VXMD md = VXMD_DEFAULT;
  vxtest::set_field(md.ReplyToQ, 48, "REPLY.Q");
  VXCFH request = VXCFH_DEFAULT;
  request.Command = VXCMD_INQUIRE_PROT_POLICY;
  VXHOBJ commands = c.open("SYSTEM.ADMIN.COMMAND.QUEUE", VXOO_OUTPUT);
  c.put(commands, std::string(reinterpret_cast<char *>(&request), sizeof request),
        VXPMO_NO_SYNCPOINT, &md);
  /* The server's get took the message: its after-get exit saw 36 bytes. */
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The log is polled every 5 ms for the server's after-get record with datalength=36, for up to
  // 20 s. Killing the server before that could make the check below pass without the message ever
  // being taken.
  while (qm.log().find(" A10 ") == std::string::npos ||
         qm.log().find("datalength=36") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << qm.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // poll the record
  }
  server.kill(SIGTERM);
  vxtest::RunResult r = server.wait();
  EXPECT_EQ(r.status, 0) << r.out;
  // No "command=" line means the hidden message was never handled.
  EXPECT_EQ(r.out.find("CMDSRV command="), std::string::npos) << r.out;
  VXHOBJ replies = c.open("REPLY.Q", VXOO_INPUT_SHARED);
  EXPECT_EQ(c.get(replies, VXGMO_NONE).rc, VXRC_NO_MSG_AVAILABLE);
}

/* Replies go with the requester's authority, and never to the queue
 * manager's own queues. */
TEST(CommandServer, RepliesGoOnlyWhereTheRequesterMayPut) {
  ExitQm qm{{"A"}};
  qm.define("REPLY.Q");
  VXCFH request = VXCFH_DEFAULT;
  request.Command = 42;
  // The request is written as two uppercase hex digits per byte; b holds two digits plus the
  // terminator snprintf writes.
  const std::string hex = [&] {
    std::string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&request);
    for (size_t i = 0; i < sizeof request; i++) {
      char b[3];
      snprintf(b, sizeof b, "%02X", p[i]);
      out += b;
    }
    return out;
  }();
  // vxmput is run as the given user, with the admin format padded to its 8 characters.
  auto put = [&](const std::string &replyQ, uid_t user) {
    return vxtest::run({vxtest::bin("vxmput"), qm.name(), "SYSTEM.ADMIN.COMMAND.QUEUE", "--hex",
                        "--format", "VXADMIN ", "--replytoq", replyQ, hex},
                       "", user);
  };
  // Both reply-to queues belong to the queue manager, and the server must log "noreply" for them
  // instead of answering.
  ASSERT_EQ(put("SYSTEM.ADMIN.CONFIG.EVENT", 0).status, 0);
  ASSERT_EQ(put("SYSTEM.PROTECTION.ERROR.QUEUE", 0).status, 0);
  bool otherUser = vxtest::can_switch_user();
  // With a second user, the request is put as nobody, and only afterwards are nobody's puts
  // denied. The reply therefore fails with 2035, while the request itself was accepted.
  if (otherUser) {
    qm.open_files_to_all();
    vxtest::RunResult r = put("REPLY.Q", vxtest::kNobody);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(qm.adm({"hook", qm.name(), "deny", "put", "user=nobody"}).status, 0);
  }
  // The requests are put before the server starts, so it finds all of them already queued.
  Child server({vxtest::bin("vxmcmdsrv"), qm.name()});
  ASSERT_TRUE(server.wait_for("CMDSRV command=42 noreply queue=SYSTEM.ADMIN.CONFIG.EVENT"));
  ASSERT_TRUE(server.wait_for("CMDSRV command=42 noreply queue=SYSTEM.PROTECTION.ERROR.QUEUE"));
  if (otherUser) {
    EXPECT_TRUE(server.wait_for("CMDSRV command=42 reply=REPLY.Q cc=2 reason=2035"));
  }
  server.kill(SIGTERM);
  EXPECT_EQ(server.wait().status, 0);
  Conn c(qm);
  // Every reply-to queue must end up empty: none got a reply.
  for (const char *queue : {"SYSTEM.ADMIN.CONFIG.EVENT", "SYSTEM.PROTECTION.ERROR.QUEUE",
                            "REPLY.Q"}) {
    VXHOBJ hobj = c.open(queue, VXOO_BROWSE);
    EXPECT_EQ(c.get(hobj, VXGMO_BROWSE_FIRST).rc, VXRC_NO_MSG_AVAILABLE) << queue;
  }
}

}  // namespace
