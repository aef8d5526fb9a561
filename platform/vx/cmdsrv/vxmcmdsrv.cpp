/*
 * vxmcmdsrv QM: the command server of a queue manager.
 *
 * Connects as the command server (exit environment 3, so loaded API exits
 * see it), opens the command queue (qm.ini key CommandQueue, else
 * SYSTEM.ADMIN.COMMAND.QUEUE) for input and gets its messages outside
 * syncpoint with wait and conversion; the buffer grows when a message does
 * not fit. A get that ends with CC 2 and 2033 (nothing arrived, or an exit
 * took the message) loops. The stand-in executes no command itself: every
 * message it receives is answered with one PCF error reply (reason 3007)
 * to its reply-to queue, put with the requester's authority (alternate
 * user: the request's UserIdentifier); a reply-to queue whose name begins
 * with SYSTEM.ADMIN. or SYSTEM.PROTECTION. gets nothing. It ends on 2161,
 * 2162 or SIGTERM (exit 0); any other failure ends it with exit 1.
 *
 * Prints "CMDSRV ..." lines: started, each reply, stopped.
 */
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vx/vxc.h>
#include <vx/vxcfc.h>
#include <vx/vxxc.h>

#include "vxm_ini.h"
#include "vxm_internal.h"
#include "vxm_names.h"
#include "vxm_qmgr.h"

namespace {

/* Wait of each get: how long SIGTERM may take to be seen. */
constexpr VXLONG kWaitMs = 200;
constexpr VXLONG kFirstBuffer = 1024;

volatile sig_atomic_t g_stop = 0;

void on_term(int) { g_stop = 1; }

void set_field(char *field, size_t len, const std::string &text) {
  size_t n = text.size() < len ? text.size() : len;
  memcpy(field, text.data(), n);
  memset(field + n, ' ', len - n);
}

std::string field_text(const char *field, size_t len) {
  std::string s(field, strnlen(field, len));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

/* A 32-bit PCF field in the message's integer order. */
VXLONG read_int(const char *p, VXLONG encoding) {
  unsigned char b[4];
  memcpy(b, p, 4);
  if ((encoding & VXENC_INTEGER_MASK) == VXENC_INTEGER_NORMAL)
    return static_cast<VXLONG>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                               (uint32_t(b[2]) << 8) | uint32_t(b[3]));
  return static_cast<VXLONG>((uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) |
                             (uint32_t(b[1]) << 8) | uint32_t(b[0]));
}

/* True for the queue manager's own queues, which never take a reply. */
bool reply_forbidden(const std::string &queue) {
  return queue.rfind("SYSTEM.ADMIN.", 0) == 0 || queue.rfind("SYSTEM.PROTECTION.", 0) == 0;
}

/* Answers a request with one PCF error reply; the reply's identifiers
 * follow the request's report options. */
void reply_error(VXHCONN hconn, const VXMD &request, const std::vector<char> &data,
                 VXLONG dataLength) {
  VXLONG command = dataLength >= VXCFH_STRUC_LENGTH
                       ? read_int(data.data() + offsetof(VXCFH, Command), request.Encoding)
                       : VXCMD_NONE;
  std::string replyQ = field_text(request.ReplyToQ, sizeof request.ReplyToQ);
  if (replyQ.empty() || reply_forbidden(replyQ)) {
    printf("CMDSRV command=%d noreply%s%s\n", command, replyQ.empty() ? "" : " queue=",
           replyQ.c_str());
    return;
  }
  VXCFH header = VXCFH_DEFAULT;
  header.Type = VXCFT_RESPONSE;
  header.Command = command;
  header.CompCode = VXCC_FAILED;
  header.Reason = VXRCCF_CFH_COMMAND_ERROR;
  VXMD md = VXMD_DEFAULT;
  md.MsgType = VXMT_REPLY;
  memcpy(md.Format, VXFMT_ADMIN, VX_FORMAT_LENGTH);
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Options = VXPMO_ALTERNATE_USER_AUTHORITY;
  if (request.Report & VXRO_PASS_MSG_ID)
    memcpy(md.MsgId, request.MsgId, sizeof md.MsgId);
  else
    pmo.Options |= VXPMO_NEW_MSG_ID;
  memcpy(md.CorrelId, (request.Report & VXRO_PASS_CORREL_ID) ? request.CorrelId : request.MsgId,
         sizeof md.CorrelId);
  VXOD od = VXOD_DEFAULT;
  set_field(od.ObjectName, sizeof od.ObjectName, replyQ);
  memcpy(od.ObjectQMgrName, request.ReplyToQMgr, sizeof od.ObjectQMgrName);
  memcpy(od.AlternateUserId, request.UserIdentifier, sizeof od.AlternateUserId);
  VXLONG cc, rc;
  VXPUT1(hconn, &od, &md, &pmo, sizeof header, &header, &cc, &rc);
  printf("CMDSRV command=%d reply=%s cc=%d reason=%d\n", command, replyQ.c_str(), cc, rc);
}

/* Gets the next message; the buffer grows until it fits. */
void get_next(VXHCONN hconn, VXHOBJ hobj, VXMD *md, std::vector<char> *buffer,
              VXLONG *dataLength, VXLONG *cc, VXLONG *rc) {
  for (;;) {
    VXMD fresh = VXMD_DEFAULT;
    *md = fresh;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Options = VXGMO_WAIT | VXGMO_NO_SYNCPOINT | VXGMO_CONVERT | VXGMO_FAIL_IF_QUIESCING;
    gmo.WaitInterval = kWaitMs;
    VXGET(hconn, hobj, md, &gmo, static_cast<VXLONG>(buffer->size()), buffer->data(), dataLength,
          cc, rc);
    if (*cc != VXCC_WARNING || *rc != VXRC_TRUNCATED_MSG_FAILED) return;
    buffer->resize(static_cast<size_t>(*dataLength));
  }
}

int serve(VXHCONN hconn, VXHOBJ hobj) {
  std::vector<char> buffer(kFirstBuffer);
  while (!g_stop) {
    VXMD md;
    VXLONG dataLength = 0, cc, rc;
    get_next(hconn, hobj, &md, &buffer, &dataLength, &cc, &rc);
    if (cc != VXCC_FAILED) {
      reply_error(hconn, md, buffer, dataLength);
    } else if (rc == VXRC_Q_MGR_QUIESCING || rc == VXRC_Q_MGR_STOPPING) {
      return 0;
    } else if (rc != VXRC_NO_MSG_AVAILABLE) {
      printf("CMDSRV get cc=%d reason=%d\n", cc, rc);
      return 1;
    }
    fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 || strcmp(argv[1], "--help") == 0) {
    fprintf(argc == 2 ? stdout : stderr,
            "usage: vxmcmdsrv QM\n  serves the command queue of QM until SIGTERM or the queue"
            " manager quiesces or stops\n");
    return argc == 2 ? 0 : 1;
  }
  struct sigaction sa = {};
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, nullptr);
  vxm::vxm_set_environment(VXXE_COMMAND_SERVER);
  std::string queue = vxm::kCommandQueue;
  if (vxm::vxm_valid_qm_name(argv[1]))
    vxm::vxm_ini_get(vxm::vxm_qm_ini(argv[1]), vxm::kIniQueueManager, "CommandQueue", &queue);
  char qmName[VX_Q_MGR_NAME_LENGTH];
  set_field(qmName, sizeof qmName, argv[1]);
  VXHCONN hconn = VXHC_UNUSABLE_HCONN;
  VXLONG cc, rc;
  VXCONN(qmName, &hconn, &cc, &rc);
  if (cc == VXCC_FAILED) {
    printf("CMDSRV connect cc=%d reason=%d\n", cc, rc);
    return 1;
  }
  VXOD od = VXOD_DEFAULT;
  set_field(od.ObjectName, sizeof od.ObjectName, queue);
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  VXOPEN(hconn, &od, VXOO_INPUT_SHARED | VXOO_FAIL_IF_QUIESCING, &hobj, &cc, &rc);
  int status = 1;
  if (cc == VXCC_FAILED) {
    printf("CMDSRV open queue=%s cc=%d reason=%d\n", queue.c_str(), cc, rc);
  } else {
    printf("CMDSRV started queue=%s\n", queue.c_str());
    fflush(stdout);
    status = serve(hconn, hobj);
    VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
  }
  VXDISC(&hconn, &cc, &rc);
  printf("CMDSRV stopped status=%d\n", status);
  return status;
}
