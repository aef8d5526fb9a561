/* vxmget: gets messages from a queue and prints them. */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vx/vxc.h>

#include "vxm_sample.h"
#include "vxmget_async.h"

using namespace vxsample;

static const char kUsage[] =
    "usage: vxmget QM QUEUE [options]\n"
    "  Gets until the queue is empty (2033 then ends it, exit 0), without waiting.\n"
    "  --count N          get at most N messages; fewer is a failure (exit 2)\n"
    "  --wait MS          wait up to MS milliseconds for each message (-1: unlimited)\n"
    "  --buffer N         buffer length (default 1048576)\n"
    "  --truncate         accept truncated messages\n"
    "  --convert          convert to --ccsid N (default 0: the queue manager's) and\n"
    "                     --encoding N (default native)\n"
    "  --syncpoint        get under syncpoint, then commit (or --backout)\n"
    "  --backout          back the unit of work out instead of committing\n"
    "  --linger MS        wait before ending the unit of work and disconnecting\n"
    "  --msgid HEX --correlid HEX --token HEX   select by identifier or message token\n"
    "  --gmo-version N    VXGMO version 1-4 (default 4)\n"
    "  --handle           null descriptor; the descriptor goes to a message handle\n"
    "  --exclusive        open for exclusive input\n"
    "  --alt-user USER    check USER's authority (alternate-user authority)\n"
    "  --hex              print data in hex\n"
    "  --consume N        register a consumer (VXCB) and take N deliveries; --wait MS\n"
    "                     ends it after MS without one (default 5000)\n"
    "  --max-length N     the consumer's MaxMsgLength (default -1: whole messages)\n"
    "  --event-handler    with --consume: register an event handler first\n"
    "  --deregister       with --consume: deregister the consumer after stopping\n"
    "  --browse           browse (first, then next) instead of removing\n"
    "  --subscribe        QUEUE names a topic: subscribe (VXSUB) and read the\n"
    "                     subscription's messages\n"
    "Prints 'GET cc= reason= datalength=', an 'MD ...' line and the data per message;\n"
    "exits 2 on CC 2 and on a message that does not fit the buffer (2080).\n";

namespace {

// -1 in count and consume means the option was not given. match gathers the VXMO flags of the
// identifier options given, and the identifier arrays stay zero otherwise.
struct GetConfig {
  std::string qm, queue, altUser;
  long count = -1, wait = 0, buffer = 1048576, linger = 0, gmoVersion = VXGMO_VERSION_4;
  bool waitSet = false, truncate = false, convert = false, syncpoint = false, backout = false;
  bool handle = false, exclusive = false, hex = false, browse = false, subscribe = false;
  bool eventHandler = false, deregister = false;
  long consume = -1, maxLength = -1;
  VXLONG ccsid = VXCCSI_Q_MGR, encoding = VXENC_NATIVE;
  VXBYTE msgId[24] = {0}, correlId[24] = {0}, token[16] = {0};
  VXLONG match = VXMO_NONE;
};

// Any value that is not a whole 32-bit number ends the program with a usage error and status 1.
long number(const std::string &text) {
  long v = 0;
  if (!parse_long(text, &v)) usage_error(kUsage, "not a number: " + text);
  return v;
}

// The match flag is added only after the hex parses. Short hex is zero-padded, so --msgid 41
// selects an identifier of 0x41 followed by 23 zero bytes.
void hex_option(const std::string &v, VXBYTE *out, size_t len, VXLONG flag, GetConfig *c) {
  if (!parse_hex(v, out, len)) usage_error(kUsage, "bad hex " + v);
  c->match |= flag;
}

GetConfig parse(int argc, char **argv) {
  GetConfig c;
  Options o(argc, argv, 1);
  if (o.flag("--help")) {
    fputs(kUsage, stdout);
    exit(0);
  }
  if (!o.positional(&c.qm) || !o.positional(&c.queue)) usage_error(kUsage, "QM and QUEUE needed");
  std::string v;
  while (!o.done()) {
    if (o.flag("--help")) {
      fputs(kUsage, stdout);
      exit(0);
    } else if (o.value("--count", &v)) c.count = number(v);
    else if (o.value("--wait", &v)) {
      // waitSet records that --wait was given at all, since 0 is also the default. With it, each
      // get waits even at 0, and consumer mode uses the value as its quiet time.
      c.wait = number(v);
      c.waitSet = true;
    } else if (o.value("--buffer", &v)) c.buffer = number(v);
    else if (o.flag("--truncate")) c.truncate = true;
    else if (o.flag("--convert")) c.convert = true;
    else if (o.value("--ccsid", &v)) c.ccsid = number(v);
    else if (o.value("--encoding", &v)) c.encoding = number(v);
    else if (o.flag("--syncpoint")) c.syncpoint = true;
    else if (o.flag("--backout")) c.backout = true;
    else if (o.value("--linger", &v)) c.linger = number(v);
    else if (o.value("--msgid", &v)) hex_option(v, c.msgId, 24, VXMO_MATCH_MSG_ID, &c);
    else if (o.value("--correlid", &v)) hex_option(v, c.correlId, 24, VXMO_MATCH_CORREL_ID, &c);
    else if (o.value("--token", &v)) hex_option(v, c.token, 16, VXMO_MATCH_MSG_TOKEN, &c);
    else if (o.value("--gmo-version", &v)) c.gmoVersion = number(v);
    else if (o.flag("--handle")) c.handle = true;
    else if (o.flag("--exclusive")) c.exclusive = true;
    else if (o.value("--alt-user", &c.altUser)) {
    } else if (o.flag("--hex")) c.hex = true;
    else if (o.value("--consume", &v)) c.consume = number(v);
    else if (o.value("--max-length", &v)) c.maxLength = number(v);
    else if (o.flag("--browse")) c.browse = true;
    else if (o.flag("--subscribe")) c.subscribe = true;
    else if (o.flag("--event-handler")) c.eventHandler = true;
    else if (o.flag("--deregister")) c.deregister = true;
    else usage_error(kUsage, "unknown option " + o.current());
  }
  // Both checks run after the loop, so the order of the options does not matter. Any wait below
  // VXWI_UNLIMITED is refused.
  if (c.buffer < 0) usage_error(kUsage, "negative --buffer");
  if (c.wait < VXWI_UNLIMITED) usage_error(kUsage, "--wait must be -1 or at least 0");
  return c;
}

/* Prints the descriptor fields held by a message handle. */
void print_handle(VXHCONN hconn, VXHMSG hmsg) {
  // Each field is asked for under VXPROP_MD_PREFIX plus its name. The name is NUL-terminated,
  // which VSLength states instead of giving a count.
  static const char *const kNames[] = {"Format", "Encoding", "CodedCharSetId", "MsgId",
                                       "CorrelId", "PutApplName"};
  for (const char *field : kNames) {
    std::string name = std::string(VXPROP_MD_PREFIX) + field;
    VXIMPO impo = VXIMPO_DEFAULT;
    impo.Options = VXIMPO_CONVERT_VALUE | VXIMPO_CONVERT_TYPE;
    VXPD pd = VXPD_DEFAULT;
    VXCHARV cv = VXCHARV_DEFAULT;
    cv.VSPtr = const_cast<char *>(name.c_str());
    cv.VSLength = VXVS_NULL_TERMINATED;
    unsigned char value[64] = {0};
    VXLONG type = VXTYPE_STRING, length = 0, cc, rc;
    // type goes in as a string and is read back afterwards. An INT32 answer prints as a number and
    // a string prints within its length. Anything else, or a failed call, prints the returned
    // bytes in hex with the codes.
    VXINQMP(hconn, hmsg, &impo, &cv, &pd, &type, sizeof value, value, &length, &cc, &rc);
    if (type == VXTYPE_INT32 && cc == VXCC_OK)
      printf("PROP %s=%d\n", name.c_str(), *reinterpret_cast<VXLONG *>(value));
    else if (type == VXTYPE_STRING && cc == VXCC_OK)
      printf("PROP %s='%.*s'\n", name.c_str(), static_cast<int>(length), value);
    else
      printf("PROP %s=%s cc=%d reason=%d\n", name.c_str(), to_hex(value, length).c_str(), cc, rc);
  }
}

/* One get (a browse of the first or next message when browse names one);
 * returns its completion code and sets the reason. */
VXLONG get_one(VXHCONN hconn, VXHOBJ hobj, const GetConfig &c, VXLONG browse, VXHMSG hmsg,
               std::vector<char> &buf, VXLONG *rc) {
  VXMD md = VXMD_DEFAULT;
  // The CCSID and encoding are the targets of --convert. MsgId and CorrelId are match values, used
  // only when match names them.
  md.CodedCharSetId = c.ccsid;
  md.Encoding = c.encoding;
  memcpy(md.MsgId, c.msgId, 24);
  memcpy(md.CorrelId, c.correlId, 24);
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Version = c.gmoVersion;
  gmo.MatchOptions = c.match;
  memcpy(gmo.MsgToken, c.token, 16);
  // The options combine syncpoint or not, truncation, conversion, waiting only when --wait was
  // given, and the browse option passed in (VXGMO_NONE when not browsing).
  gmo.Options = (c.syncpoint ? VXGMO_SYNCPOINT : VXGMO_NO_SYNCPOINT) |
                (c.truncate ? VXGMO_ACCEPT_TRUNCATED_MSG : 0) | (c.convert ? VXGMO_CONVERT : 0) |
                (c.waitSet ? VXGMO_WAIT : 0) | browse;
  gmo.WaitInterval = c.wait;
  gmo.MsgHandle = hmsg;
  VXLONG cc, dataLength = 0;
  // With --handle a null descriptor is passed. The fields then arrive in hmsg and are printed from
  // it by print_handle.
  VXGET(hconn, hobj, c.handle ? nullptr : &md, &gmo, static_cast<VXLONG>(buf.size()),
        buf.data(), &dataLength, &cc, rc);
  printf("GET cc=%d reason=%d datalength=%d", cc, *rc, dataLength);
  // MsgToken and ReturnedLength are printed only from version 3 on, and only after a get that did
  // not fail.
  if (c.gmoVersion >= VXGMO_VERSION_3 && cc != VXCC_FAILED)
    printf(" token=%s returned=%d", to_hex(gmo.MsgToken, 16).c_str(), gmo.ReturnedLength);
  printf("\n");
  if (cc == VXCC_FAILED) return cc;
  if (c.handle)
    print_handle(hconn, hmsg);
  else
    print_md(md);
  // Only the bytes held in the buffer are printed, even when dataLength reports more.
  long shown = dataLength < static_cast<long>(buf.size()) ? dataLength : buf.size();
  print_data(buf.data(), static_cast<size_t>(shown), c.hex);
  return cc;
}

/* The consumer mode's settings from the options. */
ConsumeConfig consume_config(const GetConfig &c) {
  ConsumeConfig k;
  k.count = c.consume;
  k.maxLength = c.maxLength;
  // quietMs keeps the consumer's own default unless --wait was given.
  if (c.waitSet) k.quietMs = c.wait;
  // With --browse both browse options are set together, unlike the get loop, which uses first on
  // its first pass and next afterwards.
  k.gmoOptions = (c.browse ? VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT : VXGMO_NONE) |
                 (c.truncate ? VXGMO_ACCEPT_TRUNCATED_MSG : 0) | (c.convert ? VXGMO_CONVERT : 0);
  k.ccsid = c.ccsid;
  k.encoding = c.encoding;
  k.hex = c.hex;
  k.eventHandler = c.eventHandler;
  k.deregister = c.deregister;
  return k;
}

}  // namespace

int main(int argc, char **argv) {
  GetConfig c = parse(argc, argv);
  VXHCONN hconn = connect_qm(c.qm);
  VXLONG cc, rc;
  // Without --exclusive the queue's defined input mode applies; --browse adds browse to the same
  // open.
  VXLONG options = c.exclusive ? VXOO_INPUT_EXCLUSIVE : VXOO_INPUT_AS_Q_DEF;
  if (c.browse) options |= VXOO_BROWSE;
  // queue_od may add alternate-user authority to options, so it has to run before the open.
  VXOD od = queue_od(c.queue, c.altUser, &options);
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ, hsub = VXHO_UNUSABLE_HOBJ;
  if (!c.subscribe) {
    hobj = open_or_exit(&hconn, &od, options);
  } else if ((hobj = subscribe(hconn, c.queue, &hsub)) == VXHO_UNUSABLE_HOBJ) {
    VXDISC(&hconn, &cc, &rc);
    return 2;
  }
  VXHMSG hmsg = VXHM_NONE;
  if (c.handle) {
    VXCMHO cmho = VXCMHO_DEFAULT;
    // One message handle is created and reused for every get; its codes are not checked.
    VXCRTMH(hconn, &cmho, &hmsg, &cc, &rc);
  }
  std::vector<char> buf(static_cast<size_t>(c.buffer));
  int status = 0;
  // Consumer mode replaces the get loop, whose condition requires consume to be below 0.
  if (c.consume >= 0) status = consume(hconn, hobj, consume_config(c));
  for (long got = 0; c.consume < 0 && (c.count < 0 || got < c.count); ++got) {
    // While browsing, the first pass browses first and later passes browse next. Without --browse
    // the option is VXGMO_NONE, so each get removes a message.
    VXLONG browse = !c.browse ? VXGMO_NONE : got == 0 ? VXGMO_BROWSE_FIRST : VXGMO_BROWSE_NEXT;
    VXLONG cc = get_one(hconn, hobj, c, browse, hmsg, buf, &rc);
    /* A message too long for the buffer stays where it is: getting again
     * would meet it again. */
    if (cc != VXCC_FAILED && rc != VXRC_TRUNCATED_MSG_FAILED) continue;
    /* An empty queue ends the default drain; anything else fails. */
    if (!(rc == VXRC_NO_MSG_AVAILABLE && c.count < 0)) status = 2;
    break;
  }
  // Output is flushed before the linger, so the printed lines are visible while the unit of work
  // stays open.
  fflush(stdout);
  if (c.linger > 0) usleep(static_cast<useconds_t>(c.linger) * 1000);
  // The unit of work ends only after the linger. A failed commit or backout makes the status 2
  // even when every get succeeded.
  if (c.syncpoint && !end_unit_of_work(hconn, c.backout)) status = 2;
  if (c.handle) {
    VXDMHO dmho = VXDMHO_DEFAULT;
    VXDLTMH(hconn, &hmsg, &dmho, &cc, &rc);
  }
  // The queue is closed before the subscription and both before disconnecting; none of these codes
  // affect the status.
  VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
  if (c.subscribe) VXCLOSE(hconn, &hsub, VXCO_NONE, &cc, &rc);
  VXDISC(&hconn, &cc, &rc);
  return status;
}
