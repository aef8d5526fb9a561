/* The interceptor: process state, the connection context kept in each
 * connection's exit user area, the object context of each open handle, and
 * the start-up, connect-after and disconnect-after steps. */
#ifndef SVXI_H
#define SVXI_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include "core/intercpt/svxih.h"
#include "core/policy/svxop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Protection options of an object, opaque to the interceptor. */
typedef struct SvxodProtectionOptions SvxodProtectionOptions;

/* Process modes: how the queuing calls were bound. */
#define SVXI_VX_LOADED 0        /* queuing library loaded, with property calls */
#define SVXI_VX_IEP 1           /* entries copied from the entry-point block */
#define SVXI_VX_LOADED_NO_MP 2  /* loaded without property calls; initial */

/* Flags of unprotectFlags. */
#define SVXI_UNPROTECT_WARN_OCSP_UNKNOWN 0x1
#define SVXI_UNPROTECT_REJECT_OCSP_UNKNOWN 0x2
#define SVXI_UNPROTECT_VALIDATION_LOG 0x10

#define SVXI_DEFAULT_DLQ "SYSTEM.DEAD.LETTER.QUEUE"

/* The output handle of the exit's own that an object context holds for its
 * refused messages: opened on the first queue of the put-away rule that
 * opens (svxiPutAwayDenied) and closed with the application's handle (when
 * that close fails, at the connection's next close), so that the right to
 * put, which the queue manager checks at the open, stays while the
 * application may take messages. */
typedef struct SvxiPutAwayHandle {
    VXLONG queue;                 /* SVXI_PUTAWAY_*: none, or the queue it is on */
    VXHOBJ hobj;
} SvxiPutAwayHandle;

#define SVXI_PUTAWAY_NONE 0
#define SVXI_PUTAWAY_ERROR_QUEUE 1
#define SVXI_PUTAWAY_DEAD_LETTER_QUEUE 2
#define SVXI_PUTAWAY_OWN_QUEUE 3

/* The object context of one object handle. */
typedef struct SvxiObject {
    VXLONG hobj;                  /* -1 while its open runs */
    char openName[VX_Q_MGR_NAME_LENGTH + 1];
    char objectName[VX_Q_MGR_NAME_LENGTH + 1];
    SvxopPolicy policy;
    VXLONG cbMaxMsgLength;        /* -2 until a protected consumer registers */
    VXMD cbMd;                    /* the consumer's descriptor; first byte 0: none */
    VXGMO cbGmo;                  /* the consumer's get options as it gave them */
    VXLONG openOptions;
    SvxodProtectionOptions *protectionOptions;
    VXLONG callbackCount;
    VXLONG putRefused;            /* puts are refused: SVXI_PUTTER_* */
    VXLONG cbJudgeFirst;          /* 1: no queue could take a refused message
                                     when the consumer registered, so the queue
                                     manager was given no length and takes
                                     nothing for it (svxiPutAwayDenied) */
    SvxiPutAwayHandle putAway;    /* held for refused messages, else none */
} SvxiObject;

/* putRefused: why this process may not put to the object. An open for
 * output that also gets or browses stays open for those, its puts refused. */
#define SVXI_PUTTER_SIGNER 0   /* a signer the policy lists, or none listed */
#define SVXI_PUTTER_UNLISTED 1 /* not among the signers the policy lists */
#define SVXI_PUTTER_UNKNOWN 2  /* its own signer name could not be found */

/* A node of a connection's object list; new nodes go to the front. */
typedef struct SvxiObjectNode {
    SvxiObject *object;
    struct SvxiObjectNode *next;
} SvxiObjectNode;

/* The context of one connection; its address is kept in the first 8 bytes
 * of the connection's exit user area. It owns its object list and
 * getMsgToken. */
typedef struct ConnContext {
    char qmgrName[VX_Q_MGR_NAME_LENGTH + 1];
    char dlqName[VX_Q_MGR_NAME_LENGTH + 1]; /* blank padded as inquired */
    VXLONG qmgrCcsid;
    SvxiObjectNode *objectList;
    SvxiObject *currentObject;    /* set by a before step for its after step */
    VXLONG errorInBefore;
    /* a registration's object arguments before it, restored if it is refused */
    VXLONG cbPrevMaxMsgLength;
    VXMD cbPrevMd;
    VXGMO cbPrevGmo;
    VXLONG cbPrevCallbackCount;
    VXLONG cbPrevJudgeFirst;
    /* a registration given a descriptor of version 2 in place of the
     * application's (none, or version 1), and the application's */
    VXMD cbLentMd;
    PVXMD cbAppMd;
    /* put save area; it and the get save area, putFormat to getHeaderLength,
     * are reset together by svxiBeginCall */
    VXCHAR putFormat[VX_FORMAT_LENGTH];
    VXLONG putBufferLength;
    VXPTR putBuffer;              /* (VXPTR)1: the application's null buffer */
    SvxihHeaderChain putHeaderChain;
    VXLONG putArtificialMd;
    /* get save area */
    VXGMO getGmo;
    VXMD getMd;                   /* first byte 0: the application gave none */
    VXMD getGotMd;                /* the held message's descriptor as got, of
                                     version 2: the application's, else the
                                     step's own, which its get is given in
                                     place of none or of a version 1 */
    PVXMD getAppMd;               /* the application's descriptor (or none)
                                     while its get is given getGotMd */
    VXLONG getHeaderLength;
    VXLONG getPutAwayAsked;       /* 1 once the get asked svxiPutAwayDenied */
    VXLONG getPutAwayReason;      /* its answer: 0 when a queue can take a
                                     refused message, else why none can */
    VXLONG getBufferLength;       /* the application's buffer length while
                                     the queue manager's get is given none */
    int64_t getCalledAt;          /* when the application's get began (ms of
                                     the monotonic clock), its wait counted
                                     from then; 0 for a consumer's delivery */
    /* put-one */
    VXLONG put1Hobj;
    VXLONG put1State;             /* 0 ok, 1 open part failed, 2 put part failed */
    VXBYTE *getMsgToken;          /* 16 bytes while a browsed message is checked */
    VXLONG unprotectFlags;        /* SVXI_UNPROTECT_* */
    VXHOBJ *putAwayUnclosed;      /* put-away handles whose close failed,
                                     closed again at the next close
                                     (svxiReleasePutAway) */
    VXLONG putAwayUnclosedCount;
} ConnContext;

/* 1 when AVX_NO_CHECK_RFH_CCSID is exactly "1", set at start-up. */
extern int svxiRfhCcsidCanBeZero;

/* Process start-up, once; a failure is tried again at the next call.
 * Returns 0 (codes 0, 0) or 1 (codes 2, 2374). */
int svxiCommonInit(PVXLONG pCompCode, PVXLONG pReason);
/* Binds the toolkit once per process and keeps the result: 0 or 2. */
int svxiInitIdup(const VXCHAR *qmgrName48, void *toolkitAnchor);
void svxiSetVxVersion(VXLONG mode);
VXLONG svxiGetVxVersion(void);
int canRfhCcsidBeZero(void);

/* The connection context in the exit user area, or null; inline, as every
 * exit step asks it. */
static inline ConnContext *svxiGetConnContext(const VXAXP *pExitParms)
{
    ConnContext *context = NULL;
    if (pExitParms != NULL)
        memcpy(&context, pExitParms->ExitUserArea, sizeof context);
    return context;
}

/* The start of every intercepted call's before step and of every consumer
 * delivery: the per-call state an earlier call may have left (errorInBefore,
 * currentObject, the put and get save areas) is reset, so that nothing of
 * that call decides this one. Inline, as the quick steps call it too. */
static inline void svxiBeginCall(ConnContext *context)
{
    context->errorInBefore = 0;
    context->currentObject = NULL;
    memset(context->putFormat, 0,
           offsetof(ConnContext, put1Hobj) - offsetof(ConnContext, putFormat));
}

/* The object context of the handle in an object list (the most recently
 * added), or null; inline, as the put and get steps ask it. */
static inline SvxiObject *svxiObjectOf(const SvxiObjectNode *list, VXHOBJ hobj)
{
    for (; list != NULL; list = list->next)
        if (list->object != NULL && list->object->hobj == hobj)
            return list->object;
    return NULL;
}

void svxiConnAfter(PVXAXP pExitParms, PVXAXC pExitContext, VXCHAR *pQMgrName,
                   PVXCNO *ppConnectOpts, PVXHCONN *ppHconn, PVXLONG pCompCode,
                   PVXLONG pReason);
void svxiDiscAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN *ppHconn,
                   PVXLONG pCompCode, PVXLONG pReason);
/* Process clean-up at unload. */
void svxiDoCleanup(void);

/* A new zeroed object context (cbMaxMsgLength -2): 0, or 2 (reason 2102,
 * KLVDM1000E and a trace to the sub-component). */
int svxiAllocObject(uint32_t subcomp, SvxiObject **ppObject, PVXLONG pReason);
/* The 48-character name, terminated and cut at its first white space. */
void svxiSetObjectName(char *target, const VXCHAR *name48);

/* Object list: frees every node with its object. */
void svxiDeleteList(SvxiObjectNode **ppList);
/* Frees an object context with its protection options and clears the
 * pointer; null is ignored. */
void svxiFreeObject(SvxiObject **ppObject);
/* Puts a node for pObject at the front: 0, or 2 (reason 2102, KLVDM1000E;
 * a null list address gives 2 alone). */
int svxiAddNewNode(SvxiObjectNode **ppList, SvxiObject *pObject, PVXLONG pReason);
/* The most recently added object of the handle: 0, or 2 (none). */
int svxiFindNode(SvxiObjectNode **ppList, VXHOBJ hobj, SvxiObject **ppObject);
/* Unlinks and frees the first node of the handle, not its object: 0 or 2. */
int svxiDeleteNode(SvxiObjectNode **ppList, VXHOBJ hobj);

/* A failed before step: the queuing call is skipped with completion code 2
 * and the reason, the rest of the exit chain suppressed, and the after step
 * told (errorInBefore) when the context is known. */
void svxiSkipCall(PVXAXP pExitParms, ConnContext *pContext, PVXLONG pCompCode,
                  PVXLONG pReason, VXLONG reason);

/* Open and close: the object context of each handle and its policy. */
void svxiOpenBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                    PVXOD *ppObjDesc, PVXLONG pOptions, PVXHOBJ *ppHobj,
                    PVXLONG pCompCode, PVXLONG pReason);
void svxiOpenAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                   PVXOD *ppObjDesc, PVXLONG pOptions, PVXHOBJ *ppHobj,
                   PVXLONG pCompCode, PVXLONG pReason);
void svxiCloseBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                     PVXHOBJ *ppHobj, PVXLONG pOptions, PVXLONG pCompCode,
                     PVXLONG pReason);
void svxiCloseAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                    PVXHOBJ *ppHobj, PVXLONG pOptions, PVXLONG pCompCode,
                    PVXLONG pReason);

/* A put to the object: 0, or 2 (reason 2063, KLVDM1527E for a process not
 * among the signers) when its open found that every message this process
 * put would be refused on get. */
int svxiCheckPutter(const SvxiObject *pObject, uint32_t subcomp, PVXLONG pReason);

/* Put and put-one: on a protected queue the queue manager gets the clear
 * headers, the RKVX header and the protection token; after the call the
 * application has its own buffer, length, format and descriptor back. */
void svxiPutBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                   PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts,
                   PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode,
                   PVXLONG pReason);
void svxiPutAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                  PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts,
                  PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode,
                  PVXLONG pReason);
void svxiPut1Before(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                    PVXOD *ppObjDesc, PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts,
                    PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode,
                    PVXLONG pReason);
void svxiPut1After(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                   PVXOD *ppObjDesc, PVXMD *ppMsgDesc, PVXPMO *ppPutMsgOpts,
                   PVXLONG pBufferLength, VXPTR *ppBuffer, PVXLONG pCompCode,
                   PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
