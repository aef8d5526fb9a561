/* Fault hooks of the exit driver, the conversions and the get path. They
 * are rows of the store's hooks table, so every process sees them:
 *   kind "xep"    call "<ExitReason>/<Function>": VXXEP rejects that row
 *                 with CC 2 and the row's reason
 *   kind "ccsid"  call "<from>/<to>": the CCSID pair is unsupported (2119)
 *   kind "xdx"    op "truncate", "truncate-failed" or "fail": VXXDX
 *                 truncates (1/2120, exit response 0; "truncate-failed":
 *                 exit response 1) or fails
 *   kind "token"  gets and browses return all-zero message tokens
 *   kind "chain"  op the damage done to the mode-1 block chain (see
 *                 vxm_exit_iep.cpp)
 *   kind "stop"   op a point of the store's work ("forward-commit"): a
 *                 process that reaches it stops there (vxm_fault_stop),
 *                 from the nth time the work reaches it on (nth, default 1)
 */
#ifndef VXM_FAULTS_H
#define VXM_FAULTS_H

#include <vx/vxc.h>

#include <ostream>
#include <string>
#include <vector>

#include "vxm_store.h"

namespace vxm {

struct Connection;

/* One fault hook, as the store holds it. */
struct FaultHook {
  std::string kind, call, op;
  VXLONG reason = 0;
};

/* The store's fault hooks, in the order they were set. */
std::vector<FaultHook> vxm_fault_rows(Store &s);

/* True when a hook of this kind (and call, when the hook names one) is
 * set; its op and reason are returned when asked for. Answered from what
 * the connection keeps, so a hook set by any process counts from the
 * connection's next call on. */
bool vxm_fault_find(Connection &c, const char *kind, const std::string &call, std::string *op,
                    VXLONG *reason);

/* A stop point: when a hook of kind "stop" names the point, the process
 * writes "STOPPED point=POINT pid=N" on standard output and waits there
 * until it is killed, so that a test can kill it at that point of its work.
 * The hook counts the times it is reached inside the caller's write
 * transaction, so only work that was committed counts: with nth 2, a
 * forward of two messages commits the first and stops before the second's
 * commit. */
void vxm_fault_stop(Store &s, const char *point);

/* Admin command: hook QM fault KIND [call=X] [op=Y] [reason=N] (stop:
 * [nth=N] too); args[2] is the kind. Prints "HOOK id=N kind=KIND"; returns 0, or 1 when refused. */
int vxm_fault_add(Store &s, const std::vector<std::string> &args, std::ostream &out,
                  std::ostream &err);

}  // namespace vxm

#endif
