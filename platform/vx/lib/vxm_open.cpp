/* Open and close of queues and of the queue-manager object. */
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "vxm_auth.h"
#include "vxm_messages.h"
#include "vxm_names.h"
#include "vxm_ops.h"
#include "vxm_qmgr.h"
#include "vxm_recover.h"
#include "vxm_sub.h"

namespace vxm {

// The three input modes; check_options lets at most one of them be set at a time.
static const VXLONG kInputOptions =
    VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE;
// Every option bit an open may carry; any bit outside this set fails the open with an options
// error.
static const VXLONG kKnownOptions = kInputOptions | VXOO_BROWSE | VXOO_OUTPUT | VXOO_INQUIRE |
                                    VXOO_ALTERNATE_USER_AUTHORITY | VXOO_FAIL_IF_QUIESCING |
                                    VXOO_BIND_ON_OPEN;

VXLONG vxm_check_od(PVXOD od) {
  // Rejects a null descriptor, one whose first four StrucId bytes differ from VXOD_STRUC_ID, or a
  // Version outside 1 to VXOD_CURRENT_VERSION.
  if (od == nullptr || memcmp(od->StrucId, VXOD_STRUC_ID, 4) != 0 || od->Version < 1 ||
      od->Version > VXOD_CURRENT_VERSION)
    return VXRC_OD_ERROR;
  return VXRC_NONE;
}

static VXLONG check_options(VXLONG options) {
  if ((options & ~kKnownOptions) != 0) return VXRC_OPTIONS_ERROR;
  VXLONG input = options & kInputOptions;
  // input & (input - 1) clears the lowest set bit, so it is nonzero only when two or more input
  // modes are set: INPUT_SHARED with INPUT_EXCLUSIVE fails, either alone passes.
  if (input != 0 && (input & (input - 1)) != 0) return VXRC_OPTIONS_ERROR;
  // An open must ask for input, browse, output or inquire; options carrying only FAIL_IF_QUIESCING
  // or BIND_ON_OPEN fail.
  if ((options & (kInputOptions | VXOO_BROWSE | VXOO_OUTPUT | VXOO_INQUIRE)) == 0)
    return VXRC_OPTIONS_ERROR;
  return VXRC_NONE;
}

// Any input mode needs AUTH_GET, and the bits combine: INPUT_SHARED with OUTPUT needs AUTH_GET |
// AUTH_PUT.
static int32_t needed_ops(VXLONG options) {
  int32_t ops = 0;
  if (options & kInputOptions) ops |= AUTH_GET;
  if (options & VXOO_BROWSE) ops |= AUTH_BROWSE;
  if (options & VXOO_OUTPUT) ops |= AUTH_PUT;
  if (options & VXOO_INQUIRE) ops |= AUTH_INQUIRE;
  return ops;
}

/* Authority of the caller, or with 0x1000 of the alternate user. */
static VXLONG check_authority(Connection &c, PVXOD od, VXLONG options,
                              const std::string &object) {
  std::string user = c.userName;
  // The caller must itself hold AUTH_ALTUSER on the queue-manager object before another user's
  // authority is looked at; a blank alternate user id is refused outright.
  if (options & VXOO_ALTERNATE_USER_AUTHORITY) {
    if (!vxm_authorised(c.store, c.qmName, c.userName, kQmgrAuthObject, AUTH_ALTUSER))
      return VXRC_NOT_AUTHORIZED;
    user = vxm_field_name(od->AlternateUserId, VX_USER_ID_LENGTH);
    if (user.empty()) return VXRC_NOT_AUTHORIZED;
  }
  return vxm_authorised(c.store, c.qmName, user, object, needed_ops(options))
             ? VXRC_NONE
             : VXRC_NOT_AUTHORIZED;
}

/* The name of a new dynamic queue: a trailing '*' becomes a unique suffix. */
static std::string dynamic_name(PVXOD od) {
  std::string pattern = vxm_field_name(od->DynamicQName, VX_Q_NAME_LENGTH);
  if (pattern.empty()) pattern = "VXM.*";
  // A pattern without a trailing '*' is used unchanged, so a second open of the model with that
  // pattern meets VXRC_OBJECT_ALREADY_EXISTS in create_dynamic.
  if (pattern.back() != '*') return pattern;
  // Shared by every thread of the process; with the pid and the low 16 bits of the time it keeps
  // one process's names apart until the counter wraps within one time value.
  static std::atomic<uint32_t> counter{0};
  char suffix[40];
  // For pid 1234 (hex 4D2), time low bits 0x00AB and counter 5, the suffix is "4D2.00AB0005".
  snprintf(suffix, sizeof suffix, "%X.%04X%04X", static_cast<unsigned>(getpid()),
           static_cast<unsigned>(time(nullptr) & 0xFFFF), counter.fetch_add(1) & 0xFFFF);
  std::string name = pattern.substr(0, pattern.size() - 1) + suffix;
  // The name is cut to VX_Q_NAME_LENGTH, so a long prefix leaves room for less of the suffix.
  return name.substr(0, VX_Q_NAME_LENGTH);
}

static VXLONG create_dynamic(Connection &c, PVXOD od, const QueueInfo &model,
                             std::string *name) {
  // The new queue copies the model's attributes, becomes local and is tied to this connection
  // through ownerConn.
  QueueInfo q = model;
  q.name = dynamic_name(od);
  q.kind = VXQT_LOCAL;
  q.ownerConn = c.connId;
  if (!vxm_valid_queue_name(q.name)) return VXRC_OBJECT_NAME_ERROR;
  // The lookup of the name and the insert run inside one transaction.
  Txn txn(c.store, true);
  if (!txn.ok()) return VXRC_RESOURCE_PROBLEM;
  QueueInfo existing;
  if (vxm_queue_find(c.store, q.name, &existing)) return VXRC_OBJECT_ALREADY_EXISTS;
  if (!vxm_queue_insert(c.store, q) || !txn.commit()) return VXRC_RESOURCE_PROBLEM;
  // The generated name is written back into the caller's ObjectName, blank padded.
  vxm_set_field_blank(od->ObjectName, VX_Q_NAME_LENGTH, q.name);
  *name = q.name;
  return VXRC_NONE;
}

/* True when an input open of the queue conflicts with the options. */
static bool input_conflict(Store &s, const std::string &queue, VXLONG options) {
  // Reads every open recorded for the queue, from any connection; opens with no input mode never
  // conflict.
  Stmt st = s.stmt("SELECT options FROM opens WHERE queue=?1");
  st.bind(1, queue);
  while (st.step() == SQLITE_ROW) {
    VXLONG other = static_cast<VXLONG>(st.col_int(0));
    if ((other & kInputOptions) == 0) continue;
    // Shared inputs coexist; an exclusive request conflicts with any input open, and any input
    // request conflicts with an exclusive one.
    if ((options & VXOO_INPUT_EXCLUSIVE) || (other & VXOO_INPUT_EXCLUSIVE)) return true;
  }
  return false;
}

/* Records the open in the store; 2042 on an input conflict. */
static VXLONG record_open(Connection &c, const std::string &queue, VXLONG options,
                          int64_t *openId) {
  // At most two passes: a conflict on the first runs vxm_recover_dead and looks again; a conflict
  // on the second returns VXRC_OBJECT_IN_USE.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Txn txn(c.store, true);
    if (!txn.ok()) return VXRC_RESOURCE_PROBLEM;
    if ((options & kInputOptions) && input_conflict(c.store, queue, options)) {
      // The transaction is ended before vxm_recover_dead runs on the same store.
      txn.commit();
      /* The holder may be a dead process: release it and look again. */
      if (attempt == 0) vxm_recover_dead(c.store);
      continue;
    }
    Stmt st = c.store.stmt(
        "INSERT INTO opens(conn, queue, options) VALUES(?1,?2,?3) RETURNING id");
    st.bind(1, c.connId).bind(2, queue).bind(3, options);
    if (st.step() != SQLITE_ROW) return VXRC_RESOURCE_PROBLEM;
    *openId = st.col_int(0);
    // The statement is replaced by an empty one before the commit, so it is no longer held when
    // the transaction ends.
    st = Stmt(nullptr, nullptr);
    return txn.commit() ? VXRC_NONE : VXRC_RESOURCE_PROBLEM;
  }
  return VXRC_OBJECT_IN_USE;
}

VXHOBJ vxm_new_handle(Connection &c) {
  VXHOBJ h = c.nextHandle++;
  // On reaching VXHO_UNUSABLE_HOBJ or wrapping to 0, numbering restarts at 1, so neither value is
  // handed out next.
  if (c.nextHandle == VXHO_UNUSABLE_HOBJ || c.nextHandle == 0) c.nextHandle = 1;
  return h;
}

static VXLONG open_qmgr(Connection &c, PVXOD od, VXLONG options, ObjectHandle *h) {
  // The queue manager is opened with a blank object name; any name fails.
  if (!vxm_field_name(od->ObjectName, VX_OBJECT_NAME_LENGTH).empty())
    return VXRC_OBJECT_NAME_ERROR;
  // Only inquire and the general options fit here; input, browse or output gives
  // VXRC_OPTION_NOT_VALID_FOR_TYPE.
  if ((options & ~(VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING | VXOO_ALTERNATE_USER_AUTHORITY |
                   VXOO_BIND_ON_OPEN)) != 0)
    return VXRC_OPTION_NOT_VALID_FOR_TYPE;
  VXLONG rc = check_authority(c, od, options, "");
  if (rc != VXRC_NONE) return rc;
  h->objectType = VXOT_Q_MGR;
  return VXRC_NONE;
}

static bool type_matches(VXLONG objectType, int kind) {
  // VXOT_Q accepts any kind; local and model types must match the stored kind, and every other
  // type, alias and remote included, fails here.
  switch (objectType) {
    case VXOT_Q: return true;
    case VXOT_LOCAL_Q: return kind == VXQT_LOCAL;
    case VXOT_MODEL_Q: return kind == VXQT_MODEL;
    default: return false;
  }
}

static VXLONG open_queue(Connection &c, PVXOD od, VXLONG options, ObjectHandle *h) {
  std::string name = vxm_field_name(od->ObjectName, VX_OBJECT_NAME_LENGTH);
  if (!vxm_valid_queue_name(name)) return VXRC_UNKNOWN_OBJECT_NAME;
  QueueInfo q;
  if (!vxm_queue_find(c.store, name, &q)) return VXRC_UNKNOWN_OBJECT_NAME;
  if (!type_matches(od->ObjectType, q.kind)) return VXRC_OBJECT_TYPE_ERROR;
  VXLONG rc = check_authority(c, od, options, name);
  if (rc != VXRC_NONE) return rc;
  // Opening a model makes a dynamic queue, and the open from here on names the new queue, not the
  // model.
  if (q.kind == VXQT_MODEL) {
    rc = create_dynamic(c, od, q, &name);
    if (rc != VXRC_NONE) return rc;
    h->dynamic = true;
  }
  rc = record_open(c, name, options, &h->openId);
  // When the open cannot be recorded, the dynamic queue just made is deleted again.
  if (rc != VXRC_NONE && h->dynamic) {
    Txn txn(c.store, true);
    c.store.stmt("DELETE FROM queues WHERE name=?1").bind(1, name).run();
    txn.commit();
  }
  // The name and type are set even on failure; the handle is kept only when vxm_open_object sees
  // VXRC_NONE.
  h->name = name;
  h->objectType = VXOT_Q;
  return rc;
}

VXLONG vxm_open_object(Connection &c, PVXOD od, VXLONG options, VXHOBJ *pHobj) {
  std::string qm = vxm_field_name(od->ObjectQMgrName, VX_Q_MGR_NAME_LENGTH);
  // Only the connected queue manager or a blank name is accepted.
  if (!qm.empty() && qm != c.qmName) return VXRC_UNKNOWN_REMOTE_Q_MGR;
  ObjectHandle h;
  h.options = options;
  VXLONG rc;
  if (od->ObjectType == VXOT_Q_MGR)
    rc = open_qmgr(c, od, options, &h);
  else if (od->ObjectType == VXOT_Q || od->ObjectType == VXOT_LOCAL_Q ||
           od->ObjectType == VXOT_MODEL_Q || od->ObjectType == VXOT_ALIAS_Q ||
           od->ObjectType == VXOT_REMOTE_Q)
    rc = open_queue(c, od, options, &h);
  else if (od->ObjectType == VXOT_TOPIC)
    rc = vxm_topic_open(od, options, &h);
  else
    rc = VXRC_OBJECT_TYPE_ERROR;
  if (rc != VXRC_NONE) return rc;
  // Resolved names exist from descriptor version 3; for a model they give the dynamic queue's
  // name, for the queue manager a blank queue name.
  if (od->Version >= VXOD_VERSION_3) {
    vxm_set_field_blank(od->ResolvedQName, VX_Q_NAME_LENGTH, h.name);
    vxm_set_field_blank(od->ResolvedQMgrName, VX_Q_MGR_NAME_LENGTH, c.qmName);
  }
  // A handle is taken only after every check passed, so a failed open uses up none.
  h.hobj = vxm_new_handle(c);
  c.objects[h.hobj] = h;
  *pHobj = h.hobj;
  return VXRC_NONE;
}

VXLONG vxm_close_object(Connection &c, VXHOBJ hobj) {
  auto it = c.objects.find(hobj);
  if (it == c.objects.end()) return VXRC_HOBJ_ERROR;
  const ObjectHandle &h = it->second;
  bool ok = true;
  // Only a handle with a recorded open row touches the store.
  if (h.openId != 0) {
    Txn txn(c.store, true);
    ok = txn.ok() && c.store.stmt("DELETE FROM opens WHERE id=?1").bind(1, h.openId).run();
    // A dynamic queue's messages and the queue itself go in the same transaction as its open row.
    if (ok && h.dynamic) {
      ok = vxm_msg_drop_queue(c.store, h.name) &&
           c.store.stmt("DELETE FROM queues WHERE name=?1").bind(1, h.name).run();
    }
    ok = ok && txn.commit();
  }
  // The handle leaves the connection even when the store update failed, so it cannot be closed
  // again.
  c.objects.erase(it);
  return ok ? VXRC_NONE : VXRC_RESOURCE_PROBLEM;
}

std::string vxm_handle_name(Connection &c, VXHOBJ hobj) {
  auto it = c.objects.find(hobj);
  return it == c.objects.end() ? std::string() : it->second.name;
}

void vxm_open(VXHCONN hconn, PVXOD od, VXLONG options, PVXHOBJ pHobj, PVXLONG pCC,
              PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  VXLONG rc = vxm_check_od(od);
  if (rc == VXRC_NONE && pHobj == nullptr) rc = VXRC_HOBJ_ERROR;
  if (rc == VXRC_NONE) rc = check_options(options);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  std::string name = vxm_field_name(od->ObjectName, VX_OBJECT_NAME_LENGTH);
  if (!vxm_call_begin(*c.get(), "OPEN", name, pCC, pRC)) return;
  // The quiescing state stops the open only when the caller asked for FAIL_IF_QUIESCING.
  if ((options & VXOO_FAIL_IF_QUIESCING) && vxm_qm_status(*c.get()) == kStatusQuiescing)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_Q_MGR_QUIESCING);
  rc = vxm_open_object(*c.get(), od, options, pHobj);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_close(VXHCONN hconn, PVXHOBJ pHobj, VXLONG options, PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (pHobj == nullptr || c->objects.count(*pHobj) == 0)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HOBJ_ERROR);
  if (options != VXCO_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_OPTIONS_ERROR);
  if (!vxm_call_begin(*c.get(), "CLOSE", vxm_handle_name(*c.get(), *pHobj), pCC, pRC)) return;
  // The caller's handle becomes unusable whether or not the store update succeeded.
  VXLONG rc = vxm_close_object(*c.get(), *pHobj);
  *pHobj = VXHO_UNUSABLE_HOBJ;
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

}  // namespace vxm
