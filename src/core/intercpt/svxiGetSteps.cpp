// The before and after steps of the protected get: before, the
// application's descriptor and get options are saved and the queue manager
// is made to refuse (2080), not truncate, a message that does not fit;
// after, its answer is processed, or the message got again whole
// (svxiGetReGet.cpp), and nothing of a refused message stays with the
// application.
#include "core/intercpt/svxiGetStep.h"
#include "core/intercpt/svxiUnprotected.h"

#include <stdlib.h>
#include <string.h>

#include "core/intercpt/svxierrq.h"
#include "core/intercpt/svxiprp.h"
#include "core/vx/svxom.h"
#include "util/trace/rkvx_display.h"

using namespace svxiget;

namespace {

bool isOwnBuffer(const SvxiGetState *s) { return s->msg.data != s->app.data; }

void freeOwnBuffer(SvxiGetState *s)
{
    if (isOwnBuffer(s))
        free(s->msg.data);
    s->msg = s->app;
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

// An application's get without a descriptor, or with one of version 1, is
// given the step's own (getGotMd) of version 2, so that the step knows
// every field of the message got, the group and segment fields included,
// also when the message handle holds none of them (0x4000000). It holds
// the application's fields, or without a descriptor the defaults: the
// queue manager takes the default descriptor as it takes none (it selects
// no message by its all-zero identifiers and converts to the default
// encoding and CCSID), and it takes none only with a message handle.
void lendDescriptor(VXHCONN hconn, PVXMD *ppMsgDesc, const VXGMO *gmo, ConnContext *ctx)
{
    static const VXMD kDefault = VXMD_DEFAULT;
    ctx->getAppMd = *ppMsgDesc;
    if (*ppMsgDesc != nullptr) {
        // Of any other version the queue manager reads it as it is, or
        // refuses it (2026) as it would without the exit.
        if ((*ppMsgDesc)->Version != VXMD_VERSION_1)
            return;
        ctx->getGotMd = ctx->getMd;
    } else if (messageHandleExists(hconn, gmo)) {
        ctx->getGotMd = kDefault;
    } else {
        return;
    }
    ctx->getGotMd.Version = VXMD_VERSION_2;
    *ppMsgDesc = &ctx->getGotMd;
}

// The after step takes the lent descriptor back, so that the application
// gets its own back, in the fields of its version, or none, as it gave
// none (the queue manager wrote the fields to its message handle too);
// otherwise the held message's descriptor is a copy of the application's.
void holdDescriptor(PVXMD *ppMsgDesc, ConnContext *ctx)
{
    if (*ppMsgDesc == &ctx->getGotMd) {
        *ppMsgDesc = ctx->getAppMd;
        svxiCopyVxmdFields(*ppMsgDesc, &ctx->getGotMd);
        return;
    }
    static const VXMD kDefault = VXMD_DEFAULT;
    ctx->getGotMd = kDefault;
    svxiCopyVxmd(&ctx->getGotMd, *ppMsgDesc);
}

} // namespace

extern "C" void svxiWipeBeyondData(VXPTR buffer, VXLONG bufferLength, VXLONG dataLength, VXLONG filled)
{
    VXLONG handed = dataLength < 0 ? 0 : dataLength < bufferLength ? dataLength : bufferLength;
    VXLONG end = filled < bufferLength ? filled : bufferLength;
    if (buffer != nullptr && handed < end)
        memset(static_cast<VXBYTE *>(buffer) + handed, 0, (size_t)(end - handed));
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
