/* Authority model: principals are operating-system users and groups.
 * Administrators (root, the creator of the queue manager, members of the
 * group named by AdminGroup in qm.ini, default "vxm") may do everything.
 * Others get the defaults below plus what authority records grant:
 *   queue manager ("@qmgr"):   connect, inquire
 *   policy queue:              browse, inquire
 *   error, dead-letter and event queues: browse, put, inquire (get: admins)
 *   command queue:             put, inquire
 *   every other queue:         browse, get, put, inquire
 * A deny hook refuses an operation whatever the rest says. */
#ifndef VXM_AUTH_H
#define VXM_AUTH_H

#include <cstdint>
#include <string>

#include "vxm_store.h"

namespace vxm {

enum AuthOp : int32_t {
  AUTH_CONNECT = 0x01,
  AUTH_INQUIRE = 0x02,
  AUTH_BROWSE = 0x04,
  AUTH_GET = 0x08,
  AUTH_PUT = 0x10,
  AUTH_ALTUSER = 0x20,
  AUTH_ALL = 0x3F
};

/* Object name of the queue manager in authority records. */
extern const char kQmgrAuthObject[];

/* Parses "connect,inq,browse,get,put,altusr" or "all"; -1 when invalid. */
int32_t vxm_auth_parse_ops(const std::string &text);
std::string vxm_auth_format_ops(int32_t ops);
/* True for an administrator of the queue manager: root, its creator or a
 * member of its AdminGroup. Deny hooks do not apply. */
bool vxm_is_admin(Store &s, const std::string &qmName, const std::string &user);
/* True when user holds every operation of ops on object ("" or
 * kQmgrAuthObject: the queue manager). */
bool vxm_authorised(Store &s, const std::string &qmName, const std::string &user,
                    const std::string &object, int32_t ops);

}  // namespace vxm

#endif
