/* Administration of queue managers, used by the admin command. Every
 * function prints machine-readable lines ("WORD key=value ...") to out and
 * error lines to err, and returns 0 on success, 1 on a refused request.
 * Changes are for administrators (vxm_auth.h) only; list, show and browse
 * are open to anyone who may connect (browse: who may browse the queue). */
#ifndef VXM_ADMIN_H
#define VXM_ADMIN_H

#include <ostream>
#include <string>
#include <vector>

namespace vxm {

using Args = std::vector<std::string>;

/* 0 when the calling user administers the queue manager, else 1 (printed). */
int vxm_admin_require(const std::string &qm, std::ostream &err);
int vxm_admin_create(const std::string &qm, std::ostream &out, std::ostream &err);
int vxm_admin_delete(const std::string &qm, std::ostream &out, std::ostream &err);
/* start, stop, quiesce, restart (drops non-persistent messages and breaks
 * every connection of the previous run). */
int vxm_admin_state(const std::string &qm, const std::string &action, std::ostream &out,
                    std::ostream &err);
/* Queue definitions: attributes type=local|model defprty=0-9 defpsist=0|1
 * maxmsgl=N maxdepth=N (0 unlimited). */
int vxm_admin_define(const std::string &qm, const std::string &queue, const Args &attrs,
                     bool alter, std::ostream &out, std::ostream &err);
int vxm_admin_delete_queue(const std::string &qm, const std::string &queue, std::ostream &out,
                           std::ostream &err);
int vxm_admin_clear_queue(const std::string &qm, const std::string &queue, std::ostream &out,
                          std::ostream &err);
int vxm_admin_list(const std::string &qm, std::ostream &out, std::ostream &err);
int vxm_admin_show(const std::string &qm, std::ostream &out, std::ostream &err);
/* KEY=VALUE: CCSID, DEADQ, CONFIGEV, COMMANDEV, EVENTSELECTORS (store);
 * BINDINGMODE, TOOLKITDIR, COMMANDQ, ADMINGROUP, ALTVENTREL (qm.ini). */
int vxm_admin_set(const std::string &qm, const std::string &assignment, std::ostream &out,
                  std::ostream &err);
/* Raw messages of a queue: descriptor fields, token and data in hex, and
 * the dead-letter header of a message that has one. */
int vxm_admin_browse(const std::string &qm, const std::string &queue, std::ostream &out,
                     std::ostream &err);
/* Forwards the one message of QUEUE with the message identifier MSGID
 * (48 hexadecimal digits) to the queue its dead-letter header names
 * (vxm_forward.h); refused, changing nothing, with the cause printed. */
int vxm_admin_forward(const std::string &qm, const std::string &queue, const std::string &msgId,
                      std::ostream &out, std::ostream &err);
/* hook QM fail CALL key=value... | deny OP [user=NAME] |
 *      fault KIND [call=X] [op=Y] [reason=N] (vxm_faults.h) | list | clear ID|all */
int vxm_admin_hook(const std::string &qm, const Args &args, std::ostream &out,
                   std::ostream &err);
/* auth QM set OBJECT user|group NAME OPS | remove OBJECT user|group NAME | list */
int vxm_admin_auth(const std::string &qm, const Args &args, std::ostream &out,
                   std::ostream &err);

}  // namespace vxm

#endif
