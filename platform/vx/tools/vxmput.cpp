/* vxmput: puts messages to a queue, one per argument or per input line. */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <vx/vxc.h>

#include "vxm_sample.h"

using namespace vxsample;

static const char kUsage[] =
    "usage: vxmput QM QUEUE [options] TEXT...   (TEXT '-': one message per input line)\n"
    "  --file PATH        one message with the bytes of the file (read up to the\n"
    "                     queue's maximum message length; a longer file gives 2030)\n"
    "  --hex              TEXT, and each input line of '-', is hexadecimal\n"
    "  --count N          put every message N times (N at least 1)\n"
    "  --put1             put-one instead of open and put\n"
    "  --topic            QUEUE names a topic: publish to its subscribers\n"
    "  --syncpoint        put under syncpoint, then commit (or --backout)\n"
    "  --backout          back the unit of work out instead of committing\n"
    "  --linger MS        wait before ending the unit of work and disconnecting\n"
    "  --format F --ccsid N --encoding N --persistence N --priority N --msgtype N\n"
    "  --report N --expiry N --replytoq Q --replytoqmgr QM   descriptor fields\n"
    "  --msgid HEX --correlid HEX --new-msgid --new-correlid\n"
    "  --handles          null descriptor; fields as properties of a message handle\n"
    "                     (VXPMO version 3)\n"
    "  --md-output        with --handles: a descriptor too, for output only (0x800000)\n"
    "  --alt-user USER    check USER's authority (alternate-user authority)\n"
    "Prints 'PUT cc= reason= length= MsgId= CorrelId=' per message; exits 2 on CC 2.\n";

namespace {

// Filled in by parse. md is the descriptor every put starts from, and putOptions gathers options
// set by several flags.
struct PutConfig {
  std::string qm, queue;
  std::vector<std::string> messages;
  // Descriptors of the --file paths. They are opened during parsing, so a bad path is a usage
  // error, and read only after connecting.
  std::vector<int> files; /* open, read once the queue's limit is known */
  long count = 1, linger = 0;
  bool put1 = false, syncpoint = false, backout = false, handles = false, mdOutput = false;
  bool topic = false;
  std::string altUser;
  VXMD md = VXMD_DEFAULT;
  VXLONG putOptions = VXPMO_NO_SYNCPOINT;
};

long number(const std::string &text) {
  long v = 0;
  if (!parse_long(text, &v)) usage_error(kUsage, "not a number: " + text);
  return v;
}

// Handles one descriptor option. Returns false when the current argument is none of them, leaving
// it for parse.
bool md_option(Options &o, PutConfig *c) {
  std::string v;
  if (o.value("--format", &v)) set_field(c->md.Format, 8, v);
  else if (o.value("--ccsid", &v)) c->md.CodedCharSetId = number(v);
  else if (o.value("--encoding", &v)) c->md.Encoding = number(v);
  else if (o.value("--persistence", &v)) c->md.Persistence = number(v);
  else if (o.value("--priority", &v)) c->md.Priority = number(v);
  else if (o.value("--msgtype", &v)) c->md.MsgType = number(v);
  else if (o.value("--report", &v)) c->md.Report = number(v);
  else if (o.value("--expiry", &v)) c->md.Expiry = number(v);
  else if (o.value("--replytoq", &v)) set_field(c->md.ReplyToQ, 48, v);
  else if (o.value("--replytoqmgr", &v)) set_field(c->md.ReplyToQMgr, 48, v);
  else if (o.value("--msgid", &v)) {
    // Identifiers are given as hexadecimal for their 24 bytes.
    if (!parse_hex(v, c->md.MsgId, 24)) usage_error(kUsage, "bad --msgid");
  } else if (o.value("--correlid", &v)) {
    if (!parse_hex(v, c->md.CorrelId, 24)) usage_error(kUsage, "bad --correlid");
  } else if (o.flag("--new-msgid")) c->putOptions |= VXPMO_NEW_MSG_ID;
  else if (o.flag("--new-correlid")) c->putOptions |= VXPMO_NEW_CORREL_ID;
  else return false;
  return true;
}

int open_file(const std::string &path) {
  // O_CLOEXEC keeps the descriptor from being inherited across exec.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) usage_error(kUsage, "cannot read " + path + ": " + strerror(errno));
  return fd;
}

/* At most limit bytes of an open file, which is closed; false (errno set)
 * when a read fails. */
bool read_file(int fd, size_t limit, std::string *data) {
  char buf[65536];
  bool ok = true;
  // Each read asks for no more than remains up to limit, so data never grows past it. EINTR is
  // retried; end of file or any other error stops the loop.
  while (ok && data->size() < limit) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, limit - data->size()));
    if (n == 0) break;
    if (n > 0) data->append(buf, static_cast<size_t>(n));
    ok = n > 0 || errno == EINTR;
  }
  // close may change errno, so the read's errno is restored for the caller's message.
  int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

/* The bytes of one message: its text, or with --hex the bytes the text
 * spells in hexadecimal. */
std::string message_of(const std::string &text, bool hex) {
  if (!hex) return text;
  // The buffer has one spare byte, but only text.size()/2 bytes are kept, so four hex digits give
  // two bytes.
  std::vector<VXBYTE> bytes(text.size() / 2 + 1);
  if (!parse_hex(text, bytes.data(), bytes.size())) usage_error(kUsage, "bad hex " + text);
  return std::string(reinterpret_cast<char *>(bytes.data()), text.size() / 2);
}

PutConfig parse(int argc, char **argv) {
  PutConfig c;
  Options o(argc, argv, 1);
  // --help is honoured before QM and again among the options.
  if (o.flag("--help")) {
    fputs(kUsage, stdout);
    exit(0);
  }
  if (!o.positional(&c.qm) || !o.positional(&c.queue)) usage_error(kUsage, "QM and QUEUE needed");
  bool hex = false;
  std::vector<std::string> texts;
  std::string v;
  while (!o.done()) {
    if (o.flag("--help")) {
      fputs(kUsage, stdout);
      exit(0);
    } else if (o.flag("--hex")) hex = true;
    else if (o.flag("--put1")) c.put1 = true;
    else if (o.flag("--topic")) c.topic = true;
    else if (o.flag("--syncpoint")) c.syncpoint = true;
    else if (o.flag("--backout")) c.backout = true;
    else if (o.flag("--handles")) c.handles = true;
    else if (o.flag("--md-output")) c.mdOutput = true;
    else if (o.value("--alt-user", &c.altUser)) {
    } else if (o.value("--count", &v)) c.count = number(v);
    else if (o.value("--linger", &v)) c.linger = number(v);
    else if (o.value("--file", &v)) c.files.push_back(open_file(v));
    else if (md_option(o, &c)) {
    } else if (o.positional(&v)) texts.push_back(v);
    else usage_error(kUsage, "unknown option " + o.current());
  }
  // Texts become messages only after every option has been read, so --hex applies wherever it
  // appears.
  for (const std::string &t : texts) {
    if (t != "-") {
      c.messages.push_back(message_of(t, hex));
      continue;
    }
    std::string line;
    while (std::getline(std::cin, line)) c.messages.push_back(message_of(line, hex));
  }
  if (c.messages.empty() && c.files.empty()) usage_error(kUsage, "TEXT or --file needed");
  if (c.count < 1) usage_error(kUsage, "--count must be at least 1");
  // Syncpoint replaces the no-syncpoint default rather than adding to it. Without --syncpoint,
  // --backout has no effect.
  if (c.syncpoint) c.putOptions = (c.putOptions & ~VXPMO_NO_SYNCPOINT) | VXPMO_SYNCPOINT;
  if (c.mdOutput) c.putOptions |= VXPMO_MD_FOR_OUTPUT_ONLY;
  if (!c.altUser.empty()) c.putOptions |= VXPMO_ALTERNATE_USER_AUTHORITY;
  return c;
}

/* Sets one descriptor field as a property of the message handle. */
void set_property(VXHCONN hconn, VXHMSG hmsg, const char *field, VXLONG type, const void *value,
                  VXLONG length) {
  // The property name is the descriptor prefix followed by the field name, passed null terminated.
  std::string name = std::string(VXPROP_MD_PREFIX) + field;
  VXSMPO smpo = VXSMPO_DEFAULT;
  VXPD pd = VXPD_DEFAULT;
  VXCHARV cv = VXCHARV_DEFAULT;
  cv.VSPtr = const_cast<char *>(name.c_str());
  cv.VSLength = VXVS_NULL_TERMINATED;
  VXLONG cc, rc;
  VXSETMP(hconn, hmsg, &smpo, &cv, &pd, type, length, const_cast<void *>(value), &cc, &rc);
  // A property that cannot be set is reported but does not stop the put.
  if (cc != VXCC_OK) printf("SETMP name=%s cc=%d reason=%d\n", name.c_str(), cc, rc);
}

VXHMSG make_handle(VXHCONN hconn, const VXMD &md) {
  VXCMHO cmho = VXCMHO_DEFAULT;
  VXHMSG h = VXHM_NONE;
  VXLONG cc, rc;
  // One handle serves every put, and its properties come from the descriptor as parsing left it.
  // MsgId, Report and Expiry are not set as properties.
  VXCRTMH(hconn, &cmho, &h, &cc, &rc);
  if (cc != VXCC_OK) {
    printf("CRTMH cc=%d reason=%d\n", cc, rc);
    exit(2);
  }
  set_property(hconn, h, "Format", VXTYPE_STRING, md.Format, 8);
  set_property(hconn, h, "Encoding", VXTYPE_INT32, &md.Encoding, 4);
  set_property(hconn, h, "CodedCharSetId", VXTYPE_INT32, &md.CodedCharSetId, 4);
  set_property(hconn, h, "Persistence", VXTYPE_INT32, &md.Persistence, 4);
  set_property(hconn, h, "Priority", VXTYPE_INT32, &md.Priority, 4);
  set_property(hconn, h, "MsgType", VXTYPE_INT32, &md.MsgType, 4);
  set_property(hconn, h, "ReplyToQ", VXTYPE_STRING, md.ReplyToQ, 48);
  set_property(hconn, h, "ReplyToQMgr", VXTYPE_STRING, md.ReplyToQMgr, 48);
  set_property(hconn, h, "CorrelId", VXTYPE_BYTE_STRING, md.CorrelId, 24);
  return h;
}

/* Puts one message; returns its completion code. */
VXLONG put_one(VXHCONN hconn, VXHOBJ hobj, PutConfig &c, VXHMSG hmsg, const std::string &data) {
  // Each put gets a fresh copy, so anything one put writes back into the descriptor does not carry
  // over to the next. The printed identifiers are read from this copy.
  VXMD md = c.md;
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Options = c.putOptions;
  if (c.handles) {
    pmo.Version = VXPMO_VERSION_3;
    pmo.NewMsgHandle = hmsg;
  }
  // With --handles the descriptor is null unless --md-output asks for one.
  PVXMD pmd = c.handles && !c.mdOutput ? nullptr : &md;
  VXLONG cc, rc;
  // An empty message is put with a null buffer.
  void *buf = data.empty() ? nullptr : const_cast<char *>(data.data());
  if (c.put1) {
    // Put-one opens the queue by name on every call, with the alternate user when one is given.
    VXOD od = queue_od(c.queue, c.altUser, nullptr);
    VXPUT1(hconn, &od, pmd, &pmo, static_cast<VXLONG>(data.size()), buf, &cc, &rc);
  } else {
    VXPUT(hconn, hobj, pmd, &pmo, static_cast<VXLONG>(data.size()), buf, &cc, &rc);
  }
  printf("PUT cc=%d reason=%d length=%zu MsgId=%s CorrelId=%s\n", cc, rc, data.size(),
         to_hex(md.MsgId, 24).c_str(), to_hex(md.CorrelId, 24).c_str());
  if (c.mdOutput) print_md(md);
  return cc;
}

/* The queue's maximum message length; the largest length a put can carry
 * when the queue cannot be asked (a topic, no authority to inquire). */
size_t max_length(VXHCONN hconn, const PutConfig &c) {
  // The largest positive VXLONG, returned whenever the limit cannot be learned.
  const VXLONG largest = 0x7FFFFFFF;
  if (c.topic) return largest;
  // length starts at largest, and only the value from a successful inquiry is returned.
  VXLONG options = VXOO_INQUIRE, selector = VXIA_MAX_MSG_LENGTH, length = largest, cc, rc;
  VXOD od = queue_od(c.queue, c.altUser, &options);
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  VXOPEN(hconn, &od, options, &hobj, &cc, &rc);
  if (cc == VXCC_FAILED) return largest;
  VXINQ(hconn, hobj, 1, &selector, 1, &length, 0, nullptr, &cc, &rc);
  VXLONG closeCc, closeRc;
  // The queue is closed whether or not the inquiry worked; the close's outcome does not affect the
  // result.
  VXCLOSE(hconn, &hobj, VXCO_NONE, &closeCc, &closeRc);
  return static_cast<size_t>(cc == VXCC_OK ? length : largest);
}

/* The messages to put: the files' first, each read up to one byte past what
 * the queue takes, so that a longer file is refused by the put (2030)
 * instead of read to its end. False (printed) when a file cannot be read. */
bool all_messages(VXHCONN hconn, const PutConfig &c, std::vector<std::string> *messages) {
  messages->assign(c.files.size(), std::string());
  // The queue is not inquired when there are no files. Example: a queue limit of 4194304 gives a
  // read limit of 4194305, so a longer file becomes a 4194305-byte message that the put rejects.
  size_t limit = c.files.empty() ? 0 : max_length(hconn, c) + 1;
  for (size_t i = 0; i < c.files.size(); ++i) {
    if (read_file(c.files[i], limit, &(*messages)[i])) continue;
    fprintf(stderr, "ERROR cannot read --file: %s\n", strerror(errno));
    // On a read failure no messages are returned, texts included, so main puts nothing and exits
    // 2.
    messages->clear();
    return false;
  }
  // Text messages follow the files, in argument and input order.
  messages->insert(messages->end(), c.messages.begin(), c.messages.end());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  PutConfig c = parse(argc, argv);
  VXHCONN hconn = connect_qm(c.qm);
  VXLONG cc, rc;
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  // Put-one needs no open handle, so hobj stays unusable.
  if (!c.put1) {
    VXLONG options = VXOO_OUTPUT;
    VXOD od = queue_od(c.queue, c.altUser, &options);
    if (c.topic) od.ObjectType = VXOT_TOPIC;
    hobj = open_or_exit(&hconn, &od, options);
  }
  // The handle is made before any put and deleted only after the unit of work ends.
  VXHMSG hmsg = c.handles ? make_handle(hconn, c.md) : VXHM_NONE;
  VXDMHO dmho = VXDMHO_DEFAULT;
  std::vector<std::string> messages;
  int status = all_messages(hconn, c, &messages) ? 0 : 2;
  // Every message is put count times, in order. A failure sets status 2, but the remaining
  // messages are still put.
  for (const std::string &m : messages)
    for (long i = 0; i < c.count; ++i)
      if (put_one(hconn, hobj, c, hmsg, m) == VXCC_FAILED) status = 2;
  if (c.linger > 0) {
    fflush(stdout);
    // Output is flushed first, so the PUT lines appear before the pause.
    usleep(static_cast<useconds_t>(c.linger) * 1000);
  }
  // The unit of work is committed or backed out only under --syncpoint; a failure to end it gives
  // 2.
  if (c.syncpoint && !end_unit_of_work(hconn, c.backout)) status = 2;
  if (c.handles) VXDLTMH(hconn, &hmsg, &dmho, &cc, &rc);
  if (!c.put1) VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
  VXDISC(&hconn, &cc, &rc);
  return status;
}
