// Conversion of a consumer's unprotected data before its callback.
#include "apiexit/svxxConvert.h"

#include <stdlib.h>
#include <string.h>

#include <vx/vxxc.h>

#include "core/intercpt/svxiprp.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

#define TRACE_CB(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXCALLBACK, level, __VA_ARGS__)

namespace {

struct MinLength {
    const char *format;
    VXLONG length;
};

// Headers that cannot be converted when cut short.
const MinLength kMinLengths[] = {
    {VXFMT_RF_HEADER_2, 36},    {VXFMT_RF_HEADER, 32},     {VXFMT_WORK_INFO_HEADER, 120},
    {VXFMT_MD_EXTENSION, 72},   {VXFMT_REF_MSG_HEADER, 108}, {VXFMT_DEAD_LETTER_HEADER, 172},
    {VXFMT_NEB_HEADER, 84},     {VXFMT_TRIGGER, 684},
};

// Any character takes at most this many bytes in a code set VXXDX converts
// into, so that this many output bytes per input byte hold any conversion.
const VXLONG kMostBytesPerByte = 4;

bool conversionAsked(const VXGMO *pSavedGmo, VXLONG compCode, VXLONG reason)
{
    return compCode != VXCC_FAILED && reason != VXRC_TRUNCATED_MSG_FAILED &&
           (pSavedGmo->Options & VXGMO_CONVERT) != 0;
}

// The bytes to convert: the data present in the buffer (as the get options'
// returned length counts them from version 3 on); 0 when there are too few.
VXLONG convertibleLength(const VXMD *pMsgDesc, const VXGMO *pGetMsgOpts, VXLONG bufferLength,
                         VXLONG dataLength)
{
    VXLONG length = dataLength < bufferLength ? dataLength : bufferLength;
    if (pGetMsgOpts != nullptr && pGetMsgOpts->Version >= VXGMO_VERSION_3 &&
        pGetMsgOpts->ReturnedLength < length)
        length = pGetMsgOpts->ReturnedLength;
    if (length < 1) {
        TRACE_CB(4, "\n insufficient data length, bailing out");
        return 0;
    }
    if (length < svxxConvertMinLength(pMsgDesc->Format)) {
        TRACE_CB(4, "\n not enough data to convert format %.8s", pMsgDesc->Format);
        return 0;
    }
    return length;
}

// The completion code and reason after the conversion. A truncation the
// delivery reports (2079) stays the reason, as it does for a get the
// queue manager converts. Converted data that does not fit the buffer is
// 1/2120, as the queue manager answers such a get. Data left as delivered
// (refused as too big, or not converted at all) is whole and labelled as
// it is: a warning with the conversion's reason, as a get whose
// conversion fails, so that the consumer of a removed message still
// takes it.
void takeCodes(const VXDXP &block, bool copied, bool overflows, PVXLONG pCompCode,
               PVXLONG pReason)
{
    if (*pReason == VXRC_TRUNCATED_MSG_ACCEPTED)
        return;
    if (copied && overflows) {
        *pCompCode = VXCC_WARNING;
        *pReason = VXRC_CONVERTED_MSG_TOO_BIG;
    } else if (block.Reason != VXRC_NONE) {
        *pCompCode = copied ? block.CompCode : VXCC_WARNING;
        *pReason = block.Reason;
    }
}

// The descriptor, data length and returned length describe the converted
// bytes now in the buffer: the data length is the whole converted length
// (of a truncated message, with the bytes never delivered), the returned
// length what the buffer holds of it.
void relabel(VXHCONN hconn, PVXMD *ppMsgDesc, PVXGMO pGetMsgOpts, const VXDXP &block,
             VXLONG converted, VXLONG bufferLength, PVXLONG pDataLength, PVXLONG pCompCode,
             PVXLONG pReason)
{
    TRACE_CB(4, "Data conversion was successful. Converted data length is %d\n",
             (int)block.DataLength);
    *pDataLength = *pReason == VXRC_TRUNCATED_MSG_ACCEPTED
                       ? block.DataLength + (*pDataLength - converted)
                       : block.DataLength;
    if (pGetMsgOpts != nullptr && pGetMsgOpts->Version >= VXGMO_VERSION_3)
        pGetMsgOpts->ReturnedLength = block.DataLength < bufferLength ? block.DataLength : bufferLength;
    VXLONG cc = VXCC_OK, rc = VXRC_NONE;
    svxiSetEncoding(hconn, block.Encoding, ppMsgDesc, 1, pGetMsgOpts, nullptr, &cc, &rc);
    if (cc != VXCC_FAILED)
        svxiSetCcsid(hconn, block.CodedCharSetId, ppMsgDesc, 1, pGetMsgOpts, nullptr, &cc, &rc);
    if (cc == VXCC_FAILED) {
        *pCompCode = VXCC_FAILED;
        *pReason = rc;
    }
}

// VXXDX answered that the converted bytes did not all fit, and gave what fit.
bool cutShort(const VXDXP &block)
{
    return block.CompCode == VXCC_WARNING && block.Reason == VXRC_CONVERTED_MSG_TOO_BIG &&
           block.ExitResponse == VXXDR_OK;
}

// VXXDX of length bytes of the buffer into a zeroed output buffer of room
// bytes, the block filled from the request; nullptr when there is no memory.
char *convertInto(const VXDXP &request, PVXMD pMsgDesc, VXLONG length, VXPTR buffer, VXLONG room,
                  VXDXP *block)
{
    char *out = static_cast<char *>(calloc(1, (size_t)room));
    if (out == nullptr)
        return nullptr;
    *block = request;
    svxomVXXDX(block, pMsgDesc, length, buffer, room, out);
    return out;
}

void release(char *out, VXLONG room)
{
    explicit_bzero(out, (size_t)room); // it held clear data
    free(out);
}

void convertData(VXHCONN hconn, PVXMD *ppMsgDesc, PVXGMO pGetMsgOpts, const VXMD *pSavedMd,
                 const VXGMO *pSavedGmo, VXPTR buffer, VXLONG bufferLength, PVXLONG pDataLength,
                 PVXLONG pCompCode, PVXLONG pReason)
{
    PVXMD pMsgDesc = *ppMsgDesc;
    VXLONG length = convertibleLength(pMsgDesc, pGetMsgOpts, bufferLength, *pDataLength);
    if (length == 0)
        return;
    TRACE_CB(4, "Data received in callback needs to be converted\n");
    VXDXP request = VXDXP_DEFAULT;
    request.Version = VXDXP_VERSION_1;
    request.ExitOptions = 0;
    request.AppOptions = pSavedGmo->Options;
    request.Encoding = pSavedMd->Encoding;
    request.CodedCharSetId = pSavedMd->CodedCharSetId;
    request.DataLength = length;
    request.CompCode = VXCC_WARNING;
    request.Reason = VXRC_NOT_CONVERTED;
    request.ExitResponse = VXXDR_CONVERSION_FAILED;
    request.Hconn = hconn;
    VXDXP block;
    VXLONG room = bufferLength;
    char *out = convertInto(request, pMsgDesc, length, buffer, room, &block);
    // Converted data that does not fit is converted again with room for all
    // of it, so that the consumer learns its whole length.
    if (out != nullptr && cutShort(block) && room < kMostBytesPerByte * length) {
        release(out, room);
        room = kMostBytesPerByte * length;
        out = convertInto(request, pMsgDesc, length, buffer, room, &block);
    }
    if (out == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXCALLBACK, KLVDM1001E);
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_RESOURCE_PROBLEM;
        return;
    }
    // Converted bytes are taken whole, or truncated when they did not fit
    // and are labelled converted; anything else leaves the data as it came.
    bool copied = block.CompCode == VXCC_OK || cutShort(block);
    if (copied)
        memcpy(buffer, out, (size_t)bufferLength);
    else
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1521E, (int)pMsgDesc->CodedCharSetId,
                   (int)pSavedMd->CodedCharSetId, (int)block.CompCode, (int)block.Reason);
    release(out, room);
    takeCodes(block, copied, cutShort(block) || block.DataLength > bufferLength, pCompCode, pReason);
    if (copied)
        relabel(hconn, ppMsgDesc, pGetMsgOpts, block, length, bufferLength, pDataLength, pCompCode,
                pReason);
    else
        TRACE_CB(4, "Data conversion failed with reason %d.", (int)block.Reason);
}

} // namespace

extern "C" VXLONG svxxConvertMinLength(const VXCHAR *pFormat)
{
    for (const MinLength &row : kMinLengths)
        if (memcmp(pFormat, row.format, VX_FORMAT_LENGTH) == 0)
            return row.length;
    return 0;
}

extern "C" void svxxConvert(PVXHCONN pHconn, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                            const VXMD *pSavedMd, const VXGMO *pSavedGmo, VXPTR buffer,
                            VXLONG bufferLength, PVXLONG pDataLength, PVXLONG pCompCode,
                            PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCALLBACK, 8);
    bool usable = pHconn != nullptr && ppMsgDesc != nullptr && *ppMsgDesc != nullptr &&
                  pSavedMd != nullptr && pSavedGmo != nullptr && buffer != nullptr &&
                  pDataLength != nullptr && pCompCode != nullptr && pReason != nullptr;
    if (usable && conversionAsked(pSavedGmo, *pCompCode, *pReason))
        convertData(*pHconn, ppMsgDesc, ppGetMsgOpts != nullptr ? *ppGetMsgOpts : nullptr,
                    pSavedMd, pSavedGmo, buffer, bufferLength, pDataLength, pCompCode, pReason);
    RK_TRACE_EXIT(vxm_svc_handle, RK_VXM_VXCALLBACK, 8);
}
