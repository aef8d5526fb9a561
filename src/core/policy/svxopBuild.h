/* Building blocks shared by the writers of policy, index and event
 * messages: each appends one structure to a built message and returns 0, or
 * 2 with the reason set (the structure is then freed). */
#ifndef SVXOP_BUILD_H
#define SVXOP_BUILD_H

#include "core/vx/svxomPcf.h"

int svxopAddBuilt(PFCmessage *m, void *structure, PVXLONG pReason);
int svxopAddInt(PFCmessage *m, VXLONG parameter, VXLONG value, PVXLONG pReason);
int svxopAddString(PFCmessage *m, const char *text, VXLONG length,
                   VXLONG parameter, PVXLONG pReason);
/* Serialises the message (with or without its header) followed by tail
 * bytes into a new zero-filled buffer. */
int svxopMessageToBuffer(PFCmessage *m, int withHeader, const void *tail,
                         VXLONG tailLength, void **ppBuffer, PVXLONG pLength,
                         PVXLONG pReason);
/* Message KLVDO0500E and reason 2102. */
void svxopNoMemory(PVXLONG pReason);

#endif
