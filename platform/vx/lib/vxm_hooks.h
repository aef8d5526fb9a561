/* Fault-injection hooks kept in the store, so every process sees them.
 *   fail: the nth (and the next count-1) matching calls of a kind fail with
 *         the given codes (for a get also a data length); filters: object
 *         name, origin ("app" or "exit"), process id.
 *   pause: the nth (to the nth+count-1) matching call waits until the hook
 *         is cleared, and is then made as usual; same filters.
 *   deny: an operation (connect, inq, browse, get, put, altusr, all) is
 *         refused with 2035 to one user or to everyone. */
#ifndef VXM_HOOKS_H
#define VXM_HOOKS_H

#include <vx/vxc.h>

#include <string>

#include "vxm_store.h"

namespace vxm {

/* True when a fail hook fires for this call; the codes are then set. A pause
 * hook that fires holds the call until it is cleared (false). Must be
 * called outside a transaction. */
bool vxm_hook_fail(Store &s, const char *call, const std::string &object,
                   PVXLONG pCC, PVXLONG pRC, PVXLONG pDataLength);
/* True when a deny hook refuses op to user. */
bool vxm_hook_denied(Store &s, const std::string &op, const std::string &user);

}  // namespace vxm

#endif
