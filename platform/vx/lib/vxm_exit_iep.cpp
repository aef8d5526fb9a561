/*
 * Binding mode 1: the VXIEP block handed to exits as Hconfig, and the
 * blocks an exit walks from its reserved pointer to the queue manager's
 * value query:
 *   reserved pointer -> "ZSAX" @16 -> "ZSTP" @24 -> "IEP " @16 -> "ZIEP" @56
 *   -> service table; entries 13 and 15 answer value query 41.
 * The IEP entries are the calls without exits, so an exit's own calls never
 * drive exits. The blocks are made once per variant and live for the
 * process; every connection gets the same block, and VXXEP tells the
 * connections apart by the initialising thread.
 *
 * Fault hook "chain" (op) damages the walk: zsax-eye, zsax-null, zstp-eye,
 * zstp-null, rvxc (the test variant's connection block, a good walk),
 * iep-eye, iep-null, ziep-eye, ziep-null, unreadable (the reference points
 * at memory that cannot be read), reference-null, query-fails.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include <qguard_paths.h>

#include "vxm_exit.h"
#include "vxm_faults.h"
#include "vxm_xconv.h"

namespace vxm {

namespace {

/* Toolkit directory for value query 41: the one of the connection being
 * initialised on this thread, else of the last one initialised. */
thread_local std::string t_toolkitDir;
std::mutex g_toolkitMutex;
std::string *g_lastToolkitDir = new std::string;

std::string toolkit_dir() {
  if (!t_toolkitDir.empty()) return t_toolkitDir;
  std::lock_guard<std::mutex> g(g_toolkitMutex);
  return g_lastToolkitDir->empty() ? std::string(QG_VENTREL_V8_DIR) : *g_lastToolkitDir;
}

VXLONG value_query(VXLONG value, char *buf, int16_t *size) {
  if (value != VXSVC_VALUE_TOOLKIT_DIR || buf == nullptr || size == nullptr) return 1;
  std::string dir = toolkit_dir();
  if (*size <= 0 || dir.size() + 1 > static_cast<size_t>(*size)) return 1;
  memcpy(buf, dir.c_str(), dir.size() + 1);
  return 0;
}

VXLONG value_query_failing(VXLONG, char *, int16_t *) { return 1; }

VXLONG stub_entry() { return 1; }

/* A service table: every entry a stub but the value-query entries. */
struct ServiceTable {
  VXSVCENTRY entries[VXSVC_ENTRY_COUNT];
  explicit ServiceTable(VXSVC_VALUE_QUERY_FN *query) {
    for (VXSVCENTRY &e : entries) e.Stub = stub_entry;
    entries[VXSVC_ENTRY_VALUE_QUERY].ValueQuery = query;
    entries[VXSVC_ENTRY_VALUE_QUERY_R].ValueQuery = query;
  }
};

/* ---- the calls without exits, as IEP entries ---------------------------- */
void iep_xep(VXHCONFIG, VXLONG reason, VXLONG function, PVXFUNC entry, VXPTR, PVXLONG pCC,
             PVXLONG pRC) {
  vxm_exit_register(reason, function, entry, pCC, pRC);
}
/* A connection an exit makes drives no exits, so which exit module its
 * flavour would load does not matter. */
void iep_conn(const VXCHAR *qm, PVXHCONN pHconn, PVXLONG pCC, PVXLONG pRC) {
  vxm_connect(qm, nullptr, pHconn, FLAVOUR_PLAIN, pCC, pRC);
}
void iep_connx(const VXCHAR *qm, PVXCNO cno, PVXHCONN pHconn, PVXLONG pCC, PVXLONG pRC) {
  vxm_connect(qm, cno, pHconn, FLAVOUR_PLAIN, pCC, pRC);
}

template <class T>
void set_eye(T *block, const char *eye) {
  memcpy(block->StrucId, eye, 4);
}

struct BlockChain {
  VXZSAX zsax;
  VXZSTP zstp;
  VXIEP iep;   /* Hconfig */
  VXIEP inner; /* the block the walk reaches (a copy of iep) */
  VXZIEP ziep;
};

/* Unreadable memory for the "unreadable" variant: one page, no access. */
void *unreadable_page() {
  static void *page = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

void fill_entries(VXIEP *iep) {
  memset(iep, 0, sizeof *iep);
  set_eye(iep, VXIEP_STRUC_ID);
  iep->Version = VXIEP_VERSION_1;
  iep->StrucLength = sizeof *iep;
  iep->XEP = iep_xep;
  iep->Conn = iep_conn;
  iep->Connx = iep_connx;
  iep->Disc = vxm_disconnect;
  iep->Open = vxm_open;
  iep->Close = vxm_close;
  iep->Put = vxm_put;
  iep->Put1 = vxm_put1;
  iep->Get = vxm_get_plain;
  iep->Inq = vxm_inq;
  iep->Cmit = vxm_commit;
  iep->Back = vxm_backout;
  iep->Setmp = vxm_set_msg_property;
  iep->Inqmp = vxm_inq_msg_property;
  iep->Xdx = vxm_xdx;
  iep->Xcnvc = vxm_xcnvc;
}

BlockChain *build_chain(const std::string &variant) {
  static ServiceTable good(value_query), failing(value_query_failing);
  auto *b = new BlockChain;  // lives for the process
  memset(b, 0, sizeof *b);
  set_eye(&b->zsax, VXZSAX_STRUC_ID);
  set_eye(&b->zstp, VXZSTP_STRUC_ID);
  set_eye(&b->ziep, VXZIEP_STRUC_ID);
  fill_entries(&b->iep);
  b->iep.Ziep = &b->ziep;
  b->iep.Reserved = &b->zsax;
  b->inner = b->iep;
  b->zsax.Connection = &b->zstp;
  b->zstp.Iep = &b->inner;
  b->ziep.ServiceTable = variant == "query-fails" ? failing.entries : good.entries;
  struct Damage {
    const char *variant;
    void (*apply)(BlockChain *);
  };
  static const Damage kDamage[] = {
      {"zsax-eye", [](BlockChain *c) { set_eye(&c->zsax, "ZSAY"); }},
      {"zsax-null", [](BlockChain *c) { c->zsax.Connection = nullptr; }},
      {"zstp-eye", [](BlockChain *c) { set_eye(&c->zstp, "ZSTQ"); }},
      {"zstp-null", [](BlockChain *c) { c->zstp.Iep = nullptr; }},
      {"rvxc", [](BlockChain *c) { set_eye(&c->zstp, VXZSTP_STRUC_ID_VARIANT); }},
      {"iep-eye", [](BlockChain *c) { set_eye(&c->inner, "IEQ "); }},
      {"iep-null", [](BlockChain *c) { c->inner.Ziep = nullptr; }},
      {"ziep-eye", [](BlockChain *c) { set_eye(&c->ziep, "ZIEQ"); }},
      {"ziep-null", [](BlockChain *c) { c->ziep.ServiceTable = nullptr; }},
      {"unreadable", [](BlockChain *c) { c->iep.Reserved = unreadable_page(); }},
      {"reference-null", [](BlockChain *c) { c->iep.Reserved = nullptr; }},
  };
  for (const Damage &d : kDamage)
    if (variant == d.variant) d.apply(b);
  return b;
}

}  // namespace

void vxm_exit_set_toolkit_dir(const std::string &dir) {
  t_toolkitDir = dir;
  std::lock_guard<std::mutex> g(g_toolkitMutex);
  *g_lastToolkitDir = dir;
}

VXHCONFIG vxm_exit_hconfig(Connection &c, int bindingMode) {
  if (bindingMode != kBindingIep) return nullptr;
  std::string variant;
  vxm_fault_find(c, "chain", "", &variant, nullptr);
  static std::mutex mutex;
  static auto *built = new std::map<std::string, BlockChain *>;
  std::lock_guard<std::mutex> g(mutex);
  BlockChain *&b = (*built)[variant];
  if (b == nullptr) b = build_chain(variant);
  return &b->iep;
}

}  // namespace vxm
