/* VXCMIT and VXBACK: the connection's unit of work. Work outside syncpoint
 * is never part of it; with nothing pending both succeed. */
#include "vxm_internal.h"
#include "vxm_recover.h"

namespace vxm {

static void end_uow(VXHCONN hconn, const char *call, bool commit, PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (!vxm_call_begin(*c.get(), call, "", pCC, pRC)) return;
  bool ok;
  if (c->dbUow) {
    Txn txn(c->store, true);
    ok = txn.ok() &&
         (commit ? vxm_uow_commit_rows(c->store, c->connId)
                 : vxm_uow_backout_rows(c->store, c->connId)) &&
         txn.commit();
  } else {
    /* Only non-persistent messages: the database is not touched. */
    ok = vxm_uow_end_np(c->store, c->connId, commit);
    if (ok) c->store.announce_np_change();
  }
  if (ok) c->dbUow = false;
  if (!ok) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_RESOURCE_PROBLEM);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_commit(VXHCONN hconn, PVXLONG pCC, PVXLONG pRC) {
  end_uow(hconn, "CMIT", true, pCC, pRC);
}

void vxm_backout(VXHCONN hconn, PVXLONG pCC, PVXLONG pRC) {
  end_uow(hconn, "BACK", false, pCC, pRC);
}

}  // namespace vxm
