// The take of a message the protected get browsed: exactly that message,
// by its token or under a cursor, never by identifiers; in the
// application's unit of work when its get asked for one.
#include "core/intercpt/svxiGetStep.h"

#include <stdlib.h>
#include <string.h>

#include "core/vx/svxom.h"

namespace {

const VXLONG kPropertyOptions = VXGMO_PROPERTIES_COMPATIBILITY | VXGMO_PROPERTIES_IN_HANDLE |
                                VXGMO_PROPERTIES_AS_Q_DEF;

} // namespace

namespace svxiget {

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

namespace {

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

} // namespace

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

namespace {

bool tokenSaved(const ConnContext *ctx)
{
    static const VXBYTE kNone[VX_MSG_TOKEN_LENGTH] = {0};
    return ctx->getMsgToken != nullptr && memcmp(ctx->getMsgToken, kNone, sizeof kNone) != 0;
}

bool underCursor(const SvxiGetState *s) { return (s->context->getGmo.Options & VXGMO_MSG_UNDER_CURSOR) != 0; }

} // namespace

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

} // namespace svxiget

using namespace svxiget;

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
