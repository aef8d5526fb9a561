/* PFCmessage: a PCF message in memory, a 36-byte header and an ordered list
 * of parameter structures, with the builders of string, byte-string and
 * string-list parameters, serialising and parsing.
 *
 * The message does not own its parameters: a built message holds
 * structures allocated one by one (freed by svxomInitializePcfMessage), a
 * parsed message points into the parsed buffer, which must outlive it. */
#ifndef SVXOM_PCF_H
#define SVXOM_PCF_H

#include <vx/vxcfc.h>

#include "util/collect/svxuList.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PFCmessage {
    VXCFH *header;
    SvxuList *params;
    /* The node svxomGetNextParam returned last: a walk goes on from it
     * instead of searching the list again. */
    SvxuListNode *cursor;
} PFCmessage;

/* What svxomPcfList hands its copy callback for each element: the callback
 * writes exactly entryLength bytes at cursor, advances the cursor by
 * entryLength and adds one to written. */
typedef struct SvxomCopyContext {
    char *cursor;
    VXLONG written;
    VXLONG entryLength;
} SvxomCopyContext;

typedef void (*SvxomCopyFunc)(void *element, void *context);

extern const VXCFH DefaultCFH;

PFCmessage *svxomCreatePcfMessage(void);
void svxomInitializePcfMessage(PFCmessage *message);
void svxomFreePcfMessage(PFCmessage *message);
/* Empties the list, freeing every parameter structure, and sets the
 * header's ParameterCount to 0; the rest of the header stays. */
void svxomClearParams(PFCmessage *message);
int svxomAddParam(PFCmessage *message, void *param);
VXCFH *svxomGetHeader(PFCmessage *message);
VXLONG svxomGetParamCount(PFCmessage *message);
void *svxomGetNextParam(PFCmessage *message, void *previous);
VXLONG svxomGetParamType(const void *param);

int svxomCastToIntParam(void *param, PVXCFIN *out);
int svxomCastToStringParam(void *param, PVXCFST *out);
int svxomCastToIntListParam(void *param, PVXCFIL *out);
int svxomCastToStringListParam(void *param, PVXCFSL *out);
int svxomCastToByteStringParam(void *param, PVXCFBS *out);
int svxomCastToIntFilterParam(void *param, PVXCFIF *out);
int svxomCastToStringFilterParam(void *param, PVXCFSF *out);
int svxomCastToByteStringFilterParam(void *param, PVXCFBF *out);

/* Parses a received buffer. Every structure is checked against the buffer
 * and its own StrucLength before it is listed. Returns 0 or 2. */
int svxomBufferToPcf(const void *buffer, VXLONG length, PFCmessage *message);

/* Sees one structure of a buffer's parameters; inGroup is 1 for one that
 * a group owns, 0 for one the header counts. Non-zero stops the walk. */
typedef int (*SvxomVisitFunc)(const void *structure, int inGroup, void *arg);
/* Reads a received buffer exactly: the structures the header counts, each
 * group followed by the structures it owns (its ParameterCount, nested
 * groups included), must account for every byte after the header; each
 * structure is of a parameter type (3, 4, 5, 6, 9, 13, 14, 15, 20) and
 * exactly as long as its fixed part and the content its lengths announce,
 * padded to a multiple of four bytes. Copies the header into message (when
 * not null) and lists the top-level structures svxomBufferToPcf lists;
 * hands visit every structure, in order. Traces each structure as
 * svxomBufferToPcf does (level 9), and a failure.
 * Returns 0; visit's non-zero answer; or 2 with *pReason naming the fault:
 * 3008 a structure that does not lie inside the buffer or whose counts and
 * lengths announce more than its StrucLength holds, and a buffer shorter
 * than a header; 3001 a type that is no parameter type (header types 1, 2,
 * 7 and 8 included); 3009 (integer types, groups), 3010 (string types) or
 * 3024 (string lists) a StrucLength other than its content takes (longer,
 * or not padded to a multiple of four); 3006 bytes after the structures the
 * counts own (also after a header that counts none) or a negative count,
 * of the header or a group; 2102 no memory. */
int svxomVisitParams(const void *buffer, VXLONG length, PFCmessage *message,
                     SvxomVisitFunc visit, void *arg, PVXLONG pReason);

VXLONG svxopGetPcfLength(PFCmessage *message, int withHeader);
/* 0 written, 1 buffer too small (*pNeeded set), 2 bad arguments. */
int svxomPcfToBuffer(void *buffer, VXLONG bufferLength, PFCmessage *message,
                     int withHeader, PVXLONG pNeeded);

int svxomPcfString(const char *source, VXLONG length, VXLONG parameter,
                   PVXCFST *out, PVXLONG pReason);
int svxomPcfByteString(const void *source, VXLONG length, VXLONG parameter,
                       PVXCFBS *out, PVXLONG pReason);
int svxomPcfList(SvxuList *list, VXLONG maxCount, VXLONG entryLength,
                 VXLONG parameter, SvxomCopyFunc copy, PVXCFSL *out,
                 PVXLONG pReason);
void svxomCopyToBuffer(void *element, void *context);
void svxomPadWithBlanks(char *bytes, VXLONG length);

#ifdef __cplusplus
}
#endif

#endif
