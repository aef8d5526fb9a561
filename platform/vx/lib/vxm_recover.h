/* Releasing what a connection holds in the store, for a disconnect and for
 * connections whose process died. */
#ifndef VXM_RECOVER_H
#define VXM_RECOVER_H

#include <cstdint>
#include <string>

#include "vxm_store.h"

namespace vxm {

/* Backs out the connection's unit of work, drops its opens and temporary
 * dynamic queues and its row. Runs inside the caller's write transaction. */
bool vxm_release_conn_rows(Store &s, int64_t connId);
/* Releases every connection whose process is gone (own write transaction). */
bool vxm_recover_dead(Store &s);
/* True when a connection (but own) whose process is gone holds messages of
 * the queue in its unit of work; reads the database only, inside the
 * caller's transaction (non-persistent messages still held by a connection
 * whose row is gone are released on the spot). */
bool vxm_dead_holder(Store &s, const std::string &queue, int64_t ownConn);
/* Backs out what processes that are gone left on the queue, by the rule
 * of an application's next look at it (vxm_dead_holder with no connection
 * of its own, then vxm_recover_dead): for the admin commands, which have
 * no connection. Outside a transaction. */
bool vxm_recover_queue(Store &s, const std::string &queue);
/* Unit-of-work rows: commit makes puts visible and deletes got messages;
 * backout drops puts and restores got messages in place. */
bool vxm_uow_commit_rows(Store &s, int64_t connId);
bool vxm_uow_backout_rows(Store &s, int64_t connId);
/* The same for the non-persistent messages only (no transaction needed). */
bool vxm_uow_end_np(Store &s, int64_t connId, bool commit);

}  // namespace vxm

#endif
