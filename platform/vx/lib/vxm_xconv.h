/* The data-conversion calls VXXCNVC (a character string between CCSIDs)
 * and VXXDX (message data from its descriptor's format, encoding and CCSID
 * to those of the conversion block). CCSID 0 is the queue manager's. */
#ifndef VXM_XCONV_H
#define VXM_XCONV_H

#include <vx/vxxc.h>

#include <string>

#include "vxm_internal.h"

namespace vxm {

/* Converts text for a connection (CCSID 0: the queue manager's). Reason 0,
 * or 2119 for a pair that is unknown or that a fault hook marks
 * unsupported. */
VXLONG vxm_convert_for(Connection &c, VXLONG fromCcsid, const char *in, size_t inLen,
                       VXLONG toCcsid, std::string *out);

void vxm_xcnvc(VXHCONN hconn, VXLONG options, VXLONG sourceCcsid, VXLONG sourceLength,
               VXCHAR *source, VXLONG targetCcsid, VXLONG targetLength, VXCHAR *target,
               PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC);
void vxm_xdx(PVXDXP block, PVXMD md, VXLONG inLength, VXPTR in, VXLONG outLength, VXPTR out);

}  // namespace vxm

#endif
