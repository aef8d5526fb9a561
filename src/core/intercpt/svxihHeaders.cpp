// The walk over the clear queuing headers in front of message data, and the
// rewrite of the format that describes the data behind them.
#include "core/intercpt/svxih.h"

#include <string.h>

#include "core/intercpt/svxiconv.h"
#include "core/intercpt/svxiprp.h"
#include "util/rkvxsvc/rk_svc.h"

/* Start-up owns this flag and sets it; this weak definition serves
 * programs that link the walk without the start-up. */
__attribute__((weak)) int svxiRfhCcsidCanBeZero = 0;

namespace {

// One recognised header kind: the format that names it, its identifier, the
// fewest bytes it takes, where its own fields lie and the put-side reason.
struct HeaderKind {
    const char *format;
    const char *strucId;
    VXLONG minLength;
    VXLONG fixedLength;  // 0: taken from the 32-bit field at offset 8
    size_t formatAt;
    size_t encodingAt;   // 0: no next encoding and CCSID in this header
    size_t ccsidAt;
    VXLONG reason;       // 0: none
    VXBYTE *SvxihHeaderChain::*last;
};

const HeaderKind kKinds[] = {
    {VXFMT_MD_EXTENSION, VXMDE_STRUC_ID, VXMDE_LENGTH_MIN, 0, 20, 12, 16,
     VXRC_MDE_ERROR, &SvxihHeaderChain::lastMde},
    {VXFMT_WORK_INFO_HEADER, VXWIH_STRUC_ID, VXWIH_LENGTH_MIN, 0, 20, 12, 16,
     VXRC_WIH_ERROR, &SvxihHeaderChain::lastWih},
    {VXFMT_RF_HEADER, VXRFH_STRUC_ID, VXRFH_LENGTH_MIN, 0, 20, 12, 16,
     VXRC_RFH_ERROR, &SvxihHeaderChain::lastRfh},
    {VXFMT_RF_HEADER_2, VXRFH_STRUC_ID, VXRFH2_LENGTH_MIN, 0, 20, 12, 16,
     VXRC_RFH_ERROR, &SvxihHeaderChain::lastRfh2},
    {VXFMT_REF_MSG_HEADER, VXRMH_STRUC_ID, VXRMH_LENGTH_MIN, 0, 20, 12, 16,
     VXRC_RMH_ERROR, &SvxihHeaderChain::lastRmh},
    {VXFMT_NEB_HEADER, VXNBH_STRUC_ID, VXNBH_LENGTH_MIN, 0, 20, 0, 0, 0,
     &SvxihHeaderChain::lastNbh},
    {VXFMT_KOLM_HEADER, VXKBH_STRUC_ID, VXKBH_LENGTH_MIN, 0, 20, 0, 0, 0,
     &SvxihHeaderChain::lastKbh},
    {VXFMT_DEAD_LETTER_HEADER, VXDLH_STRUC_ID, VXDLH_CURRENT_LENGTH,
     VXDLH_CURRENT_LENGTH, 116, 108, 112, VXRC_DLH_ERROR,
     &SvxihHeaderChain::lastDlh},
};

const VXCHAR kBlankFormat[VX_FORMAT_LENGTH] = {' ', ' ', ' ', ' ',
                                               ' ', ' ', ' ', ' '};

// Where the walk stands.
struct Walk {
    VXLONG encoding;
    VXLONG ccsid;
    VXCHAR format[VX_FORMAT_LENGTH];
    VXLONG position;
    VXLONG remaining;
    VXLONG formatCcsid;
    const HeaderKind *last;     // the last header passed
    bool lastDeclares;          // it carried the next encoding and CCSID
    VXLONG declaredCcsid;       // the next CCSID it carried, as written
};

uint32_t subcompOf(int getFlag)
{
    return getFlag != 0 ? RK_VXM_VXGET : RK_VXM_VXPUT;
}

VXLONG resolveCcsid(VXLONG ccsid, VXLONG qmgrCcsid, VXLONG inherited)
{
    if (ccsid == VXCCSI_Q_MGR)
        return qmgrCcsid;
    return ccsid == VXCCSI_INHERIT ? inherited : ccsid;
}

const HeaderKind *kindNamed(const VXCHAR *format)
{
    for (const HeaderKind &k : kKinds)
        if (memcmp(format, k.format, VX_FORMAT_LENGTH) == 0)
            return &k;
    return nullptr;
}

// Step 1 of the walk: encoding, CCSID and format from the descriptor or its
// properties.
int startValues(VXHCONN hconn, VXLONG qmgrCcsid, PVXMD *ppMsgDesc,
                int getFlag, PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts, Walk *w,
                PVXLONG pReason)
{
    VXLONG cc = VXCC_OK, rc = VXRC_NONE;
    svxiGetEncoding(hconn, &w->encoding, ppMsgDesc, getFlag, pGetMsgOpts,
                    pPutMsgOpts, &cc, &rc);
    if (cc != VXCC_FAILED)
        svxiGetCcsid(hconn, &w->ccsid, ppMsgDesc, getFlag, pGetMsgOpts,
                     pPutMsgOpts, &cc, &rc);
    if (cc != VXCC_FAILED)
        svxiGetFormat(hconn, w->format, ppMsgDesc, getFlag, pGetMsgOpts,
                      pPutMsgOpts, &cc, &rc);
    if (cc == VXCC_FAILED) {
        *pReason = rc;
        return 2;
    }
    w->ccsid = resolveCcsid(w->ccsid, qmgrCcsid, qmgrCcsid);
    return 0;
}

// The structure identifier at the position: 0 it is the kind's, 1 it is
// not, 2 its conversion to the current CCSID failed (reason set).
int identify(VXHCONN hconn, VXLONG qmgrCcsid, const HeaderKind &k,
             const VXBYTE *header, const Walk &w, int getFlag, PVXLONG pReason)
{
    if (memcmp(header, k.strucId, 4) == 0)
        return 0;
    if (w.ccsid == qmgrCcsid)
        return 1;
    VXCHAR converted[4] = {0};
    VXLONG cc = VXCC_OK;
    svxiConvertChars(hconn, qmgrCcsid, w.ccsid, k.strucId, converted, 4, &cc,
                     pReason);
    if (cc != VXCC_OK) {
        svxiReportNotConverted(subcompOf(getFlag), "StrucId", w.ccsid,
                               qmgrCcsid, cc, *pReason);
        return 2;
    }
    return memcmp(header, converted, 4) == 0 ? 0 : 1;
}

// The next format in the queue manager's CCSID; 0, or 2 (reason set).
int nextFormat(VXHCONN hconn, VXLONG qmgrCcsid, const VXCHAR *field,
               const Walk &w, int getFlag, VXCHAR *pNext, PVXLONG pReason)
{
    if (w.ccsid == qmgrCcsid) {
        memcpy(pNext, field, VX_FORMAT_LENGTH);
        return 0;
    }
    VXLONG cc = VXCC_OK;
    svxiConvertChars(hconn, w.ccsid, qmgrCcsid, field, pNext,
                     VX_FORMAT_LENGTH, &cc, pReason);
    if (cc == VXCC_OK)
        return 0;
    svxiReportNotConverted(subcompOf(getFlag), "Format", w.ccsid, qmgrCcsid,
                           cc, *pReason);
    return 2;
}

// Takes the header of kind k at the position: 0 passed, 1 the chain ends
// before it (not such a header, or an unusable length), 2 failed.
int takeHeader(VXHCONN hconn, VXLONG qmgrCcsid, const HeaderKind &k,
               VXBYTE *start, int getFlag, Walk *w, SvxihHeaderChain *pChain,
               PVXLONG pReason)
{
    VXBYTE *header = start + w->position;
    int identified = identify(hconn, qmgrCcsid, k, header, *w, getFlag,
                              pReason);
    if (identified != 0)
        return identified;
    int reversed = svxiEncodingReversed(w->encoding);
    VXLONG length = k.fixedLength != 0 ? k.fixedLength
                                       : svxiReadLong(header + 8, reversed);
    // A header shorter than its fixed part or longer than what remains
    // ends the chain: the walk never repeats a position or passes the end.
    if (length < k.minLength || length > w->remaining)
        return 1;
    VXCHAR next[VX_FORMAT_LENGTH];
    VXCHAR *formatField = reinterpret_cast<VXCHAR *>(header + k.formatAt);
    if (nextFormat(hconn, qmgrCcsid, formatField, *w, getFlag, next,
                   pReason) != 0)
        return 2;
    w->lastDeclares = k.encodingAt != 0 &&
                      memcmp(next, kBlankFormat, VX_FORMAT_LENGTH) != 0;
    w->last = &k;
    w->formatCcsid = w->ccsid;
    pChain->*(k.last) = header;
    pChain->formatField = formatField;
    memcpy(w->format, next, VX_FORMAT_LENGTH);
    w->position += length;
    w->remaining -= length;
    if (w->lastDeclares) {
        w->encoding = svxiReadLong(header + k.encodingAt, reversed);
        w->declaredCcsid = svxiReadLong(header + k.ccsidAt, reversed);
        w->ccsid = resolveCcsid(w->declaredCcsid, qmgrCcsid, w->ccsid);
    }
    return 0;
}

bool groupFieldsDefault(const VXMD *md)
{
    static const VXBYTE kNoGroup[VX_GROUP_ID_LENGTH] = {0};
    return memcmp(md->GroupId, kNoGroup, sizeof kNoGroup) == 0 &&
           md->MsgSeqNumber == 1 && md->Offset == 0 &&
           md->MsgFlags == VXMF_NONE && md->OriginalLength == VXOL_UNDEFINED;
}

// Put side: the CCSID the last header declares for the data behind it.
// 0, or 2 with the reason.
int checkDeclaredCcsid(const Walk &w, const VXMD *md, PVXLONG pReason)
{
    if (w.declaredCcsid == VXCCSI_INHERIT) {
        if (md->PutApplType != VXAT_BROKER ||
            (w.last->last == &SvxihHeaderChain::lastMde &&
             groupFieldsDefault(md)))
            return 0;
        *pReason = VXRC_MD_ERROR;
        return 2;
    }
    bool rfh = w.last->reason == VXRC_RFH_ERROR;
    if (rfh && w.declaredCcsid == VXCCSI_Q_MGR && svxiRfhCcsidCanBeZero)
        return 0;
    *pReason = w.last->reason;
    return 2;
}

bool putCheckApplies(const Walk &w, int getFlag, const VXMD *md)
{
    return getFlag == 0 && md != nullptr && md->Version >= VXMD_VERSION_2 &&
           w.last != nullptr && w.lastDeclares && w.remaining > 0 &&
           w.declaredCcsid <= 0;
}

} // namespace

extern "C" int svxihProcessHeaders(VXHCONN hconn, VXLONG qmgrCcsid,
                                   PVXMD *ppMsgDesc, int getFlag,
                                   PVXGMO pGetMsgOpts, PVXPMO pPutMsgOpts,
                                   VXPTR pBuffer, VXLONG length,
                                   SvxihHeaderChain *pChain,
                                   PVXLONG pFormatCcsid, VXCHAR *pOrigFormat,
                                   PVXLONG pReason)
{
    uint32_t subcomp = subcompOf(getFlag);
    RK_TRACE_ENTRY(vxm_svc_handle, subcomp, 8);
    memset(pChain, 0, sizeof *pChain);
    Walk w = {};
    int status = startValues(hconn, qmgrCcsid, ppMsgDesc, getFlag, pGetMsgOpts,
                             pPutMsgOpts, &w, pReason);
    VXBYTE *start = static_cast<VXBYTE *>(pBuffer);
    w.remaining = start != nullptr && length > 0 ? length : 0;
    w.formatCcsid = qmgrCcsid;
    for (const HeaderKind *k = kindNamed(w.format);
         status == 0 && k != nullptr && w.remaining >= k->minLength;
         k = kindNamed(w.format)) {
        int taken = takeHeader(hconn, qmgrCcsid, *k, start, getFlag, &w,
                               pChain, pReason);
        if (taken == 1)
            break;
        status = taken;
    }
    PVXMD md = ppMsgDesc != nullptr ? *ppMsgDesc : nullptr;
    if (status == 0 && putCheckApplies(w, getFlag, md))
        status = checkDeclaredCcsid(w, md, pReason);
    if (status == 0) {
        pChain->data = start != nullptr ? start + w.position : nullptr;
        pChain->dataLength = w.remaining;
        pChain->dataEncoding = w.encoding;
        pChain->dataCcsid = w.ccsid;
        memcpy(pChain->dataFormat, w.format, VX_FORMAT_LENGTH);
        if (w.last == nullptr)
            pChain->formatField =
                md != nullptr && (getFlag != 0 || pPutMsgOpts == nullptr ||
                                  (pPutMsgOpts->Options &
                                   VXPMO_MD_FOR_OUTPUT_ONLY) == 0)
                    ? md->Format
                    : nullptr;
        *pFormatCcsid = w.formatCcsid;
        if (pOrigFormat != nullptr)
            memcpy(pOrigFormat, w.format, VX_FORMAT_LENGTH);
    } else {
        RK_TRACE(vxm_svc_handle, subcomp, 1,
                 "\nClear-header walk failed, reason %d\n", (int)*pReason);
    }
    RK_TRACE_EXIT_STATUS(vxm_svc_handle, subcomp, 8, status);
    return status;
}

extern "C" int svxihSetFormatConvert(int getFlag, VXHCONN hconn,
                                     PVXMD *ppMsgDesc, PVXPMO pPutMsgOpts,
                                     PVXGMO pGetMsgOpts, VXLONG qmgrCcsid,
                                     const VXCHAR *pNewFormat,
                                     VXLONG targetCcsid,
                                     SvxihHeaderChain *pChain,
                                     PVXLONG pReason)
{
    uint32_t subcomp = subcompOf(getFlag);
    VXCHAR format[VX_FORMAT_LENGTH];
    memcpy(format, pNewFormat, VX_FORMAT_LENGTH);
    VXLONG cc = VXCC_OK;
    if (targetCcsid != qmgrCcsid) {
        svxiConvertChars(hconn, qmgrCcsid, targetCcsid, pNewFormat, format,
                         VX_FORMAT_LENGTH, &cc, pReason);
        if (cc != VXCC_OK) {
            svxiReportNotConverted(subcomp, "Format", qmgrCcsid, targetCcsid,
                                   cc, *pReason);
            RK_TRACE(vxm_svc_handle, subcomp, 1,
                     "\nVXXCNVC on format string failed\n");
            return 2;
        }
    }
    VXLONG reason = VXRC_NONE;
    svxiSetFormat(hconn, format, ppMsgDesc, pChain->formatField, getFlag,
                  pGetMsgOpts, pPutMsgOpts, &cc, &reason);
    if (cc == VXCC_OK)
        return 0;
    *pReason = reason;
    return 2;
}
