// The RKVX header: its template and writer, its reader with byte-order and
// character-set conversion, and its trace display.
#include "core/intercpt/svxirkvx.h"

#include <stddef.h>
#include <string.h>

#include "core/intercpt/svxiconv.h"
#include "util/rkvxsvc/rk_svc.h"

// The header is read from and written into message bytes as a raw struct. Its size and these
// offsets must match on every platform, so the build fails if the layout drifts.
static_assert(sizeof(SvxiRkvxHeader) == SVXI_RKVX_HEADER_SIZE,
              "RKVX header size");
static_assert(offsetof(SvxiRkvxHeader, HeaderSize) == 8, "HeaderSize");
static_assert(offsetof(SvxiRkvxHeader, Reserved1) == 28, "Reserved1");
static_assert(offsetof(SvxiRkvxHeader, OrigFormat) == 32, "OrigFormat");
static_assert(offsetof(SvxiRkvxHeader, Flag) == 40, "Flag");
static_assert(offsetof(SvxiRkvxHeader, QueueName) == 56, "QueueName");

// The template for a protected put. HeaderCCSID, ProtType, OrigSize, Flag and QueueName are filled
// in per message by svxiBuildHeader. The encoding keeps only the integer bits of the native
// encoding.
extern "C" const SvxiRkvxHeader svxiRkvxHeaderTemplate = {
    {'\x52', '\x4B', '\x56', '\x58'}, // R K V X in ASCII
    SVXI_RKVX_MAJOR_VERSION,
    SVXI_RKVX_MINOR_VERSION,
    VXENC_NATIVE & VXENC_INTEGER_MASK,
    0,
    SVXI_RKVX_HEADER_SIZE,
    SVXI_RKVX_HEADER_SIZE,
    SVXI_PROT_NONE,
    0,
    0,
    0,
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
    0,
    {0},
    {0}};

namespace {

const VXCHAR kBlankFormat[VX_FORMAT_LENGTH] = {' ', ' ', ' ', ' ',
                                               ' ', ' ', ' ', ' '};

// The policy's quality of protection as a protection type; -1 for none.
VXLONG protTypeOf(VXLONG qop)
{
    // An unknown quality of protection gives -1, which svxiBuildHeader rejects before any header
    // field is written.
    switch (qop) {
    case SVXOP_QOP_NONE: return SVXI_PROT_NONE;
    case SVXOP_QOP_INTEGRITY: return SVXI_PROT_INTEGRITY;
    case SVXOP_QOP_PRIVACY: return SVXI_PROT_PRIVACY;
    default: return -1;
    }
}

void reverseLong(VXLONG *p)
{
    // Swaps the bytes of one VXLONG in place. It turns a header integer written in the other byte
    // order into the local one.
    svxiReverseBytes(p, sizeof *p);
}

// Converts a character field of the header to the queue manager's CCSID;
// returns the completion code.
VXLONG convertField(VXHCONN hconn, VXLONG from, VXLONG to, VXCHAR *field,
                    VXLONG length, PVXLONG pReason)
{
    VXLONG cc = VXCC_OK;
    // The field is both source and target, so the conversion overwrites the header copy in place.
    // The codes tell the caller whether it succeeded.
    svxiConvertChars(hconn, from, to, field, field, length, &cc, pReason);
    return cc;
}

int invalidHeader(PVXLONG pReason)
{
    // Every structurally invalid RKVX header ends here. It issues KLVDM1503E and sets the security
    // error, and 2 distinguishes this case from getSvxiHeader's 1 (no RKVX header at all).
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1503E);
    *pReason = VXRC_SECURITY_ERROR;
    return 2;
}

} // namespace

extern "C" const char *hdrQopAsString(VXLONG protType)
{
    switch (protType) {
    case SVXI_PROT_NONE: return "NONE";
    case SVXI_PROT_AUTHENTICATION: return "AUTHENTICATION ONLY";
    case SVXI_PROT_PUBLIC_KEY_CERT: return "PUBLIC KEY CERT ONLY";
    case SVXI_PROT_INTEGRITY: return "INTEGRITY";
    case SVXI_PROT_PRIVACY: return "PRIVACY";
    case SVXI_PROT_CHAINING: return "CHAINING";
    // Any value outside the known protection types is shown as "NOT DEFINED" rather than failing
    // the trace.
    default: return "NOT DEFINED";
    }
}

extern "C" int svxiDisplayHeader(const SvxiRkvxHeader *pHeader)
{
    if (pHeader == nullptr) {
        RK_TRACE(vxm_svc_handle, RK_VXM_GENERAL, 9, "\nNo header info\n");
        // A null header is traced and gives 2. A present one always gives 0.
        return 2;
    }
    RK_TRACE(vxm_svc_handle, RK_VXM_GENERAL, 9,
             "\n ------ %s Header -----\n\t StructID : '%.4s'  MajorVersion : "
             "%d MinorVersion :%d \n\t HeaderEncoding : %x, HeaderCCSID: "
             "%d\n\t Dynamic Queue : %s \n\t HeaderSize : %d, DataOffset %d, "
             "ProtType %s\n\t OrigFormat : '%.*s'  OrigSize : %d\n\t Flag is "
             "%s\n",
             "VXZSP", pHeader->StructID, pHeader->MajorVersion,
             pHeader->MinorVersion, pHeader->HeaderEncoding,
             (int)pHeader->HeaderCCSID, pHeader->DynamicQueue ? "yes" : "no",
             (int)pHeader->HeaderSize, (int)pHeader->DataOffset,
             hdrQopAsString(pHeader->ProtType), VX_FORMAT_LENGTH,
             pHeader->OrigFormat, (int)pHeader->OrigSize,
             pHeader->Flag == 1 ? "Set" : "not Set");
    // The queue name is only shown for a dynamic queue, up to 48 characters.
    if (pHeader->DynamicQueue != 0)
        RK_TRACE(vxm_svc_handle, RK_VXM_GENERAL, 9,
                 "\n\tDynamic Queue Info:\n\t%.48s\n", pHeader->QueueName);
    return 0;
}

extern "C" int svxiBuildHeader(VXLONG qmgrCcsid, const SvxiObject *pObject,
                               VXLONG origLength, SvxiRkvxHeader *pHeader,
                               PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXPUT, 8);
    VXLONG protType = protTypeOf(pObject->policy.qop);
    // The policy's qop did not map to a protection type. KLVDM1403E is issued, the reason is set
    // to security error, and the header is left unchanged.
    if (protType < 0) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXPUT, 1,
                 "\nInvalid protection type %d for object %s %s\n",
                 (int)pObject->policy.qop, pObject->openName,
                 pObject->objectName);
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXPUT, KLVDM1403E,
                   (int)pObject->policy.qop, pObject->objectName);
        *pReason = VXRC_SECURITY_ERROR;
        RK_TRACE_EXIT_STATUS(vxm_svc_handle, RK_VXM_VXPUT, 8, 2);
        return 2;
    }
    pHeader->HeaderCCSID = qmgrCcsid;
    pHeader->ProtType = protType;
    pHeader->OrigSize = origLength;
    // An empty message is marked by Flag 1. OrigSize then holds SVXI_RKVX_HEADER_SIZE instead of
    // 0.
    if (origLength == 0) {
        pHeader->OrigSize = SVXI_RKVX_HEADER_SIZE;
        pHeader->Flag = 1;
    }
    // The policy name is copied up to VX_Q_NAME_LENGTH bytes and the rest is zeroed. A name of
    // that length or longer fills the field with no terminator.
    size_t n = strnlen(pObject->policy.policyName, VX_Q_NAME_LENGTH);
    memset(pHeader->QueueName, 0, VX_Q_NAME_LENGTH);
    memcpy(pHeader->QueueName, pObject->policy.policyName, n);
    svxiDisplayHeader(pHeader);
    RK_TRACE_EXIT_STATUS(vxm_svc_handle, RK_VXM_VXPUT, 8, 0);
    return 0;
}

extern "C" int svxiConvertRKVXHeader(VXHCONN hconn, VXLONG qmgrCcsid,
                                     SvxiRkvxHeader *pHeader)
{
    // Byte order is fixed first, because HeaderCCSID is itself one of the reversed integers. The
    // comparison below needs it in local order.
    if (svxiEncodingReversed(pHeader->HeaderEncoding)) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
                 "\nHeader encoding is different than local\n");
        reverseLong(&pHeader->HeaderSize);
        reverseLong(&pHeader->DataOffset);
        reverseLong(&pHeader->ProtType);
        reverseLong(&pHeader->HeaderCCSID);
        reverseLong(&pHeader->OrigSize);
    }
    // A header already in the queue manager's CCSID needs no character conversion.
    if (pHeader->HeaderCCSID == qmgrCcsid)
        return 0;
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
             "\nHeader CCSID is different with local setting\n");
    VXLONG reason = VXRC_NONE;
    VXLONG cc = convertField(hconn, pHeader->HeaderCCSID, qmgrCcsid,
                             pHeader->OrigFormat, VX_FORMAT_LENGTH, &reason);
    if (cc != VXCC_OK) {
        svxiReportNotConverted(RK_VXM_VXGET, "Format", pHeader->HeaderCCSID,
                               qmgrCcsid, cc, reason);
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nVXXCNVC convert Format failed\n");
        RK_TRACE(klv_svc_handle, RK_KLV_DEBUG, 1,
                 "\nVXXCNVC conversion failed. Header CCSID 0x%x, Target "
                 "CCSID 0x%x.\n",
                 (unsigned)pHeader->HeaderCCSID, (unsigned)qmgrCcsid);
        return 2;
    }
    // The queue name is only converted when DynamicQueue is exactly 1. A failure here gives 2 with
    // no svxiReportNotConverted report.
    if (pHeader->DynamicQueue == 1 &&
        convertField(hconn, pHeader->HeaderCCSID, qmgrCcsid,
                     pHeader->QueueName, VX_Q_NAME_LENGTH, &reason) != VXCC_OK) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nVXXCNVC convert dynamic Q name from CCSID %d to CCSID %d "
                 "failed\n",
                 (int)pHeader->HeaderCCSID, (int)qmgrCcsid);
        return 2;
    }
    return 0;
}

extern "C" int getSvxiHeader(VXHCONN hconn, const SvxihHeaderChain *pChain,
                             SvxiRkvxHeader **ppHeader, SvxiRkvxHeader *pWork,
                             const ConnContext *pContext,
                             const SvxiObject *pObject, PVXLONG pReason)
{
    *ppHeader = nullptr;
    // Too short, or not starting with the RKVX StructID: the data carries no RKVX header. This
    // gives 1 with a security-error reason and no message.
    if (pChain->data == nullptr || pChain->dataLength < SVXI_RKVX_HEADER_SIZE ||
        memcmp(pChain->data, svxiRkvxHeaderTemplate.StructID, 4) != 0) {
        *pReason = VXRC_SECURITY_ERROR;
        return 1;
    }
    // The chain's format for the header data must be blank. Any other format also counts as no
    // RKVX header.
    if (memcmp(pChain->dataFormat, kBlankFormat, VX_FORMAT_LENGTH) != 0) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
                 "\n'%.8s' is wrong message format\n", pChain->dataFormat);
        *pReason = VXRC_SECURITY_ERROR;
        return 1;
    }
    // Conversion works on the caller's work copy, so the message bytes in the chain stay as got.
    // *ppHeader points at that copy.
    memcpy(pWork, pChain->data, SVXI_RKVX_HEADER_SIZE);
    if (pWork->MajorVersion != SVXI_RKVX_MAJOR_VERSION) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 9,
                 "\nRKVX version number does not match; queue is %s, qmgr is "
                 "%s\n",
                 pObject->objectName, pContext->qmgrName);
        return invalidHeader(pReason);
    }
    // HeaderSize is checked only after conversion, because it may still be in the other byte order
    // before. It must lie between the fixed header size and the bytes available; for example,
    // dataLength 100 with HeaderSize 120 gives 2.
    if (svxiConvertRKVXHeader(hconn, pContext->qmgrCcsid, pWork) != 0 ||
        pWork->HeaderSize < SVXI_RKVX_HEADER_SIZE ||
        pWork->HeaderSize > pChain->dataLength)
        return invalidHeader(pReason);
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXGET, RK_SVC_NOTICE_VERBOSE,
                    KLVDM1501I);
    svxiDisplayHeader(pWork);
    *ppHeader = pWork;
    return 0;
}
