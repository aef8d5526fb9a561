/*
 * Adds, reads and triggers the fault hooks kept as rows of the store's hooks table. vxm_fault_add
 * checks an admin command's settings against its kind and inserts a row. vxm_fault_rows reads the
 * rows of kinds other than fail, pause and deny, oldest id first. vxm_fault_find answers from the
 * hooks the connection keeps. vxm_fault_stop counts a stop point and parks the process once a
 * hook's count reaches its nth.
 */
#include "vxm_faults.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "vxm_internal.h"

namespace vxm {

std::vector<FaultHook> vxm_fault_rows(Store &s) {
  std::vector<FaultHook> rows;
  Stmt st = s.stmt(
      "SELECT kind, call, op, reason FROM hooks WHERE kind NOT IN ('fail', 'pause', 'deny') ORDER BY id");
  while (st.step() == SQLITE_ROW)
    rows.push_back({st.col_text(0), st.col_text(1), st.col_text(2),
                    static_cast<VXLONG>(st.col_int(3))});
  return rows;
}

bool vxm_fault_find(Connection &c, const char *kind, const std::string &call, std::string *op,
                    VXLONG *reason) {
  for (const FaultHook &h : vxm_kept(c).faults) {
    // The first matching hook in the kept list wins, and a hook with an empty call matches every
    // call: kind "xdx" with no call fires whatever call is asked about.
    if (h.kind != kind || (h.call != call && !h.call.empty())) continue;
    if (op != nullptr) *op = h.op;
    if (reason != nullptr) *reason = h.reason;
    return true;
  }
  return false;
}

void vxm_fault_stop(Store &s, const char *point) {
  Stmt st = s.stmt(
      "UPDATE hooks SET seen=seen+1 WHERE kind='stop' AND op=?1 RETURNING seen >= nth");
  st.bind(1, std::string(point));
  bool reached = false;
  while (st.step() == SQLITE_ROW) reached = reached || st.col_int(0) != 0;
  if (!reached) return;
  printf("STOPPED point=%s pid=%ld\n", point, static_cast<long>(getpid()));
  fflush(stdout);
  // pause returns after each handled signal, so the loop keeps the process here until it is
  // killed.
  for (;;) pause();
}

/* The ops a kind takes ("" alone: no op). */
static bool valid_op(const std::string &kind, const std::string &op) {
  static const std::map<std::string, std::vector<std::string>> kOps = {
      {"xep", {""}},
      {"ccsid", {""}},
      {"xdx", {"truncate", "truncate-failed", "fail"}},
      {"token", {""}},
      {"stop", {"forward-commit"}},
      {"chain",
       {"zsax-eye", "zsax-null", "zstp-eye", "zstp-null", "rvxc", "iep-eye", "iep-null",
        "ziep-eye", "ziep-null", "unreadable", "reference-null", "query-fails"}}};
  auto it = kOps.find(kind);
  if (it == kOps.end()) return false;
  for (const std::string &o : it->second)
    if (o == op) return true;
  return false;
}

/* A decimal number from least to 999999. */
static bool bounded(const std::string &text, long least, long *value) {
  char *end = nullptr;
  *value = strtol(text.c_str(), &end, 10);
  // The end checks refuse empty text and trailing characters: "12x" fails, and "0" passes for
  // reason (least 0) but not for nth (least 1).
  return end != text.c_str() && *end == '\0' && *value >= least && *value <= 999999;
}

int vxm_fault_add(Store &s, const std::vector<std::string> &args, std::ostream &out,
                  std::ostream &err) {
  std::string kind = args.size() > 2 ? args[2] : "";
  std::map<std::string, std::string> v = {{"call", ""}, {"op", ""}, {"reason", "0"}};
  // Only keys already in the map are accepted, so nth is refused for every kind but stop. A
  // repeated key keeps its last value.
  if (kind == "stop") v["nth"] = "1";
  for (size_t i = 3; i < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (eq == std::string::npos || v.count(args[i].substr(0, eq)) == 0) {
      err << "ERROR invalid hook setting " << args[i] << "\n";
      return 1;
    }
    v[args[i].substr(0, eq)] = args[i].substr(eq + 1);
  }
  // nth stays 1 for kinds other than stop, so their rows are stored with nth 1.
  long reason = 0, nth = 1;
  if (!valid_op(kind, v["op"]) || !bounded(v["reason"], 0, &reason) ||
      (kind == "stop" && !bounded(v["nth"], 1, &nth))) {
    err << "ERROR invalid fault " << kind << " op=" << v["op"] << " reason=" << v["reason"]
        << (kind == "stop" ? " nth=" + v["nth"] : "") << "\n";
    return 1;
  }
  Stmt st = s.stmt(
      "INSERT INTO hooks(kind, call, op, reason, nth) VALUES(?1, ?2, ?3, ?4, ?5) RETURNING id");
  st.bind(1, kind).bind(2, v["call"]).bind(3, v["op"]).bind(4, static_cast<int64_t>(reason));
  st.bind(5, static_cast<int64_t>(nth));
  if (st.step() != SQLITE_ROW) {
    err << "ERROR cannot add hook\n";
    return 1;
  }
  out << "HOOK id=" << st.col_int(0) << " kind=" << kind << "\n";
  return 0;
}

}  // namespace vxm
