// Descriptor fields and message properties: one accessor family over the
// descriptor and the properties Root.VXMD.<field> of message handles.
#include "core/intercpt/svxiprp.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

// The Format field's default: VX_FORMAT_LENGTH blanks. A reader that cannot take the field from a
// descriptor and finds no handle with the property returns this.
const VXCHAR kBlankFormat[VX_FORMAT_LENGTH] = {' ', ' ', ' ', ' ',
                                               ' ', ' ', ' ', ' '};
// A shared all-zero default for the byte-string, character and integer fields below. Each reader
// copies only its own field's length from it, so a field longer than VX_Q_NAME_LENGTH could not
// use it.
const VXBYTE kZeros[VX_Q_NAME_LENGTH] = {0};
// The Encoding default. It is held in a variable so that MdField can point at it like the other
// defaults.
const VXLONG kNativeEncoding = VXENC_NATIVE;

// One descriptor field as the accessors see it.
struct MdField {
    // The byte offset of the field in VXMD. fieldIn adds it to a descriptor's address to reach the
    // field in place.
    size_t offset; // in VXMD
    const char *property;
    // The property type given to the inquiry and the set. With VXIMPO_CONVERT_TYPE, the value
    // comes back in this type whatever type was stored.
    VXLONG type;
    // The number of bytes copied to and from the caller's value, the descriptor and the default.
    VXLONG length;
    const void *defaultValue;
    // A printf format with one %d, which takes the reason code in traceFailure.
    const char *getFailure; // trace text with the reason
    // Null for the fields that have no writer here. Only kFormat, kEncoding and kCcsid reach
    // traceFailure with their setFailure.
    const char *setFailure; // for the writers
};

// There is one table entry per descriptor field. The readers and writers below differ only in
// which entry they pass.
const MdField kFormat = {
    offsetof(VXMD, Format), "Root.VXMD.Format", VXTYPE_STRING,
    VX_FORMAT_LENGTH, kBlankFormat,
    "Error while getting VXMD.Format value, ReasonCode = %d",
    "Error while setting VXMD.Format, ReasonCode = %d"};
const MdField kMsgId = {
    offsetof(VXMD, MsgId), "Root.VXMD.MsgId", VXTYPE_BYTE_STRING,
    VX_MSG_ID_LENGTH, kZeros,
    "Error while getting VXMD.MsgId value, ReasonCode = %d", nullptr};
const MdField kCorrelId = {
    offsetof(VXMD, CorrelId), "Root.VXMD.CorrelId", VXTYPE_BYTE_STRING,
    VX_CORREL_ID_LENGTH, kZeros,
    "Error while getting VXMD.CorrelId value, ReasonCode = %d", nullptr};
const MdField kReplyToQMgr = {
    offsetof(VXMD, ReplyToQMgr), "Root.VXMD.ReplyToQMgr", VXTYPE_STRING,
    VX_Q_MGR_NAME_LENGTH, kZeros,
    "Error while getting VXMD.ReplyToQMgr value , ReasonCode = %d", nullptr};
const MdField kReplyToQ = {
    offsetof(VXMD, ReplyToQ), "Root.VXMD.ReplyToQ", VXTYPE_STRING,
    VX_Q_NAME_LENGTH, kZeros,
    "Error while getting VXMD.ReplyToQ value, ReasonCode = %d", nullptr};
const MdField kEncoding = {
    offsetof(VXMD, Encoding), "Root.VXMD.Encoding", VXTYPE_INT32,
    sizeof(VXLONG), &kNativeEncoding,
    "Error while getting VXMD.Encoding value , ReasonCode = %d",
    "Error while setting VXMD.Encoding, ReasonCode = %d"};
const MdField kCcsid = {
    offsetof(VXMD, CodedCharSetId), "Root.VXMD.CodedCharSetId", VXTYPE_INT32,
    sizeof(VXLONG), kZeros,
    "Error while getting VXMD.CodedCharSetId value, ReasonCode = %d",
    "Error while setting VXMD.CodedCharSetId, ReasonCode = %d"};
const MdField kPersistence = {
    offsetof(VXMD, Persistence), "Root.VXMD.Persistence", VXTYPE_INT32,
    sizeof(VXLONG), kZeros,
    "Error while getting VXMD.Persistence value, ReasonCode = %d", nullptr};
const MdField kPutApplType = {
    offsetof(VXMD, PutApplType), "Root.VXMD.PutApplType", VXTYPE_INT32,
    sizeof(VXLONG), kZeros,
    "Error while getting VXMD.PutApplType value, ReasonCode = %d", nullptr};
const MdField kPutApplName = {
    offsetof(VXMD, PutApplName), "Root.VXMD.PutApplName", VXTYPE_STRING,
    VX_PUT_APPL_NAME_LENGTH, kZeros,
    "Error while getting VXMD.PutApplName value, ReasonCode = %d", nullptr};
const MdField kPutDate = {
    offsetof(VXMD, PutDate), "Root.VXMD.PutDate", VXTYPE_STRING,
    VX_PUT_DATE_LENGTH, kZeros,
    "Error while getting VXMD.PutDate value, ReasonCode = %d", nullptr};
const MdField kPutTime = {
    offsetof(VXMD, PutTime), "Root.VXMD.PutTime", VXTYPE_STRING,
    VX_PUT_TIME_LENGTH, kZeros,
    "Error while getting VXMD.PutTime value, ReasonCode = %d", nullptr};

// A nonzero getFlag traces under the get subcomponent and zero traces under the put one. The same
// flag picks the side in every accessor.
uint32_t subcompOf(int getFlag)
{
    return getFlag != 0 ? RK_VXM_VXGET : RK_VXM_VXPUT;
}

PVXMD descriptorOf(PVXMD *ppMsgDesc)
{
    // This makes both a null ppMsgDesc and a null *ppMsgDesc read as "no descriptor".
    return ppMsgDesc != nullptr ? *ppMsgDesc : nullptr;
}

VXBYTE *fieldIn(PVXMD pMsgDesc, const MdField &f)
{
    return reinterpret_cast<VXBYTE *>(pMsgDesc) + f.offset;
}

void traceFailure(int getFlag, const char *text, VXLONG reason)
{
    // The trace level is checked first, so the text is only formatted when level 1 is on.
    if (!RK_TRACE_ON(vxm_svc_handle, subcompOf(getFlag), 1))
        return;
    char line[128];
    // snprintf truncates the formatted text to 127 characters plus the terminator.
    snprintf(line, sizeof line, text, (int)reason);
    RK_TRACE(vxm_svc_handle, subcompOf(getFlag), 1, "\n%s\n", line);
}

bool getOptionsHandle(PVXGMO pGetMsgOpts)
{
    // The get options only carry a MsgHandle from version 4. VXGMO_NO_PROPERTIES means the get
    // returns no properties, so there is no handle to use.
    return pGetMsgOpts != nullptr && pGetMsgOpts->Version >= VXGMO_VERSION_4 &&
           (pGetMsgOpts->Options & VXGMO_NO_PROPERTIES) == 0 &&
           svxiMsgHandleValid(pGetMsgOpts->MsgHandle);
}

bool putOptionsHandles(PVXPMO pPutMsgOpts)
{
    // NewMsgHandle and OriginalMsgHandle exist only from version 3 of the put options. Their
    // validity is checked per handle by the callers.
    return pPutMsgOpts != nullptr && pPutMsgOpts->Version >= VXPMO_VERSION_3;
}

// The reader of one field: the descriptor's copy, else the property; a
// property that exists on no usable handle leaves the default and 0/0.
void getField(const MdField &f, VXHCONN hconn, void *pValue, PVXMD *ppMsgDesc,
              int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
              PVXLONG pCompCode, PVXLONG pReason)
{
    // When descriptor and options are all absent, the codes are already 2/VXRC_API_EXIT_ERROR and
    // the value is left untouched.
    if (svxiPrpValidateParms(ppMsgDesc, pGetMsgOpts, pPutMsgOpts, pCompCode,
                             pReason) != 0)
        return;
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
    // When the descriptor is the source, it is the only source. No property is asked even if one
    // exists.
    if (svxiPrpShouldGetFromVxmd(ppMsgDesc, pPutMsgOpts, getFlag)) {
        memcpy(pValue, fieldIn(*ppMsgDesc, f), (size_t)f.length);
        return;
    }
    // The default is written before the inquiry. If no usable handle answers, svxiPropGet leaves
    // the value and the 0/0 codes as they are.
    memcpy(pValue, f.defaultValue, (size_t)f.length);
    svxiPropGet(hconn, pGetMsgOpts, pPutMsgOpts, f.property, f.type, pValue,
                f.length, pCompCode, pReason);
    // "Not available" is not an error for a reader. The default is written again whatever the
    // inquiry left in the value, and the codes are reset to OK.
    if (svxiPrpNotFound(*pCompCode, *pReason)) {
        memcpy(pValue, f.defaultValue, (size_t)f.length);
        *pCompCode = VXCC_OK;
        *pReason = VXRC_NONE;
    } else if (*pCompCode == VXCC_FAILED) {
        // Any other failure keeps its codes for the caller. The value may then hold the default or
        // what the inquiry wrote.
        traceFailure(getFlag, f.getFailure, *pReason);
    }
}

// Writers of encoding and CCSID: the descriptor on the get side, then the
// property.
void setLongField(const MdField &f, VXHCONN hconn, VXLONG value,
                  PVXMD *ppMsgDesc, int getFlag, PVXGMO pGetMsgOpts,
                  PVXPMO pPutMsgOpts, PVXLONG pCompCode, PVXLONG pReason)
{
    if (svxiPrpValidateParms(ppMsgDesc, pGetMsgOpts, pPutMsgOpts, pCompCode,
                             pReason) != 0)
        return;
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
    PVXMD md = descriptorOf(ppMsgDesc);
    // The descriptor is only written on the get side. On the put side the field goes only to the
    // properties.
    if (md != nullptr && getFlag != 0)
        memcpy(fieldIn(md, f), &value, sizeof value);
    // The property is set whether or not the descriptor was written. The codes end as svxiPropSet
    // leaves them.
    svxiPropSet(hconn, getFlag, pGetMsgOpts, pPutMsgOpts, f.property, f.type,
                &value, f.length, pCompCode, pReason);
    if (*pCompCode == VXCC_FAILED)
        traceFailure(getFlag, f.setFailure, *pReason);
}

} // namespace

extern "C" int svxiMsgHandleValid(VXHMSG hmsg)
{
    return hmsg != VXHM_NONE && hmsg != VXHM_UNUSABLE_HMSG;
}

extern "C" int svxiPrpValidateParms(PVXMD *ppMsgDesc, PVXGMO pGetMsgOpts,
                                    PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                                    PVXLONG pReason)
{
    // Any one of the three is enough to go on. Which one the field is then taken from is decided
    // by the caller.
    if (descriptorOf(ppMsgDesc) != nullptr || pGetMsgOpts != nullptr ||
        pPutMsgOpts != nullptr)
        return 0;
    // This trace is written under the utility subcomponent regardless of side.
    RK_TRACE(vxm_svc_handle, RK_VXM_UTILITY, 1,
             "\nAll mandatory parameters passed to the function are NULL\n");
    *pCompCode = VXCC_FAILED;
    *pReason = VXRC_API_EXIT_ERROR;
    return 1;
}

/* Only a present descriptor is ever read: without one the fields come from
 * the properties, whatever the put options say. */
extern "C" int svxiPrpShouldGetFromVxmd(PVXMD *ppMsgDesc, PVXPMO pPutMsgOpts,
                                        int getFlag)
{
    if (descriptorOf(ppMsgDesc) == nullptr)
        return 0;
    return getFlag != 0 || pPutMsgOpts == nullptr ||
           (pPutMsgOpts->Options & VXPMO_MD_FOR_OUTPUT_ONLY) == 0;
}

extern "C" void svxiInqmp(VXHCONN hconn, VXHMSG hmsg, const char *name,
                          VXLONG type, void *value, VXLONG length,
                          PVXLONG pCompCode, PVXLONG pReason)
{
    // Asks for the value converted to the requested type and encoding. A property stored as a
    // string can still be read into a VXLONG.
    VXIMPO impo = VXIMPO_DEFAULT;
    impo.Options = VXIMPO_CONVERT_VALUE | VXIMPO_CONVERT_TYPE;
    VXCHARV propName = VXCHARV_DEFAULT;
    // The name is passed as a null-terminated variable-length string, so name must end with a null
    // character.
    propName.VSPtr = const_cast<char *>(name);
    propName.VSLength = VXVS_NULL_TERMINATED;
    VXPD pd = VXPD_DEFAULT;
    // The returned length of the property is not reported to the caller. Only the value and the
    // codes are.
    VXLONG dataLength = 0;
    // type is passed by address. Any type the call returns lands in this function's copy, not the
    // caller's.
    svxomVXINQMP(hconn, hmsg, &impo, &propName, &pd, &type, length, value,
                 &dataLength, pCompCode, pReason);
}

extern "C" void svxiSetmp(VXHCONN hconn, VXHMSG hmsg, const char *name,
                          VXLONG type, const void *value, VXLONG length,
                          PVXLONG pCompCode, PVXLONG pReason)
{
    // Default put-property options. The property descriptor is also left at its default.
    VXSMPO smpo = VXSMPO_DEFAULT;
    VXCHARV propName = VXCHARV_DEFAULT;
    propName.VSPtr = const_cast<char *>(name);
    propName.VSLength = VXVS_NULL_TERMINATED;
    VXPD pd = VXPD_DEFAULT;
    svxomVXSETMP(hconn, hmsg, &smpo, &propName, &pd, type, length,
                 const_cast<void *>(value), pCompCode, pReason);
}

extern "C" int svxiPrpNotFound(VXLONG compCode, VXLONG reason)
{
    return compCode == VXCC_FAILED && reason == VXRC_PROPERTY_NOT_AVAILABLE;
}

/* On the put side the field is what the queue manager stores: the new
 * handle's property when it was set there, whatever its value (blanks
 * too), else the original handle's. A property never set on a handle
 * answers "not available". */
extern "C" void svxiPropGet(VXHCONN hconn, PVXGMO pGetMsgOpts,
                            PVXPMO pPutMsgOpts, const char *name, VXLONG type,
                            void *value, VXLONG length, PVXLONG pCompCode,
                            PVXLONG pReason)
{
    // On the get side the result is the get handle's inquiry. When put options with handles are
    // also given, the put-side inquiries below override the codes.
    if (getOptionsHandle(pGetMsgOpts))
        svxiInqmp(hconn, pGetMsgOpts->MsgHandle, name, type, value, length,
                  pCompCode, pReason);
    if (!putOptionsHandles(pPutMsgOpts))
        return;
    // When the new handle has the property, its result stands, even a failure other than "not
    // available".
    if (svxiMsgHandleValid(pPutMsgOpts->NewMsgHandle)) {
        svxiInqmp(hconn, pPutMsgOpts->NewMsgHandle, name, type, value, length,
                  pCompCode, pReason);
        if (!svxiPrpNotFound(*pCompCode, *pReason))
            return;
    }
    // With neither handle valid, the codes and value keep whatever the new handle's inquiry, if
    // any, left.
    if (!svxiMsgHandleValid(pPutMsgOpts->OriginalMsgHandle))
        return;
    // The original handle is read into a zeroed work buffer. The caller's value only changes when
    // that inquiry does not fail, so a miss on both handles leaves the default.
    void *work = calloc(1, (size_t)length);
    if (work == nullptr) {
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_RESOURCE_PROBLEM;
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1001E);
        return;
    }
    svxiInqmp(hconn, pPutMsgOpts->OriginalMsgHandle, name, type, work, length,
              pCompCode, pReason);
    // A warning completion still copies, because only VXCC_FAILED is treated as no value.
    if (*pCompCode != VXCC_FAILED)
        memcpy(value, work, (size_t)length);
    free(work);
}

/* On the put side only the handle the put takes the property from is
 * written: the new handle when the property is set there, else the
 * original handle when it is set there. A property set on neither stays
 * unset (the put takes the descriptor's default), so that writing back
 * what svxiPropGet read leaves each handle exactly as it was. An inquiry
 * that fails otherwise fails the write. */
extern "C" void svxiPropSet(VXHCONN hconn, int getFlag, PVXGMO pGetMsgOpts,
                            PVXPMO pPutMsgOpts, const char *name, VXLONG type,
                            const void *value, VXLONG length,
                            PVXLONG pCompCode, PVXLONG pReason)
{
    (void)getFlag; // the options say which handle to write
    // On the get side the get handle is always written. The put-side logic below runs as well when
    // put options are also given.
    if (getOptionsHandle(pGetMsgOpts))
        svxiSetmp(hconn, pGetMsgOpts->MsgHandle, name, type, value, length,
                  pCompCode, pReason);
    if (!putOptionsHandles(pPutMsgOpts))
        return;
    // One byte is allocated for a zero length, so a null result only ever means out of memory. The
    // buffer only receives inquiry output that is then thrown away.
    void *work = malloc(length > 0 ? (size_t)length : 1);
    if (work == nullptr) {
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_RESOURCE_PROBLEM;
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1001E);
        return;
    }
    VXHMSG holder = VXHM_NONE;
    // The new handle is tried before the original, matching the order svxiPropGet reads them in.
    // The first handle whose inquiry does anything other than "not available" is the holder, even
    // if that inquiry failed.
    for (VXHMSG handle : {pPutMsgOpts->NewMsgHandle, pPutMsgOpts->OriginalMsgHandle}) {
        if (!svxiMsgHandleValid(handle))
            continue;
        svxiInqmp(hconn, handle, name, type, work, length, pCompCode, pReason);
        if (!svxiPrpNotFound(*pCompCode, *pReason)) {
            holder = handle;
            break;
        }
    }
    free(work);
    // The "not available" codes from the inquiries are not a failure of the write, so they are
    // reset to 0/0.
    if (holder == VXHM_NONE) {
        *pCompCode = VXCC_OK;
        *pReason = VXRC_NONE;
    } else if (*pCompCode != VXCC_FAILED) {
        svxiSetmp(hconn, holder, name, type, value, length, pCompCode, pReason);
    }
}

// Each reader needs pValue to hold the field's full length in bytes (for example VX_FORMAT_LENGTH
// for svxiGetFormat), because getField copies that many bytes into it.
#define SVXI_READER(function, field, type)                                     \
    extern "C" void function(VXHCONN hconn, type pValue, PVXMD *ppMsgDesc,     \
                             int getFlag, PVXGMO pGetMsgOpts,                  \
                             PVXPMO pPutMsgOpts, PVXLONG pCompCode,            \
                             PVXLONG pReason)                                  \
    {                                                                          \
        getField(field, hconn, pValue, ppMsgDesc, getFlag, pGetMsgOpts,        \
                 pPutMsgOpts, pCompCode, pReason);                             \
    }

SVXI_READER(svxiGetFormat, kFormat, VXCHAR *)
SVXI_READER(svxiGetMsgid, kMsgId, VXBYTE *)
SVXI_READER(svxiGetCorrelid, kCorrelId, VXBYTE *)
SVXI_READER(svxiGetReplyToQmgr, kReplyToQMgr, VXCHAR *)
SVXI_READER(svxiGetReplytoQ, kReplyToQ, VXCHAR *)
SVXI_READER(svxiGetEncoding, kEncoding, PVXLONG)
SVXI_READER(svxiGetCcsid, kCcsid, PVXLONG)
SVXI_READER(svxiGetPersistence, kPersistence, PVXLONG)
SVXI_READER(svxiGetPutApplType, kPutApplType, PVXLONG)
SVXI_READER(svxiGetPutApplName, kPutApplName, VXCHAR *)
SVXI_READER(svxiGetPutDate, kPutDate, VXCHAR *)
SVXI_READER(svxiGetPutTime, kPutTime, VXCHAR *)

/* A format field inside a header of the message takes the format alone.
 * Otherwise the descriptor takes it only when one is present, and the
 * message handles only when the descriptor is not what a put takes its
 * fields from: the application's handles keep what it set in them. */
extern "C" void svxiSetFormat(VXHCONN hconn, const VXCHAR *pFormat,
                              PVXMD *ppMsgDesc, VXCHAR *pFormatField,
                              int getFlag, PVXGMO pGetMsgOpts,
                              PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                              PVXLONG pReason)
{
    if (svxiPrpValidateParms(ppMsgDesc, pGetMsgOpts, pPutMsgOpts, pCompCode,
                             pReason) != 0)
        return;
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
    PVXMD md = descriptorOf(ppMsgDesc);
    // A format field that is not the descriptor's own Format is written alone. No descriptor or
    // property is touched, and a null pFormat is not checked.
    if (pFormatField != nullptr &&
        (md == nullptr || pFormatField != md->Format)) {
        memcpy(pFormatField, pFormat, VX_FORMAT_LENGTH);
        return;
    }
    // When get options are given, the descriptor is written even though getFlag is 0. On the put
    // side it is written only when VXPMO_MD_FOR_OUTPUT_ONLY is off.
    if (md != nullptr &&
        (getFlag != 0 || pGetMsgOpts != nullptr ||
         (pPutMsgOpts != nullptr &&
          (pPutMsgOpts->Options & VXPMO_MD_FOR_OUTPUT_ONLY) == 0)))
        memcpy(md->Format, pFormat, VX_FORMAT_LENGTH);
    // A put that reads its fields from the descriptor needs no property. For example, a put
    // without VXPMO_MD_FOR_OUTPUT_ONLY returns here after writing md->Format.
    if (pPutMsgOpts != nullptr && svxiPrpShouldGetFromVxmd(ppMsgDesc, pPutMsgOpts, 0))
        return;
    // This is reached on the get side, by a put whose descriptor is output only, or by a put with
    // no descriptor.
    svxiPropSet(hconn, getFlag, pGetMsgOpts, pPutMsgOpts, kFormat.property,
                kFormat.type, pFormat, kFormat.length, pCompCode, pReason);
    if (*pCompCode == VXCC_FAILED)
        traceFailure(getFlag, kFormat.setFailure, *pReason);
}

extern "C" void svxiSetEncoding(VXHCONN hconn, VXLONG encoding,
                                PVXMD *ppMsgDesc, int getFlag,
                                PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                                PVXLONG pCompCode, PVXLONG pReason)
{
    setLongField(kEncoding, hconn, encoding, ppMsgDesc, getFlag, pGetMsgOpts,
                 pPutMsgOpts, pCompCode, pReason);
}

extern "C" void svxiSetCcsid(VXHCONN hconn, VXLONG ccsid, PVXMD *ppMsgDesc,
                             int getFlag, PVXGMO pGetMsgOpts,
                             PVXPMO pPutMsgOpts, PVXLONG pCompCode,
                             PVXLONG pReason)
{
    setLongField(kCcsid, hconn, ccsid, ppMsgDesc, getFlag, pGetMsgOpts,
                 pPutMsgOpts, pCompCode, pReason);
}

extern "C" void svxiCopyVxmd(PVXMD pTarget, const VXMD *pSource)
{
    // Copies the version 1 part of VXMD and adds the version 2 part only when the source has it.
    // The target takes the source's Version along with the bytes.
    if (pTarget == nullptr || pSource == nullptr)
        return;
    memcpy(pTarget, pSource, VXMD_LENGTH_1);
    if (pSource->Version >= VXMD_VERSION_2)
        memcpy(reinterpret_cast<VXBYTE *>(pTarget) + VXMD_LENGTH_1,
               reinterpret_cast<const VXBYTE *>(pSource) + VXMD_LENGTH_1,
               VXMD_LENGTH_2 - VXMD_LENGTH_1);
}

// Copies the fields but keeps the target's own Version. The version 2 part is copied only when
// both are version 2 or later.
extern "C" void svxiCopyVxmdFields(PVXMD pTarget, const VXMD *pSource)
{
    if (pTarget == nullptr || pSource == nullptr)
        return;
    const VXLONG version = pTarget->Version;
    const bool both2 = version >= VXMD_VERSION_2 && pSource->Version >= VXMD_VERSION_2;
    // For example, a version 1 target and a version 2 source copy VXMD_LENGTH_1 bytes, and Version
    // stays 1.
    memcpy(pTarget, pSource, both2 ? VXMD_LENGTH_2 : VXMD_LENGTH_1);
    pTarget->Version = version;
}

extern "C" void svxiCopyVxgmo(PVXGMO pTarget, const VXGMO *pSource)
{
    if (pTarget == nullptr || pSource == nullptr)
        return;
    static const size_t kEnds[] = {VXGMO_LENGTH_1, VXGMO_LENGTH_2,
                                   VXGMO_LENGTH_3, VXGMO_LENGTH_4};
    // The source version is clamped to 1..4 to index kEnds. Version 0 copies VXGMO_LENGTH_1, 2
    // copies VXGMO_LENGTH_2, and anything above 4 copies VXGMO_LENGTH_4.
    size_t versions = pSource->Version < VXGMO_VERSION_1 ? 1
                      : pSource->Version > VXGMO_VERSION_4
                          ? VXGMO_VERSION_4
                          : (size_t)pSource->Version;
    // The target takes the source's Version with the copied bytes.
    memcpy(pTarget, pSource, kEnds[versions - 1]);
}
