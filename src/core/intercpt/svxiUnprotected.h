/* The put and get steps on an unprotected queue, the common case: with
 * tracing off and every argument there, a before step only begins the call
 * and notes the handle's object for its after step, which finds it noted.
 * Each test below does that whole work inline and says whether it was all;
 * when not, the step itself runs and handles whatever the test stopped at
 * (traces, errors, protection). */
#ifndef SVXI_UNPROTECTED_H
#define SVXI_UNPROTECTED_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include "core/intercpt/svxi.h"
#include "util/rkvxsvc/rk_svc.h"

/* The first missing or bad length or buffer address of a put or get: its
 * trace text and reason, or none. */
static inline __attribute__((always_inline)) const char *
svxiFirstBadBuffer(PVXLONG pBufferLength, VXPTR *ppBuffer, VXLONG *reason)
{
    if (pBufferLength == NULL)
        return *reason = VXRC_BUFFER_LENGTH_ERROR, "Buffer length is invalid: NULL";
    if (*pBufferLength < 0)
        return *reason = VXRC_BUFFER_LENGTH_ERROR, "Buffer length is invalid: negative";
    if (ppBuffer == NULL)
        return *reason = VXRC_BUFFER_ERROR, "ppBuffer is NULL";
    return NULL;
}

/* The first missing handle or exit parameters of a put or get. */
static inline __attribute__((always_inline)) const char *
svxiFirstBadHandle(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, VXLONG *reason)
{
    if (pHconn == NULL)
        return *reason = VXRC_HCONN_ERROR, "pHconn is NULL";
    if (pHobj == NULL)
        return *reason = VXRC_HOBJ_ERROR, "pHobj is NULL";
    if (pExitParms == NULL)
        return *reason = VXRC_UNEXPECTED_ERROR, "pExitParms is NULL";
    return NULL;
}

/* The put or get options are there. */
template <class Options>
static inline __attribute__((always_inline)) bool svxiOptionsThere(Options *const *ppOptions)
{
    return ppOptions != NULL && *ppOptions != NULL;
}

/* A put has a buffer unless its message is empty (only an empty message may
 * lack one); the length and buffer addresses are sound. */
static inline __attribute__((always_inline)) bool svxiPutBufferThere(PVXLONG pBufferLength, VXPTR *ppBuffer)
{
    return *ppBuffer != NULL || *pBufferLength == 0;
}

/* The get's data length is there. */
static inline __attribute__((always_inline)) bool svxiDataLengthThere(PVXLONG *ppDataLength)
{
    return ppDataLength != NULL && *ppDataLength != NULL;
}

/* The first missing or bad put argument: its trace text and reason, or
 * none. */
static inline __attribute__((always_inline)) const char *
svxiFirstBadPutArgument(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                        PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                        VXLONG *reason)
{
    const char *why = svxiFirstBadBuffer(pBufferLength, ppBuffer, reason);
    if (why != NULL)
        return why;
    if (!svxiPutBufferThere(pBufferLength, ppBuffer))
        return *reason = VXRC_BUFFER_ERROR, "No buffer for a message that is not empty";
    if ((why = svxiFirstBadHandle(pExitParms, pHconn, pHobj, reason)) != NULL)
        return why;
    if (!svxiOptionsThere(ppPutMsgOpts))
        return *reason = VXRC_PMO_ERROR, "incorrect ppPutMsgOpts";
    if (ppMsgDesc == NULL)
        return *reason = VXRC_MD_ERROR, "ppMsgDesc is NULL";
    return NULL;
}

/* The first missing or bad get argument: its trace text and reason, or
 * none. */
static inline __attribute__((always_inline)) const char *
svxiFirstBadGetArgument(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                        PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength, VXPTR *ppBuffer,
                        PVXLONG *ppDataLength, VXLONG *reason)
{
    const char *why = svxiFirstBadBuffer(pBufferLength, ppBuffer, reason);
    if (why == NULL)
        why = svxiFirstBadHandle(pExitParms, pHconn, pHobj, reason);
    if (why != NULL)
        return why;
    if (!svxiOptionsThere(ppGetMsgOpts))
        return *reason = VXRC_GMO_ERROR, "incorrect ppGetMsgOpts";
    if (ppMsgDesc == NULL)
        return *reason = VXRC_MD_ERROR, "ppMsgDesc is NULL";
    if (!svxiDataLengthThere(ppDataLength))
        return *reason = VXRC_DATA_LENGTH_ERROR, "ppDataLength is NULL";
    return NULL;
}

/* A protected put's before step left something for its after step to
 * undo. */
static inline int svxiPutSaved(const ConnContext *context)
{
    return context->putBuffer != NULL || context->putArtificialMd != 0;
}

/* The connection context when the step's traces are off (level below 4,
 * which also keeps the parameter displays off) and the handles, the
 * descriptor and the options are there; else null. */
template <class Options>
static inline ConnContext *svxiQuietContext(uint32_t subcomp, PVXAXP pExitParms, PVXHCONN pHconn,
                                            PVXHOBJ pHobj, PVXMD *ppMsgDesc, Options *const *ppOptions)
{
    if (!rk_svc_quiet(vxm_svc_handle, subcomp, 4) || pHconn == NULL || pHobj == NULL ||
        ppMsgDesc == NULL || !svxiOptionsThere(ppOptions))
        return NULL;
    return svxiGetConnContext(pExitParms);
}

/* The object of an unprotected handle, or null (no object, or a protected
 * one). */
static inline SvxiObject *svxiUnprotectedObject(const ConnContext *context, VXHOBJ hobj)
{
    SvxiObject *object = svxiObjectOf(context->objectList, hobj);
    return object != NULL && object->policy.qop == SVXOP_QOP_NONE ? object : NULL;
}

/* The codes can be reported and the length and buffer are sound: the rest
 * of svxiFirstBadBuffer, and for a put a buffer for a message that is not
 * empty. */
static inline int svxiBufferSound(PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode,
                                  PVXLONG pReason, int isPut)
{
    VXLONG reason;
    return pCompCode != NULL && pReason != NULL &&
           svxiFirstBadBuffer(pBufferLength, ppBuffer, &reason) == NULL &&
           (!isPut || svxiPutBufferThere(pBufferLength, ppBuffer));
}

/* Begins the call and notes the unprotected object for the after step. */
static inline void svxiNoteUnprotected(ConnContext *context, SvxiObject *object)
{
    svxiBeginCall(context);
    context->currentObject = object;
}

/* The before step of an unprotected put. */
static inline int
svxiPutBeforeUnprotected(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                         PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength,
                         VXPTR *ppBuffer, PVXLONG pCompCode, PVXLONG pReason)
{
    ConnContext *context =
        svxiQuietContext(RK_VXM_VXPUT, pExitParms, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts);
    SvxiObject *object;
    if (context == NULL || (object = svxiUnprotectedObject(context, *pHobj)) == NULL ||
        !svxiBufferSound(pBufferLength, ppBuffer, pCompCode, pReason, 1))
        return 0;
    svxiNoteUnprotected(context, object);
    return 1;
}

/* The after step of an unprotected put also issues KLVDM1412I: done here
 * only when no one takes it. */
static inline int
svxiPutAfterUnprotected(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                        PVXPMO *ppPutMsgOpts, PVXLONG pBufferLength,
                        VXPTR *ppBuffer, PVXLONG pCompCode, PVXLONG pReason)
{
    ConnContext *context =
        svxiQuietContext(RK_VXM_VXPUT, pExitParms, pHconn, pHobj, ppMsgDesc, ppPutMsgOpts);
    if (context == NULL || context->errorInBefore || svxiPutSaved(context) ||
        context->currentObject == NULL || context->currentObject->policy.qop != SVXOP_QOP_NONE ||
        !rk_svc__message_dropped(KLVDM1412I_ATTR) ||
        !svxiBufferSound(pBufferLength, ppBuffer, pCompCode, pReason, 1))
        return 0;
    context->currentObject = NULL;
    return 1;
}

/* The before step of an unprotected get. */
static inline int
svxiGetBeforeUnprotected(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                         PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength,
                         VXPTR *ppBuffer, PVXLONG *ppDataLength, PVXLONG pCompCode,
                         PVXLONG pReason)
{
    ConnContext *context =
        svxiQuietContext(RK_VXM_VXGET, pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts);
    SvxiObject *object;
    if (context == NULL || (object = svxiUnprotectedObject(context, *pHobj)) == NULL ||
        !svxiDataLengthThere(ppDataLength) ||
        !svxiBufferSound(pBufferLength, ppBuffer, pCompCode, pReason, 0))
        return 0;
    svxiNoteUnprotected(context, object);
    return 1;
}

/* The after step of an unprotected get has nothing to do when its before
 * step went well and no browsed message's token is kept. */
static inline int
svxiGetAfterUnprotected(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj, PVXMD *ppMsgDesc,
                        PVXGMO *ppGetMsgOpts, PVXLONG pBufferLength,
                        VXPTR *ppBuffer, PVXLONG *ppDataLength, PVXLONG pCompCode,
                        PVXLONG pReason)
{
    ConnContext *context =
        svxiQuietContext(RK_VXM_VXGET, pExitParms, pHconn, pHobj, ppMsgDesc, ppGetMsgOpts);
    return context != NULL && !context->errorInBefore && context->currentObject != NULL &&
           context->currentObject->policy.qop == SVXOP_QOP_NONE && context->getMsgToken == NULL &&
           svxiDataLengthThere(ppDataLength) &&
           svxiBufferSound(pBufferLength, ppBuffer, pCompCode, pReason, 0);
}

#endif
