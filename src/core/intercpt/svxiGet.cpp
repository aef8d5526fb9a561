// Protected get: before and after VXGET, the re-gets of a message that did
// not fit, and the removal of a browsed message.
#include "core/intercpt/svxiGet.h"
#include "core/intercpt/svxiUnprotected.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/intercpt/svxierrq.h"
#include "core/intercpt/svxiprp.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/trace/rkvx_display.h"

#define TRACE_GET(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXGET, level, __VA_ARGS__)
// With the level the step read at its entry.
#define TRACE_GET_AT(current, level, ...) \
    RK_TRACE_AT(current, vxm_svc_handle, RK_VXM_VXGET, level, __VA_ARGS__)

namespace {

// The insert of KLVDM1528E when a failed message has no token to be found by.
const VXLONG kNoMsgToken = 2331;
const VXLONG kFirstGetLength = 1024;

const VXLONG kNoReGetOptions = VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_CONVERT | VXGMO_WAIT;
const VXLONG kNoOwnBrowseOptions = VXGMO_MSG_UNDER_CURSOR | VXGMO_MARK_SKIP_BACKOUT |
                                   VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_SYNCPOINT |
                                   VXGMO_SYNCPOINT_IF_PERSISTENT | VXGMO_BROWSE_FIRST |
                                   VXGMO_CONVERT | VXGMO_WAIT;
const VXLONG kPropertyOptions = VXGMO_PROPERTIES_COMPATIBILITY | VXGMO_PROPERTIES_IN_HANDLE |
                                VXGMO_PROPERTIES_AS_Q_DEF;

// Milliseconds of the monotonic clock, the one the queue manager's waits
// go by.
int64_t monotonicMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// A get of the step that looks for a message in place of one that has gone
// keeps the application's wait: the rest of its interval from the start of
// its call, an unlimited one unlimited, as the queue manager would have
// waited. A consumer's delivery does not wait here: the queue manager's
// dispatch waits for its next message.
void keepWait(const ConnContext *ctx, VXGMO *gmo)
{
    gmo->Options &= ~VXGMO_WAIT;
    if (!(ctx->getGmo.Options & VXGMO_WAIT) || ctx->getCalledAt == 0)
        return;
    gmo->Options |= VXGMO_WAIT;
    gmo->WaitInterval = ctx->getGmo.WaitInterval;
    if (gmo->WaitInterval == VXWI_UNLIMITED)
        return;
    const int64_t left = gmo->WaitInterval - (monotonicMs() - ctx->getCalledAt);
    gmo->WaitInterval = left > 0 ? (VXLONG)left : 0;
}

bool hasDescriptor(const VXMD *md) { return reinterpret_cast<const VXBYTE *>(md)[0] != 0; }

// The descriptor every call of the step passes: the application's saved
// one; a saved descriptor marked "none" made a version 1 descriptor of
// defaults and the saved fields, so that the step knows every field of the
// message it gets, also when the message handle holds none of them.
PVXMD ownDescriptor(VXMD *md)
{
    if (!hasDescriptor(md)) {
        memcpy(md->StrucId, VXMD_STRUC_ID, 4);
        md->Version = VXMD_VERSION_1;
    }
    return md;
}

bool isOwnBuffer(const SvxiGetState *s) { return s->msg.data != s->app.data; }

void freeOwnBuffer(SvxiGetState *s)
{
    if (isOwnBuffer(s))
        free(s->msg.data);
    s->msg = s->app;
}

// The descriptor a get of the step returned is the held message's, and the
// application's when it gave one.
void giveDescriptor(SvxiGetState *s, const VXMD *got)
{
    s->context->getGotMd = *got;
    if (s->ppMsgDesc != nullptr && *s->ppMsgDesc != nullptr)
        svxiCopyVxmd(*s->ppMsgDesc, got);
}

// Whether a queue can take a message this get refuses (svxiPutAwayDenied),
// asked once per get: 0 when one can, else why none can. Asked before any
// take of a message not yet judged, and before the take of a refused one.
VXLONG putAwayDenied(VXHCONN hconn, const SvxiObject *object, ConnContext *ctx)
{
    if (!ctx->getPutAwayAsked) {
        ctx->getPutAwayReason =
            svxiPutAwayDenied(hconn, object->policy.errorQueueName, object->objectName, ctx);
        ctx->getPutAwayAsked = 1;
    }
    return ctx->getPutAwayReason;
}

bool takesUnjudged(SvxiGetState *s)
{
    return putAwayDenied(s->hconn, s->object, s->context) == VXRC_NONE;
}

// The processed message goes to the application, whole or truncated as it
// accepts: it is to be taken.
bool handedOver(const SvxiGetState *s)
{
    return *s->pReason == VXRC_NONE || *s->pReason == VXRC_TRUNCATED_MSG_ACCEPTED;
}

int process(SvxiGetState *s)
{
    int rc = svxiProcess(s->mode, s->exitParms, s->hconn, s->ppMsgDesc, s->getMsgOpts, s->app,
                         s->pDataLength, s->msg, s->object, s->context, &s->clearFlag, s->pCompCode,
                         s->pReason);
    if (rc == 0)
        s->processed = 1;
    return rc;
}

// What both removals share: the saved descriptor and get options taking
// the message whole, without waiting, converting or its properties.
void removalArguments(const ConnContext *ctx, VXMD *md, VXGMO *gmo)
{
    *md = ctx->getMd;
    ownDescriptor(md);
    *gmo = ctx->getGmo;
    gmo->Options |= VXGMO_ACCEPT_TRUNCATED_MSG;
    gmo->Options &= ~(VXGMO_WAIT | VXGMO_CONVERT);
    if (gmo->Version >= VXGMO_VERSION_4) {
        gmo->Options |= VXGMO_NO_PROPERTIES;
        gmo->Options &= ~kPropertyOptions;
        gmo->MsgHandle = VXHM_NONE;
    }
}

int removeWith(SvxiGetState *s, VXHOBJ hobj, VXMD *md, VXGMO *gmo)
{
    VXLONG cc = VXCC_OK, reason = VXRC_NONE, length = 0;
    svxomVXGET(s->hconn, hobj, md, gmo, 0, s->msg.data, &length, &cc, &reason);
    if (reason == VXRC_NONE || reason == VXRC_TRUNCATED_MSG_ACCEPTED)
        return 0;
    *s->pCompCode = cc;
    *s->pReason = reason;
    *s->pDataLength = 0;
    if (s->getMsgOpts->Version >= VXGMO_VERSION_3)
        s->getMsgOpts->ReturnedLength = 0;
    if (s->msg.data != nullptr && s->msg.length > 0)
        memset(s->msg.data, 0, (size_t)s->msg.length);
    return 2;
}

// The saved message token, kept for the removal after a browse.
int saveMsgToken(ConnContext *ctx, const VXGMO *gmo, PVXLONG pCompCode, PVXLONG pReason)
{
    if (ctx->getMsgToken == nullptr)
        ctx->getMsgToken = static_cast<VXBYTE *>(malloc(VX_MSG_TOKEN_LENGTH));
    if (ctx->getMsgToken == nullptr) {
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1000E);
        *pCompCode = VXCC_FAILED;
        *pReason = VXRC_RESOURCE_PROBLEM;
        return 2;
    }
    memcpy(ctx->getMsgToken, gmo->MsgToken, VX_MSG_TOKEN_LENGTH);
    return 0;
}

bool tokenSaved(const ConnContext *ctx)
{
    static const VXBYTE kNone[VX_MSG_TOKEN_LENGTH] = {0};
    return ctx->getMsgToken != nullptr && memcmp(ctx->getMsgToken, kNone, sizeof kNone) != 0;
}

// A destructive re-get of the message into a buffer of its own, for an
// application that accepts truncation.
int reGetDestructive(SvxiGetState *s, VXMD *md, VXGMO *gmo)
{
    gmo->Options &= ~kNoReGetOptions;
    keepWait(s->context, gmo);
    getInLoop(s->hconn, s->hobj, ownDescriptor(md), gmo, &s->msg, s->pDataLength, s->pCompCode,
              s->pReason);
    if (*s->pCompCode != VXCC_OK)
        return SVXI_REGET_STOP;
    giveDescriptor(s, md);
    s->mode = SVXI_MODE_GOT | SVXI_MODE_REMOVED;
    return process(s) == 0 ? SVXI_REGET_DONE : SVXI_REGET_FAILED_MSG;
}

bool handleFailedMessage(SvxiGetState *s);

bool underCursor(const SvxiGetState *s) { return (s->context->getGmo.Options & VXGMO_MSG_UNDER_CURSOR) != 0; }

// A message the step browsed can be taken exactly: under the application's
// cursor for its get under the cursor, by the token of the step's own
// browse, or under the cursor of that browse when its handle takes; never
// by identifiers, which another message may carry too.
bool canTake(const SvxiGetState *s)
{
    return underCursor(s) || tokenSaved(s->context) || s->taker != VXHO_UNUSABLE_HOBJ;
}

// Takes the message the step browsed (canTake) off its queue, in the
// application's unit of work when its get asked for one: 0, or 2 with the
// take's codes given to the application (removeWith).
int takeBrowsed(SvxiGetState *s)
{
    if (underCursor(s))
        return removeMsgUnderCursor(s, s->hobj);
    if (tokenSaved(s->context))
        return removeMsgByMsgToken(s);
    return removeMsgUnderCursor(s, s->taker);
}

// A message that cannot be told from the others is refused, and not
// taken: handing over or taking another message with the same identifiers
// would be wrong.
int refuseUntold(SvxiGetState *s)
{
    TRACE_GET(1, "\nThe browsed message cannot be told from the others\n");
    *s->pReason = VXRC_SECURITY_ERROR;
    return SVXI_REGET_STOP;
}

// Browse on a handle of its own, process, and take only what fits; a
// message another party took first, refused or not, gives way to the next.
int browseAndRemove(SvxiGetState *s, VXHOBJ own)
{
    for (;;) {
        VXMD md = s->context->getMd;
        VXGMO gmo = s->context->getGmo;
        svxiRaiseGmoToVersion3(&gmo);
        gmo.Options |= VXGMO_BROWSE_NEXT;
        gmo.Options &= ~kNoOwnBrowseOptions;
        keepWait(s->context, &gmo);
        getInLoop(s->hconn, own, ownDescriptor(&md), &gmo, &s->msg, s->pDataLength,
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
            TRACE_GET(2, "\nThe refused message has been taken; trying the next one\n");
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
        TRACE_GET(2, "\nThe browsed message has been taken; trying the next one\n");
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
    getInLoop(s->hconn, hobj, ownDescriptor(md), gmo, &s->msg, s->pDataLength, s->pCompCode,
              s->pReason);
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
    getInLoop(s->hconn, s->hobj, ownDescriptor(md), gmo, &s->msg, s->pDataLength, s->pCompCode,
              s->pReason);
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

// What became of a refused message that was to be taken off its queue.
enum Taken { kTaken, kGone, kLeft };

// Takes a refused message that is still on its queue off it (takeBrowsed)
// when a queue can take it then (putAwayDenied): kGone when another party
// took it first; a take that cannot be had, that no queue could follow or
// that fails otherwise writes KLVDM1528E and leaves it.
Taken takeRefused(SvxiGetState *s)
{
    int rc = 2;
    VXLONG cc = VXCC_FAILED, reason = kNoMsgToken;
    SvxiGetState removal = *s;
    removal.pCompCode = &cc;
    removal.pReason = &reason;
    VXLONG dataLength = *s->pDataLength;
    removal.pDataLength = &dataLength;
    if (canTake(s) && (reason = putAwayDenied(s->hconn, s->object, s->context)) == VXRC_NONE)
        rc = takeBrowsed(&removal);
    if (rc == 0) {
        s->mode |= SVXI_MODE_REMOVED;
        return kTaken;
    }
    if (reason == VXRC_NO_MSG_AVAILABLE)
        return kGone;
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1528E, s->object->objectName, (int)cc, (int)reason);
    return kLeft;
}

// A refused message off its queue goes to the error queue, else the
// dead-letter queue, else back on its own queue, in the unit of work of its
// removal (svxiPutAway). When none takes it, the application is told what
// became of its unit of work (2003 when it was backed out to keep the
// message); outside one the refusal stands.
void putAway(SvxiGetState *s, VXLONG failReason)
{
    svxiPutAway(s->hconn, s->object->policy.errorQueueName, s->object->objectName,
                s->exitParms->QMgrName, &s->context->getGotMd, s->getMsgOpts, s->msg.data,
                s->msg.length, *s->pDataLength, failReason, s->context, s->pCompCode, s->pReason);
}

// A refused message exists exactly once afterwards: on the error queue, on
// the dead-letter queue, or on its own queue; the application's get fails.
// One order on every path: the message is taken first (in the application's
// unit of work when its get is in one), then put away (putAway); the step
// needs no right beyond the application's own on its queue and a put to the
// error queues. False when another party took the message first: it is not
// this get's to refuse, and the get answers 2033 or goes on with the next.
bool handleFailedMessage(SvxiGetState *s)
{
    const VXLONG failReason = *s->pReason;
    const Taken taken = (s->mode & SVXI_MODE_REMOVED) ? kTaken : takeRefused(s);
    *s->pCompCode = VXCC_FAILED;
    *s->pReason = taken == kGone ? VXRC_NO_MSG_AVAILABLE : failReason;
    if (taken == kTaken)
        putAway(s, failReason);
    return taken != kGone;
}

// What ends every after step of a protected queue: no bytes of a message
// that is refused (or of one that failed) stay with the application, and
// nothing stays saved. got: the queue manager's get handed a message.
void endAfter(SvxiGetState *s, bool got)
{
    freeOwnBuffer(s);
    if (*s->pCompCode == VXCC_FAILED && (got || s->processed))
        s->clearFlag = 1;
    if (s->clearFlag) {
        if (s->app.data != nullptr && s->app.length > 0)
            memset(s->app.data, 0, (size_t)s->app.length);
        *s->pDataLength = 0;
        if (s->getMsgOpts->Version >= VXGMO_VERSION_3)
            s->getMsgOpts->ReturnedLength = 0;
    }
}

void releaseMsgToken(ConnContext *ctx)
{
    if (ctx->getMsgToken == nullptr)
        return;
    free(ctx->getMsgToken);
    ctx->getMsgToken = nullptr;
}

// The get-before's save area: the descriptor (or, without one, its encoding
// and CCSID from the message properties) and the get options, both from a
// clean record so that nothing of an earlier get remains in later-version
// fields. Without a descriptor the application selects no message by its
// identifiers, as the queue manager takes it: those the message handle
// holds are an earlier message's, and a re-get or removal matching them
// would miss the message got.
void saveGetArguments(VXHCONN hconn, PVXMD *ppMsgDesc, PVXGMO gmo, ConnContext *ctx)
{
    ctx->getMd = VXMD_DEFAULT;
    if (*ppMsgDesc != nullptr) {
        svxiCopyVxmd(&ctx->getMd, *ppMsgDesc);
    } else {
        VXLONG cc = VXCC_OK, reason = VXRC_NONE;
        reinterpret_cast<VXBYTE *>(&ctx->getMd)[0] = 0;
        ctx->getMd.Version = VXMD_VERSION_1;
        svxiGetEncoding(hconn, &ctx->getMd.Encoding, ppMsgDesc, 0, gmo, nullptr, &cc, &reason);
        svxiGetCcsid(hconn, &ctx->getMd.CodedCharSetId, ppMsgDesc, 0, gmo, nullptr, &cc, &reason);
    }
    ctx->getGmo = VXGMO_DEFAULT;
    svxiCopyVxgmo(&ctx->getGmo, gmo);
}

// True when the get options carry a message handle that the connection
// has: the queue manager takes a get without a descriptor only then.
bool messageHandleExists(VXHCONN hconn, const VXGMO *gmo)
{
    if (gmo->Version < VXGMO_VERSION_4 || !svxiMsgHandleValid(gmo->MsgHandle))
        return false;
    VXLONG persistence = 0, cc = VXCC_OK, reason = VXRC_NONE;
    svxiInqmp(hconn, gmo->MsgHandle, "Root.VXMD.Persistence", VXTYPE_INT32, &persistence,
              sizeof persistence, &cc, &reason);
    return cc != VXCC_FAILED || svxiPrpNotFound(cc, reason);
}

// An application's get without a descriptor is given the step's own
// (getGotMd), so that the step knows every field of the message got, also
// when the message handle holds none of them (0x4000000). The queue manager
// takes the default descriptor as it takes none: it selects no message by
// its all-zero identifiers and converts to the default encoding and CCSID.
void lendDescriptor(VXHCONN hconn, PVXMD *ppMsgDesc, const VXGMO *gmo, ConnContext *ctx)
{
    static const VXMD kDefault = VXMD_DEFAULT;
    ctx->getGotMd = kDefault;
    if (*ppMsgDesc == nullptr && messageHandleExists(hconn, gmo))
        *ppMsgDesc = &ctx->getGotMd;
}

// The after step takes the lent descriptor back, so that the application
// gets none back, as it gave none (the queue manager wrote the fields to
// its message handle too); otherwise the held message's descriptor is a
// copy of the application's.
void holdDescriptor(PVXMD *ppMsgDesc, ConnContext *ctx)
{
    if (*ppMsgDesc == &ctx->getGotMd) {
        *ppMsgDesc = nullptr;
        return;
    }
    static const VXMD kDefault = VXMD_DEFAULT;
    ctx->getGotMd = kDefault;
    svxiCopyVxmd(&ctx->getGotMd, *ppMsgDesc);
}

} // namespace

extern "C" void svxiRaiseGmoToVersion3(PVXGMO gmo)
{
    static const VXGMO kDefault = VXGMO_DEFAULT;
    const size_t v2 = offsetof(VXGMO, MatchOptions), v3 = offsetof(VXGMO, MsgToken),
                 v4 = offsetof(VXGMO, Reserved2);
    if (gmo->Version < VXGMO_VERSION_2)
        memcpy(reinterpret_cast<VXBYTE *>(gmo) + v2, reinterpret_cast<const VXBYTE *>(&kDefault) + v2,
               v3 - v2);
    if (gmo->Version < VXGMO_VERSION_3) {
        memcpy(reinterpret_cast<VXBYTE *>(gmo) + v3, reinterpret_cast<const VXBYTE *>(&kDefault) + v3,
               v4 - v3);
        gmo->Version = VXGMO_VERSION_3;
    }
}

extern "C" void getInLoop(VXHCONN hconn, VXHOBJ hobj, PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                          SvxiBuffer *pMsg, PVXLONG pDataLength, PVXLONG pCompCode,
                          PVXLONG pReason)
{
    VXLONG held = 0; // bytes of the buffer that this loop sized
    do {
        VXLONG length = *pDataLength > held ? *pDataLength : held * 2;
        if (length <= 0)
            length = kFirstGetLength;
        VXBYTE *grown = static_cast<VXBYTE *>(realloc(pMsg->data, (size_t)length));
        if (grown == nullptr) {
            RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1000E);
            *pCompCode = VXCC_FAILED;
            *pReason = VXRC_RESOURCE_PROBLEM;
            return;
        }
        pMsg->data = grown;
        pMsg->length = held = length;
        svxomVXGET(hconn, hobj, pMsgDesc, pGetMsgOpts, length, grown, pDataLength, pCompCode,
                   pReason);
    } while (*pReason == VXRC_TRUNCATED_MSG_FAILED);
}

extern "C" int removeMsgByMsgToken(SvxiGetState *s)
{
    VXMD md;
    VXGMO gmo;
    removalArguments(s->context, &md, &gmo);
    gmo.Options &= ~VXGMO_SET_SIGNAL;
    svxiRaiseGmoToVersion3(&gmo);
    TRACE_GET(9, "\nusing VXMO_MATCH_MSG_TOKEN\n");
    gmo.MatchOptions = VXMO_MATCH_MSG_TOKEN;
    memcpy(gmo.MsgToken, s->context->getMsgToken, VX_MSG_TOKEN_LENGTH);
    return removeWith(s, s->hobj, &md, &gmo);
}

extern "C" int removeMsgUnderCursor(SvxiGetState *s, VXHOBJ hobj)
{
    VXMD md;
    VXGMO gmo;
    removalArguments(s->context, &md, &gmo);
    gmo.Options |= VXGMO_MSG_UNDER_CURSOR;
    gmo.Options &= ~VXGMO_BROWSE_MSG_UNDER_CURSOR;
    return removeWith(s, hobj, &md, &gmo);
}

extern "C" void svxiWipeBeyondData(VXPTR buffer, VXLONG bufferLength, VXLONG dataLength, VXLONG filled)
{
    VXLONG handed = dataLength < 0 ? 0 : dataLength < bufferLength ? dataLength : bufferLength;
    VXLONG end = filled < bufferLength ? filled : bufferLength;
    if (buffer != nullptr && handed < end)
        memset(static_cast<VXBYTE *>(buffer) + handed, 0, (size_t)(end - handed));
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

extern "C" int svxiGetValidateInput(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj,
                                    PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                                    PVXLONG pBufferLength, VXPTR *ppBuffer,
                                    PVXLONG *ppDataLength, PVXLONG pReason)
{
    VXLONG reason = VXRC_NONE;
    const char *why = svxiFirstBadGetArgument(pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts,
                                       pBufferLength, ppBuffer, ppDataLength, &reason);
    if (why == nullptr)
        return 0;
    TRACE_GET(1, "\n%s\n", why);
    *pReason = reason;
    return 2;
}

namespace {

// The first checks of both steps: codes to report into, then the get's
// arguments; false when the step ends here. Inlined, so that usable
// arguments cost their tests only.
inline __attribute__((always_inline)) bool
argumentsUsable(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                PVXLONG *ppDataLength, PVXLONG pCompCode, PVXLONG pReason)
{
    if (pCompCode == nullptr || pReason == nullptr) {
        TRACE_GET(2, "\nIllegal parameters: pCompCode or pReason are NULL\n");
        return false;
    }
    VXLONG reason = VXRC_NONE;
    if (svxiFirstBadGetArgument(pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength,
                         ppBuffer, ppDataLength, &reason) != nullptr &&
        svxiGetValidateInput(pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength,
                             ppBuffer, ppDataLength, pReason) != 0) {
        TRACE_GET(2, "\nIllegal parameters\n");
        *pCompCode = VXCC_FAILED;
        return false;
    }
    return true;
}

// The get's parameters at level 9, once the arguments are known to be there
// (level: the step's level read at its entry).
// Inlined, so that with the level off a call costs the level test only.
inline __attribute__((always_inline)) void
displayGet(uint32_t level, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
           PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG *ppDataLength, PVXLONG pCompCode,
           PVXLONG pReason)
{
    if (level < 9)
        return;
    rkvx_display_vxget_parms(vxm_svc_handle, RK_VXM_VXGET, 9, *pHconn, *pHobj, *ppMsgDesc,
                             *ppGetMsgOpts, *pBufferLength, *ppBuffer, *ppDataLength, pCompCode,
                             pReason);
}

// A get that takes its message when no queue could take it were it
// refused (putAwayDenied) is given no buffer: the queue manager answers
// 2080 and takes nothing, and the after step browses the message, judges it
// and takes only what it hands over. The after step gives the application's
// buffer length back.
void judgeBeforeTaking(VXHCONN hconn, const SvxiObject *object, const VXGMO *gmo,
                       PVXLONG pBufferLength, ConnContext *ctx)
{
    if (svxiIsBrowse(gmo) || putAwayDenied(hconn, object, ctx) == VXRC_NONE)
        return;
    TRACE_GET(1, "\nNo queue can take a refused message: the message is judged before it is taken\n");
    ctx->getBufferLength = *pBufferLength;
    *pBufferLength = 0;
}

// The before step once its arguments are usable.
void beforeGet(PVXAXP pExitParms, VXHCONN hconn, VXHOBJ hobj, PVXMD *ppMsgDesc, PVXGMO gmo,
               PVXLONG pBufferLength, PVXLONG pCompCode, PVXLONG pReason)
{
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    SvxiObject *object = nullptr;
    if (ctx == nullptr) {
        TRACE_GET(1, "\nIllegal state: no connection context found\n");
        svxiSkipCall(pExitParms, ctx, pCompCode, pReason, VXRC_HCONN_ERROR);
        return;
    }
    if (svxiFindNode(&ctx->objectList, hobj, &object) != 0 || object == nullptr) {
        TRACE_GET(1, "\nCould not resolve %s information from Hobj\n",
                  object == nullptr ? "object" : "queue");
        RK_MESSAGE(vxm_svc_handle, RK_VXM_VXGET, KLVDM1400E, (int)VXRC_HOBJ_ERROR);
        svxiSkipCall(pExitParms, ctx, pCompCode, pReason, VXRC_HOBJ_ERROR);
        return;
    }
    ctx->currentObject = object;
    if (object->policy.qop == SVXOP_QOP_NONE)
        return;
    TRACE_GET(9, "\nApplication %s truncated message\n",
              (gmo->Options & VXGMO_ACCEPT_TRUNCATED_MSG) ? "accepts" : "does not accept");
    if (gmo->Options & VXGMO_CONVERT)
        TRACE_GET(9, "\nData conversion is requested.\n");
    ctx->getCalledAt = monotonicMs();
    saveGetArguments(hconn, ppMsgDesc, gmo, ctx);
    lendDescriptor(hconn, ppMsgDesc, gmo, ctx);
    gmo->Options &= ~VXGMO_ACCEPT_TRUNCATED_MSG;
    judgeBeforeTaking(hconn, object, gmo, pBufferLength, ctx);
}

} // namespace

extern "C" void svxiGetBefore(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXHOBJ pHobj,
                              PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength,
                              VXPTR *ppBuffer, PVXLONG *ppDataLength, PVXLONG pCompCode,
                              PVXLONG pReason)
{
    const uint32_t level = rk_svc_level(vxm_svc_handle, RK_VXM_VXGET);
    TRACE_GET_AT(level, 4, "\nAPI ENTRY: %s\n", __func__);
    ConnContext *ctx = svxiGetConnContext(pExitParms);
    if (ctx != nullptr)
        svxiBeginCall(ctx);
    if (argumentsUsable(pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength, ppBuffer,
                        ppDataLength, pCompCode, pReason)) {
        displayGet(level, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength, ppBuffer, ppDataLength,
                   pCompCode, pReason);
        beforeGet(pExitParms, *pHconn, *pHobj, ppMsgDesc, *ppGetMsgOpts, pBufferLength, pCompCode,
                  pReason);
    }
    TRACE_GET_AT(level, 4, "\nAPI EXIT %s\n", __func__);
}

namespace {

// The queue manager's answer to the application's get: whatever it
// handed over, under any reason, is processed (or re-got whole and
// processed) before the application sees it. SVXI_REGET_GONE when a browse
// is to be asked again (svxiGetBrowse).
int processAnswer(SvxiGetState *s)
{
    VXGMO *gmo = s->getMsgOpts;
    if (*s->pCompCode == VXCC_WARNING && *s->pReason == VXRC_FORMAT_ERROR &&
        (gmo->Options & VXGMO_CONVERT)) {
        TRACE_GET(2, "\nConversion requested, setting VXRC_NONE\n");
        *s->pCompCode = VXCC_OK;
        *s->pReason = VXRC_NONE;
    }
    if (*s->pCompCode == VXCC_FAILED)
        return SVXI_REGET_DONE;
    bool browse = svxiIsBrowse(gmo);
    if (*s->pReason == VXRC_TRUNCATED_MSG_FAILED) {
        s->msg = SvxiBuffer{nullptr, 0}; // the re-gets get into a buffer of their own
        bool browseOpen = (s->object->openOptions & VXOO_BROWSE) != 0;
        int rc = browseOpen && (browse || (gmo->Options & VXGMO_MSG_UNDER_CURSOR))
                     ? svxiGetBrowse(s)
                     : svxiGetNoBrowse(s);
        if (rc == SVXI_REGET_STOP)
            *s->pCompCode = VXCC_FAILED;
        if (rc == SVXI_REGET_FAILED_MSG)
            handleFailedMessage(s);
        return rc;
    }
    s->mode = browse ? SVXI_MODE_GOT : SVXI_MODE_GOT | SVXI_MODE_REMOVED;
    if (process(s) == 0)
        return SVXI_REGET_DONE;
    if (browse)
        *s->pCompCode = VXCC_FAILED;
    else
        handleFailedMessage(s);
    return SVXI_REGET_DONE;
}

// The application's browse asked of the queue manager again, as it was
// made, after another party took the message it was answered with before
// the step had it whole: the new answer is what the queue manager's own
// browse gives now from where the application's cursor stands (the next
// message there is, or none), never a 2033 while a message is left.
void browseAgain(SvxiGetState *s)
{
    TRACE_GET(2, "\nThe browsed message has been taken; browsing again\n");
    freeOwnBuffer(s);
    s->mode = 0;
    VXMD md = s->context->getMd;
    VXGMO gmo = s->context->getGmo;
    gmo.Options &= ~(VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_CONVERT);
    keepWait(s->context, &gmo);
    browseDirection(s->object, &gmo);
    svxomVXGET(s->hconn, s->hobj, ownDescriptor(&md), &gmo, s->app.length, s->app.data,
               s->pDataLength, s->pCompCode, s->pReason);
    giveDescriptor(s, &md);
    const VXLONG options = s->getMsgOpts->Options;
    svxiCopyVxgmo(s->getMsgOpts, &gmo);
    s->getMsgOpts->Options = options;
}

// The after step of a get on a protected queue.
void afterProtectedGet(SvxiGetState *s)
{
    if (s->context->getGmo.Options & VXGMO_ACCEPT_TRUNCATED_MSG)
        s->getMsgOpts->Options |= VXGMO_ACCEPT_TRUNCATED_MSG;
    while (processAnswer(s) == SVXI_REGET_GONE)
        browseAgain(s);
}

} // namespace

extern "C" void svxiGetAfter(PVXAXP pExitParms, PVXAXC, PVXHCONN pHconn, PVXHOBJ pHobj,
                             PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength,
                             VXPTR *ppBuffer, PVXLONG *ppDataLength, PVXLONG pCompCode,
                             PVXLONG pReason)
{
    const uint32_t level = rk_svc_level(vxm_svc_handle, RK_VXM_VXGET);
    TRACE_GET_AT(level, 4, "\nAPI ENTRY: %s\n", __func__);
    ConnContext *ctx = nullptr;
    if (argumentsUsable(pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength, ppBuffer,
                        ppDataLength, pCompCode, pReason)) {
        displayGet(level, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength, ppBuffer, ppDataLength,
                   pCompCode, pReason);
        ctx = svxiGetConnContext(pExitParms);
        if (ctx == nullptr) {
            *pCompCode = VXCC_FAILED;
            *pReason = VXRC_HCONN_ERROR;
        } else if (ctx->errorInBefore) {
            TRACE_GET(9, "\nError detected in svxiGetBefore, skipping svxiGetAfter\n");
        } else if (ctx->currentObject == nullptr) {
            TRACE_GET(2, "\nNo object found in connection context\n");
        } else if (ctx->currentObject->policy.qop != SVXOP_QOP_NONE) {
            if (ctx->getPutAwayReason != VXRC_NONE)
                *pBufferLength = ctx->getBufferLength;
            holdDescriptor(ppMsgDesc, ctx);
            SvxiBuffer app = {static_cast<VXBYTE *>(*ppBuffer), *pBufferLength};
            SvxiGetState s = {pExitParms, *pHconn, *pHobj, ppMsgDesc, *ppGetMsgOpts, app,
                              *ppDataLength, ctx->currentObject, ctx, app, 0, 0, 0,
                              pCompCode, pReason, VXHO_UNUSABLE_HOBJ};
            const bool got = *pCompCode != VXCC_FAILED;
            const VXLONG filled = got ? **ppDataLength : 0;
            afterProtectedGet(&s);
            endAfter(&s, got);
            if (*pCompCode != VXCC_FAILED)
                svxiWipeBeyondData(*ppBuffer, *pBufferLength, **ppDataLength, filled);
        }
        displayGet(level, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts, pBufferLength, ppBuffer, ppDataLength,
                   pCompCode, pReason);
    }
    if (ctx != nullptr) {
        ctx->errorInBefore = 0;
        releaseMsgToken(ctx);
    }
    TRACE_GET_AT(level, 4, "\nAPI EXIT %s\n", __func__);
}
