/* The RKVX header: the 104-byte record a protected message carries between
 * its clear queuing headers and the protection token. Integers are in the
 * writer's byte order as HeaderEncoding says; OrigFormat and QueueName are
 * in the character set HeaderCCSID names; StructID is always the ASCII
 * codes of R, K, V, X. */
#ifndef SVXIRKVX_H
#define SVXIRKVX_H

#include <vx/vxc.h>

#include "core/intercpt/svxi.h"
#include "core/intercpt/svxih.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVXI_RKVX_HEADER_SIZE 104
#define SVXI_RKVX_MAJOR_VERSION 2
#define SVXI_RKVX_MINOR_VERSION 0

/* Protection types (ProtType); only 0, 4 and 8 are written. */
#define SVXI_PROT_NONE 0
#define SVXI_PROT_AUTHENTICATION 1
#define SVXI_PROT_PUBLIC_KEY_CERT 2
#define SVXI_PROT_INTEGRITY 4
#define SVXI_PROT_PRIVACY 8
#define SVXI_PROT_CHAINING 16

typedef struct SvxiRkvxHeader {
    VXCHAR StructID[4];
    VXBYTE MajorVersion;
    VXBYTE MinorVersion;
    VXBYTE HeaderEncoding; /* low four bits of an encoding: 1 or 2 */
    VXBYTE DynamicQueue;
    VXLONG HeaderSize;     /* from the header's start to the token */
    VXLONG DataOffset;
    VXLONG ProtType;
    VXLONG HeaderCCSID;
    VXLONG OrigSize;       /* 104 when Flag is 1 */
    VXLONG Reserved1;
    VXCHAR OrigFormat[VX_FORMAT_LENGTH];
    VXBYTE Flag;           /* 1: the data was empty, the token covers this */
    VXBYTE Reserved2[15];
    VXCHAR QueueName[VX_Q_NAME_LENGTH]; /* not terminated when full */
} SvxiRkvxHeader;

/* Every header starts as this: no protection, no CCSID, empty data, format
 * blanks, no queue name, this machine's byte order. */
extern const SvxiRkvxHeader svxiRkvxHeaderTemplate;

/* Fills HeaderCCSID, OrigSize, QueueName (the object's policy name) and
 * ProtType of a header that holds the template and the original format.
 * Empty original data (origLength 0) makes OrigSize 104 and Flag 1: the
 * token then covers these header bytes. Returns 0, or 2 with reason 2063
 * (message KLVDM1403E) for a quality of protection other than 0, 1, 2. */
int svxiBuildHeader(VXLONG qmgrCcsid, const SvxiObject *pObject,
                    VXLONG origLength, SvxiRkvxHeader *pHeader,
                    PVXLONG pReason);

/* Reads the RKVX header behind the clear headers of a got message (the
 * walk's record) into pWork, 8-byte aligned, and converts it there; the
 * message bytes are never changed. Returns 0 (*ppHeader = pWork), 1 not a
 * protected message or 2 an invalid header (both: *ppHeader null, reason
 * 2063). */
int getSvxiHeader(VXHCONN hconn, const SvxihHeaderChain *pChain,
                  SvxiRkvxHeader **ppHeader, SvxiRkvxHeader *pWork,
                  const ConnContext *pContext, const SvxiObject *pObject,
                  PVXLONG pReason);

/* Brings a header copy's integers into this machine's byte order and its
 * character fields into the queue manager's CCSID. 0 or 2. */
int svxiConvertRKVXHeader(VXHCONN hconn, VXLONG qmgrCcsid,
                          SvxiRkvxHeader *pHeader);

/* Trace display at level 9; 2 when there is no header, else 0. */
int svxiDisplayHeader(const SvxiRkvxHeader *pHeader);

/* The name of a protection type. */
const char *hdrQopAsString(VXLONG protType);

#ifdef __cplusplus
}
#endif

#endif
