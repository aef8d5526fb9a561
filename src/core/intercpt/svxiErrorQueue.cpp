// Error-queue handling of a message that a destructive get cannot deliver.
#include "core/intercpt/svxierrq.h"

#include <stddef.h>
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

// What the copy of a refused message does with each field of its
// descriptor, every field a put sets among them, and what a forward of the
// copy (vxmadm forward) makes of it:
//   copied    the copy's descriptor carries it as got; a forward keeps it
//   header    the dead-letter header carries it as got; a forward gives it
//             back from there (the copy's own field describes the header)
//   own       the copy's own value: persistent, never expiring, whatever the
//             message and the error queue's defaults; a forward keeps it
//   lost      the put of the copy sets it (the getter's context, a backout
//             count of 0): it cannot come back
enum CopyRule { kCopied, kHeader, kOwn, kLost };

struct FieldRule {
    size_t offset;
    size_t length;
    CopyRule rule;
};

#define SVXI_FIELD(name, rule) {offsetof(VXMD, name), sizeof(VXMD::name), rule}
constexpr FieldRule kFieldRules[] = {
    SVXI_FIELD(Report, kCopied),         SVXI_FIELD(MsgType, kCopied),
    SVXI_FIELD(Expiry, kOwn),            SVXI_FIELD(Feedback, kCopied),
    SVXI_FIELD(Encoding, kHeader),       SVXI_FIELD(CodedCharSetId, kHeader),
    SVXI_FIELD(Format, kHeader),         SVXI_FIELD(Priority, kCopied),
    SVXI_FIELD(Persistence, kOwn),       SVXI_FIELD(MsgId, kCopied),
    SVXI_FIELD(CorrelId, kCopied),       SVXI_FIELD(BackoutCount, kLost),
    SVXI_FIELD(ReplyToQ, kCopied),       SVXI_FIELD(ReplyToQMgr, kCopied),
    SVXI_FIELD(UserIdentifier, kLost),   SVXI_FIELD(AccountingToken, kLost),
    SVXI_FIELD(ApplIdentityData, kLost), SVXI_FIELD(PutApplType, kHeader),
    SVXI_FIELD(PutApplName, kHeader),    SVXI_FIELD(PutDate, kHeader),
    SVXI_FIELD(PutTime, kHeader),        SVXI_FIELD(ApplOriginData, kLost),
    SVXI_FIELD(GroupId, kCopied),        SVXI_FIELD(MsgSeqNumber, kCopied),
    SVXI_FIELD(Offset, kCopied),         SVXI_FIELD(MsgFlags, kCopied),
    SVXI_FIELD(OriginalLength, kCopied),
};
#undef SVXI_FIELD

constexpr size_t ruledLength()
{
    size_t n = 0;
    for (const FieldRule &f : kFieldRules)
        n += f.length;
    return n;
}
static_assert(ruledLength() == VXMD_LENGTH_2 - offsetof(VXMD, Report),
              "every field after the version has its rule");

// The descriptor a refused message is put away with, of version 2 (by
// kFieldRules): the got message's identity, so that a forward brings the
// message back as its application put it; format VXDEAD for the header in
// front of it. None of the copied fields is context: a put with no right
// beyond put passes them as they are. The fields of a later version than
// got's keep their defaults.
VXMD deadLetterDescriptor(const VXMD *got)
{
    VXMD md = VXMD_DEFAULT;
    md.Version = VXMD_VERSION_2;
    const size_t known = got == nullptr                      ? 0
                         : got->Version >= VXMD_VERSION_2 ? (size_t)VXMD_LENGTH_2
                                                          : (size_t)VXMD_LENGTH_1;
    for (const FieldRule &f : kFieldRules)
        if (f.rule == kCopied && f.offset + f.length <= known)
            memcpy(reinterpret_cast<VXBYTE *>(&md) + f.offset,
                   reinterpret_cast<const VXBYTE *>(got) + f.offset, f.length);
    md.Persistence = VXPER_PERSISTENT;
    md.Expiry = VXEI_UNLIMITED;
    memcpy(md.Format, VXFMT_DEAD_LETTER_HEADER, VX_FORMAT_LENGTH);
    return md;
}

// One put of the put-away rule to its queue `which`, which od names:
// through the handle the object holds when it is open on that queue (its
// right to put was checked when it opened), else a put-one.
void putOn(VXHCONN hconn, const SvxiPutAwayHandle *held, VXLONG which,
           VXOD *od, VXMD *md, VXPMO *pmo, VXLONG length, void *buffer,
           PVXLONG pCompCode, PVXLONG pReason)
{
    if (held != nullptr && held->queue == which)
        svxomVXPUT(hconn, held->hobj, md, pmo, length, buffer, pCompCode,
                   pReason);
    else
        svxomVXPUT1(hconn, od, md, pmo, length, buffer, pCompCode, pReason);
}

// One put of the dead-letter message, reported by message.
void putDeadLetter(VXHCONN hconn, const SvxiPutAwayHandle *held,
                   VXLONG which, VXOD *od, const VXMD *md, const VXPMO *pmo,
                   VXLONG length, void *message, PVXLONG pCompCode,
                   PVXLONG pReason)
{
    VXMD putMd = *md;
    VXPMO putPmo = *pmo;
    putOn(hconn, held, which, od, &putMd, &putPmo, length, message, pCompCode,
          pReason);
    char name[VX_Q_NAME_LENGTH + 1];
    nameOf(od->ObjectName, VX_Q_NAME_LENGTH, name);
    if (*pCompCode == VXCC_OK)
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1518I, name);
    else
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1519E, (int)*pReason);
}

// The object descriptor of a queue by its terminated name.
VXOD queueOd(const char *name)
{
    VXOD od = VXOD_DEFAULT;
    setField(od.ObjectName, sizeof od.ObjectName, name);
    return od;
}

// The refused message back on its own queue, as got: the first
// min(dataLength, bufferLength) bytes with its descriptor, in the unit of
// work when inUnit, as its removal was; the put's codes.
void putBack(VXHCONN hconn, const SvxiPutAwayHandle *held,
             const char *queueName, const VXMD *pMsgDesc,
             const void *pBuffer, VXLONG bufferLength, VXLONG dataLength,
             int inUnit, PVXLONG pCompCode, PVXLONG pReason)
{
    VXOD od = queueOd(queueName);
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = inUnit ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT;
    VXMD md = VXMD_DEFAULT;
    svxiCopyVxmd(&md, pMsgDesc);
    VXLONG n = dataLength < bufferLength ? dataLength : bufferLength;
    if (n < 0 || pBuffer == nullptr)
        n = 0;
    putOn(hconn, held, SVXI_PUTAWAY_OWN_QUEUE, &od, &md, &pmo, n,
          const_cast<void *>(pBuffer), pCompCode, pReason);
    if (*pCompCode == VXCC_OK)
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nDefective message put back on %s\n", queueName);
}

// A handle of the exit's own opened for output on a queue: the open's
// reason, 0 when it opened.
VXLONG openForOutput(VXHCONN hconn, const char *name, VXHOBJ *hobj)
{
    VXOD od = queueOd(name);
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    svxomVXOPEN(hconn, &od, VXOO_OUTPUT, hobj, &cc, &reason);
    if (cc != VXCC_FAILED)
        return VXRC_NONE;
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
             "\nQueue %s cannot be opened for output, reason %d\n", name, (int)reason);
    return reason != VXRC_NONE ? reason : VXRC_UNEXPECTED_ERROR;
}

} // namespace

extern "C" VXLONG svxiPutAwayDenied(VXHCONN hconn, SvxiObject *pObject,
                                    const ConnContext *pContext)
{
    SvxiPutAwayHandle *held = &pObject->putAway;
    if (held->queue != SVXI_PUTAWAY_NONE)
        return VXRC_NONE;
    char dlq[VX_Q_NAME_LENGTH + 1];
    nameOf(pContext->dlqName, VX_Q_NAME_LENGTH, dlq);
    const char *const names[] = {pObject->policy.errorQueueName, dlq,
                                 pObject->objectName};
    const VXLONG queues[] = {SVXI_PUTAWAY_ERROR_QUEUE,
                             SVXI_PUTAWAY_DEAD_LETTER_QUEUE,
                             SVXI_PUTAWAY_OWN_QUEUE};
    VXLONG reason = VXRC_NONE;
    for (int i = 0; i < 3; i++)
        if ((reason = openForOutput(hconn, names[i], &held->hobj)) ==
            VXRC_NONE) {
            held->queue = queues[i];
            return VXRC_NONE;
        }
    return reason;
}

namespace {

// Closes a put-away handle: false when the close failed and the handle may
// still be open; a handle or connection the queue manager no longer knows
// has nothing left to close.
bool closePutAway(VXHCONN hconn, VXHOBJ hobj)
{
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    svxomVXCLOSE(hconn, &hobj, VXCO_NONE, &cc, &reason);
    if (cc != VXCC_FAILED || reason == VXRC_HOBJ_ERROR || reason == VXRC_HCONN_ERROR ||
        reason == VXRC_CONNECTION_BROKEN)
        return true;
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
             "\nThe put-away handle could not be closed, reason %d; it is closed again at the next close\n",
             (int)reason);
    return false;
}

// Keeps a handle whose close failed for the next close; without memory it
// stays open until the disconnect.
void keepUnclosed(ConnContext *pContext, VXHOBJ hobj)
{
    VXHOBJ *grown = static_cast<VXHOBJ *>(
        realloc(pContext->putAwayUnclosed,
                sizeof *grown * (size_t)(pContext->putAwayUnclosedCount + 1)));
    if (grown == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1000E);
        return;
    }
    grown[pContext->putAwayUnclosedCount++] = hobj;
    pContext->putAwayUnclosed = grown;
}

} // namespace

extern "C" void svxiReleasePutAway(VXHCONN hconn, SvxiObject *pObject,
                                   ConnContext *pContext)
{
    VXLONG kept = 0;
    for (VXLONG i = 0; i < pContext->putAwayUnclosedCount; i++)
        if (!closePutAway(hconn, pContext->putAwayUnclosed[i]))
            pContext->putAwayUnclosed[kept++] = pContext->putAwayUnclosed[i];
    pContext->putAwayUnclosedCount = kept;
    if (pObject == nullptr || pObject->putAway.queue == SVXI_PUTAWAY_NONE)
        return;
    pObject->putAway.queue = SVXI_PUTAWAY_NONE;
    if (!closePutAway(hconn, pObject->putAway.hobj))
        keepUnclosed(pContext, pObject->putAway.hobj);
}

extern "C" int svxiIsBrowse(const VXGMO *pGetMsgOpts)
{
    return pGetMsgOpts != nullptr &&
           (pGetMsgOpts->Options &
            (VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT |
             VXGMO_BROWSE_MSG_UNDER_CURSOR)) != 0;
}

extern "C" int svxiInUnitOfWork(VXHCONN hconn, PVXMD pMsgDesc,
                                PVXGMO pGetMsgOpts)
{
    if (pGetMsgOpts == nullptr)
        return 0;
    if (pGetMsgOpts->Options & VXGMO_SYNCPOINT)
        return 1;
    if ((pGetMsgOpts->Options & VXGMO_SYNCPOINT_IF_PERSISTENT) == 0)
        return 0;
    VXLONG persistence = VXPER_NOT_PERSISTENT, cc = VXCC_OK, rc = VXRC_NONE;
    svxiGetPersistence(hconn, &persistence, &pMsgDesc, 1, pGetMsgOpts, nullptr,
                       &cc, &rc);
    return cc != VXCC_FAILED && persistence == VXPER_PERSISTENT;
}

extern "C" void svxiHandleGetError(VXHCONN hconn, const char *errorQueueName,
                                   const char *queueName,
                                   const VXCHAR *qmgrName48, PVXMD pMsgDesc,
                                   PVXGMO pGetMsgOpts, const void *pBuffer,
                                   VXLONG bufferLength, VXLONG dataLength,
                                   VXLONG failReason,
                                   const ConnContext *pContext,
                                   const SvxiPutAwayHandle *pHeld,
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
    VXOD od = queueOd(errorQueueName);
    VXMD md = deadLetterDescriptor(pMsgDesc);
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
    if (svxiInUnitOfWork(hconn, pMsgDesc, pGetMsgOpts))
        pmo.Options |= VXPMO_SYNCPOINT;
    VXLONG length = (VXLONG)sizeof dlh + n;
    putDeadLetter(hconn, pHeld, SVXI_PUTAWAY_ERROR_QUEUE, &od, &md, &pmo,
                  length, message, pCompCode, pReason);
    if (*pCompCode != VXCC_OK) {
        setField(od.ObjectName, sizeof od.ObjectName, pContext->dlqName);
        RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
                 "\nError queue failed, falling back to %s\n",
                 pContext->dlqName);
        putDeadLetter(hconn, pHeld, SVXI_PUTAWAY_DEAD_LETTER_QUEUE, &od, &md,
                      &pmo, length, message, pCompCode, pReason);
    }
    free(message);
    RK_TRACE_EXIT(vxm_svc_handle, RK_VXM_VXGET, 8);
}

extern "C" int svxiPutAway(VXHCONN hconn, const char *errorQueueName,
                           const char *queueName, const VXCHAR *qmgrName48,
                           PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                           const void *pBuffer, VXLONG bufferLength,
                           VXLONG dataLength, VXLONG failReason,
                           const ConnContext *pContext,
                           const SvxiPutAwayHandle *pHeld, PVXLONG pCompCode,
                           PVXLONG pReason)
{
    VXLONG cc = VXCC_OK, rc = VXRC_NONE;
    svxiHandleGetError(hconn, errorQueueName, queueName, qmgrName48, pMsgDesc,
                       pGetMsgOpts, pBuffer, bufferLength, dataLength,
                       failReason, pContext, pHeld, &cc, &rc);
    if (cc == VXCC_OK)
        return 0;
    const int inUnit = svxiInUnitOfWork(hconn, pMsgDesc, pGetMsgOpts);
    VXLONG putCc = VXCC_OK, putRc = VXRC_NONE;
    putBack(hconn, pHeld, queueName, pMsgDesc, pBuffer, bufferLength,
            dataLength, inUnit, &putCc, &putRc);
    // Once per refusal, with the codes of the last put that failed.
    const bool back = putCc == VXCC_OK;
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1528E, queueName,
               (int)(back ? cc : putCc), (int)(back ? rc : putRc));
    if (back || !inUnit)
        return 0;
    // The removal was in the unit of work: backing it out restores the
    // message, and the application must learn that its unit is gone.
    VXLONG backCc = VXCC_OK, backRc = VXRC_NONE;
    svxomVXBACK(hconn, &backCc, &backRc);
    RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, 1,
             "\nUnit of work backed out to keep the message, reason %d\n",
             (int)backRc);
    *pCompCode = VXCC_FAILED;
    *pReason = backCc == VXCC_OK ? VXRC_BACKED_OUT : backRc;
    return 2;
}
