// The re-gets of the protected get: a protected message that did not fit
// the application's buffer is got again whole into a buffer of the step's
// own, destructively when the application accepts truncation, else browsed
// on a handle of the step's own (or under the application's cursor) and
// taken only when it is handed over.
#include "core/intercpt/svxiGetStep.h"

#include <stdlib.h>
#include <string.h>

#include "core/vx/svxom.h"

namespace {

const VXLONG kFirstGetLength = 1024;

const VXLONG kNoReGetOptions = VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_CONVERT | VXGMO_WAIT;
const VXLONG kNoOwnBrowseOptions = VXGMO_MSG_UNDER_CURSOR | VXGMO_MARK_SKIP_BACKOUT |
                                   VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_SYNCPOINT |
                                   VXGMO_SYNCPOINT_IF_PERSISTENT | VXGMO_BROWSE_FIRST |
                                   VXGMO_CONVERT | VXGMO_WAIT;

} // namespace

namespace svxiget {

// The way a browse of the application's handle goes: a consumer's "first,
// then next" takes first for its first delivery and next after it.
void browseDirection(const SvxiObject *object, VXGMO *gmo)
{
    const VXLONG both = VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT;
    if ((gmo->Options & both) != both)
        return;
    if (object->callbackCount == 1)
        gmo->Options &= ~VXGMO_BROWSE_NEXT;
    else if (object->callbackCount == 2)
        gmo->Options &= ~VXGMO_BROWSE_FIRST;
}

} // namespace svxiget

using namespace svxiget;

namespace {

// The processed message goes to the application, whole or truncated as it
// accepts: it is to be taken.
bool handedOver(const SvxiGetState *s)
{
    return *s->pReason == VXRC_NONE || *s->pReason == VXRC_TRUNCATED_MSG_ACCEPTED;
}

// A destructive re-get of the message into a buffer of its own, for an
// application that accepts truncation.
int reGetDestructive(SvxiGetState *s, VXMD *md, VXGMO *gmo)
{
    gmo->Options &= ~kNoReGetOptions;
    getInLoop(s->hconn, s->hobj, ownDescriptor(md), gmo, s->context, &s->msg, s->pDataLength,
              s->pCompCode, s->pReason);
    if (*s->pCompCode != VXCC_OK)
        return SVXI_REGET_STOP;
    giveDescriptor(s, md);
    s->mode = SVXI_MODE_GOT | SVXI_MODE_REMOVED;
    return process(s) == 0 ? SVXI_REGET_DONE : SVXI_REGET_FAILED_MSG;
}

// Browse on a handle of its own, process, and take only what fits; a
// message another party took first, refused or not, gives way to what the
// queue then holds. Each browse starts at the head of the queue, as the
// queue manager's own get looks: after a lost race the message to get may
// lie ahead of the lost one's place (one of a higher priority that arrived,
// or the lost one put back by the other party's backout), and a browse
// that waits sees the whole queue for the rest of the application's wait.
int browseAndRemove(SvxiGetState *s, VXHOBJ own)
{
    for (;;) {
        VXMD md = s->context->getMd;
        VXGMO gmo = s->context->getGmo;
        svxiRaiseGmoToVersion3(&gmo);
        gmo.Options &= ~(kNoOwnBrowseOptions | VXGMO_BROWSE_NEXT);
        gmo.Options |= VXGMO_BROWSE_FIRST;
        getInLoop(s->hconn, own, ownDescriptor(&md), &gmo, s->context, &s->msg, s->pDataLength,
                  s->pCompCode, s->pReason);
        if (*s->pCompCode != VXCC_OK)
            return SVXI_REGET_DONE;
        s->mode = SVXI_MODE_GOT;
        if (saveMsgToken(s->context, &gmo, s->pCompCode, s->pReason) != 0)
            return SVXI_REGET_STOP;
        giveDescriptor(s, &md);
        if (process(s) != 0) {
            if (handleFailedMessage(s))
                return SVXI_REGET_DONE;
            TRACE_GET(2, "\nThe refused message has been taken; looking from the head of the queue\n");
            continue;
        }
        if (!handedOver(s))
            return SVXI_REGET_DONE;
        if (!canTake(s))
            return refuseUntold(s);
        if (takeBrowsed(s) == 0) {
            s->mode = SVXI_MODE_GOT | SVXI_MODE_REMOVED;
            return SVXI_REGET_DONE;
        }
        if (*s->pReason != VXRC_NO_MSG_AVAILABLE)
            return SVXI_REGET_STOP;
        TRACE_GET(2, "\nThe browsed message has been taken; looking from the head of the queue\n");
    }
}

void failOwnOpen(SvxiGetState *s, VXLONG reason)
{
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1309E, (int)reason);
    *s->pCompCode = VXCC_FAILED;
    *s->pReason = VXRC_SECURITY_ERROR;
}

// A handle of the step's own on the application's queue, opened with the
// options: the open's reason (0 when it is open).
VXLONG openOwn(SvxiGetState *s, VXLONG options, VXHOBJ *own)
{
    VXOD od = VXOD_DEFAULT;
    memset(od.ObjectName, ' ', VX_Q_NAME_LENGTH);
    memcpy(od.ObjectName, s->object->objectName, strnlen(s->object->objectName, VX_Q_NAME_LENGTH));
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    svxomVXOPEN(s->hconn, &od, options, own, &cc, &reason);
    return cc == VXCC_OK ? VXRC_NONE : reason;
}

// A browse handle of the step's own on the application's queue: true, or
// false with the get failed (2063, KLVDM1309E).
bool openOwnBrowse(SvxiGetState *s, VXHOBJ *own)
{
    VXLONG reason = openOwn(s, VXOO_BROWSE, own);
    if (reason == VXRC_NONE)
        return true;
    failOwnOpen(s, reason);
    return false;
}

// The browse handle of a get that takes what it browses: open for input
// too, with the right the application's own input open stands on, so that
// the message can be taken under its cursor (the taker); browse only when
// the application holds the queue for exclusive input.
bool openOwnTaker(SvxiGetState *s, VXHOBJ *own)
{
    if (openOwn(s, VXOO_BROWSE | VXOO_INPUT_SHARED, own) != VXRC_NONE)
        return openOwnBrowse(s, own);
    s->taker = *own;
    return true;
}

void closeOwn(VXHCONN hconn, VXHOBJ *own)
{
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    svxomVXCLOSE(hconn, own, VXCO_NONE, &cc, &reason);
}

// Selects one message: by its token, or without one by the identifiers of
// ids; false when there is neither.
bool selectMessage(VXMD *md, VXGMO *gmo, const VXBYTE *token, const VXMD *ids)
{
    static const VXBYTE kNone[VX_MSG_TOKEN_LENGTH] = {0};
    if (token != nullptr && memcmp(token, kNone, sizeof kNone) != 0) {
        gmo->MatchOptions = VXMO_MATCH_MSG_TOKEN;
        memcpy(gmo->MsgToken, token, VX_MSG_TOKEN_LENGTH);
        return true;
    }
    if (ids == nullptr)
        return false;
    gmo->MatchOptions = VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID;
    memcpy(md->MsgId, ids->MsgId, VX_MSG_ID_LENGTH);
    memcpy(md->CorrelId, ids->CorrelId, VX_CORREL_ID_LENGTH);
    return true;
}

// True unless two messages of the queue carry the identifiers of ids, as
// two browses by them on the handle (taking none of the messages) show;
// false too when a browse fails otherwise than finding none.
bool identifiersUnique(VXHCONN hconn, VXHOBJ own, const VXMD *ids)
{
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    gmo.MatchOptions = VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID;
    static const VXLONG kDirections[] = {VXGMO_BROWSE_FIRST, VXGMO_BROWSE_NEXT};
    for (VXLONG direction : kDirections) {
        VXMD md = *ids;
        gmo.Options = direction | VXGMO_ACCEPT_TRUNCATED_MSG;
        VXBYTE none = 0;
        VXLONG cc = VXCC_OK, reason = VXRC_NONE, length = 0;
        svxomVXGET(hconn, own, &md, &gmo, 0, &none, &length, &cc, &reason);
        if (reason == VXRC_NO_MSG_AVAILABLE)
            return true;
        if (cc == VXCC_FAILED)
            return false;
    }
    return false;
}

// The application's browse cursor onto the message it is handed (or
// refused): a browse of its handle in the application's direction with
// the selection of the re-done browse (selectedMd, selected), whose first
// match from the cursor is that message, taking none of it. The move's
// codes in cc and reason: 2033 when the message has gone (another party
// took it after it was browsed whole).
void moveCursor(SvxiGetState *s, const VXMD *selectedMd, const VXGMO *selected, VXLONG *cc,
                VXLONG *reason)
{
    VXMD md;
    VXGMO gmo;
    removalArguments(s->context, &md, &gmo);
    svxiRaiseGmoToVersion3(&gmo);
    gmo.Options &= ~VXGMO_SET_SIGNAL;
    browseDirection(s->object, &gmo);
    gmo.MatchOptions = selected->MatchOptions;
    memcpy(gmo.MsgToken, selected->MsgToken, VX_MSG_TOKEN_LENGTH);
    memcpy(md.MsgId, selectedMd->MsgId, VX_MSG_ID_LENGTH);
    memcpy(md.CorrelId, selectedMd->CorrelId, VX_CORREL_ID_LENGTH);
    VXLONG length = 0;
    svxomVXGET(s->hconn, s->hobj, &md, &gmo, 0, s->msg.data, &length, cc, reason);
}

// A browse of the whole message on a handle, processed.
int browseAndProcess(SvxiGetState *s, VXHOBJ hobj, VXMD *md, VXGMO *gmo)
{
    getInLoop(s->hconn, hobj, ownDescriptor(md), gmo, nullptr, &s->msg, s->pDataLength,
              s->pCompCode, s->pReason);
    if (*s->pCompCode != VXCC_OK)
        return SVXI_REGET_STOP;
    giveDescriptor(s, md);
    s->mode = SVXI_MODE_GOT;
    return process(s) == 0 ? SVXI_REGET_DONE : SVXI_REGET_STOP;
}

// The message under the application's browse cursor browsed again whole;
// the cursor stays on it.
int reBrowseUnderCursor(SvxiGetState *s, VXMD *md, VXGMO *gmo)
{
    gmo->Options &= ~kNoReGetOptions;
    return browseAndProcess(s, s->hobj, md, gmo);
}

// A browse that did not fit, re-done where the application's browse cursor
// stays: on a handle of the step's own, selecting the message the queue
// manager answered with by its token, else by its identifiers when no
// other message carries them (a browse by identifiers takes the first that
// does, which need not be the one answered with); otherwise it is refused.
// The application's cursor moves onto the message only when the
// application is handed it (or its refusal), not when it is told again
// that the message does not fit. SVXI_REGET_GONE when the message has gone
// before the cursor is on it: the application's browse then finds what is
// there now, as the queue manager's own would. A message handed whose
// cursor move fails otherwise is not handed: the browse fails as the move
// did, the cursor where it was.
int reBrowse(SvxiGetState *s)
{
    VXMD md = s->context->getMd;
    VXGMO gmo = s->context->getGmo;
    ownDescriptor(&md);
    svxiRaiseGmoToVersion3(&gmo);
    gmo.Options &= ~(kNoOwnBrowseOptions | VXGMO_BROWSE_NEXT);
    gmo.Options |= VXGMO_BROWSE_FIRST;
    VXHOBJ own = VXHO_UNUSABLE_HOBJ;
    if (!openOwnBrowse(s, &own))
        return SVXI_REGET_STOP;
    const VXGMO *answer = s->getMsgOpts;
    const VXBYTE *token = answer->Version >= VXGMO_VERSION_3 ? answer->MsgToken : nullptr;
    const bool selected =
        selectMessage(&md, &gmo, token, &s->context->getGotMd);
    const bool told = selected && (gmo.MatchOptions == VXMO_MATCH_MSG_TOKEN ||
                                   identifiersUnique(s->hconn, own, &md));
    int rc = told ? browseAndProcess(s, own, &md, &gmo) : refuseUntold(s);
    closeOwn(s->hconn, &own);
    if (told && s->mode == 0 && *s->pReason == VXRC_NO_MSG_AVAILABLE)
        return SVXI_REGET_GONE;
    if (!selected || (told && s->mode == 0) ||
        (rc != SVXI_REGET_STOP && *s->pReason == VXRC_TRUNCATED_MSG_FAILED))
        return rc;
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    moveCursor(s, &md, &gmo, &cc, &reason);
    if (reason == VXRC_NO_MSG_AVAILABLE)
        return SVXI_REGET_GONE;
    if (cc == VXCC_FAILED && rc == SVXI_REGET_DONE && *s->pCompCode != VXCC_FAILED) {
        TRACE_GET(2, "\nThe browse cursor could not be moved onto the message, reason %d\n", (int)reason);
        *s->pReason = reason;
        return SVXI_REGET_STOP;
    }
    return rc;
}

// The message under the browse cursor: got destructively when the
// application accepts truncation, else browsed, processed and removed.
int reGetUnderCursor(SvxiGetState *s, VXMD *md, VXGMO *gmo)
{
    bool truncates = (s->context->getGmo.Options & VXGMO_ACCEPT_TRUNCATED_MSG) != 0 && takesUnjudged(s);
    gmo->Options &= ~kNoReGetOptions;
    if (!truncates) {
        gmo->Options &= ~VXGMO_MSG_UNDER_CURSOR;
        gmo->Options |= VXGMO_BROWSE_MSG_UNDER_CURSOR;
    }
    getInLoop(s->hconn, s->hobj, ownDescriptor(md), gmo, nullptr, &s->msg, s->pDataLength,
              s->pCompCode, s->pReason);
    if (*s->pCompCode != VXCC_OK)
        return SVXI_REGET_STOP;
    giveDescriptor(s, md);
    s->mode = truncates ? SVXI_MODE_GOT | SVXI_MODE_REMOVED : SVXI_MODE_GOT;
    if (process(s) != 0)
        return SVXI_REGET_FAILED_MSG;
    if (!handedOver(s) || truncates)
        return SVXI_REGET_DONE;
    if (removeMsgUnderCursor(s, s->hobj) != 0)
        return SVXI_REGET_STOP;
    s->mode |= SVXI_MODE_REMOVED;
    return SVXI_REGET_DONE;
}

} // namespace

extern "C" void getInLoop(VXHCONN hconn, VXHOBJ hobj, PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                          const ConnContext *pWaitFor, SvxiBuffer *pMsg, PVXLONG pDataLength,
                          PVXLONG pCompCode, PVXLONG pReason)
{
    VXLONG length = *pDataLength > pMsg->length ? *pDataLength : pMsg->length;
    if (length <= 0)
        length = kFirstGetLength;
    for (;;) {
        VXBYTE *grown = static_cast<VXBYTE *>(realloc(pMsg->data, (size_t)length));
        if (grown == nullptr) {
            RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1000E);
            *pCompCode = VXCC_FAILED;
            *pReason = VXRC_RESOURCE_PROBLEM;
            return;
        }
        pMsg->data = grown;
        pMsg->length = length;
        if (pWaitFor != nullptr)
            keepWait(pWaitFor, pGetMsgOpts);
        svxomVXGET(hconn, hobj, pMsgDesc, pGetMsgOpts, length, grown, pDataLength, pCompCode,
                   pReason);
        if (*pReason != VXRC_TRUNCATED_MSG_FAILED)
            return;
        length = *pDataLength > length ? *pDataLength : length * 2;
    }
}

extern "C" int svxiGetNoBrowse(SvxiGetState *s)
{
    VXMD md = s->context->getMd;
    VXGMO gmo = s->context->getGmo;
    if ((gmo.Options & VXGMO_ACCEPT_TRUNCATED_MSG) && takesUnjudged(s))
        return reGetDestructive(s, &md, &gmo);
    VXHOBJ own = VXHO_UNUSABLE_HOBJ;
    if (!openOwnTaker(s, &own))
        return SVXI_REGET_STOP;
    int rc = browseAndRemove(s, own);
    s->taker = VXHO_UNUSABLE_HOBJ;
    closeOwn(s->hconn, &own);
    return rc;
}

extern "C" int svxiGetBrowse(SvxiGetState *s)
{
    VXMD md = s->context->getMd;
    VXGMO gmo = s->context->getGmo;
    if (gmo.Options & (VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT))
        return reBrowse(s);
    if (gmo.Options & VXGMO_BROWSE_MSG_UNDER_CURSOR)
        return reBrowseUnderCursor(s, &md, &gmo);
    return reGetUnderCursor(s, &md, &gmo);
}
