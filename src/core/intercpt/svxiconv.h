/* Character-field conversion and integer byte order of the structures the
 * interceptor reads: clear queuing headers and the RKVX header. */
#ifndef SVXICONV_H
#define SVXICONV_H

#include <stddef.h>
#include <stdint.h>

#include <vx/vxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest character field converted (a queue name). */
#define SVXI_CONVERT_MAX_LENGTH VX_Q_NAME_LENGTH

/* Converts length bytes of pSource from sourceCcsid to targetCcsid with
 * VXXCNVC (default conversion, target filled) into a zeroed work field and,
 * on completion code 0, copies the result to pTarget. Any other completion
 * code leaves pTarget unchanged. */
void svxiConvertChars(VXHCONN hconn, VXLONG sourceCcsid, VXLONG targetCcsid,
                      const VXCHAR *pSource, VXCHAR *pTarget, VXLONG length,
                      PVXLONG pCompCode, PVXLONG pReason);

/* Message KLVDM1416E (field, CCSIDs) when the codes are 2 and 2119. */
void svxiReportNotConverted(uint32_t subcomp, const char *field,
                            VXLONG fromCcsid, VXLONG toCcsid, VXLONG compCode,
                            VXLONG reason);

/* 1 when integers in that encoding are in the other byte order than this
 * machine's (the low four bits differ from the native encoding's). */
int svxiEncodingReversed(VXLONG encoding);

/* Reverses n bytes in place; null is ignored. */
void svxiReverseBytes(void *p, size_t n);

/* The 32-bit integer at p (any alignment), byte-reversed when reversed. */
VXLONG svxiReadLong(const void *p, int reversed);

#ifdef __cplusplus
}
#endif

#endif
