/* Data conversion of a consumer's unprotected message: the queue manager
 * converted the message while it was still protected, so the exit before
 * the callback converts the clear data to the encoding and CCSID of the
 * consumer's registration when the registration asked for conversion. */
#ifndef SVXX_CONVERT_H
#define SVXX_CONVERT_H

#include <vx/vxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The least data a message of that format (8 characters) must hold to be
 * converted; 0 for a format without a minimum. */
VXLONG svxxConvertMinLength(const VXCHAR *pFormat);

/* Converts the delivered data in place with VXXDX, from the delivered
 * descriptor's encoding and CCSID to those of the registration's saved
 * descriptor, when the saved get options carry 0x4000, the completion code
 * is not 2 and the reason not 2080. Only when converted bytes were copied
 * into the buffer are the descriptor's encoding and CCSID, the data length
 * and a version-3 returned length changed: the data length is the whole
 * converted length (of a truncation, 2079, with the bytes never delivered),
 * as the queue manager reports a converted get. Converted data that did
 * not fit is delivered truncated with 1/2120 (a truncation keeps 2079).
 * A failed conversion leaves the data as delivered, with KLVDM1521E and
 * completion code 1 with the conversion's reason; no memory gives 2/2102
 * and KLVDM1001E. */
void svxxConvert(PVXHCONN pHconn, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                 const VXMD *pSavedMd, const VXGMO *pSavedGmo, VXPTR buffer,
                 VXLONG bufferLength, PVXLONG pDataLength, PVXLONG pCompCode,
                 PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
