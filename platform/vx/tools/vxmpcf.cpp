/* vxmpcf: sends one PCF command to a queue manager's command queue and
 * prints its replies. */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vx/vxc.h>
#include <vx/vxcfc.h>

#include "vxm_sample.h"

using namespace vxsample;

static const char kUsage[] =
    "usage: vxmpcf QM [options] COMMAND [PARAM...]\n"
    "       vxmpcf QM [options] --file PATH\n"
    "  COMMAND            the PCF command code (205 inquire, 206 create, 207 delete,\n"
    "                     208 change a protection policy; any other is sent as well)\n"
    "  PARAM              ID=NUMBER: an integer parameter; ID:TEXT: a string\n"
    "                     parameter, blank padded to a multiple of four bytes\n"
    "  --file PATH        send the bytes of the file as they stand (at most 4 MiB)\n"
    "  --queue Q          the command queue (default SYSTEM.ADMIN.COMMAND.QUEUE)\n"
    "  --reply-to Q       the reply-to queue (default: a temporary dynamic queue made\n"
    "                     from SYSTEM.DEFAULT.MODEL.QUEUE)\n"
    "  --report N         report options of the request (with 64 every message on\n"
    "                     the reply-to queue is taken as a reply)\n"
    "  --encoding N --ccsid N   descriptor fields of the request\n"
    "  --wait MS          how long to wait for each reply (default 10000)\n"
    "Prints 'SENT length= MsgId=', then per reply 'REPLY seq= control= command= cc=\n"
    "reason= params=' and one line per parameter ('  ID=NUMBER' or '  ID:TEXT' without\n"
    "trailing blanks). Exits 0 after the last reply (Control 1), 1 for usage errors,\n"
    "2 when a call fails or a reply has completion code 2, 3 when no reply came in\n"
    "time.\n";

namespace {

// The largest --file accepted (4 MiB) and the size of the buffer each reply is read into (1 MiB).
constexpr size_t kMaxFile = 4u << 20;
constexpr VXLONG kReplyBuffer = 1 << 20;

// command stays -1 until a COMMAND is given; parse requires exactly one of command and file.
struct Config {
  std::string qm, queue = "SYSTEM.ADMIN.COMMAND.QUEUE", replyTo, file;
  long command = -1, wait = 10000, report = 0;
  VXLONG encoding = VXENC_NATIVE, ccsid = VXCCSI_Q_MGR;
  std::vector<std::string> params;
};

long number(const std::string &text) {
  long v = 0;
  if (!parse_long(text, &v)) usage_error(kUsage, "not a number: " + text);
  return v;
}

// Appends the value's bytes in native byte order, the same order as the header build_command
// copies, matching the default --encoding.
void append_int(std::string *out, VXLONG v) {
  out->append(reinterpret_cast<const char *>(&v), sizeof v);
}

/* One parameter structure from "ID=NUMBER" or "ID:TEXT". */
std::string parameter(const std::string &arg) {
  // The first '=' or ':' splits the ID from the value and decides the type, so '5:a=b' is a string
  // parameter with text 'a=b'. An empty ID is refused.
  size_t at = arg.find_first_of("=:");
  if (at == std::string::npos || at == 0) usage_error(kUsage, "not a parameter: " + arg);
  VXLONG id = static_cast<VXLONG>(number(arg.substr(0, at)));
  std::string value = arg.substr(at + 1), out;
  // Integer structure: type, structure length, ID, value.
  if (arg[at] == '=') {
    append_int(&out, VXCFT_INTEGER);
    append_int(&out, VXCFIN_STRUC_LENGTH);
    append_int(&out, id);
    append_int(&out, static_cast<VXLONG>(number(value)));
    return out;
  }
  // Pads to a multiple of four: 'ab' gets two blanks and 'abcd' gets none.
  value.append((4 - value.size() % 4) % 4, ' ');
  // String structure: type, total length (fixed part plus padded text), ID, CCSID, text length,
  // then the text itself.
  append_int(&out, VXCFT_STRING);
  append_int(&out, static_cast<VXLONG>(VXCFST_STRUC_LENGTH_FIXED + value.size()));
  append_int(&out, id);
  append_int(&out, VXCCSI_Q_MGR);
  append_int(&out, static_cast<VXLONG>(value.size()));
  return out + value;
}

std::string build_command(const Config &c) {
  VXCFH h = VXCFH_DEFAULT;
  h.Command = static_cast<VXLONG>(c.command);
  h.ParameterCount = static_cast<VXLONG>(c.params.size());
  // The header is copied as raw bytes, and the parameter structures follow it in argument order.
  std::string out(reinterpret_cast<const char *>(&h), sizeof h);
  for (const std::string &p : c.params) out += parameter(p);
  return out;
}

std::string read_file(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) usage_error(kUsage, "cannot open " + path);
  std::string out;
  char buf[65536];
  ssize_t n;
  // Reading stops once more than kMaxFile bytes are held, so an oversized file is reported without
  // being read to its end.
  while ((n = read(fd, buf, sizeof buf)) > 0 && out.size() <= kMaxFile)
    out.append(buf, static_cast<size_t>(n));
  close(fd);
  // n is negative only when the last read failed; a loop ended by the size check leaves n
  // positive.
  if (n < 0) usage_error(kUsage, "cannot read " + path);
  if (out.size() > kMaxFile) usage_error(kUsage, "file longer than 4 MiB: " + path);
  return out;
}

Config parse(int argc, char **argv) {
  // --help is recognised only as the first argument, before QM is taken.
  if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    exit(0);
  }
  if (argc < 3) usage_error(kUsage, "too few arguments");
  Config c;
  c.qm = argv[1];
  Options o(argc, argv, 2);
  std::string v;
  while (!o.done()) {
    if (o.value("--file", &c.file)) continue;
    if (o.value("--queue", &c.queue)) continue;
    if (o.value("--reply-to", &c.replyTo)) continue;
    if (o.value("--report", &v)) { c.report = number(v); continue; }
    if (o.value("--encoding", &v)) { c.encoding = static_cast<VXLONG>(number(v)); continue; }
    if (o.value("--ccsid", &v)) { c.ccsid = static_cast<VXLONG>(number(v)); continue; }
    if (o.value("--wait", &v)) { c.wait = number(v); continue; }
    if (!o.positional(&v)) usage_error(kUsage, "unknown option " + o.current());
    // The first positional argument is the command unless --file came first; every later one is a
    // parameter.
    if (c.command < 0 && c.file.empty()) c.command = number(v);
    else c.params.push_back(v);
  }
  // Exactly one of COMMAND and --file is required: with both (COMMAND then --file) or with
  // neither, the two sides are equal. With --file first, COMMAND becomes a PARAM and fails the
  // next check.
  if (c.file.empty() == (c.command < 0)) usage_error(kUsage, "give a COMMAND or --file");
  if (!c.file.empty() && !c.params.empty()) usage_error(kUsage, "--file takes no PARAM");
  if (c.wait < 0) usage_error(kUsage, "--wait below 0");
  return c;
}

/* Prints one reply; true when it is the last. *failed is set when the
 * reply reports a failed command (completion code 2). */
bool print_reply(const std::vector<char> &data, VXLONG length, bool *failed) {
  VXCFH h;
  // A reply shorter than the header is treated as the last, so the get loop ends.
  if (length < static_cast<VXLONG>(sizeof h)) {
    printf("REPLY length=%d (no PCF header)\n", length);
    return true;
  }
  memcpy(&h, data.data(), sizeof h);
  printf("REPLY seq=%d control=%d command=%d cc=%d reason=%d params=%d\n", h.MsgSeqNumber,
         h.Control, h.Command, h.CompCode, h.Reason, h.ParameterCount);
  if (h.CompCode == VXCC_FAILED) *failed = true;
  size_t at = sizeof h;
  // Each parameter needs at least its 16-byte fixed part inside the message; the walk stops at the
  // first parameter that does not fit, even if ParameterCount promises more.
  for (VXLONG i = 0; i < h.ParameterCount && at + 16 <= static_cast<size_t>(length); i++) {
    VXLONG f[5] = {};
    // A fifth word, the string length, is copied only when present; the elements of f beyond what
    // was copied stay zero.
    memcpy(f, data.data() + at, at + 20 <= static_cast<size_t>(length) ? 20 : 16);
    // A length below 16, or one that would run past the data, stops the walk, so at always
    // advances and stays within length.
    if (f[1] < 16 || at + static_cast<size_t>(f[1]) > static_cast<size_t>(length)) break;
    if (f[0] == VXCFT_INTEGER) {
      printf("  %d=%d\n", f[2], f[3]);
    } else if (f[0] == VXCFT_STRING && f[4] >= 0 && f[4] <= f[1] - 20) {
      std::string text(data.data() + at + 20, static_cast<size_t>(f[4]));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      printf("  %d:%s\n", f[2], text.c_str());
    } else {
      printf("  %d (type %d, %d bytes)\n", f[2], f[0], f[1]);
    }
    at += static_cast<size_t>(f[1]);
  }
  // Control VXCFC_LAST marks the final reply to the command.
  return h.Control == VXCFC_LAST;
}

/* Opens the reply-to queue for input; its name in *name. */
VXHOBJ open_reply_queue(VXHCONN *hconn, const Config &c, std::string *name) {
  // Without --reply-to the model queue is opened with the VXMPCF.* dynamic name pattern. The name
  // the open leaves in ObjectName is the one placed in ReplyToQ.
  VXOD od = queue_od(c.replyTo.empty() ? "SYSTEM.DEFAULT.MODEL.QUEUE" : c.replyTo, "", nullptr);
  set_field(od.DynamicQName, sizeof od.DynamicQName, "VXMPCF.*");
  VXHOBJ hobj = open_or_exit(hconn, &od, VXOO_INPUT_EXCLUSIVE);
  *name = field_text(od.ObjectName, sizeof od.ObjectName);
  return hobj;
}

int send_and_receive(VXHCONN *hconn, const Config &c, const std::string &request) {
  std::string replyQ;
  VXHOBJ reply = open_reply_queue(hconn, c, &replyQ);
  VXMD md = VXMD_DEFAULT;
  memcpy(md.Format, VXFMT_ADMIN, VX_FORMAT_LENGTH);
  md.MsgType = VXMT_REQUEST;
  md.Report = static_cast<VXLONG>(c.report);
  md.Encoding = c.encoding;
  md.CodedCharSetId = c.ccsid;
  set_field(md.ReplyToQ, sizeof md.ReplyToQ, replyQ);
  VXPMO pmo = VXPMO_DEFAULT;
  // A new MsgId is requested, because the replies are matched on it below.
  pmo.Options = VXPMO_NO_SYNCPOINT | VXPMO_NEW_MSG_ID;
  VXOD od = queue_od(c.queue, "", nullptr);
  VXLONG cc, rc;
  VXPUT1(*hconn, &od, &md, &pmo, static_cast<VXLONG>(request.size()),
         const_cast<char *>(request.data()), &cc, &rc);
  printf("SENT cc=%d reason=%d length=%zu MsgId=%s\n", cc, rc, request.size(),
         to_hex(md.MsgId, sizeof md.MsgId).c_str());
  // When the put fails, the program returns 2 before any reply is read.
  if (cc == VXCC_FAILED) return 2;
  std::vector<char> data(kReplyBuffer);
  bool failed = false;
  for (;;) {
    VXMD got = VXMD_DEFAULT;
    // Unless the report options include pass-correl-id, only messages whose CorrelId equals the
    // request's MsgId are taken. With that option, CorrelId keeps its default and, as the usage
    // text says, every message on the queue counts as a reply.
    if ((c.report & VXRO_PASS_CORREL_ID) == 0) memcpy(got.CorrelId, md.MsgId, sizeof got.CorrelId);
    VXGMO gmo = VXGMO_DEFAULT;
    // Truncated replies are accepted rather than failed, so a reply larger than the buffer is
    // still printed in part.
    gmo.Options = VXGMO_WAIT | VXGMO_NO_SYNCPOINT | VXGMO_ACCEPT_TRUNCATED_MSG;
    gmo.WaitInterval = static_cast<VXLONG>(c.wait);
    VXLONG length = 0;
    VXGET(*hconn, reply, &got, &gmo, kReplyBuffer, data.data(), &length, &cc, &rc);
    fflush(stdout);
    if (cc == VXCC_FAILED) {
      printf("GET cc=%d reason=%d\n", cc, rc);
      // A wait that expires without a reply gives 3; any other failure gives 2.
      return rc == VXRC_NO_MSG_AVAILABLE ? 3 : 2;
    }
    // length may exceed the buffer for a truncated reply, so it is capped. Replies are read until
    // the last one, and an earlier failed reply still makes the result 2.
    if (print_reply(data, length < kReplyBuffer ? length : kReplyBuffer, &failed))
      return failed ? 2 : 0;
  }
}

}  // namespace

int main(int argc, char **argv) {
  Config c = parse(argc, argv);
  std::string request = c.file.empty() ? build_command(c) : read_file(c.file);
  VXHCONN hconn = connect_qm(c.qm);
  int status = send_and_receive(&hconn, c, request);
  VXLONG cc, rc;
  // Disconnects whatever status the exchange ended with.
  VXDISC(&hconn, &cc, &rc);
  return status;
}
