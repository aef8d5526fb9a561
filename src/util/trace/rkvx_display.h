/* Trace displays of queuing structures: the parameters of each queuing call,
 * the descriptors and options that go with them, the RKVX protection header
 * and hex dumps of buffers, each written as one trace record at the given
 * level of a sub-component (nothing is formatted when the level is lower).
 * Values a call returns (handles, codes, data length) are passed by address
 * and read at display time; an absent one shows as 0. The displays never
 * fail: a missing structure shows its none-text. */
#ifndef RKVX_DISPLAY_H
#define RKVX_DISPLAY_H

#include "util/rkvxsvc/rk_svc.h"

#include <vx/vxc.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Structures. The RKVX header is its 104 bytes, integers in this machine's
 * byte order. */
void rkvx_display_vxmd(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const VXMD *md);
void rkvx_display_vxod(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const VXOD *od);
void rkvx_display_vxcno(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const VXCNO *cno);
void rkvx_display_vxpmo(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const VXPMO *pmo);
void rkvx_display_vxgmo(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const VXGMO *gmo);
void rkvx_display_rkvx_header(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              const void *header);

/* Queuing calls: a banner with the call's parameters, then the structures
 * that go with it. */
void rkvx_display_vxconn_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               const VXCHAR *pQMgrName, const VXHCONN *pHconn,
                               const VXLONG *pCompCode, const VXLONG *pReason);
void rkvx_display_vxconnx_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                const VXCHAR *pQMgrName, const VXCNO *pConnectOpts,
                                const VXHCONN *pHconn, const VXLONG *pCompCode,
                                const VXLONG *pReason);
void rkvx_display_vxdisc_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               const VXHCONN *pHconn, const VXLONG *pCompCode,
                               const VXLONG *pReason);
void rkvx_display_vxopen_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               VXHCONN Hconn, const VXOD *pObjDesc, VXLONG Options,
                               const VXHOBJ *pHobj, const VXLONG *pCompCode,
                               const VXLONG *pReason);
/* Shows the banner only: a subscription descriptor is no object descriptor. */
void rkvx_display_vxsub_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              VXHCONN Hconn, const VXSD *pSubDesc, const VXHOBJ *pHobj,
                              const VXHOBJ *pHsub, const VXLONG *pCompCode,
                              const VXLONG *pReason);
void rkvx_display_vxclose_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                VXHCONN Hconn, const VXHOBJ *pHobj, VXLONG Options,
                                const VXLONG *pCompCode, const VXLONG *pReason);
void rkvx_display_vxput_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                              const VXPMO *pPutMsgOpts, VXLONG BufferLength, const void *pBuffer,
                              const VXLONG *pCompCode, const VXLONG *pReason);
void rkvx_display_vxput1_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               VXHCONN Hconn, const VXOD *pObjDesc, const VXMD *pMsgDesc,
                               const VXPMO *pPutMsgOpts, VXLONG BufferLength,
                               const void *pBuffer, const VXLONG *pCompCode,
                               const VXLONG *pReason);
void rkvx_display_vxget_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                              const VXGMO *pGetMsgOpts, VXLONG BufferLength, const void *pBuffer,
                              const VXLONG *pDataLength, const VXLONG *pCompCode,
                              const VXLONG *pReason);
void rkvx_display_vxcallback_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                   VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                                   const VXGMO *pGetMsgOpts, VXLONG BufferLength,
                                   const void *pBuffer, const VXLONG *pDataLength,
                                   const VXLONG *pCompCode, const VXLONG *pReason);
void rkvx_display_vxcb_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                             VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                             const VXGMO *pGetMsgOpts, VXLONG MaxMsgLength,
                             const VXLONG *pCompCode, const VXLONG *pReason);

/* Hex dump of a buffer as one trace record. */
void rkvx_display_dump_buffer(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              const void *buffer, size_t length);

/* The hex dump into out: *size must be at least (length / 16) x 96 + 192
 * (else "buffer too small" on standard output and -1); on return *size is
 * the length of the text; 0 when done. Every write stays inside *size. */
#define RKVX_DUMP_SIZE(length) (((length) / 16) * 96 + 192)
int rkvx_dump_buffer(const char *title, const void *bytes, size_t length, char *out,
                     size_t *size);

/* Formatted trace "file-line\ntext\n" (the text cut to 4095 characters). */
void rkvx_debug(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const char *file,
                int line, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

/* Text tables. */
const char *rkvx_display_oxle_reason(unsigned long reason); /* none for a code without text */
const char *rkvx_protect_type_string(long type);
const char *strApplType(long type);
/* An error code of an identity-mapping service; "RKVXMAP : UNKNOWN ERROR"
 * for a code outside 0-14. */
const char *rkvx_display_map_error(long error);

/* Two upper-case hex digits per byte and a NUL; the digits written. */
size_t pmr_format_vxbyte(char *out, const VXBYTE *bytes, size_t length);

/* The fields of a put-message record as text: 24 or 32 bytes in hex, or the
 * 32-bit number in the field's 4 bytes (this machine's byte order) in
 * decimal. Each writes its whole text and a NUL when out has room for the
 * longest text of its kind (the PMR_*_TEXT sizes), else an empty text; the
 * characters written. */
#define PMR_VXBYTE24_TEXT 49
#define PMR_VXBYTE32_TEXT 65
#define PMR_VXLONG_TEXT 12
size_t pmr_format_vxbyte24(char *out, size_t size, const VXBYTE *field);
size_t pmr_format_vxbyte32(char *out, size_t size, const VXBYTE *field);
size_t pmr_format_vxlong(char *out, size_t size, const VXBYTE *field);

#ifdef __cplusplus
}
#endif

#endif
