#include "vxm_faults.h"

namespace vxm {

bool vxm_fault_find(Store &s, const char *kind, const std::string &call, std::string *op,
                    VXLONG *reason) {
  Stmt st = s.stmt(
      "SELECT op, reason FROM hooks WHERE kind=?1 AND (call=?2 OR call='')"
      " ORDER BY id LIMIT 1");
  st.bind(1, std::string(kind)).bind(2, call);
  if (st.step() != SQLITE_ROW) return false;
  if (op != nullptr) *op = st.col_text(0);
  if (reason != nullptr) *reason = static_cast<VXLONG>(st.col_int(1));
  return true;
}

}  // namespace vxm
