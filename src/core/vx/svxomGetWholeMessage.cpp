// Get of a message of any length into a buffer that grows until it fits.
#include "core/vx/svxom.h"

#include <stdlib.h>
#include <string.h>

#include "util/rkvxsvc/rk_svc.h"

VXLONG SVXOM_DEFAULT_BUFFER_LENGTH = 4096;

namespace {

// The descriptor fields a get overwrites and the next attempt must reuse.
struct Selection {
    VXLONG encoding;
    VXLONG codedCharSetId;
    VXBYTE msgId[VX_MSG_ID_LENGTH];
    VXBYTE correlId[VX_CORREL_ID_LENGTH];
};

void remember(const VXMD *md, Selection *s)
{
    s->encoding = md->Encoding;
    s->codedCharSetId = md->CodedCharSetId;
    memcpy(s->msgId, md->MsgId, sizeof s->msgId);
    memcpy(s->correlId, md->CorrelId, sizeof s->correlId);
}

void restore(const Selection *s, VXMD *md)
{
    md->Encoding = s->encoding;
    md->CodedCharSetId = s->codedCharSetId;
    memcpy(md->MsgId, s->msgId, sizeof s->msgId);
    memcpy(md->CorrelId, s->correlId, sizeof s->correlId);
}

bool tooSmall(VXLONG reason)
{
    return reason == VXRC_DATA_LENGTH_ERROR ||
           reason == VXRC_TRUNCATED_MSG_FAILED;
}

} // namespace

extern "C" void svxomGetWholeMessage(VXHCONN Hconn, VXHOBJ Hobj,
                                     PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                                     PVXLONG pDataLength, void **ppBuffer,
                                     PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 6, "\nCEI ENTRY: %s\n", __func__);
    Selection selection;
    remember(pMsgDesc, &selection);
    VXLONG size = *pDataLength > 0 ? *pDataLength : SVXOM_DEFAULT_BUFFER_LENGTH;
    for (;;) {
        void *grown = realloc(*ppBuffer, static_cast<size_t>(size));
        if (grown == nullptr) {
            *pCompCode = VXCC_FAILED;
            *pReason = VXRC_RESOURCE_PROBLEM;
            break;
        }
        *ppBuffer = grown;
        svxomVXGET(Hconn, Hobj, pMsgDesc, pGetMsgOpts, size, *ppBuffer,
                   pDataLength, pCompCode, pReason);
        if (!tooSmall(*pReason))
            break;
        // Try again only with a larger buffer: a reported length that does
        // not grow would repeat the same failure for ever.
        if (*pDataLength <= size) {
            *pCompCode = VXCC_FAILED;
            *pReason = VXRC_RESOURCE_PROBLEM;
            break;
        }
        restore(&selection, pMsgDesc);
        size = *pDataLength;
    }
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, *pReason != 0 ? 1 : 6,
             "\nCEI EXIT %s \n\t status:  %ld\n", __func__, (long)*pReason);
}
