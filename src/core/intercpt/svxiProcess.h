/* Processing of a got message from a protected queue: its clear headers,
 * the RKVX header, unprotection of the token, the checks of the result
 * against the header and the policy, and what the application receives. */
#ifndef SVXI_PROCESS_H
#define SVXI_PROCESS_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include "core/idup/svxodProtect.h"
#include "core/intercpt/svxi.h"
#include "core/intercpt/svxih.h"
#include "core/intercpt/svxirkvx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of the mode of one processing. */
#define SVXI_MODE_GOT 1     /* the message is in the message buffer */
#define SVXI_MODE_REMOVED 2 /* the message is no longer on its queue */

/* A buffer and its length. */
typedef struct SvxiBuffer {
    VXBYTE *data;
    VXLONG length;
} SvxiBuffer;

/* Decides what the application receives of the complete got message in
 * msg (*pDataLength bytes as the queue manager reported them). On success
 * (0) app holds the clear headers and the original data, *pDataLength and
 * the codes say how much (1/2079, 1/2080 and, for a message no longer on
 * its queue, 1/2120 with the message as got put away, svxiPutAway; when
 * that backed out the application's unit of work, 0 with 2/2003 and
 * *pClearFlag 1, and app holds nothing of the message). A failed message
 * gives 2 with completion code 2 and the reason; then *pClearFlag is 1 when
 * the application's buffer must not keep the got bytes. The bytes of msg
 * are never changed: the original format is restored only in what the
 * application receives. Sets getHeaderLength. */
int svxiProcess(VXLONG mode, const VXAXP *pExitParms, VXHCONN hconn,
                PVXMD *ppMsgDesc, PVXGMO pGetMsgOpts, SvxiBuffer app,
                PVXLONG pDataLength, SvxiBuffer msg, const SvxiObject *pObject,
                ConnContext *pContext, int *pClearFlag, PVXLONG pCompCode,
                PVXLONG pReason);

/* The walk over the clear headers of the first min(msg.length, dataLength)
 * bytes; sets getHeaderLength. 0, or 2 with *pReason. */
int processHeadersAfterGet(VXHCONN hconn, PVXMD *ppMsgDesc,
                           PVXGMO pGetMsgOpts, SvxiBuffer msg,
                           VXLONG dataLength, ConnContext *pContext,
                           const SvxiObject *pObject, PVXLONG pFormatCcsid,
                           SvxihHeaderChain *pChain, PVXLONG pReason);

/* The header's protection type against the policy's quality of protection:
 * 0 (a privacy message on an integrity queue is accepted with KLVDM1526I),
 * or 2 with reason 2063 and KLVDM1506E. */
int validateQop(const ConnContext *pContext, const SvxiObject *pObject,
                const SvxiRkvxHeader *pHeader, PVXLONG pReason);

/* The unprotected result against the header and the policy: who protected
 * it (KLVDM1508I, KLVDM1509I, KLVDM1510I), its size, quality and
 * algorithms. 0, or 2 with the reason (2195 for an unknown protection type,
 * else 2063). */
int svxiCheckUnprotected(VXLONG unprotectedLength, const ConnContext *pContext,
                         const SvxiObject *pObject,
                         const SvxiRkvxHeader *pHeader,
                         const SvxodProtectionInfo *pInfo, PVXLONG pReason);

/* 1 when the policy lists no signers or lists the message's signer; a
 * signer name the engine marked cut matches no listed signer. */
int isValidSigner(const SvxopPolicy *pPolicy, const SvxodProtectionInfo *pInfo);

/* Fills the application's buffer with headerLength bytes of headers and
 * then size bytes of data, as far as it goes; sets the data length, the get
 * options' ReturnedLength (version 3 and later) and the codes: 0/0 when it
 * fits (a buffer for an empty result is zero-filled), else 1 with 2079
 * when the get options accept truncation and 2080 otherwise. Overlapping
 * sources are allowed; bytes already in place are not copied again. */
void svxiGetConstructOutput(PVXGMO pGetMsgOpts, const VXBYTE *pHeaders,
                            const VXBYTE *pData, SvxiBuffer app,
                            VXLONG headerLength, VXLONG size,
                            PVXLONG pDataLength, PVXLONG pCompCode,
                            PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
