/*
 * Defines the standard object names, the qm.ini stanza names and the status strings. It also
 * locates a queue manager's directory and ini file under the data root. Queue definitions are read
 * from and written to the queues table of a Store.
 */
#include "vxm_qmgr.h"

#include <qguard_paths.h>

#include <cstdlib>

namespace vxm {

const char kPolicyQueue[] = "SYSTEM.PROTECTION.POLICY.QUEUE";
const char kErrorQueue[] = "SYSTEM.PROTECTION.ERROR.QUEUE";
const char kDeadLetterQueue[] = "SYSTEM.DEAD.LETTER.QUEUE";
const char kConfigEventQueue[] = "SYSTEM.ADMIN.CONFIG.EVENT";
const char kCommandEventQueue[] = "SYSTEM.ADMIN.COMMAND.EVENT";
const char kCommandQueue[] = "SYSTEM.ADMIN.COMMAND.QUEUE";
const char kModelQueue[] = "SYSTEM.DEFAULT.MODEL.QUEUE";

const char kIniQueueManager[] = "QueueManager";
const char kIniAuthority[] = "Authority";
const char kIniSsl[] = "SSL";

const char kStatusRunning[] = "RUNNING";
const char kStatusQuiescing[] = "QUIESCING";
const char kStatusStopped[] = "STOPPED";

std::string vxm_data_root() {
  const char *env = getenv("VXM_DATA_PATH");
  // An empty VXM_DATA_PATH counts as unset.
  return env != nullptr && *env != '\0' ? env : QG_VXM_VARDIR;
}

// With root "/d" and name "QM1", this gives "/d/qmgrs/QM1", and vxm_qm_ini gives
// "/d/qmgrs/QM1/qm.ini".
std::string vxm_qm_dir(const std::string &qmName) {
  return vxm_data_root() + "/qmgrs/" + qmName;
}

std::string vxm_qm_ini(const std::string &qmName) { return vxm_qm_dir(qmName) + "/qm.ini"; }

// With no matching row, q is left untouched and false is returned. Columns are read by their
// position in the SELECT list.
bool vxm_queue_find(Store &s, const std::string &name, QueueInfo *q) {
  Stmt st = s.stmt(
      "SELECT kind, def_priority, def_persistence, max_msg_length, max_depth, owner_conn"
      " FROM queues WHERE name=?1");
  st.bind(1, name);
  if (st.step() != SQLITE_ROW) return false;
  q->name = name;
  q->kind = static_cast<int>(st.col_int(0));
  q->defPriority = static_cast<int>(st.col_int(1));
  q->defPersistence = static_cast<int>(st.col_int(2));
  q->maxMsgLength = st.col_int(3);
  q->maxDepth = st.col_int(4);
  q->ownerConn = st.col_int(5);
  return true;
}

// Returns whether the statement ran.
bool vxm_queue_insert(Store &s, const QueueInfo &q) {
  return s.stmt("INSERT INTO queues(name, kind, def_priority, def_persistence,"
                " max_msg_length, max_depth, owner_conn) VALUES(?1,?2,?3,?4,?5,?6,?7)")
      .bind(1, q.name)
      .bind(2, q.kind)
      .bind(3, q.defPriority)
      .bind(4, q.defPersistence)
      .bind(5, q.maxMsgLength)
      .bind(6, q.maxDepth)
      .bind(7, q.ownerConn)
      .run();
}

}  // namespace vxm
