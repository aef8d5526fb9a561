/* The exported exit-services call of libvxmzf.so and libvxmzf_r.so. */
#include <vx/vxxc.h>

#include "vxm_internal.h"

/* Test-only variants (VXM_NO_REGISTRATION) lack VXXEP. */
#ifndef VXM_NO_REGISTRATION
extern "C" void VXXEP(VXHCONFIG Hconfig, VXLONG ExitReason, VXLONG Function,
                      PVXFUNC EntryPoint, VXPTR pReserved, PVXLONG pCompCode,
                      PVXLONG pReason) {
  (void)pReserved;
  vxm::vxm_register_exit(Hconfig, ExitReason, Function, EntryPoint, pCompCode, pReason);
}
#endif
