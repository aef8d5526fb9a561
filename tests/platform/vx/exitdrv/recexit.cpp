/*
 * recexit: a tiny API exit that records every call the exit driver makes
 * into the file named by RECEXIT_LOG, one line per call:
 *
 *   <exit> I env=E appl=NAME qm=QM ... pid=P tid=T mode=M chain=...
 *   <exit> <B|A><function> conn=H cc=CC rc=RC ua=N pid=P tid=T [...]
 *
 * B is a before function, A an after function, I the initialisation; ua
 * counts the calls of this exit on the connection in its user area. Two
 * initialisation functions make two exits of one module: vxseinit (exit
 * "A") and recexit_second ("B"). Built twice: librecexit.so binds libvxm,
 * librecexit_r.so (RECEXIT_THREADED) libvxm_r.
 *
 * Binding: with a VXIEP block the exit walks the block chain from the
 * reserved pointer to value query 41 and uses the block's entries; without
 * one it loads the queuing libraries from RECEXIT_LIBDIR (default: the
 * product's library directory) and reports mode 0 or 2. A chain or loading
 * failure fails the initialisation with 2375.
 *
 * Steering (test-only), comma-separated lists, <exit> being A or B:
 *   RECEXIT_FAIL_INIT=<exit>:<cc>:<reason>    initialisation answers so
 *   RECEXIT_INACTIVE=<exit>                   registers nothing
 *   RECEXIT_RESPOND=<exit>:<B|A><fn>:<resp>:<resp2>:<reason>
 *       sets ExitResponse/ExitResponse2; a reason sets CC 2 and it
 *   RECEXIT_NESTED=<exit>:<B|A><fn>:<queue>   puts a message "nested" to the
 *       queue with VXPUT1 from inside that exit function
 *   RECEXIT_DISC=<exit>                       disconnects in connect-after
 *   RECEXIT_CALLBACK=<exit>:<calltype>:<state> changes the callback context
 *   RECEXIT_SWAP=<exit>:<text>               the put sends text instead of the
 *       application's data (the before function swaps buffer and length, the
 *       after function gives the application its own back)
 *   RECEXIT_HCONN=<exit>:<hconn>              the put before names that
 *                                             connection instead
 *   RECEXIT_CB_TRUNCATION=<exit>              the consumer registration goes
 *       without 0x40 (accept truncated); the after function restores it
 *   RECEXIT_SLOW_MS=N                         each exit call takes N ms
 *   RECEXIT_EXTRA=<exit>:<reason>:<function>  one more registration, recorded
 *       as "<exit> extra R/F cc= rc="
 * A call of an exit that starts while another call of an exit of the same
 * connection runs is recorded as "OVERLAP".
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <qguard_paths.h>
#include <vx/vxxc.h>

namespace {

#ifdef RECEXIT_THREADED
const char kVxmLib[] = "libvxm_r.so";
const char kZfLib[] = "libvxmzf_r.so";
const int kQueryEntry = VXSVC_ENTRY_VALUE_QUERY_R;
#else
const char kVxmLib[] = "libvxm.so";
const char kZfLib[] = "libvxmzf.so";
const int kQueryEntry = VXSVC_ENTRY_VALUE_QUERY;
#endif

/* The calls the exit makes, from the block or the loaded library. */
struct Calls {
  VXXEP_FN *xep = nullptr;
  VXPUT1_FN *put1 = nullptr;
  VXDISC_FN *disc = nullptr;
};

/* ---- recording ----------------------------------------------------------- */
void record(const std::string &line) {
  const char *path = getenv("RECEXIT_LOG");
  if (path == nullptr) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) perror("recexit");
  close(fd);
}

std::string field(const char *p, size_t n) {
  std::string s(p, strnlen(p, n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

/* The entries of a steering variable whose first item is the exit. */
std::vector<std::vector<std::string>> steering(const char *name, char exit) {
  std::vector<std::vector<std::string>> rows;
  const char *v = getenv(name);
  if (v == nullptr) return rows;
  std::stringstream all(v);
  std::string entry;
  while (std::getline(all, entry, ',')) {
    std::vector<std::string> items;
    std::stringstream one(entry);
    std::string item;
    while (std::getline(one, item, ':')) items.push_back(item);
    if (!items.empty() && items[0].size() == 1 && items[0][0] == exit) rows.push_back(items);
  }
  return rows;
}

/* ---- the user area: [0] exit letter, [8..15] call count ----------------- */
char exit_of(const VXAXP *p) { return static_cast<char>(p->ExitUserArea[0]); }

int64_t count_call(VXAXP *p) {
  int64_t n;
  memcpy(&n, p->ExitUserArea + 8, sizeof n);
  ++n;
  memcpy(p->ExitUserArea + 8, &n, sizeof n);
  return n;
}

/* Calls of exits per connection that are running now. */
std::mutex g_busyMutex;
std::set<VXHCONN> *g_busy = new std::set<VXHCONN>;

class Busy {
 public:
  explicit Busy(VXHCONN hconn) : hconn_(hconn) {
    std::lock_guard<std::mutex> g(g_busyMutex);
    if (!g_busy->insert(hconn).second) record("OVERLAP conn=" + std::to_string(hconn));
    else owner_ = true;
  }
  ~Busy() {
    std::lock_guard<std::mutex> g(g_busyMutex);
    if (owner_) g_busy->erase(hconn_);
  }

 private:
  VXHCONN hconn_;
  bool owner_ = false;
};

/* The calls this exit makes itself; set at every initialisation, which may
   run on several connecting threads at once. */
std::mutex g_callsMutex;
Calls g_calls;

Calls bound_calls() {
  std::lock_guard<std::mutex> g(g_callsMutex);
  return g_calls;
}

void set_bound_calls(const Calls &calls) {
  std::lock_guard<std::mutex> g(g_callsMutex);
  g_calls = calls;
}

std::string tag(VXAXP *p) {
  return std::string(p->ExitReason == VXXR_BEFORE ? "B" : "A") + std::to_string(p->Function);
}

/* What every exit function does: count, record, steer. */
void exit_call(VXAXP *p, VXHCONN hconn, PVXLONG pCC, PVXLONG pRC, const std::string &extra) {
  Busy busy(hconn);
  const char *slow = getenv("RECEXIT_SLOW_MS");
  if (slow != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(atoi(slow)));
  char exit = exit_of(p);
  std::ostringstream line;
  line << exit << " " << tag(p) << " conn=" << hconn;
  if (pCC != nullptr) line << " cc=" << *pCC << " rc=" << *pRC;
  line << " ua=" << count_call(p) << " pid=" << getpid() << " tid=" << gettid() << extra;
  record(line.str());
  const Calls calls = bound_calls();
  for (const auto &r : steering("RECEXIT_NESTED", exit)) {
    if (r.size() < 3 || r[1] != tag(p) || calls.put1 == nullptr) continue;
    VXOD od = VXOD_DEFAULT;
    memset(od.ObjectName, ' ', sizeof od.ObjectName);
    memcpy(od.ObjectName, r[2].data(), r[2].size() < 48 ? r[2].size() : 48);
    VXMD md = VXMD_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    VXLONG cc, rc;
    char data[] = "nested";
    calls.put1(hconn, &od, &md, &pmo, 6, data, &cc, &rc);
    record(std::string(1, exit) + " nested cc=" + std::to_string(cc) + " rc=" + std::to_string(rc));
  }
  for (const auto &r : steering("RECEXIT_RESPOND", exit)) {
    if (r.size() < 5 || r[1] != tag(p)) continue;
    p->ExitResponse = atoi(r[2].c_str());
    p->ExitResponse2 = atoi(r[3].c_str());
    VXLONG reason = atoi(r[4].c_str());
    if (reason != 0 && pCC != nullptr) {
      *pCC = VXCC_FAILED;
      *pRC = reason;
    }
  }
}

extern "C" {

void rec_conn(PVXAXP p, PVXAXC ctx, VXCHAR *qm, PVXCNO *ppCno, PVXHCONN *ppHconn, PVXLONG pCC,
              PVXLONG pRC) {
  (void)ctx;
  VXHCONN hconn = **ppHconn;
  exit_call(p, hconn, pCC, pRC,
            " qm=" + field(qm, 48) + " cno=" + (*ppCno != nullptr ? "yes" : "null"));
  const Calls calls = bound_calls();
  if (steering("RECEXIT_DISC", exit_of(p)).empty() || calls.disc == nullptr) return;
  VXLONG cc, rc;
  calls.disc(*ppHconn, &cc, &rc);
  record(std::string(1, exit_of(p)) + " disc cc=" + std::to_string(cc));
  *pCC = VXCC_FAILED;
  *pRC = VXRC_UNEXPECTED_ERROR;
}
void rec_disc(PVXAXP p, PVXAXC, PVXHCONN *ppHconn, PVXLONG pCC, PVXLONG pRC) {
  exit_call(p, **ppHconn, pCC, pRC, "");
}
void rec_open(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXOD *ppOd, PVXLONG pOptions, PVXHOBJ *,
              PVXLONG pCC, PVXLONG pRC) {
  exit_call(p, *pHconn, pCC, pRC,
            " object=" + field((*ppOd)->ObjectName, 48) + " options=" + std::to_string(*pOptions));
}
void rec_close(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXHOBJ *, PVXLONG, PVXLONG pCC, PVXLONG pRC) {
  exit_call(p, *pHconn, pCC, pRC, "");
}
void rec_put1(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXOD *, PVXMD *, PVXPMO *, PVXLONG pLen,
              VXPTR *, PVXLONG pCC, PVXLONG pRC) {
  exit_call(p, *pHconn, pCC, pRC, " len=" + std::to_string(*pLen));
}
void rec_put(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXHOBJ, PVXMD *, PVXPMO *, PVXLONG pLen,
             VXPTR *ppBuffer, PVXLONG pCC, PVXLONG pRC) {
  exit_call(p, *pHconn, pCC, pRC, " len=" + std::to_string(*pLen));
  static thread_local std::string text;
  static thread_local VXPTR saved;
  static thread_local VXLONG savedLength;
  for (const auto &r : steering("RECEXIT_HCONN", exit_of(p)))
    if (r.size() >= 2 && p->ExitReason == VXXR_BEFORE) *pHconn = atoi(r[1].c_str());
  for (const auto &r : steering("RECEXIT_SWAP", exit_of(p))) {
    if (r.size() < 2) continue;
    if (p->ExitReason == VXXR_BEFORE) {
      text = r[1];
      saved = *ppBuffer;
      savedLength = *pLen;
      *ppBuffer = &text[0];
      *pLen = static_cast<VXLONG>(text.size());
    } else {
      *ppBuffer = saved;
      *pLen = savedLength;
    }
  }
}
void rec_get(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXHOBJ, PVXMD *, PVXGMO *, PVXLONG,
             VXPTR *, PVXLONG *ppDataLength, PVXLONG pCC, PVXLONG pRC) {
  std::string extra;
  if (p->ExitReason == VXXR_AFTER || p->Function == VXXF_DATA_CONV_ON_GET)
    extra = " datalength=" + (*ppDataLength != nullptr ? std::to_string(**ppDataLength) : "-");
  exit_call(p, *pHconn, pCC, pRC, extra);
}
void rec_cb(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXLONG pOperation, PVXCBD *, PVXHOBJ, PVXMD *,
            PVXGMO *ppGmo, PVXLONG pCC, PVXLONG pRC) {
  exit_call(p, *pHconn, pCC, pRC,
            " operation=" + std::to_string(*pOperation) +
                " gmo=" + std::to_string(*ppGmo != nullptr ? (*ppGmo)->Options : -1));
  if (*ppGmo == nullptr || steering("RECEXIT_CB_TRUNCATION", exit_of(p)).empty()) return;
  if (p->ExitReason == VXXR_BEFORE)
    (*ppGmo)->Options &= ~VXGMO_ACCEPT_TRUNCATED_MSG;
  else
    (*ppGmo)->Options |= VXGMO_ACCEPT_TRUNCATED_MSG;
}
void rec_callback(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXMD *, PVXGMO *, VXPTR *ppBuffer,
                  PVXCBC *ppContext) {
  PVXCBC c = *ppContext;
  std::ostringstream extra;
  extra << " calltype=" << c->CallType << " ccx=" << c->CompCode << " rcx=" << c->Reason
        << " datalength=" << c->DataLength << " bufferlength=" << c->BufferLength;
  if (c->CompCode != VXCC_FAILED && c->BufferLength > 0)
    extra << " data=" << std::string(static_cast<char *>(*ppBuffer),
                                     static_cast<size_t>(c->DataLength < c->BufferLength
                                                             ? c->DataLength
                                                             : c->BufferLength));
  exit_call(p, *pHconn, nullptr, nullptr, extra.str());
  for (const auto &r : steering("RECEXIT_CALLBACK", exit_of(p))) {
    if (r.size() < 3) continue;
    c->CallType = atoi(r[1].c_str());
    c->State = atoi(r[2].c_str());
    if (c->CallType == VXCBCT_EVENT_CALL) c->CompCode = VXCC_FAILED;
  }
}
void rec_sub(PVXAXP p, PVXAXC, PVXHCONN pHconn, PVXSD *, PVXHOBJ *, PVXHOBJ *, PVXLONG pCC,
             PVXLONG pRC) {
  exit_call(p, *pHconn, pCC, pRC, "");
}

}  // extern "C"

/* ---- binding ------------------------------------------------------------- */

/* True when n bytes at p can be read (without touching them directly). */
bool readable(const void *p, size_t n) {
  if (p == nullptr) return false;
  std::vector<char> copy(n);
  struct iovec local = {copy.data(), n};
  struct iovec remote = {const_cast<void *>(p), n};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(n);
}

template <class T>
bool eye(const T *block, const char *expected) {
  return memcmp(block->StrucId, expected, 4) == 0;
}

/* Walks reference -> ZSAX -> ZSTP -> IEP -> ZIEP -> value query 41. */
std::string walk_chain(void *reference) {
  if (!readable(reference, sizeof(VXZSAX))) return "unreadable";
  auto *zsax = static_cast<VXZSAX *>(reference);
  if (!eye(zsax, VXZSAX_STRUC_ID)) return "bad:ZSAX";
  if (zsax->Connection == nullptr) return "null:ZSAX";
  VXZSTP *zstp = zsax->Connection;
  if (!eye(zstp, VXZSTP_STRUC_ID) && !eye(zstp, VXZSTP_STRUC_ID_VARIANT)) return "bad:ZSTP";
  if (zstp->Iep == nullptr) return "null:ZSTP";
  VXIEP *iep = zstp->Iep;
  if (!eye(iep, VXIEP_STRUC_ID)) return "bad:IEP";
  if (iep->Ziep == nullptr) return "null:IEP";
  VXZIEP *ziep = iep->Ziep;
  if (!eye(ziep, VXZIEP_STRUC_ID)) return "bad:ZIEP";
  if (ziep->ServiceTable == nullptr) return "null:ZIEP";
  char dir[8192];
  int16_t size = sizeof dir - 1;
  if (ziep->ServiceTable[kQueryEntry].ValueQuery(VXSVC_VALUE_TOOLKIT_DIR, dir, &size) != 0)
    return "query-failed";
  /* A value the query does not know, and a short buffer, are refused. */
  char small[2];
  int16_t smallSize = sizeof small;
  bool refuses = ziep->ServiceTable[kQueryEntry].ValueQuery(42, dir + 4096, &size) != 0 &&
                 ziep->ServiceTable[kQueryEntry].ValueQuery(41, small, &smallSize) != 0;
  return std::string(zstp->StrucId, 4) + (refuses ? ":refuses" : ":accepts") + " dir=" + dir;
}

/* Loads the queuing libraries; the mode (0 or 2) or -1. */
int load_libraries(Calls *calls) {
  const char *dir = getenv("RECEXIT_LIBDIR");
  std::string base = dir != nullptr ? dir : QG_VXM_LIBDIR;
  void *vxm = dlopen((base + "/" + kVxmLib).c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (vxm == nullptr) return -1;
  void *zf = dlopen((base + "/" + kZfLib).c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (zf == nullptr) return -1;
  calls->xep = reinterpret_cast<VXXEP_FN *>(dlsym(zf, "VXXEP"));
  calls->put1 = reinterpret_cast<VXPUT1_FN *>(dlsym(vxm, "VXPUT1"));
  calls->disc = reinterpret_cast<VXDISC_FN *>(dlsym(vxm, "VXDISC"));
  if (calls->xep == nullptr || calls->put1 == nullptr || calls->disc == nullptr) return -1;
  return dlsym(vxm, "VXSETMP") != nullptr ? 0 : 2;
}

struct Row {
  VXLONG reason, function;
  PVXFUNC fn;
  bool optional;
};

#define ROW(r, f, fn, o) {r, f, reinterpret_cast<PVXFUNC>(fn), o}
const Row kRows[] = {
    ROW(VXXR_AFTER, VXXF_CONN, rec_conn, false),   ROW(VXXR_AFTER, VXXF_CONNX, rec_conn, false),
    ROW(VXXR_BEFORE, VXXF_DISC, rec_disc, false),  ROW(VXXR_AFTER, VXXF_DISC, rec_disc, false),
    ROW(VXXR_BEFORE, VXXF_OPEN, rec_open, false),  ROW(VXXR_AFTER, VXXF_OPEN, rec_open, false),
    ROW(VXXR_BEFORE, VXXF_CLOSE, rec_close, false), ROW(VXXR_AFTER, VXXF_CLOSE, rec_close, false),
    ROW(VXXR_BEFORE, VXXF_PUT1, rec_put1, false),  ROW(VXXR_AFTER, VXXF_PUT1, rec_put1, false),
    ROW(VXXR_BEFORE, VXXF_PUT, rec_put, false),    ROW(VXXR_AFTER, VXXF_PUT, rec_put, false),
    ROW(VXXR_BEFORE, VXXF_GET, rec_get, false),    ROW(VXXR_AFTER, VXXF_GET, rec_get, false),
    ROW(VXXR_BEFORE, VXXF_DATA_CONV_ON_GET, rec_get, false),
    ROW(VXXR_BEFORE, VXXF_CB, rec_cb, true),       ROW(VXXR_AFTER, VXXF_CB, rec_cb, true),
    ROW(VXXR_BEFORE, VXXF_CALLBACK, rec_callback, true),
    ROW(VXXR_BEFORE, VXXF_SUB, rec_sub, true),     ROW(VXXR_AFTER, VXXF_SUB, rec_sub, true),
};
#undef ROW

void initialise(char exit, PVXAXP p, PVXAXC ctx, PVXLONG pCC, PVXLONG pRC) {
  *pCC = VXCC_OK;
  *pRC = VXRC_NONE;
  bool zeroArea = true;
  for (VXBYTE b : p->ExitUserArea) zeroArea = zeroArea && b == 0;
  std::ostringstream line;
  line << exit << " I env=" << ctx->Environment << " appl=" << field(ctx->ApplName, 28)
       << " qm=" << field(p->QMgrName, 48) << " qmlen=" << sizeof p->QMgrName
       << " id=" << p->ExitId << " reason=" << p->ExitReason << " zero=" << zeroArea
       << " pid=" << getpid() << " tid=" << gettid();
#ifdef RECEXIT_THREADED
  line << " module=threaded";
#endif
  Calls calls;
  auto *block = static_cast<VXIEP *>(p->Hconfig);
  bool ok = true;
  if (block != nullptr && eye(block, VXIEP_STRUC_ID)) {
    calls.xep = block->XEP;
    calls.put1 = block->Put1;
    calls.disc = block->Disc;
    std::string chain = walk_chain(block->Reserved);
    ok = chain.find(" dir=") != std::string::npos;
    line << " mode=1 chain=" << chain;
  } else {
    int mode = load_libraries(&calls);
    ok = mode >= 0;
    line << " mode=" << mode << " hconfig=" << (block == nullptr ? "null" : "other");
  }
  record(line.str());
  if (!ok) {
    *pCC = VXCC_FAILED;
    *pRC = VXRC_API_EXIT_INIT_ERROR;
    return;
  }
  set_bound_calls(calls);
  for (const auto &r : steering("RECEXIT_FAIL_INIT", exit)) {
    if (r.size() < 3) continue;
    *pCC = atoi(r[1].c_str());
    *pRC = atoi(r[2].c_str());
    return;
  }
  /* Like the system's exit: nothing to do in channel agents and the
   * command console. */
  if (ctx->Environment == VXXE_CHANNEL_AGENT || ctx->Environment == VXXE_CHANNEL_AGENT_SERVER ||
      ctx->Environment == VXXE_COMMAND_CONSOLE || !steering("RECEXIT_INACTIVE", exit).empty())
    return;
  for (const Row &row : kRows) {
    calls.xep(p->Hconfig, row.reason, row.function, row.fn, nullptr, pCC, pRC);
    if (*pCC == VXCC_FAILED) {
      record(std::string(1, exit) + " xep " + std::to_string(row.reason) + "/" +
             std::to_string(row.function) + " rc=" + std::to_string(*pRC));
      if (!row.optional) {
        *pRC = VXRC_API_EXIT_ERROR;
        return;
      }
    }
  }
  for (const auto &r : steering("RECEXIT_EXTRA", exit)) {
    if (r.size() < 3) continue;
    VXLONG cc, rc;
    calls.xep(p->Hconfig, atoi(r[1].c_str()), atoi(r[2].c_str()),
              reinterpret_cast<PVXFUNC>(rec_put), nullptr, &cc, &rc);
    record(std::string(1, exit) + " extra " + r[1] + "/" + r[2] + " cc=" + std::to_string(cc) +
           " rc=" + std::to_string(rc));
  }
  memset(p->ExitUserArea, 0, sizeof p->ExitUserArea);
  p->ExitUserArea[0] = static_cast<VXBYTE>(exit);
  *pCC = VXCC_OK;
  *pRC = VXRC_NONE;
}

}  // namespace

extern "C" void vxseinit(PVXAXP p, PVXAXC ctx, PVXLONG pCC, PVXLONG pRC) {
  initialise('A', p, ctx, pCC, pRC);
}

extern "C" void recexit_second(PVXAXP p, PVXAXC ctx, PVXLONG pCC, PVXLONG pRC) {
  initialise('B', p, ctx, pCC, pRC);
}
