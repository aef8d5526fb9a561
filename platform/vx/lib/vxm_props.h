/* Message handles and the descriptor properties Root.VXMD.<field>. Each
 * handle holds a descriptor and which of its fields were set, by VXSETMP or
 * by a get; VXINQMP of a field never set answers 2/2471 (property not
 * available), as for a property the handle does not know. */
#ifndef VXM_PROPS_H
#define VXM_PROPS_H

#include <vx/vxc.h>

namespace vxm {

bool vxm_msg_handle_usable(VXHMSG h);
bool vxm_msg_handle_exists(VXHMSG h);
/* Refreshes the handle's descriptor from a got message (all fields set). */
bool vxm_msg_handle_refresh(VXHMSG h, const VXMD &md);
/* The descriptor a put takes from handles: per field the new handle's value
 * when usable and set there, else the original handle's, else the default. */
void vxm_md_from_handles(VXHMSG original, VXHMSG newHandle, VXMD *out);

}  // namespace vxm

#endif
