// The put steps: on a protected queue the queue manager gets the clear
// headers, the RKVX header and the protection token instead of the
// application's message; afterwards the application has its own buffer,
// length, format and descriptor back. The application's buffer is never
// written: the data's format is blanked in the interceptor's copy.
#include "core/intercpt/svxi.h"

#include "core/idup/svxodProtect.h"
#include "core/intercpt/svxiCredentials.h"
#include "core/intercpt/svxialg.h"
#include "core/intercpt/svxih.h"
#include "core/intercpt/svxiprp.h"
#include "core/intercpt/svxirkvx.h"
#include "core/intercpt/svxiUnprotected.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/trace/rkvx_display.h"

#include <cstdlib>
#include <cstring>

namespace {

#define TRACE_PUT(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXPUT, level, __VA_ARGS__)
// With the level the step read at its entry.
#define TRACE_PUT_AT(current, level, ...) \
    RK_TRACE_AT(current, vxm_svc_handle, RK_VXM_VXPUT, level, __VA_ARGS__)

const VXCHAR kBlankFormat[VX_FORMAT_LENGTH] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// The application's null buffer in putBuffer.
VXPTR const kNullBuffer = reinterpret_cast<VXPTR>(1);
// putArtificialMd: the descriptor is the interceptor's and 0x800000 was
// added to the put options (1), or was there already (2).
const VXLONG kArtificialAddedOutputOnly = 1;
const VXLONG kArtificialKeptOutputOnly = 2;

// The put-exit arguments: 0, or 2 with the reason. Inlined into the steps,
// whose arguments it tests where they came.
inline __attribute__((always_inline)) int svxiPutValidateInput(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                         PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pReason)
{
    VXLONG reason = VXRC_NONE;
    const char *why = svxiFirstBadPutArgument(pExitParms, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts,
                                              pBufferLength, ppBuffer, &reason);
    if (why == nullptr)
        return 0;
    TRACE_PUT(1, "%s\n", why);
    *pReason = reason;
    return 2;
}

void clearPutSaveArea(ConnContext *context)
{
    memset(context->putFormat, 0, sizeof context->putFormat);
    context->putBufferLength = 0;
    context->putBuffer = nullptr;
    context->putHeaderChain = SvxihHeaderChain{};
    context->putArtificialMd = 0;
}

// The token over the data, or over the header when the data is empty.
int svxiPutProtect(const SvxiObject *pObject, const SvxihHeaderChain *pChain, const SvxiRkvxHeader *pHeader,
                   unsigned char **ppToken, int32_t *pTokenLength, PVXLONG pReason)
{
    SvxodProtectionInfo info;
    memset(&info, 0, sizeof info);
    info.qop = pObject->policy.qop;
    if (svxiSignAlgToIdup(pObject->policy.signAlg, &info.signAlg) != 0 ||
        (info.qop == SVXOP_QOP_PRIVACY && svxiEncAlgToIdup(pObject->policy.encAlg, &info.encAlg) != 0)) {
        *pReason = VXRC_SECURITY_ERROR;
        return 2;
    }
    const void *bytes = pChain->data;
    int32_t length = pChain->dataLength;
    if (length == 0 || bytes == nullptr) {
        bytes = pHeader;
        length = SVXI_RKVX_HEADER_SIZE;
    }
    int32_t cc = VXCC_OK, reason = VXRC_NONE;
    if (svxodProtectMessage(svxiGetProcessCredentials(), &info, pObject->protectionOptions, bytes, length,
                            ppToken, pTokenLength, &cc, &reason) != 0) {
        TRACE_PUT(1, "Failed to protect the message: reason %d\n", (int)reason);
        *pReason = reason;
        return 2;
    }
    return 0;
}

// The clear headers, the RKVX header and the token in a new buffer.
int svxiPutBuildOutput(const SvxihHeaderChain *pChain, const SvxiRkvxHeader *pHeader, const unsigned char *pToken,
                       int32_t tokenLength, VXPTR buffer, VXLONG length, VXBYTE **ppOutput,
                       PVXLONG pOutputLength, PVXLONG pReason)
{
    size_t prefix = (size_t)(length - pChain->dataLength);
    size_t total = prefix + SVXI_RKVX_HEADER_SIZE + (size_t)tokenLength;
    auto *output = static_cast<VXBYTE *>(malloc(total));
    if (output == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1001E);
        *pReason = VXRC_RESOURCE_PROBLEM;
        return 2;
    }
    if (prefix > 0)
        memcpy(output, buffer, prefix);
    memcpy(output + prefix, pHeader, SVXI_RKVX_HEADER_SIZE);
    memcpy(output + prefix + SVXI_RKVX_HEADER_SIZE, pToken, (size_t)tokenLength);
    *ppOutput = output;
    *pOutputLength = (VXLONG)total;
    return 0;
}

// A descriptor of default values for an application that gave none.
PVXMD svxiPutCreateArtificialMsgDesc(PVXPMO pPutMsgOpts, ConnContext *context, PVXLONG pReason)
{
    auto *md = static_cast<PVXMD>(malloc(sizeof(VXMD)));
    if (md == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1001E);
        *pReason = VXRC_RESOURCE_PROBLEM;
        return nullptr;
    }
    const VXMD defaults = VXMD_DEFAULT;
    *md = defaults;
    md->Version = VXMD_VERSION_2;
    if ((pPutMsgOpts->Options & VXPMO_MD_FOR_OUTPUT_ONLY) != 0) {
        context->putArtificialMd = kArtificialKeptOutputOnly;
    } else {
        pPutMsgOpts->Options |= VXPMO_MD_FOR_OUTPUT_ONLY;
        context->putArtificialMd = kArtificialAddedOutputOnly;
    }
    return md;
}

void svxiPutFreeArtificialMsgDesc(PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, ConnContext *context)
{
    if (context->putArtificialMd == kArtificialAddedOutputOnly)
        (*ppPutMsgOpts)->Options &= ~VXPMO_MD_FOR_OUTPUT_ONLY;
    free(*ppMsgDesc);
    *ppMsgDesc = nullptr;
    context->putArtificialMd = 0;
}

void svxiPutRestoreBuffer(ConnContext *context, VXPTR *ppBuffer, PVXLONG pBufferLength)
{
    free(*ppBuffer);
    *ppBuffer = context->putBuffer == kNullBuffer ? nullptr : context->putBuffer;
    *pBufferLength = context->putBufferLength;
    context->putBufferLength = 0;
    context->putBuffer = nullptr;
    context->putHeaderChain.data = nullptr;
}

// The application's format back where the put step blanked it. After the
// put (getFlag 1) a present descriptor takes it too, also one the put options
// make output-only, which the queue manager has filled with the blanked
// format; before the put (getFlag 0) only what the blanking wrote.
void restoreFormat(VXHCONN hconn, const VXCHAR *pFormat, PVXMD *ppMsgDesc, VXCHAR *pFormatField,
                   PVXPMO pPutMsgOpts, int getFlag)
{
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    svxiSetFormat(hconn, pFormat, ppMsgDesc, pFormatField, getFlag, nullptr, pPutMsgOpts, &cc, &reason);
}

// The walk's record for the output buffer: a format field inside the
// application's clear headers moves to the same place in the copy.
SvxihHeaderChain chainOfOutput(const SvxihHeaderChain &chain, VXPTR buffer, VXLONG length, VXBYTE *output)
{
    SvxihHeaderChain moved = chain;
    auto *start = static_cast<VXCHAR *>(buffer);
    VXLONG prefix = length - chain.dataLength;
    if (chain.formatField != nullptr && start != nullptr && chain.formatField >= start &&
        chain.formatField < start + prefix)
        moved.formatField = reinterpret_cast<VXCHAR *>(output) + (chain.formatField - start);
    moved.data = nullptr;
    return moved;
}

// A message handle of the put options that can stand for the descriptor.
bool usableHandle(VXHMSG handle) { return handle != VXHM_NONE && handle != VXHM_UNUSABLE_HMSG; }

// The put may go without a descriptor: its options carry a message handle,
// which takes the descriptor's fields.
bool handlesGiven(const VXPMO *pPutMsgOpts)
{
    return pPutMsgOpts->Version >= VXPMO_VERSION_3 &&
           (usableHandle(pPutMsgOpts->OriginalMsgHandle) || usableHandle(pPutMsgOpts->NewMsgHandle));
}

// The protected form of the application's message, handed to the queue
// manager in place of it; the save area then says how to undo that.
// 0, or 2 with the reason; on failure the application's structures are as
// it passed them. A process whose messages every getter would refuse puts
// nothing (2063). Without a descriptor or a message handle the put fails
// with 2026, as the queue manager would fail it.
int protectPut(ConnContext *context, const SvxiObject *pObject, VXHCONN hconn, PVXMD *ppMsgDesc,
               PVXPMO pPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pReason)
{
    if (svxiCheckPutter(pObject, RK_VXM_VXPUT, pReason) != 0)
        return 2;
    if (*ppMsgDesc == nullptr && !handlesGiven(pPutMsgOpts)) {
        TRACE_PUT(1, "No descriptor and no message handle\n");
        *pReason = VXRC_MD_ERROR;
        return 2;
    }
    TRACE_PUT(9, "QoS is %s, QoP is %s\n", svxopSignAsString(pObject->policy.signAlg),
              svxopEncAsString(pObject->policy.encAlg));
    SvxiRkvxHeader header = svxiRkvxHeaderTemplate;
    SvxihHeaderChain chain;
    VXLONG formatCcsid = 0;
    if (svxihProcessHeaders(hconn, context->qmgrCcsid, ppMsgDesc, 0, nullptr, pPutMsgOpts, *ppBuffer,
                            *pBufferLength, &chain, &formatCcsid, header.OrigFormat, pReason) != 0) {
        TRACE_PUT(1, "Error while processing message headers, reason code is %d\n", (int)*pReason);
        return 2;
    }
    if (svxiBuildHeader(context->qmgrCcsid, pObject, chain.dataLength, &header, pReason) != 0)
        return 2;
    unsigned char *token = nullptr;
    int32_t tokenLength = 0;
    if (svxiPutProtect(pObject, &chain, &header, &token, &tokenLength, pReason) != 0)
        return 2;
    VXBYTE *output = nullptr;
    VXLONG outputLength = 0;
    int status = svxiPutBuildOutput(&chain, &header, token, tokenLength, *ppBuffer, *pBufferLength, &output,
                                    &outputLength, pReason);
    free(token);
    if (status != 0)
        return 2;
    SvxihHeaderChain outChain = chainOfOutput(chain, *ppBuffer, *pBufferLength, output);
    PVXMD artificial = nullptr;
    if (svxihSetFormatConvert(0, hconn, ppMsgDesc, pPutMsgOpts, nullptr, context->qmgrCcsid, kBlankFormat,
                              formatCcsid, &outChain, pReason) != 0 ||
        (*ppMsgDesc == nullptr &&
         (artificial = svxiPutCreateArtificialMsgDesc(pPutMsgOpts, context, pReason)) == nullptr)) {
        restoreFormat(hconn, chain.dataFormat, ppMsgDesc, outChain.formatField, pPutMsgOpts, 0);
        free(output);
        return 2;
    }
    memcpy(context->putFormat, chain.dataFormat, VX_FORMAT_LENGTH);
    context->putBufferLength = *pBufferLength;
    context->putBuffer = *ppBuffer != nullptr ? *ppBuffer : kNullBuffer;
    context->putHeaderChain = outChain;
    *ppBuffer = output;
    *pBufferLength = outputLength;
    if (artificial != nullptr)
        *ppMsgDesc = artificial;
    return 0;
}

// What the after step undoes, in this order: the buffer, the artificial
// descriptor, the save area. Inlined, so that a put that left nothing costs
// the test only.
inline __attribute__((always_inline)) void cleanUpPut(ConnContext *context, PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength,
                VXPTR *ppBuffer)
{
    if (context == nullptr || !svxiPutSaved(context))
        return; // an unprotected put left nothing
    if (context->putBuffer != nullptr && ppBuffer != nullptr && pBufferLength != nullptr)
        svxiPutRestoreBuffer(context, ppBuffer, pBufferLength);
    if (context->putArtificialMd != 0 && ppMsgDesc != nullptr && *ppMsgDesc != nullptr &&
        ppPutMsgOpts != nullptr && *ppPutMsgOpts != nullptr)
        svxiPutFreeArtificialMsgDesc(ppMsgDesc, ppPutMsgOpts, context);
    clearPutSaveArea(context);
}

void reportPut(const ConnContext *context, const SvxiObject *pObject, VXLONG compCode, VXLONG reason)
{
    if (compCode == VXCC_FAILED) {
        TRACE_PUT(1, "Error detected in VXPUT: reason %d; object is %s / %s, qmgr name is %s\n", (int)reason,
                  pObject->openName, pObject->objectName, context->qmgrName);
    } else if (pObject->policy.qop == SVXOP_QOP_INTEGRITY) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1413I, pObject->objectName);
    } else {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1414I, pObject->objectName);
    }
}

// The codes to report through are there: the entry is traced (level: the
// step's level read at its entry). Otherwise nothing can be reported and
// nothing is done.
inline __attribute__((always_inline)) bool entered(PVXLONG pCompCode, PVXLONG pReason, const char *function, uint32_t level)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_PUT(2, "Illegal parameters: pCompCode or pReason are NULL\n");
        return false;
    }
    TRACE_PUT_AT(level, 4, "\nAPI ENTRY: %s\n", function);
    return true;
}

// The put's parameters at level 9; absent arguments show as none.
// Inlined, so that with the level off a call costs the level test only.
inline __attribute__((always_inline)) void
displayPut(uint32_t level, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts,
           PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode, PVXLONG pReason)
{
    if (level < 9)
        return;
    rkvx_display_vxput_parms(vxm_svc_handle, RK_VXM_VXPUT, 9, pHconn != nullptr ? *pHconn : 0,
                             pHobj != nullptr ? *pHobj : 0,
                             ppMsgDesc != nullptr ? *ppMsgDesc : nullptr,
                             ppPutMsgOpts != nullptr ? *ppPutMsgOpts : nullptr,
                             pBufferLength != nullptr ? *pBufferLength : 0,
                             ppBuffer != nullptr ? *ppBuffer : nullptr, pCompCode, pReason);
}

} // namespace

extern "C" void svxiPutBefore(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                              PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode,
                              PVXLONG pReason)
{
    const uint32_t level = rk_svc_level(vxm_svc_handle, RK_VXM_VXPUT);
    if (!entered(pCompCode, pReason, __func__, level))
        return;
    ConnContext *context = svxiGetConnContext(pExitParms);
    if (context != nullptr)
        svxiBeginCall(context);
    VXLONG reason = VXRC_NONE;
    SvxiObject *object = nullptr;
    if (svxiPutValidateInput(pExitParms, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts, pBufferLength, ppBuffer,
                             &reason) != 0) {
        // reason set
    } else if (context == nullptr) {
        TRACE_PUT(2, "Illegal state: no connection context found\n");
        reason = VXRC_HCONN_ERROR;
    } else {
        if (svxiFindNode(&context->objectList, *pHobj, &object) != 0) {
            TRACE_PUT(1, "Could not resolve object information from Hobj\n");
            RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1400E, (int)VXRC_HOBJ_ERROR);
            reason = VXRC_HOBJ_ERROR;
        } else {
            context->currentObject = object;
            if (object->policy.qop != SVXOP_QOP_NONE)
                protectPut(context, object, *pHconn, ppMsgDesc, *ppPutMsgOpts, pBufferLength, ppBuffer,
                           &reason);
        }
    }
    if (reason != VXRC_NONE)
        svxiSkipCall(pExitParms, context, pCompCode, pReason, reason);
    TRACE_PUT_AT(level, 4, "\nAPI EXIT %s\n", __func__);
    displayPut(level, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts, pBufferLength, ppBuffer, pCompCode, pReason);
}

extern "C" void svxiPutAfter(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                             PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode,
                             PVXLONG pReason)
{
    const uint32_t level = rk_svc_level(vxm_svc_handle, RK_VXM_VXPUT);
    if (!entered(pCompCode, pReason, __func__, level))
        return;
    ConnContext *context = svxiGetConnContext(pExitParms);
    VXLONG reason = VXRC_NONE;
    if (svxiPutValidateInput(pExitParms, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts, pBufferLength, ppBuffer,
                             &reason) != 0) {
        *pCompCode = VXCC_FAILED;
        *pReason = reason;
        if (context != nullptr) {
            context->errorInBefore = 0;
            context->currentObject = nullptr;
        }
        return cleanUpPut(context, ppMsgDesc, ppPutMsgOpts, pBufferLength, ppBuffer);
    }
    displayPut(level, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts, pBufferLength, ppBuffer, pCompCode, pReason);
    if (context == nullptr) {
        TRACE_PUT(2, "Illegal state: no connection context found\n");
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_HCONN_ERROR;
        return;
    }
    SvxiObject *object = context->currentObject;
    context->currentObject = nullptr;
    if (context->errorInBefore) {
        TRACE_PUT(1, "Error in svxiPutBefore detected, skipping svxiPutAfter\n");
        context->errorInBefore = 0;
        *pCompCode = VXCC_FAILED;
    } else if (object != nullptr && object->policy.qop == SVXOP_QOP_NONE) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1412I, object->objectName);
    } else if (object != nullptr) {
        restoreFormat(*pHconn, context->putFormat, ppMsgDesc, context->putHeaderChain.formatField,
                      *ppPutMsgOpts, 1);
        reportPut(context, object, *pCompCode, *pReason);
    }
    cleanUpPut(context, ppMsgDesc, ppPutMsgOpts, pBufferLength, ppBuffer);
    TRACE_PUT_AT(level, 4, "\nAPI EXIT %s\n", __func__);
    displayPut(level, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts, pBufferLength, ppBuffer, pCompCode, pReason);
}
