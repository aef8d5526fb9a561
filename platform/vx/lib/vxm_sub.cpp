/*
 * Makes subscriptions as managed dynamic queues listed in a subs table and copies topic puts to
 * those queues. vxm_sub validates the descriptor, and subscribe opens a dynamic queue from the
 * model queue. In its own write transaction, subscribe then records the topic/queue pair and hands
 * back a topic handle for the subscription. vxm_topic_open accepts only output-type options.
 * vxm_topic_put reads the subscriber queues in one read transaction and then puts to each, outside
 * it.
 */
#include "vxm_sub.h"

#include <cstring>

#include "vxm_names.h"
#include "vxm_ops.h"
#include "vxm_qmgr.h"

namespace vxm {

static const char kManagedQueuePattern[] = "SYSTEM.MANAGED.*";

/* The subscription table is made by the first subscriber. */
static bool ensure_subs(Store &s) {
  // Runs inside the caller's write transaction, so the table and the first row are committed
  // together; IF NOT EXISTS makes each later call a no-op.
  return s.exec("CREATE TABLE IF NOT EXISTS subs(topic TEXT NOT NULL, queue TEXT NOT NULL)");
}

// The topic must pass the same name rules as a queue name.
static VXLONG check_sd(PVXSD sd, std::string *topic) {
  if (sd == nullptr || memcmp(sd->StrucId, VXSD_STRUC_ID, 4) != 0 || sd->Version != VXSD_VERSION_1)
    return VXRC_SD_ERROR;
  *topic = vxm_field_name(sd->ObjectName, VX_OBJECT_NAME_LENGTH);
  return vxm_valid_queue_name(*topic) ? VXRC_NONE : VXRC_OBJECT_NAME_ERROR;
}

static VXLONG subscribe(Connection &c, const std::string &topic, VXHOBJ *hobj, VXHOBJ *hsub) {
  VXOD od = VXOD_DEFAULT;
  vxm_set_field_blank(od.ObjectName, VX_Q_NAME_LENGTH, kModelQueue);
  vxm_set_field_blank(od.DynamicQName, VX_Q_NAME_LENGTH, kManagedQueuePattern);
  // The open writes the name of the queue it made back into od.ObjectName, which is read just
  // below.
  VXLONG rc = vxm_open_object(c, &od, VXOO_INPUT_AS_Q_DEF | VXOO_BROWSE, hobj);
  if (rc != VXRC_NONE) return rc;
  std::string queue = vxm_field_name(od.ObjectName, VX_Q_NAME_LENGTH);
  bool ok;
  {
    Txn txn(c.store, true);
    ok = txn.ok() && ensure_subs(c.store) &&
         c.store.stmt("INSERT INTO subs(topic, queue) VALUES(?1, ?2)")
             .bind(1, topic)
             .bind(2, queue)
             .run() &&
         txn.commit();
  }
  // Closing the object handle undoes the open, so a failed insert leaves no managed queue behind.
  if (!ok) {
    vxm_close_object(c, *hobj);
    return VXRC_RESOURCE_PROBLEM;
  }
  // The subscription handle takes a fresh handle number and keeps the default options.
  ObjectHandle sub;
  sub.objectType = VXOT_TOPIC;
  sub.name = topic;
  sub.hobj = vxm_new_handle(c);
  c.objects[sub.hobj] = sub;
  *hsub = sub.hobj;
  return VXRC_NONE;
}

void vxm_sub(VXHCONN hconn, PVXSD sd, PVXHOBJ pHobj, PVXHOBJ pHsub, PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (pHobj == nullptr || pHsub == nullptr)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HOBJ_ERROR);
  std::string topic;
  VXLONG rc = check_sd(sd, &topic);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  // vxm_call_begin sets the completion and reason codes itself when it refuses the call.
  if (!vxm_call_begin(*c.get(), "SUB", topic, pCC, pRC)) return;
  rc = subscribe(*c.get(), topic, pHobj, pHsub);
  if (rc != VXRC_NONE) return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

VXLONG vxm_topic_open(PVXOD od, VXLONG options, ObjectHandle *h) {
  std::string topic = vxm_field_name(od->ObjectName, VX_OBJECT_NAME_LENGTH);
  if (!vxm_valid_queue_name(topic)) return VXRC_OBJECT_NAME_ERROR;
  // Any other bit is refused; VXOO_BROWSE, for example, gives VXRC_OPTION_NOT_VALID_FOR_TYPE.
  if (options & ~(VXOO_OUTPUT | VXOO_FAIL_IF_QUIESCING | VXOO_BIND_ON_OPEN))
    return VXRC_OPTION_NOT_VALID_FOR_TYPE;
  h->objectType = VXOT_TOPIC;
  h->name = topic;
  return VXRC_NONE;
}

VXLONG vxm_topic_put(Connection &c, const ObjectHandle &h, PVXMD md, PVXPMO pmo, VXLONG len,
                     VXPTR buf) {
  if ((h.options & VXOO_OUTPUT) == 0) return VXRC_NOT_OPEN_FOR_OUTPUT;
  std::vector<std::string> queues;
  {
    // The read transaction gives one snapshot of the subscribers; the join drops rows whose queue
    // no longer exists.
    Txn txn(c.store, false);
    Stmt st = c.store.stmt(
        "SELECT s.queue FROM subs s JOIN queues q ON q.name = s.queue WHERE s.topic=?1");
    // Preparing fails while the subs table does not yet exist, which counts as having no
    // subscribers.
    if (!st) return VXRC_NONE; /* no subscriber has ever subscribed */
    st.bind(1, h.name);
    while (st.step() == SQLITE_ROW) queues.push_back(st.col_text(0));
  }
  // Each copy goes through a temporary output handle in subs row order; a put that fails for any
  // other reason stops the loop, and the copies already put stay put.
  for (const std::string &queue : queues) {
    ObjectHandle copy;
    copy.objectType = VXOT_Q;
    copy.options = VXOO_OUTPUT;
    copy.name = queue;
    VXLONG rc = vxm_put_message(c, copy, md, pmo, len, buf);
    /* A subscriber whose queue went away in the meantime is skipped. */
    if (rc != VXRC_NONE && rc != VXRC_UNKNOWN_OBJECT_NAME) return rc;
  }
  return VXRC_NONE;
}

}  // namespace vxm
