/*
 * Looks up fault-injection hooks in the store's hooks table for one call and applies them: fail
 * and pause hooks are counted and may fire, while deny hooks are only queried. matching_hooks
 * narrows the rows the query returns by object, origin and process, and vxm_hook_fail advances
 * their counters in one write transaction and acts on the first one that fires.
 */
#include "vxm_hooks.h"

#include <unistd.h>

#include "vxm_internal.h"

namespace vxm {

namespace {
// One fail or pause hook row: nth and count bound the window of its seen counter in which it
// fires, and a negative datalen leaves the caller's data length untouched.
struct FailHook {
  int64_t id;
  bool pause;
  int64_t nth, count;
  VXLONG cc, reason, datalen;
};

/* How often a paused call looks whether its hook is still there. */
const useconds_t kPauseLook = 10000;
}  // namespace

/* The fail and pause hooks of this call that match its object, origin and
 * process. */
static std::vector<FailHook> matching_hooks(Store &s, const char *call,
                                            const std::string &object) {
  std::vector<FailHook> hooks;
  Stmt st = s.stmt(
      "SELECT id, object, origin, pid, nth, count, cc, reason, datalen, kind FROM hooks"
      " WHERE kind IN ('fail', 'pause') AND (call=?1 OR call='ANY')");
  st.bind(1, std::string(call));
  // The origin depends only on whether an exit mark is set; in a row, an empty object, an empty
  // origin or a zero pid matches any value.
  const std::string origin = vxm_exit_mark() ? "exit" : "app";
  while (st.step() == SQLITE_ROW) {
    std::string obj = st.col_text(1), org = st.col_text(2);
    int64_t pid = st.col_int(3);
    if (!obj.empty() && obj != object) continue;
    if (!org.empty() && org != origin) continue;
    if (pid != 0 && pid != getpid()) continue;
    hooks.push_back({st.col_int(0), st.col_text(9) == "pause", st.col_int(4), st.col_int(5),
                     static_cast<VXLONG>(st.col_int(6)), static_cast<VXLONG>(st.col_int(7)),
                     static_cast<VXLONG>(st.col_int(8))});
  }
  return hooks;
}

bool vxm_hook_fail(Store &s, const char *call, const std::string &object, PVXLONG pCC,
                   PVXLONG pRC, PVXLONG pDataLength) {
  std::vector<FailHook> hooks = matching_hooks(s, call, object);
  if (hooks.empty()) return false;
  Txn txn(s, true);
  if (!txn.ok()) return false;
  const FailHook *fired = nullptr;
  // Each matching hook's counter advances on every call, even after another has fired, so all
  // windows keep counting. The first hook in query order whose new count lies in [nth, nth+count)
  // fires; nth 3 with count 2 fires on the third and fourth calls.
  for (const FailHook &h : hooks) {
    Stmt st = s.stmt("UPDATE hooks SET seen=seen+1 WHERE id=?1 RETURNING seen");
    st.bind(1, h.id);
    if (st.step() != SQLITE_ROW) continue;
    int64_t seen = st.col_int(0);
    if (fired == nullptr && seen >= h.nth && seen < h.nth + h.count) fired = &h;
  }
  if (!txn.commit() || fired == nullptr) return false;
  if (fired->pause) {
    /* The call waits until the hook is cleared, and then is made. */
    while (s.stmt("SELECT 1 FROM hooks WHERE id=?1").bind(1, fired->id).step() == SQLITE_ROW)
      usleep(kPauseLook);
    return false;
  }
  vxm_set_codes(pCC, pRC, fired->cc, fired->reason);
  if (pDataLength != nullptr && fired->datalen >= 0) *pDataLength = fired->datalen;
  return true;
}

bool vxm_hook_denied(Store &s, const std::string &op, const std::string &user) {
  Stmt st = s.stmt(
      "SELECT 1 FROM hooks WHERE kind='deny' AND (op=?1 OR op='all')"
      " AND (principal='' OR principal=?2) LIMIT 1");
  st.bind(1, op).bind(2, user);
  return st.step() == SQLITE_ROW;
}

}  // namespace vxm
