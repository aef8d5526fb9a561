/* The clear queuing headers in front of message data: the walk over their
 * chain (each header's format field names the next structure) and the
 * rewrite of the format that describes the data behind them. */
#ifndef SVXIH_H
#define SVXIH_H

#include <vx/vxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One walk over the clear headers of a buffer. It holds references into the
 * walked buffer and the caller's descriptor and owns nothing. */
typedef struct SvxihHeaderChain {
    /* The last header of each kind the walk passed; null when none. */
    VXBYTE *lastMde;
    VXBYTE *lastWih;
    VXBYTE *lastRfh;
    VXBYTE *lastRfh2;
    VXBYTE *lastRmh;
    VXBYTE *lastNbh;
    VXBYTE *lastKbh;
    VXBYTE *lastDlh;
    VXBYTE *data;         /* first byte after the clear headers */
    VXLONG dataLength;    /* bytes from there to the end of the walked length */
    /* Where the format describing the data is stored: the last header's
     * next-format field, else the descriptor's Format when the descriptor
     * may be written, else null (only the message property carries it). */
    VXCHAR *formatField;
    VXLONG dataCcsid;
    VXLONG dataEncoding;
    VXCHAR dataFormat[VX_FORMAT_LENGTH]; /* in the queue manager's CCSID */
} SvxihHeaderChain;

/* Set from AVX_NO_CHECK_RFH_CCSID at start-up: 1 lets an RFH or RFH2 header
 * declare CCSID 0 for the data that follows it in a put. */
extern int svxiRfhCcsidCanBeZero;

/* Walks the clear headers at the start of length bytes of pBuffer and fills
 * *pChain. Start values (encoding, CCSID, format) come from the descriptor
 * or its message properties; getFlag is 0 on put (put options given), 1 on
 * get (get options given). *pFormatCcsid: the CCSID of the structure that
 * holds the format field. pOrigFormat (optional, 8 characters): receives the
 * data's format. Never writes into the buffer nor reads past its length.
 * Returns 0, or 2 with *pReason. */
int svxihProcessHeaders(VXHCONN hconn, VXLONG qmgrCcsid, PVXMD *ppMsgDesc,
                        int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                        VXPTR pBuffer, VXLONG length, SvxihHeaderChain *pChain,
                        PVXLONG pFormatCcsid, VXCHAR *pOrigFormat,
                        PVXLONG pReason);

/* Stores newFormat (8 characters in the queue manager's CCSID), converted to
 * targetCcsid, where the walk found the data's format field: in the header,
 * or in the descriptor and its Root.VXMD.Format property. Returns 0, or 2
 * with *pReason. */
int svxihSetFormatConvert(int getFlag, VXHCONN hconn, PVXMD *ppMsgDesc,
                          PVXPMO pPutMsgOpts, PVXGMO pGetMsgOpts,
                          VXLONG qmgrCcsid, const VXCHAR *pNewFormat,
                          VXLONG targetCcsid, SvxihHeaderChain *pChain,
                          PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
