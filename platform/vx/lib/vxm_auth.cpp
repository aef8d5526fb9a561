/*
 * Decides whether an operating-system user may perform a set of queuing operations on the queue
 * manager or one of its queues, and converts operation sets to and from comma-separated text.
 * vxm_authorised checks in a fixed order: deny hooks for each requested operation, then
 * administrator status, then the object's defaults ORed with what authority records grant to the
 * user or any of the user's groups. The caller's group list is looked up once and shared by the
 * administrator test and the record lookup. A single name table drives parsing, formatting and the
 * deny-hook loop.
 */
#include "vxm_auth.h"

#include <sstream>
#include <vector>

#include "vxm_hooks.h"
#include "vxm_ini.h"
#include "vxm_proc.h"
#include "vxm_qmgr.h"

namespace vxm {

// default_ops and vxm_authorised treat this name and an empty object name alike.
const char kQmgrAuthObject[] = "@qmgr";

namespace {
struct OpName {
  int32_t op;
  const char *name;
};
// Order here fixes the order of vxm_auth_format_ops output. AUTH_ALL has no entry, so "all" is
// handled apart in parsing.
const OpName kOpNames[] = {{AUTH_CONNECT, "connect"}, {AUTH_INQUIRE, "inq"},
                           {AUTH_BROWSE, "browse"},   {AUTH_GET, "get"},
                           {AUTH_PUT, "put"},         {AUTH_ALTUSER, "altusr"}};
}  // namespace

// Items match names exactly, with no trimming or case folding. For example, "get,put" gives
// 0x08|0x10 = 0x18, but "get, put" gives -1 because " put" has no entry. Empty text makes no item,
// so ops stays 0 and the result is -1.
int32_t vxm_auth_parse_ops(const std::string &text) {
  if (text == "all") return AUTH_ALL;
  int32_t ops = 0;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    int32_t op = 0;
    for (const OpName &n : kOpNames)
      if (item == n.name) op = n.op;
    if (op == 0) return -1;
    ops |= op;
  }
  return ops == 0 ? -1 : ops;
}

// For example, 0x18 gives "get,put", and AUTH_ALL lists all six names rather than "all". Bits with
// no table entry, such as 0x40, are dropped, and 0 gives "none".
std::string vxm_auth_format_ops(int32_t ops) {
  std::string out;
  for (const OpName &n : kOpNames) {
    if ((ops & n.op) == 0) continue;
    if (!out.empty()) out += ",";
    out += n.name;
  }
  return out.empty() ? "none" : out;
}

// The tests run top to bottom and the first match wins. A name that equals both a fixed system
// queue and the configured command queue therefore gets the system queue's set.
static int32_t default_ops(const std::string &object, const std::string &commandQueue) {
  if (object.empty() || object == kQmgrAuthObject) return AUTH_CONNECT | AUTH_INQUIRE;
  if (object == kPolicyQueue) return AUTH_BROWSE | AUTH_INQUIRE;
  if (object == kErrorQueue || object == kDeadLetterQueue || object == kConfigEventQueue ||
      object == kCommandEventQueue)
    return AUTH_BROWSE | AUTH_PUT | AUTH_INQUIRE;
  if (object == commandQueue) return AUTH_PUT | AUTH_INQUIRE;
  return AUTH_BROWSE | AUTH_GET | AUTH_PUT | AUTH_INQUIRE;
}

// AdminGroup from qm.ini replaces the "vxm" default only when the ini supplies it. Any one group
// of the user matching makes the user an administrator.
static bool is_admin(Store &s, const std::string &qmName, const std::string &user,
                     const std::vector<std::string> &groups) {
  if (user == "root" || user == vxm_attr_get(s, "CREATOR", "")) return true;
  std::string adminGroup = "vxm";
  vxm_ini_get(vxm_qm_ini(qmName), kIniAuthority, "AdminGroup", &adminGroup);
  for (const std::string &g : groups)
    if (g == adminGroup) return true;
  return false;
}

bool vxm_is_admin(Store &s, const std::string &qmName, const std::string &user) {
  return is_admin(s, qmName, user, vxm_user_groups(user));
}

// Records only add rights, and a principal type other than "user" or "group" never matches. For
// example, a group record of 0x08 plus a user record of 0x10 yields 0x18.
static int32_t granted_ops(Store &s, const std::string &object, const std::string &user,
                           const std::vector<std::string> &groups) {
  int32_t ops = 0;
  Stmt st = s.stmt("SELECT ptype, principal, ops FROM authrecs WHERE object=?1");
  st.bind(1, object);
  while (st.step() == SQLITE_ROW) {
    std::string type = st.col_text(0), who = st.col_text(1);
    bool match = type == "user" ? who == user : false;
    for (const std::string &g : groups)
      if (type == "group" && who == g) match = true;
    if (match) ops |= static_cast<int32_t>(st.col_int(2));
  }
  return ops;
}

bool vxm_authorised(Store &s, const std::string &qmName, const std::string &user,
                    const std::string &object, int32_t ops) {
  for (const OpName &n : kOpNames)
    if ((ops & n.op) != 0 && vxm_hook_denied(s, n.name, user)) return false;
  std::vector<std::string> groups = vxm_user_groups(user);
  if (is_admin(s, qmName, user, groups)) return true;
  std::string key = object.empty() ? std::string(kQmgrAuthObject) : object;
  std::string commandQueue = kCommandQueue;
  vxm_ini_get(vxm_qm_ini(qmName), kIniQueueManager, "CommandQueue", &commandQueue);
  int32_t have = default_ops(key, commandQueue) | granted_ops(s, key, user, groups);
  // Every requested bit must be held. For example, GET|PUT (0x18) on the command queue, whose
  // defaults are PUT|INQUIRE (0x12), gives 0x12 & 0x18 = 0x10, which differs from 0x18, so the
  // call is refused.
  return (have & ops) == ops;
}

}  // namespace vxm
