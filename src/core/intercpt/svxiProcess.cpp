// Processing of a got message: headers, RKVX header, unprotect, checks and
// the application's result.
#include "core/intercpt/svxiProcess.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/intercpt/svxialg.h"
#include "core/intercpt/svxiCredentials.h"
#include "core/intercpt/svxierrq.h"
#include "core/intercpt/svxiprp.h"
#include "util/dn/svxud.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

// The copies in initOrigVars and the dump in logUnprotectError both check this level plus one.
// When the trace is below it, no copy is made and nothing is dumped.
const VXLONG kTraceAbove = 8; // diagnostic copies when the get is traced above

// What the message looked like before processing, kept for the diagnostic
// dump of a failed unprotection; each part may be missing.
struct OrigVars {
    // Heap copy of the application's descriptor as it stood before processing. It is null when
    // ppMsgDesc or *ppMsgDesc is null or the copy failed, and freeOrigVars frees it.
    VXMD *md = nullptr;
    VXGMO *gmo = nullptr;
    // Zero until svxiGetMsgid fills it. The completion and reason codes of that call are dropped,
    // so a failed lookup is not reported here.
    VXBYTE msgId[VX_MSG_ID_LENGTH] = {0};
    // Copy of the walked bytes only (walkedLength), not the whole buffer; length holds that count.
    VXBYTE *buffer = nullptr;
    VXLONG length = 0;
};

// Returns a malloc'd copy for the caller to free, or null when the source is null or memory runs
// out. Running out is logged, but the caller gets no error.
template <typename T> T *copyOf(const T *source, size_t length)
{
    if (source == nullptr)
        return nullptr;
    // Asking for at least one byte keeps a zero-length copy from coming back as null, which would
    // look like a failed allocation.
    T *copy = static_cast<T *>(malloc(length > 0 ? length : 1));
    if (copy == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1000E);
        return nullptr;
    }
    memcpy(copy, source, length);
    return copy;
}

// The bytes actually in the buffer: the reported data length capped at the buffer's length, and
// never negative. For example, a data length of 500 with a 300-byte buffer gives 300, and a
// negative data length gives 0.
VXLONG walkedLength(SvxiBuffer msg, VXLONG dataLength)
{
    VXLONG n = dataLength < msg.length ? dataLength : msg.length;
    return n > 0 ? n : 0;
}

// Takes the before-processing snapshot only when the trace level is on. Otherwise every part stays
// null or zero and the dump prints them as not available.
void initOrigVars(VXHCONN hconn, PVXMD *ppMsgDesc, PVXGMO pGetMsgOpts,
                  SvxiBuffer msg, VXLONG dataLength, OrigVars *orig)
{
    if (!RK_TRACE_ON(vxm_svc_handle, RK_VXM_VXGET, kTraceAbove + 1))
        return;
    orig->md = copyOf(ppMsgDesc != nullptr ? *ppMsgDesc : nullptr, sizeof(VXMD));
    orig->gmo = copyOf(pGetMsgOpts, sizeof(VXGMO));
    VXLONG cc = VXCC_OK, rc = VXRC_NONE;
    svxiGetMsgid(hconn, orig->msgId, ppMsgDesc, 1, pGetMsgOpts, nullptr, &cc,
                 &rc);
    orig->length = walkedLength(msg, dataLength);
    orig->buffer = copyOf(msg.data, (size_t)orig->length);
}

// free ignores null, so parts that were never copied need no check.
void freeOrigVars(OrigVars *orig)
{
    free(orig->md);
    free(orig->gmo);
    free(orig->buffer);
}

// Hex dump on the klv trace, 16 bytes a line.
void dumpBytes(const char *title, const void *bytes, size_t length)
{
    // A null pointer prints one "not available" line instead of bytes, so missing snapshot parts
    // still show in the dump.
    if (bytes == nullptr) {
        RK_TRACE(klv_svc_handle, RK_KLV_DEBUG, 1, "\n%s <not available>\n",
                 title);
        return;
    }
    RK_TRACE(klv_svc_handle, RK_KLV_DEBUG, 1, "\n%s\n", title);
    const VXBYTE *p = static_cast<const VXBYTE *>(bytes);
    // One trace line per 16 bytes. For example, 40 bytes give lines at offsets 0, 16 and 32, and
    // the last line holds 8 bytes.
    for (size_t at = 0; at < length; at += 16) {
        // Three characters ("xx ") per byte plus the terminator. Each snprintf of size 4 writes
        // its three characters and a NUL, which the next byte overwrites.
        char line[16 * 3 + 1];
        size_t n = length - at < 16 ? length - at : 16;
        for (size_t i = 0; i < n; i++)
            snprintf(line + 3 * i, 4, "%02x ", p[at + i]);
        RK_TRACE(klv_svc_handle, RK_KLV_DEBUG, 1, "\n%08zx  %s\n", at, line);
    }
}

// Puts the snapshot from before processing next to the descriptor and get options as they are now,
// which header processing and format restoring may have changed.
void logUnprotectError(const OrigVars &orig, PVXMD *ppMsgDesc,
                       PVXGMO pGetMsgOpts, SvxiBuffer msg)
{
    if (!RK_TRACE_ON(vxm_svc_handle, RK_VXM_VXGET, kTraceAbove + 1))
        return;
    dumpBytes("Original VXMD:", orig.md, sizeof(VXMD));
    dumpBytes("Original GMO:", orig.gmo, sizeof(VXGMO));
    dumpBytes("Current VXMD:", ppMsgDesc != nullptr ? *ppMsgDesc : nullptr,
              sizeof(VXMD));
    dumpBytes("Current GMO:", pGetMsgOpts, sizeof(VXGMO));
    dumpBytes("Saved message ID:", orig.msgId, sizeof orig.msgId);
    dumpBytes("Original buffer:", orig.buffer, (size_t)orig.length);
    // Dumps the full buffer length, not just the walked part. A null buffer is given length 0 and
    // prints as not available.
    dumpBytes("Full buffer", msg.data, msg.data ? (size_t)msg.length : 0);
}

// The signing time as "%c", empty when it cannot be formatted.
void formatTime(const struct tm *t, char *out, size_t size)
{
    // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined,
    // so it is cleared to an empty string.
    if (strftime(out, size, "%c", t) == 0)
        out[0] = '\0';
}

// One algorithm family of the policy: its maps to and from the engine's
// codes, its names and what its trace calls it.
struct AlgorithmFamily {
    // Both maps write through their pointer argument. Their int results are ignored by
    // checkAlgorithm.
    int (*toEngine)(int32_t, int32_t *);
    int (*fromEngine)(int32_t, int32_t *);
    const char *(*name)(VXLONG);
    const char *what;
};

// Only messages whose unprotect reports privacy are checked with this family. The signature family
// is checked for every message that reaches svxiCheckUnprotected's last step.
const AlgorithmFamily kEncryption = {svxiEncAlgToIdup, svxiIdupAlgToEnc,
                                     svxopEncAsString, "encryption"};
const AlgorithmFamily kSignature = {svxiSignAlgToIdup, svxiIdupAlgToSign,
                                    svxopSignAsString, "signature"};

// The message's engine code against the policy's code of that family.
int checkAlgorithm(const AlgorithmFamily &f, int32_t messageCode,
                   VXLONG policyCode, const ConnContext *pContext,
                   const SvxiObject *pObject, PVXLONG pReason)
{
    // Stays 0 if toEngine does not write it, so an unmapped policy code is compared as 0.
    int32_t required = 0;
    f.toEngine((int32_t)policyCode, &required);
    if (messageCode == required)
        return 0;
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
             "\nMessage %s algorithm is different than required; queue is "
             "%s, qmgr is %s\n",
             f.what, pObject->objectName, pContext->qmgrName);
    // Turns the message's engine code back into the policy's numbering only so that the error
    // message can name both algorithms.
    int32_t found = 0;
    f.fromEngine(messageCode, &found);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1512E, f.name(found),
               f.name(policyCode));
    *pReason = VXRC_SECURITY_ERROR;
    return 2;
}

// Says who protected the message; 2 (2195) for a protection type that
// names no protection the system writes.
int reportProtector(const SvxiObject *pObject, const SvxiRkvxHeader *pHeader,
                    const SvxodProtectionInfo *pInfo, PVXLONG pReason)
{
    char when[128];
    // Integrity and privacy messages report the signer, signing time and signature algorithm.
    // Privacy also names the encryption algorithm.
    switch (pHeader->ProtType) {
    case SVXI_PROT_INTEGRITY:
        formatTime(&pInfo->signingTime, when, sizeof when);
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1508I,
                   pObject->objectName, pInfo->originatorDN, when,
                   svxodSignAsString(pInfo->signAlg));
        return 0;
    case SVXI_PROT_PRIVACY:
        formatTime(&pInfo->signingTime, when, sizeof when);
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1509I,
                   pObject->objectName, pInfo->originatorDN, when,
                   svxodSignAsString(pInfo->signAlg),
                   svxodEncAsString(pInfo->encAlg));
        return 0;
    case SVXI_PROT_NONE:
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1510I);
        return 0;
    default:
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1511E);
        *pReason = VXRC_UNEXPECTED_ERROR;
        return 2;
    }
}

// Traces the specific cause, logs the generic header error and sets a security error. It returns 2
// so callers can return its result directly.
int invalidHeader(const char *why, PVXLONG pReason)
{
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1, "\n%s\n", why);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1503E);
    *pReason = VXRC_SECURITY_ERROR;
    return 2;
}

// An empty original (Flag 1) protects the header itself: the clear bytes
// must be the header as received. Any other message must not carry as its
// data the header an empty message would have (this header marked empty),
// or the token of an empty message could pass for data and a signed header
// for an empty message.
int checkEmptyOriginal(const SvxiRkvxHeader *pHeader, const VXBYTE *rawHeader,
                       const unsigned char *clear, VXLONG clearLength,
                       PVXLONG pReason)
{
    // The received header with its Flag byte set to 1. For an empty message, whose Flag is already
    // 1, this is the header exactly as received. For any other message it is the header an empty
    // message would carry.
    VXBYTE marked[SVXI_RKVX_HEADER_SIZE];
    memcpy(marked, rawHeader, sizeof marked);
    marked[offsetof(SvxiRkvxHeader, Flag)] = 1;
    // A match needs exactly the header's length as well as equal bytes, so clear data that only
    // starts with such a header does not count.
    bool isHeader = clearLength == SVXI_RKVX_HEADER_SIZE &&
                    memcmp(clear, marked, sizeof marked) == 0;
    if (pHeader->Flag == 1 && !isHeader)
        return invalidHeader("Protected bytes of an empty message are not its "
                             "header",
                             pReason);
    if (pHeader->Flag != 1 && isHeader)
        return invalidHeader("Protected bytes are the header of an empty "
                             "message",
                             pReason);
    return 0;
}

// The clear headers as the application receives them: a copy of the
// message's headers whose format field (when it lies in them) is moved into
// the copy, so that restoring the original format leaves the message as got.
VXBYTE *copyHeaders(SvxiBuffer msg, VXLONG headerLength,
                    SvxihHeaderChain *pChain, PVXLONG pReason)
{
    // At least one byte, so that a message with no headers still gets a non-null copy and null can
    // mean only lack of memory.
    VXBYTE *copy = static_cast<VXBYTE *>(malloc(headerLength > 0 ? (size_t)headerLength : 1));
    if (copy == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1000E);
        *pReason = VXRC_RESOURCE_PROBLEM;
        return nullptr;
    }
    memcpy(copy, msg.data, (size_t)headerLength);
    // A format field pointing outside the message's header bytes (such as into the descriptor) is
    // left as it is. Only one pointing inside them is moved to the same offset in the copy.
    VXBYTE *field = reinterpret_cast<VXBYTE *>(pChain->formatField);
    if (field >= msg.data && field < msg.data + headerLength)
        pChain->formatField = reinterpret_cast<VXCHAR *>(copy + (field - msg.data));
    return copy;
}

// The whole of one processing's state.
struct Processing {
    // Its SVXI_MODE_REMOVED bit tells buildResult that the message has already left its queue.
    VXLONG mode;
    const VXAXP *exitParms;
    VXHCONN hconn;
    PVXMD *ppMsgDesc;
    PVXGMO gmo;
    // The application's buffer; msg is the buffer the message was got into. svxiGetConstructOutput
    // uses memmove and skips copies already in place, so the two may be the same memory.
    SvxiBuffer app;
    PVXLONG pDataLength;
    SvxiBuffer msg;
    const SvxiObject *object;
    ConnContext *context;
    PVXLONG pCompCode;
    PVXLONG pReason;
};

// The application's result. A message off its queue whose clear form does
// not fit is put away as got (svxiPutAway, with the held descriptor as got:
// restoring the format writes into the application's) and delivered
// truncated with 2120; when that backed out the application's unit of
// work, the message is not the application's any more: it gets 2003 and
// none of its bytes.
void buildResult(const Processing &p, const VXBYTE *headers,
                 const VXBYTE *data, VXLONG size, int *pClearFlag)
{
    VXLONG headerLength = p.context->getHeaderLength;
    // For example, with 36 header bytes, 1000 clear bytes and a 512-byte application buffer, 1036
    // > 512. If the message was removed and the application's get did not accept truncation, the
    // message counts as lost to the application.
    bool lost = (p.mode & SVXI_MODE_REMOVED) != 0 &&
                headerLength + size > p.app.length &&
                (p.context->getGmo.Options & VXGMO_ACCEPT_TRUNCATED_MSG) == 0;
    // A nonzero result from svxiPutAway leaves the codes it set and asks the caller to clear the
    // buffer. In that case no bytes are delivered.
    if (lost &&
        svxiPutAway(p.hconn, p.object->policy.errorQueueName,
                    p.object->objectName, p.exitParms->QMgrName,
                    &p.context->getGotMd, p.gmo, p.msg.data,
                    p.msg.length, *p.pDataLength, *p.pReason, p.context,
                    &p.object->putAway, p.pCompCode, p.pReason) != 0) {
        *pClearFlag = 1;
        return;
    }
    // On the lost path this still fills the buffer as far as it goes. The codes are then replaced
    // below.
    svxiGetConstructOutput(p.gmo, headers, data, p.app, headerLength, size,
                           p.pDataLength, p.pCompCode, p.pReason);
    if (lost) {
        *p.pCompCode = VXCC_WARNING;
        *p.pReason = VXRC_CONVERTED_MSG_TOO_BIG;
    }
}

// Steps from the unprotect on; the clear bytes are the caller's to wipe.
int unprotectAndDeliver(const Processing &p, const SvxiRkvxHeader *pHeader,
                        SvxihHeaderChain *pChain, VXLONG formatCcsid,
                        const OrigVars &orig,
                        unsigned char **pClear, int32_t *pClearLength,
                        int *pClearFlag)
{
    // The layout walked here is the message headers (headerLength bytes), then the RKVX header
    // (HeaderSize bytes), then the protection token up to the walked end.
    VXLONG headerLength = p.context->getHeaderLength;
    VXLONG walked = walkedLength(p.msg, *p.pDataLength);
    const VXBYTE *rawHeader = p.msg.data + headerLength;
    const VXBYTE *token = rawHeader + pHeader->HeaderSize;
    // For example, 600 walked bytes, 36 bytes of headers and a 100-byte RKVX header leave a
    // 464-byte token.
    VXLONG tokenLength = walked - headerLength - pHeader->HeaderSize;
    // A message that ends at or before the end of its RKVX header has no token to unprotect.
    if (tokenLength <= 0) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nNo protection token behind the header; queue is %s, qmgr "
                 "is %s\n",
                 p.object->objectName, p.context->qmgrName);
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1503E);
        *pClearFlag = 1;
        *p.pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    SvxodProtectionInfo info;
    // Zeroed so that any field the unprotect does not fill reads as zero or an empty string in the
    // checks and messages.
    memset(&info, 0, sizeof info);
    int32_t cc = VXCC_OK, reason = VXRC_NONE;
    // The unprotect allocates the clear bytes through pClear. processProtected wipes and frees
    // them on every path, including failures after this call.
    if (svxodUnProtectMessage(svxiGetProcessCredentials(), token, tokenLength,
                              pClear, pClearLength,
                              (int32_t)p.context->unprotectFlags, &info, &cc,
                              &reason) != 0 ||
        cc != VXCC_OK) {
        logUnprotectError(orig, p.ppMsgDesc, p.gmo, p.msg);
        *pClearFlag = 1;
        *p.pReason = reason != VXRC_NONE ? reason : VXRC_SECURITY_ERROR;
        return 2;
    }
    // Size, protection type and algorithms are checked first, then the empty-message rule. Either
    // failure dumps the snapshot.
    if (svxiCheckUnprotected(*pClearLength, p.context, p.object, pHeader,
                             &info, p.pReason) != 0 ||
        checkEmptyOriginal(pHeader, rawHeader, *pClear, *pClearLength,
                           p.pReason) != 0) {
        logUnprotectError(orig, p.ppMsgDesc, p.gmo, p.msg);
        *pClearFlag = 1;
        return 2;
    }
    // The signer's name must be in the policy's list when the policy has one (isValidSigner).
    if (!isValidSigner(&p.object->policy, &info)) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1527E);
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nDN not in signer DNs' list: %s\n", info.originatorDN);
        *pClearFlag = 1;
        *p.pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    // On this failure the reason is already a resource problem, and the clear flag is not set.
    VXBYTE *headers = copyHeaders(p.msg, headerLength, pChain, p.pReason);
    if (headers == nullptr)
        return 2;
    // Restores the format from the RKVX header into the application's descriptor or the headers
    // copy. A nonzero result skips the delivery but still frees the copy.
    int rc = svxihSetFormatConvert(1, p.hconn, p.ppMsgDesc, nullptr, p.gmo,
                                   p.context->qmgrCcsid, pHeader->OrigFormat,
                                   formatCcsid, pChain, p.pReason);
    if (rc == 0) {
        // For an empty message the clear bytes are its header, not data, so nothing beyond the
        // headers is delivered.
        VXLONG size = pHeader->Flag == 1 ? 0 : pHeader->OrigSize;
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
                 "\nOriginal message size is %d\n", (int)size);
        buildResult(p, headers, *pClear, size, pClearFlag);
    }
    free(headers);
    return rc;
}

// Walks the headers, finds the RKVX header, checks the policy's protection and then unprotects.
// The clear bytes and the snapshot are released here whatever the result.
int processProtected(const Processing &p, int *pClearFlag)
{
    SvxihHeaderChain chain;
    VXLONG formatCcsid = 0;
    if (processHeadersAfterGet(p.hconn, p.ppMsgDesc, p.gmo, p.msg,
                               *p.pDataLength, p.context, p.object,
                               &formatCcsid, &chain, p.pReason) != 0)
        return 2;
    // getSvxiHeader sets header and may use work as storage for it; header is read only when found
    // is 0.
    SvxiRkvxHeader work, *header = nullptr;
    int found = getSvxiHeader(p.hconn, &chain, &header, &work, p.context,
                              p.object, p.pReason);
    // A found result of 1 with a tolerating policy delivers the message unchanged: the headers
    // from the start of the buffer and the data from the walked chain. Its reason is reset to
    // none.
    if (found == 1 && p.object->policy.tolerate == 1) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
                 "\ntolerate not protected message\n");
        *p.pReason = VXRC_NONE;
        buildResult(p, p.msg.data, chain.data, chain.dataLength, pClearFlag);
        return 0;
    }
    if (found != 0) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1511E);
        return 2;
    }
    if (validateQop(p.context, p.object, header, p.pReason) != 0)
        return 2;
    // An empty message protects its own header, so its original size must equal the header size
    // for checkEmptyOriginal's byte compare to apply.
    if (header->Flag == 1 && header->OrigSize != SVXI_RKVX_HEADER_SIZE)
        return invalidHeader("An empty message must say 104 bytes", p.pReason);
    OrigVars orig;
    initOrigVars(p.hconn, p.ppMsgDesc, p.gmo, p.msg, *p.pDataLength, &orig);
    unsigned char *clear = nullptr;
    int32_t clearLength = 0;
    int rc = unprotectAndDeliver(p, header, &chain, formatCcsid, orig, &clear,
                                 &clearLength, pClearFlag);
    // clearLength is the length the unprotect set. When the unprotect allocated nothing, clear
    // stays null and there is nothing to wipe.
    if (clear != nullptr) {
        memset(clear, 0, (size_t)clearLength);
        free(clear);
    }
    freeOrigVars(&orig);
    return rc;
}

} // namespace

// Walks the headers over the walked bytes only. It records how many bytes they take as
// getHeaderLength, which the later steps use to find the RKVX header and to build the result.
extern "C" int processHeadersAfterGet(VXHCONN hconn, PVXMD *ppMsgDesc,
                                      PVXGMO pGetMsgOpts, SvxiBuffer msg,
                                      VXLONG dataLength,
                                      ConnContext *pContext,
                                      const SvxiObject *pObject,
                                      PVXLONG pFormatCcsid,
                                      SvxihHeaderChain *pChain,
                                      PVXLONG pReason)
{
    // Starts the chain with native encoding and a blank format, so a message with no headers to
    // walk keeps these values.
    memset(pChain, 0, sizeof *pChain);
    pChain->dataEncoding = VXENC_NATIVE;
    memset(pChain->dataFormat, ' ', VX_FORMAT_LENGTH);
    VXLONG walked = walkedLength(msg, dataLength);
    if (svxihProcessHeaders(hconn, pContext->qmgrCcsid, ppMsgDesc, 1,
                            pGetMsgOpts, nullptr, msg.data, walked, pChain,
                            pFormatCcsid, nullptr, pReason) != 0) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nError processing message headers, reason code is %d; "
                 "queue is %s, qmgr is %s\n",
                 (int)*pReason, pObject->objectName, pContext->qmgrName);
        return 2;
    }
    // For example, 600 walked bytes with 464 bytes of chain data give 136 bytes of headers.
    pContext->getHeaderLength = walked - pChain->dataLength;
    return 0;
}

extern "C" int validateQop(const ConnContext *pContext,
                           const SvxiObject *pObject,
                           const SvxiRkvxHeader *pHeader, PVXLONG pReason)
{
    // The checks rely on the protection types being ordered by strength: a message must be at
    // least as strong as the policy asks for.
    VXLONG qop = pObject->policy.qop;
    VXLONG prot = pHeader->ProtType;
    if ((qop == SVXOP_QOP_INTEGRITY && prot < SVXI_PROT_INTEGRITY) ||
        (qop == SVXOP_QOP_PRIVACY && prot < SVXI_PROT_PRIVACY)) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\n qop required is X %x, message qop is X %x; queue is %s, "
                 "qmgr is %s\n",
                 (unsigned)qop, (unsigned)prot, pObject->objectName,
                 pContext->qmgrName);
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1506E, (int)prot,
                   (int)qop, pObject->objectName);
        *pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    // A stronger protection than an integrity policy asks for is accepted and only reported.
    if (qop == SVXOP_QOP_INTEGRITY && prot > SVXI_PROT_INTEGRITY)
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1526I, (int)prot, 1,
                   pObject->objectName);
    return 0;
}

extern "C" int svxiCheckUnprotected(VXLONG unprotectedLength,
                                    const ConnContext *pContext,
                                    const SvxiObject *pObject,
                                    const SvxiRkvxHeader *pHeader,
                                    const SvxodProtectionInfo *pInfo,
                                    PVXLONG pReason)
{
    // The order is report the protector, then the size, then the protection type against the
    // token, then the algorithms. The first failure sets the reason and stops the checks.
    if (reportProtector(pObject, pHeader, pInfo, pReason) != 0)
        return 2;
    // The clear length must equal the original size recorded in the header, or the checks stop
    // here.
    if (pHeader->OrigSize != unprotectedLength) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nunprotected message size %d != original size %d; queue "
                 "is %s, qmgr is %s\n",
                 (int)unprotectedLength, (int)pHeader->OrigSize,
                 pObject->objectName, pContext->qmgrName);
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1523E,
                   (int)unprotectedLength, (int)pHeader->OrigSize);
        *pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    // Only the two matching pairs agree. A token reporting any other protection fails, whatever
    // the header says.
    bool agrees = (pInfo->qop == SVXOD_QOP_INTEGRITY &&
                   pHeader->ProtType == SVXI_PROT_INTEGRITY) ||
                  (pInfo->qop == SVXOD_QOP_PRIVACY &&
                   pHeader->ProtType == SVXI_PROT_PRIVACY);
    if (!agrees) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nMessage QoP %d doesn't match %d indicated in the header; "
                 "queue is %s, qmgr is %s\n",
                 (int)pInfo->qop, (int)pHeader->ProtType, pObject->objectName,
                 pContext->qmgrName);
        RK_TRACE(klv_svc_handle, RK_KLV_DEBUG, 1,
                 "\nMessage QoP %d doesn't match %d indicated in the header; "
                 "queue is %s, qmgr is %s\n",
                 (int)pInfo->qop, (int)pHeader->ProtType, pObject->objectName,
                 pContext->qmgrName);
        // The header claims a protection its token does not have.
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1503E);
        *pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
             "\nMessage QoP matches the indication in the header\n");
    // The encryption algorithm is checked only for privacy. The signature algorithm is checked for
    // both protections.
    if (pInfo->qop == SVXOD_QOP_PRIVACY &&
        checkAlgorithm(kEncryption, pInfo->encAlg, pObject->policy.encAlg,
                       pContext, pObject, pReason) != 0)
        return 2;
    return checkAlgorithm(kSignature, pInfo->signAlg, pObject->policy.signAlg,
                          pContext, pObject, pReason);
}

extern "C" int isValidSigner(const SvxopPolicy *pPolicy,
                             const SvxodProtectionInfo *pInfo)
{
    // With no signer list, or an empty one, any signer is accepted.
    if (pPolicy->signerDNs == nullptr || pPolicy->signerDNs[0] == nullptr)
        return 1;
    // A cut name is not the signer's whole name: it matches no listed one.
    if (pInfo->originatorCut != 0)
        return 0;
    // The signer's name is copied with at most 1024 characters and always terminated, even when
    // the source has no terminator within that length.
    char signer[1025];
    size_t n = strnlen(pInfo->originatorDN, sizeof signer - 1);
    memcpy(signer, pInfo->originatorDN, n);
    signer[n] = '\0';
    // The list ends at its first null entry. The first name that compares equal accepts the
    // signer.
    for (char **dn = pPolicy->signerDNs; *dn != nullptr; ++dn)
        if (svxudCompareDNStrings(signer, *dn) == 0)
            return 1;
    return 0;
}

extern "C" void svxiGetConstructOutput(PVXGMO pGetMsgOpts,
                                       const VXBYTE *pHeaders,
                                       const VXBYTE *pData, SvxiBuffer app,
                                       VXLONG headerLength, VXLONG size,
                                       PVXLONG pDataLength, PVXLONG pCompCode,
                                       PVXLONG pReason)
{
    // *pDataLength always gets the full clear length, even when the buffer holds less, so that the
    // application can see how much room it needed.
    VXLONG total = headerLength + size;
    bool v3 = pGetMsgOpts != nullptr && pGetMsgOpts->Version >= VXGMO_VERSION_3;
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
    *pDataLength = total;
    // A message with no headers and no data blanks the whole application buffer and returns with
    // completion OK.
    if (total == 0) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
                 "\nOriginal Message size is 0, no data conversion needed\n");
        if (app.length > 0 && app.data != nullptr)
            memset(app.data, 0, (size_t)app.length);
        if (v3)
            pGetMsgOpts->ReturnedLength = 0;
        return;
    }
    // A null or empty application buffer counts as no room, so nothing is copied and the result is
    // a truncation warning.
    VXLONG room = app.length > 0 && app.data != nullptr ? app.length : 0;
    VXLONG headerPart = headerLength < room ? headerLength : room;
    // For example, 36 header bytes, 1000 data bytes and a 512-byte buffer give a header part of
    // 36, a data part of 476, and 512 as the returned length.
    VXLONG dataPart = size < room - headerPart ? size : room - headerPart;
    // Copying is skipped when the source already sits where it belongs, as when the message was
    // got straight into the application's buffer.
    if (headerPart > 0 && pHeaders != app.data)
        memmove(app.data, pHeaders, (size_t)headerPart);
    if (dataPart > 0 && pData != app.data + headerPart)
        memmove(app.data + headerPart, pData, (size_t)dataPart);
    if (v3)
        pGetMsgOpts->ReturnedLength = headerPart + dataPart;
    // The truncation reason follows the get options passed in here. A null options pointer counts
    // as not accepting truncation.
    if (total > room) {
        *pCompCode = VXCC_WARNING;
        *pReason = pGetMsgOpts != nullptr &&
                           (pGetMsgOpts->Options & VXGMO_ACCEPT_TRUNCATED_MSG)
                       ? VXRC_TRUNCATED_MSG_ACCEPTED
                       : VXRC_TRUNCATED_MSG_FAILED;
    }
}

// Resets the clear flag, runs the processing and returns its 0 or 2. The callee sets the codes and
// whether the caller must clear the application's buffer.
extern "C" int svxiProcess(VXLONG mode, const VXAXP *pExitParms,
                           VXHCONN hconn, PVXMD *ppMsgDesc,
                           PVXGMO pGetMsgOpts, SvxiBuffer app,
                           PVXLONG pDataLength, SvxiBuffer msg,
                           const SvxiObject *pObject, ConnContext *pContext,
                           int *pClearFlag, PVXLONG pCompCode,
                           PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXGET, 8);
    *pClearFlag = 0;
    const Processing p = {mode,    pExitParms, hconn,    ppMsgDesc,
                          pGetMsgOpts, app,    pDataLength, msg,
                          pObject, pContext,   pCompCode, pReason};
    int rc = processProtected(p, pClearFlag);
    // A step that failed with only a reason set still gives the application a failed completion
    // code.
    if (rc != 0 && *pCompCode == VXCC_OK)
        *pCompCode = VXCC_FAILED;
    RK_TRACE_EXIT_STATUS(vxm_svc_handle, RK_VXM_VXGET, 8, rc);
    return rc;
}
