/* VXXEP: registration of exit functions for the connection being
 * initialised on the calling thread. */
#include "vxm_exit.h"

namespace vxm {

void vxm_register_exit(VXHCONFIG hconfig, VXLONG reason, VXLONG function, PVXFUNC entry,
                       PVXLONG pCC, PVXLONG pRC) {
  (void)hconfig;  // the initialising thread identifies the connection and exit
  vxm_exit_register(reason, function, entry, pCC, pRC);
}

}  // namespace vxm
