/* vxmbrowse: browses a queue and gets the message under the cursor. */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vx/vxc.h>

#include "vxm_sample.h"

using namespace vxsample;

static const char kUsage[] =
    "usage: vxmbrowse QM QUEUE [options] [OP...]\n"
    "  OP: first (browse first), next (browse next), cursor (browse under the\n"
    "  cursor), get (destructive get under the cursor). Without OP: first, then\n"
    "  next until the queue is exhausted.\n"
    "  --buffer N   buffer length (default 1048576)\n"
    "  --truncate   accept truncated messages\n"
    "  --hex        print data in hex\n"
    "Prints 'BROWSE op= cc= reason= datalength= token=', an 'MD ...' line and the data\n"
    "per operation; exits 2 when an operation ends with CC 2 (except the 2033 that\n"
    "ends browsing without OP).\n";

namespace {

struct Op {
  const char *name;
  VXLONG options;
};
// The default run uses the first two entries in turn, first and then next, so their order matters.
const Op kOps[] = {{"first", VXGMO_BROWSE_FIRST},
                   {"next", VXGMO_BROWSE_NEXT},
                   {"cursor", VXGMO_BROWSE_MSG_UNDER_CURSOR},
                   {"get", VXGMO_MSG_UNDER_CURSOR}};

VXLONG run_op(VXHCONN hconn, VXHOBJ hobj, const Op &op, bool truncate, bool hex,
              std::vector<char> &buf, VXLONG *rc) {
  VXMD md = VXMD_DEFAULT;
  VXGMO gmo = VXGMO_DEFAULT;
  // Version 3 is set for the MsgToken printed below; vxmget likewise prints the token only from
  // version 3 on.
  gmo.Version = VXGMO_VERSION_3;
  gmo.MatchOptions = VXMO_NONE;
  // There is no syncpoint, so a destructive get takes effect at once and nothing needs committing.
  gmo.Options = op.options | VXGMO_NO_SYNCPOINT | (truncate ? VXGMO_ACCEPT_TRUNCATED_MSG : 0);
  VXLONG cc, dataLength = 0;
  VXGET(hconn, hobj, &md, &gmo, static_cast<VXLONG>(buf.size()), buf.data(), &dataLength, &cc,
        rc);
  printf("BROWSE op=%s cc=%d reason=%d datalength=%d", op.name, cc, *rc, dataLength);
  // The token, the MD line and the data are all printed only when the get did not fail.
  if (cc != VXCC_FAILED) printf(" token=%s", to_hex(gmo.MsgToken, 16).c_str());
  printf("\n");
  if (cc == VXCC_FAILED) return cc;
  print_md(md);
  // dataLength can be larger than the buffer when truncation is accepted. Only the bytes held are
  // printed, so 2000 bytes of message in a 1024-byte buffer prints 1024.
  long shown = dataLength < static_cast<long>(buf.size()) ? dataLength : buf.size();
  print_data(buf.data(), static_cast<size_t>(shown), hex);
  return cc;
}

}  // namespace

int main(int argc, char **argv) {
  Options o(argc, argv, 1);
  std::string qm, queue, v;
  if (o.flag("--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (!o.positional(&qm) || !o.positional(&queue)) usage_error(kUsage, "QM and QUEUE needed");
  long buffer = 1048576;
  bool truncate = false, hex = false;
  std::vector<const Op *> ops;
  while (!o.done()) {
    if (o.value("--buffer", &v)) {
      // A zero-length buffer is allowed; negatives and non-numbers are refused with status 1.
      if (!parse_long(v, &buffer) || buffer < 0) usage_error(kUsage, "bad --buffer");
    } else if (o.flag("--truncate")) truncate = true;
    else if (o.flag("--hex")) hex = true;
    else if (o.flag("--help")) {
      fputs(kUsage, stdout);
      return 0;
    } else if (o.positional(&v)) {
      const Op *found = nullptr;
      for (const Op &op : kOps)
        if (v == op.name) found = &op;
      if (found == nullptr) usage_error(kUsage, "unknown operation " + v);
      ops.push_back(found);
    } else usage_error(kUsage, "unknown option " + o.current());
  }
  VXHCONN hconn = connect_qm(qm);
  VXLONG cc, rc;
  /* Input too, for the get under the cursor. */
  VXLONG options = VXOO_BROWSE;
  // A single get anywhere in the list is enough to add shared input. A list of browse-only ops
  // keeps the open at browse.
  for (const Op *op : ops)
    if (op->options == VXGMO_MSG_UNDER_CURSOR) options |= VXOO_INPUT_SHARED;
  VXOD od = queue_od(queue, "", nullptr);
  VXHOBJ hobj = open_or_exit(&hconn, &od, options);
  std::vector<char> buf(static_cast<size_t>(buffer));
  int status = 0;
  if (ops.empty()) {
    // The run starts with first (kOps[0]) and then repeats next (kOps[1]) until the first CC 2,
    // which on a drained queue has reason 2033.
    for (const Op *op = &kOps[0]; run_op(hconn, hobj, *op, truncate, hex, buf, &rc) != VXCC_FAILED;
         op = &kOps[1]) {
    }
    // Any other ending reason gives status 2, for example a message longer than the buffer without
    // --truncate.
    if (rc != VXRC_NO_MSG_AVAILABLE) status = 2;
  } else {
    // With explicit ops every one runs, even after an earlier failure, and any CC 2 makes the
    // status 2.
    for (const Op *op : ops)
      if (run_op(hconn, hobj, *op, truncate, hex, buf, &rc) == VXCC_FAILED) status = 2;
  }
  // The close and disconnect codes are ignored; the status comes from the gets alone.
  VXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &rc);
  VXDISC(&hconn, &cc, &rc);
  return status;
}
