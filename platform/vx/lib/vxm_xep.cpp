/* VXXEP: registration of exit functions for the connection being
 * initialised on the calling thread. */
#include "vxm_internal.h"

namespace vxm {

static bool known_function(VXLONG function) {
  static const VXLONG kFunctions[] = {VXXF_CONN,  VXXF_CONNX, VXXF_DISC,
                                      VXXF_OPEN,  VXXF_CLOSE, VXXF_PUT1,
                                      VXXF_PUT,   VXXF_GET,   VXXF_DATA_CONV_ON_GET,
                                      VXXF_CB,    VXXF_CALLBACK, VXXF_SUB};
  for (VXLONG f : kFunctions)
    if (f == function) return true;
  return false;
}

void vxm_register_exit(VXHCONFIG hconfig, VXLONG reason, VXLONG function, PVXFUNC entry,
                       PVXLONG pCC, PVXLONG pRC) {
  (void)hconfig;  // the initialising thread identifies the connection
  ConnRef c = vxm_conn_acquire(vxm_initialising_conn());
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONFIG_ERROR);
  if (reason != VXXR_BEFORE && reason != VXXR_AFTER)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_EXIT_REASON_ERROR);
  if (!known_function(function) || entry == nullptr)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_FUNCTION_ERROR);
  c->exits[{reason, function}].entryPoint = entry;
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

}  // namespace vxm
