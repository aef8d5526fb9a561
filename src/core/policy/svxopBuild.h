/* Building blocks shared by the writers of policy, index and event
 * messages: each appends one structure to a built message and returns 0, or
 * 2 with the reason set (the structure is then freed). */
#ifndef SVXOP_BUILD_H
#define SVXOP_BUILD_H

#include "core/vx/svxomPcf.h"

int svxopAddBuilt(PFCmessage *m, void *structure, PVXLONG pReason);
/* Sets an integer structure's identifier and value. */
extern "C" void svxopSetPcfInt(VXLONG parameter, VXLONG value, VXCFIN *structure);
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
/* The descriptor the policy store puts its PCF messages with: a datagram
 * without reports or expiry, in this machine's encoding and the queue
 * manager's code page, at the queue's default priority. */
VXMD svxopPcfMsgDesc(const char *format, VXLONG persistence);
/* Header of an event message: CompCode warning, the given command, place in
 * its sequence and reason; ParameterCount is left 0. */
void svxopEventHeader(VXCFH *header, VXLONG command, VXLONG msgSeqNumber,
                      VXLONG control, VXLONG reason);

#endif
