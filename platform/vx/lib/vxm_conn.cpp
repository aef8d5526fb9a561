/* The process-wide connection table, connect and disconnect. */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "vxm_auth.h"
#include "vxm_faults.h"
#include "vxm_hooks.h"
#include "vxm_internal.h"
#include "vxm_names.h"
#include "vxm_proc.h"
#include "vxm_qmgr.h"
#include "vxm_recover.h"

namespace vxm {

namespace {
struct ConnTable {
  std::mutex mutex;
  std::unordered_map<VXHCONN, std::shared_ptr<Connection>> conns;
  VXHCONN next = 1;
};

ConnTable &table() {
  static ConnTable *t = new ConnTable;  // lives until process exit
  return *t;
}

std::atomic<int32_t> g_environment{VXXE_APPLICATION};
}  // namespace

/* Initial-exec spares the lookup of the library's thread storage (the
 * library is loaded with the program, or by an exit of a program that has
 * it already). */
__attribute__((tls_model("initial-exec"))) __thread bool vxm_t_inExit = false;

ConnRef::ConnRef(std::shared_ptr<Connection> c)
    : conn_(std::move(c)), lock_(conn_->mutex) {
  if (!conn_->open) {
    lock_.unlock();
    conn_.reset();
  }
}

std::shared_ptr<Connection> vxm_conn_find(VXHCONN hconn) {
  std::lock_guard<std::mutex> g(table().mutex);
  auto it = table().conns.find(hconn);
  return it == table().conns.end() ? nullptr : it->second;
}

ConnRef vxm_conn_acquire(VXHCONN hconn) {
  std::shared_ptr<Connection> c = vxm_conn_find(hconn);
  return c ? ConnRef(std::move(c)) : ConnRef();
}

void vxm_set_environment(int32_t environment) { g_environment = environment; }

const Connection::Kept &vxm_kept(Connection &c) {
  const uint32_t version = c.store.config_version();
  if (c.kept.valid && c.kept.version == version) return c.kept;
  c.kept = Connection::Kept();
  c.kept.version = version;
  Stmt st = c.store.stmt(
      "SELECT (SELECT value FROM attrs WHERE key='STATUS'),"
      " (SELECT value FROM attrs WHERE key='GENERATION'),"
      " EXISTS(SELECT 1 FROM hooks WHERE kind IN ('fail', 'pause'))");
  if (st.step() != SQLITE_ROW) return c.kept;
  c.kept.status = st.col_text(0).empty() ? kStatusRunning : st.col_text(0);
  c.kept.generation = st.col_int(1);
  c.kept.failHooks = st.col_int(2) != 0;
  st = Stmt(nullptr, nullptr);
  c.kept.faults = vxm_fault_rows(c.store);
  c.kept.valid = true;
  return c.kept;
}

bool vxm_kept_queue(Connection &c, const std::string &name, QueueInfo *q) {
  vxm_kept(c);
  auto it = c.kept.queues.find(name);
  if (it != c.kept.queues.end()) {
    *q = it->second;
    return true;
  }
  if (!vxm_queue_find(c.store, name, q)) return false;
  c.kept.queues[name] = *q;
  return true;
}

std::string vxm_qm_status(Connection &c) {
  const Connection::Kept &k = vxm_kept(c);
  return k.valid ? k.status : vxm_attr_get(c.store, "STATUS", kStatusRunning);
}

bool vxm_call_begin(Connection &c, const char *call, const std::string &object,
                    PVXLONG pCC, PVXLONG pRC, PVXLONG pDataLength) {
  const Connection::Kept &k = vxm_kept(c);
  if (!k.valid) {
    vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_RESOURCE_PROBLEM);
    return false;
  }
  if (k.generation != c.generation) {
    vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_CONNECTION_BROKEN);
    return false;
  }
  if (k.status == kStatusStopped) {
    vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_Q_MGR_STOPPING);
    return false;
  }
  return !(k.failHooks && vxm_hook_fail(c.store, call, object, pCC, pRC, pDataLength));
}

/* Refusals of a new connection by the queue manager's state. */
static VXLONG connect_refusal(Store &s) {
  std::string status = vxm_attr_get(s, "STATUS", kStatusRunning);
  if (status == kStatusStopped) return VXRC_Q_MGR_NOT_AVAILABLE;
  if (status == kStatusQuiescing) return VXRC_Q_MGR_QUIESCING;
  return VXRC_NONE;
}

/* A connect that cannot open the store fails with 2059. When the queue
 * manager's files are there but this process may not open one of them for
 * reading and writing, or may not make one that the connect makes when it is
 * missing (a journal file, qm.np, qm.wake), a line on standard error names
 * the first such file. Without qm.db there is no queue manager: no line. */
static VXLONG store_unavailable(const Connection &c) {
  for (const char *name : {"qm.db", "qm.db-wal", "qm.db-shm", "qm.np", "qm.wake"}) {
    const std::string path = c.qmDir + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      continue;
    }
    const bool missing = errno == ENOENT;
    if (missing && strcmp(name, "qm.db") == 0) break;
    if (missing && faccessat(AT_FDCWD, c.qmDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) continue;
    fprintf(stderr, "vxm: queue manager %s: cannot %s %s: %s\n", c.qmName.c_str(),
            missing ? "create" : "open", path.c_str(), strerror(errno));
    break;
  }
  return VXRC_Q_MGR_NOT_AVAILABLE;
}

/* Makes the connection's row in the store and fills the connection. */
static VXLONG attach(Connection &c) {
  if (!c.store.open(c.qmDir, false)) return store_unavailable(c);
  VXLONG refusal = connect_refusal(c.store);
  if (refusal != VXRC_NONE) return refusal;
  if (!vxm_authorised(c.store, c.qmName, c.userName, kQmgrAuthObject, AUTH_CONNECT))
    return VXRC_NOT_AUTHORIZED;
  VXLONG cc = VXCC_OK, rc = VXRC_NONE;
  if (vxm_hook_fail(c.store, "CONN", "", &cc, &rc, nullptr)) return rc;
  vxm_recover_dead(c.store);
  Txn txn(c.store, true);
  if (!txn.ok()) return VXRC_RESOURCE_PROBLEM;
  c.generation = vxm_attr_int(c.store, "GENERATION", 0);
  c.ccsid = static_cast<int32_t>(vxm_attr_int(c.store, "CCSID", kDefaultCcsid));
  Stmt st = c.store.stmt(
      "INSERT INTO conns(pid, start_time, user, program) VALUES(?1,?2,?3,?4) RETURNING id");
  st.bind(1, getpid()).bind(2, vxm_proc_start_time(getpid())).bind(3, c.userName);
  st.bind(4, vxm_program_name());
  if (st.step() != SQLITE_ROW) return VXRC_RESOURCE_PROBLEM;
  c.connId = st.col_int(0);
  st = Stmt(nullptr, nullptr);
  return txn.commit() ? VXRC_NONE : VXRC_RESOURCE_PROBLEM;
}

void vxm_connect(const VXCHAR *qmName, PVXCNO cno, PVXHCONN pHconn, Flavour flavour,
                 PVXLONG pCC, PVXLONG pRC) {
  if (pHconn == nullptr) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (cno != nullptr && (memcmp(cno->StrucId, VXCNO_STRUC_ID, 4) != 0 || cno->Version < 1 ||
                         cno->Version > VXCNO_CURRENT_VERSION))
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_OPTIONS_ERROR);
  auto c = std::make_shared<Connection>();
  c->qmName = vxm_field_name(qmName, VX_Q_MGR_NAME_LENGTH);
  if (!vxm_valid_qm_name(c->qmName))
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_Q_MGR_NAME_ERROR);
  c->qmDir = vxm_qm_dir(c->qmName);
  c->userName = vxm_login_name();
  c->environment = g_environment;
  c->flavour = flavour;
  VXLONG rc = attach(*c);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  c->open = true;
  {
    std::lock_guard<std::mutex> g(table().mutex);
    c->hconn = table().next++;
    if (table().next == VXHC_UNUSABLE_HCONN || table().next == 0) table().next = 1;
    table().conns[c->hconn] = c;
  }
  *pHconn = c->hconn;
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_disconnect(PVXHCONN pHconn, PVXLONG pCC, PVXLONG pRC) {
  if (pHconn == nullptr) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  ConnRef c = vxm_conn_acquire(*pHconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  /* A fail hook leaves the connection as it was. The queue manager's state
   * is not looked at: a connection of an older generation must still be
   * able to go. */
  if (vxm_hook_fail(c->store, "DISC", "", pCC, pRC, nullptr)) return;
  /* Uncommitted work is backed out, as when the process dies; the
   * connection's handles and temporary queues go with it. */
  bool released = false;
  {
    Txn txn(c->store, true);
    released = txn.ok() && vxm_release_conn_rows(c->store, c->connId) && txn.commit();
  }
  c->open = false;
  c->objects.clear();
  c->store.close();
  {
    std::lock_guard<std::mutex> g(table().mutex);
    table().conns.erase(c->hconn);
  }
  *pHconn = VXHC_UNUSABLE_HCONN;
  if (released) return vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
  vxm_set_codes(pCC, pRC, VXCC_WARNING, VXRC_RESOURCE_PROBLEM);
}

}  // namespace vxm
