// Error-queue handling of a message that a destructive get cannot deliver.
#include "core/intercpt/svxierrq.h"

#include <stdlib.h>
#include <string.h>

#include "core/intercpt/svxiprp.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

// A name into a blank-padded fixed field.
void setField(VXCHAR *field, size_t length, const char *name)
{
    size_t n = strnlen(name, length);
    memcpy(field, name, n);
    memset(field + n, ' ', length - n);
}

// A blank-padded field as a terminated name.
void nameOf(const VXCHAR *field, size_t length, char *name)
{
    size_t n = strnlen(field, length);
    while (n > 0 && field[n - 1] == ' ')
        --n;
    memcpy(name, field, n);
    name[n] = '\0';
}

// The dead-letter header: why and where from, with the message's own
// descriptor fields as the get saw them (defaults when unreadable).
void fillDeadLetterHeader(VXHCONN hconn, const char *queueName,
                          const VXCHAR *qmgrName48, PVXMD pMsgDesc,
                          PVXGMO pGetMsgOpts, VXLONG failReason, VXDLH *dlh)
{
    VXLONG cc = VXCC_OK, rc = VXRC_NONE;
    dlh->Reason = failReason;
    setField(dlh->DestQName, sizeof dlh->DestQName, queueName);
    memcpy(dlh->DestQMgrName, qmgrName48, sizeof dlh->DestQMgrName);
    PVXMD *md = &pMsgDesc;
    svxiGetEncoding(hconn, &dlh->Encoding, md, 1, pGetMsgOpts, nullptr, &cc,
                    &rc);
    svxiGetCcsid(hconn, &dlh->CodedCharSetId, md, 1, pGetMsgOpts, nullptr,
                 &cc, &rc);
    svxiGetFormat(hconn, dlh->Format, md, 1, pGetMsgOpts, nullptr, &cc, &rc);
    svxiGetPutApplType(hconn, &dlh->PutApplType, md, 1, pGetMsgOpts, nullptr,
                       &cc, &rc);
    svxiGetPutApplName(hconn, dlh->PutApplName, md, 1, pGetMsgOpts, nullptr,
                       &cc, &rc);
    svxiGetPutDate(hconn, dlh->PutDate, md, 1, pGetMsgOpts, nullptr, &cc,
                   &rc);
    svxiGetPutTime(hconn, dlh->PutTime, md, 1, pGetMsgOpts, nullptr, &cc,
                   &rc);
}

// Under syncpoint when the application's get was.
bool underSyncpoint(const VXGMO *pGetMsgOpts, const VXMD *pMsgDesc)
{
    if (pGetMsgOpts == nullptr)
        return false;
    if (pGetMsgOpts->Options & VXGMO_SYNCPOINT)
        return true;
    return (pGetMsgOpts->Options & VXGMO_SYNCPOINT_IF_PERSISTENT) != 0 &&
           pMsgDesc != nullptr && pMsgDesc->Persistence == VXPER_PERSISTENT;
}

// One put of the dead-letter message, reported by message.
void putDeadLetter(VXHCONN hconn, VXOD *od, const VXMD *md, const VXPMO *pmo,
                   VXLONG length, void *message, PVXLONG pCompCode,
                   PVXLONG pReason)
{
    VXMD putMd = *md;
    VXPMO putPmo = *pmo;
    svxomVXPUT1(hconn, od, &putMd, &putPmo, length, message, pCompCode,
                pReason);
    char name[VX_Q_NAME_LENGTH + 1];
    nameOf(od->ObjectName, VX_Q_NAME_LENGTH, name);
    if (*pCompCode == VXCC_OK)
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1518I, name);
    else
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1519E, (int)*pReason);
}

} // namespace

extern "C" int svxiIsBrowse(const VXGMO *pGetMsgOpts)
{
    return pGetMsgOpts != nullptr &&
           (pGetMsgOpts->Options &
            (VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT |
             VXGMO_BROWSE_MSG_UNDER_CURSOR)) != 0;
}

extern "C" void svxiHandleGetError(VXHCONN hconn, const char *errorQueueName,
                                   const char *queueName,
                                   const VXCHAR *qmgrName48, PVXMD pMsgDesc,
                                   PVXGMO pGetMsgOpts, const void *pBuffer,
                                   VXLONG bufferLength, VXLONG dataLength,
                                   VXLONG failReason,
                                   const ConnContext *pContext,
                                   PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXGET, 8);
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
    if (svxiIsBrowse(pGetMsgOpts)) {
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nBROWSE, so do not put the message to error handling "
                 "queue\n");
        return;
    }
    VXDLH dlh = VXDLH_DEFAULT;
    fillDeadLetterHeader(hconn, queueName, qmgrName48, pMsgDesc, pGetMsgOpts,
                         failReason, &dlh);
    VXOD od = VXOD_DEFAULT;
    setField(od.ObjectName, sizeof od.ObjectName, errorQueueName);
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_PERSISTENT;
    memcpy(md.Format, VXFMT_DEAD_LETTER_HEADER, VX_FORMAT_LENGTH);
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
             "\nGoing to put defective message into error handling queue %s; "
             "original queue was %s, qmgr is %.48s\n",
             errorQueueName, queueName, qmgrName48);

    VXLONG n = dataLength < bufferLength ? dataLength : bufferLength;
    if (n < 0 || pBuffer == nullptr)
        n = 0;
    VXBYTE *message = static_cast<VXBYTE *>(malloc(sizeof dlh + (size_t)n));
    if (message == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1000E);
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_RESOURCE_PROBLEM;
        return;
    }
    memcpy(message, &dlh, sizeof dlh);
    if (n > 0)
        memcpy(message + sizeof dlh, pBuffer, (size_t)n);
    VXPMO pmo = VXPMO_DEFAULT;
    if (underSyncpoint(pGetMsgOpts, pMsgDesc))
        pmo.Options |= VXPMO_SYNCPOINT;
    VXLONG length = (VXLONG)sizeof dlh + n;
    putDeadLetter(hconn, &od, &md, &pmo, length, message, pCompCode, pReason);
    if (*pCompCode != VXCC_OK) {
        setField(od.ObjectName, sizeof od.ObjectName, pContext->dlqName);
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nError queue failed, falling back to %s\n",
                 pContext->dlqName);
        putDeadLetter(hconn, &od, &md, &pmo, length, message, pCompCode,
                      pReason);
    }
    free(message);
    RK_TRACE_EXIT(vxm_svc_handle, RK_VXM_VXGET, 8);
}
