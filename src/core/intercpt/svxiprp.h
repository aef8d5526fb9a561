/* Descriptor fields and message properties: the interceptor reads and writes
 * the few descriptor fields it needs through one family of accessors, which
 * take the descriptor when it is present and usable and the properties
 * Root.VXMD.<field> of the get or put options' message handles otherwise.
 *
 * Common arguments, in this order: connection handle; the field (out for
 * readers, in for writers); the address of the caller's descriptor pointer
 * (either may be null: no descriptor); get flag (0 put side, 1 get side);
 * get options (or null); put options (or null); completion code and reason
 * (out). The accessors return nothing: the outcome is the completion code and
 * reason, 0 and 0 also when a property exists on no usable handle (the field
 * then holds the family's default). */
#ifndef SVXIPRP_H
#define SVXIPRP_H

#include <vx/vxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A message handle other than none (0) and unusable (-1). */
int svxiMsgHandleValid(VXHMSG hmsg);

/* 0 when a descriptor, get options or put options are present; otherwise
 * 2/2374 and 1. */
int svxiPrpValidateParms(PVXMD *ppMsgDesc, PVXGMO pGetMsgOpts,
                         PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                         PVXLONG pReason);

/* 1 when the fields come from the descriptor: a descriptor is present and
 * it is the get side, or there are no put options, or the put options do not
 * make the descriptor output-only. */
int svxiPrpShouldGetFromVxmd(PVXMD *ppMsgDesc, PVXPMO pPutMsgOpts,
                             int getFlag);

/* Property read from the get options' handle, else, as the queue manager
 * takes a put's fields, the put options' new handle when the property was
 * set there (whatever its value), else their original handle. With no
 * usable handle nothing changes; a property set on none of them ends with
 * 2/2471 (property not available). */
void svxiPropGet(VXHCONN hconn, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                 const char *name, VXLONG type, void *value, VXLONG length,
                 PVXLONG pCompCode, PVXLONG pReason);
/* Property write to the get options' handle, else to the put options'
 * handle the put takes the property from (the new handle when it is set
 * there, else the original one when it is set there); a property set on
 * neither stays unset. */
void svxiPropSet(VXHCONN hconn, int getFlag, PVXGMO pGetMsgOpts,
                 PVXPMO pPutMsgOpts, const char *name, VXLONG type,
                 const void *value, VXLONG length, PVXLONG pCompCode,
                 PVXLONG pReason);

/* VXINQMP and VXSETMP of one named property. */
void svxiInqmp(VXHCONN hconn, VXHMSG hmsg, const char *name, VXLONG type,
               void *value, VXLONG length, PVXLONG pCompCode, PVXLONG pReason);
void svxiSetmp(VXHCONN hconn, VXHMSG hmsg, const char *name, VXLONG type,
               const void *value, VXLONG length, PVXLONG pCompCode,
               PVXLONG pReason);

/* 1 for completion code 2 with reason 2471 (property not available). */
int svxiPrpNotFound(VXLONG compCode, VXLONG reason);

/* Readers. */
void svxiGetFormat(VXHCONN hconn, VXCHAR *pFormat, PVXMD *ppMsgDesc,
                   int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                   PVXLONG pCompCode, PVXLONG pReason);
void svxiGetMsgid(VXHCONN hconn, VXBYTE *pMsgId, PVXMD *ppMsgDesc,
                  int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                  PVXLONG pCompCode, PVXLONG pReason);
void svxiGetCorrelid(VXHCONN hconn, VXBYTE *pCorrelId, PVXMD *ppMsgDesc,
                     int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                     PVXLONG pCompCode, PVXLONG pReason);
void svxiGetReplyToQmgr(VXHCONN hconn, VXCHAR *pReplyToQMgr,
                        PVXMD *ppMsgDesc, int getFlag, PVXGMO pGetMsgOpts,
                        PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                        PVXLONG pReason);
void svxiGetReplytoQ(VXHCONN hconn, VXCHAR *pReplyToQ, PVXMD *ppMsgDesc,
                     int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                     PVXLONG pCompCode, PVXLONG pReason);
void svxiGetEncoding(VXHCONN hconn, PVXLONG pEncoding, PVXMD *ppMsgDesc,
                     int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                     PVXLONG pCompCode, PVXLONG pReason);
void svxiGetCcsid(VXHCONN hconn, PVXLONG pCcsid, PVXMD *ppMsgDesc,
                  int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                  PVXLONG pCompCode, PVXLONG pReason);
void svxiGetPersistence(VXHCONN hconn, PVXLONG pPersistence,
                        PVXMD *ppMsgDesc, int getFlag, PVXGMO pGetMsgOpts,
                        PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                        PVXLONG pReason);
void svxiGetPutApplType(VXHCONN hconn, PVXLONG pPutApplType,
                        PVXMD *ppMsgDesc, int getFlag, PVXGMO pGetMsgOpts,
                        PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                        PVXLONG pReason);
void svxiGetPutApplName(VXHCONN hconn, VXCHAR *pPutApplName,
                        PVXMD *ppMsgDesc, int getFlag, PVXGMO pGetMsgOpts,
                        PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                        PVXLONG pReason);
void svxiGetPutDate(VXHCONN hconn, VXCHAR *pPutDate, PVXMD *ppMsgDesc,
                    int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                    PVXLONG pCompCode, PVXLONG pReason);
void svxiGetPutTime(VXHCONN hconn, VXCHAR *pPutTime, PVXMD *ppMsgDesc,
                    int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                    PVXLONG pCompCode, PVXLONG pReason);

/* Writers. svxiSetFormat takes the format field of a header-chain record
 * (may be null): when it lies in a header of the message, only those 8 bytes
 * are written; otherwise the descriptor's Format (when a descriptor is
 * present and may be written) and the property. */
void svxiSetFormat(VXHCONN hconn, const VXCHAR *pFormat, PVXMD *ppMsgDesc,
                   VXCHAR *pFormatField, int getFlag, PVXGMO pGetMsgOpts,
                   PVXPMO pPutMsgOpts, PVXLONG pCompCode, PVXLONG pReason);
void svxiSetEncoding(VXHCONN hconn, VXLONG encoding, PVXMD *ppMsgDesc,
                     int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                     PVXLONG pCompCode, PVXLONG pReason);
void svxiSetCcsid(VXHCONN hconn, VXLONG ccsid, PVXMD *ppMsgDesc, int getFlag,
                  PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                  PVXLONG pReason);

/* Copies of the application's structures for the save areas: the target
 * takes the source's version and the fields of that version; fields of later
 * versions keep what the target held. A null source changes nothing. */
void svxiCopyVxmd(PVXMD pTarget, const VXMD *pSource);
void svxiCopyVxgmo(PVXGMO pTarget, const VXGMO *pSource);
/* The application's descriptor given what the source holds: the fields of
 * the target's version that the source's version has; the target keeps its
 * version and every field beyond it. A null target or source changes
 * nothing. */
void svxiCopyVxmdFields(PVXMD pTarget, const VXMD *pSource);

#ifdef __cplusplus
}
#endif

#endif
