/* Protected get: the steps before and after VXGET. Before, the
 * application's descriptor and get options are saved and the queue manager
 * is made to refuse (2080), not truncate, a message that does not fit.
 * After, the complete protected message (in the application's buffer or
 * re-got into a buffer of the step's own) is processed, removed from its
 * queue when needed, and a failed one sent to the error queue. Where the
 * application passes no descriptor, or one of version 1, every call of the
 * steps (its own get included) is given one of the steps' own, of version
 * 2, so that they know every field of the message they refuse, take or put
 * back; the application is given back the fields of its version. */
#ifndef SVXI_GET_H
#define SVXI_GET_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include "core/intercpt/svxi.h"
#include "core/intercpt/svxiProcess.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of a re-get. */
#define SVXI_REGET_DONE 0     /* the outcome is in the codes */
#define SVXI_REGET_FAILED_MSG 19 /* processing failed: a failed message */
#define SVXI_REGET_STOP 20    /* the step failed: completion code 2 only */
#define SVXI_REGET_GONE 21    /* a browse's message went before it was browsed
                                 whole: the browse is asked again */

/* One after step: the get's arguments and the working values. */
typedef struct SvxiGetState {
    PVXAXP exitParms;
    VXHCONN hconn;
    VXHOBJ hobj;
    PVXMD *ppMsgDesc;
    PVXGMO getMsgOpts;       /* the application's */
    SvxiBuffer app;          /* the application's buffer */
    PVXLONG pDataLength;
    SvxiObject *object;
    ConnContext *context;
    SvxiBuffer msg;          /* the message as got: app, or a buffer of its own */
    VXLONG mode;             /* SVXI_MODE_* */
    int clearFlag;           /* the application's buffer must not keep the bytes */
    int processed;           /* processing wrote into the application's buffer */
    PVXLONG pCompCode;
    PVXLONG pReason;
    VXHOBJ taker;            /* the step's own browse handle while it is open
                                for input too, else VXHO_UNUSABLE_HOBJ */
} SvxiGetState;

void svxiGetBefore(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                   PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                   PVXLONG pBufferLength, VXPTR *ppBuffer,
                   PVXLONG *ppDataLength, PVXLONG pCompCode, PVXLONG pReason);
void svxiGetAfter(PVXAXP pExitParms, PVXAXC pExitContext, PVXHCONN pHconn,
                  PVXHOBJ pHobj, PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                  PVXLONG pBufferLength, VXPTR *ppBuffer,
                  PVXLONG *ppDataLength, PVXLONG pCompCode, PVXLONG pReason);

/* The get's arguments: 0, or 2 with the reason (2005, 2004, 2018, 2019,
 * 2195, 2186, 2026, 2010, checked in that order). */
int svxiGetValidateInput(PVXAXP pExitParms, PVXHCONN pHconn, PVXHOBJ pHobj,
                         PVXMD *ppMsgDesc, PVXGMO *ppGetMsgOpts,
                         PVXLONG pBufferLength, VXPTR *ppBuffer,
                         PVXLONG *ppDataLength, PVXLONG pReason);

/* Re-gets of a protected message that did not fit the application's
 * buffer: SVXI_REGET_*. A destructive get browses on a handle of the step's
 * own and takes what it browsed by its token, else under that handle's
 * cursor (else it is refused, not taken). A browse first or next is re-done
 * on a handle of the step's own, selecting the message by its token, else by
 * identifiers no other message carries (else it is refused); the
 * application's browse cursor moves onto the message only when the
 * application is handed it or its refusal. */
int svxiGetNoBrowse(SvxiGetState *s);
int svxiGetBrowse(SvxiGetState *s);

/* VXGET into *pMsg, grown until the message fits: the first get is as long
 * as the length *pDataLength reports or the buffer *pMsg holds, whichever is
 * longer (1,024 bytes when neither is known). With pWaitFor each get waits
 * the rest of the wait of the application's get that pWaitFor saved, worked
 * out just before it (keepWait); without, as pGetMsgOpts says. The codes
 * are the last get's (2/2102 and KLVDM1000E without memory). */
void getInLoop(VXHCONN hconn, VXHOBJ hobj, PVXMD pMsgDesc,
               PVXGMO pGetMsgOpts, const ConnContext *pWaitFor, SvxiBuffer *pMsg,
               PVXLONG pDataLength, PVXLONG pCompCode, PVXLONG pReason);

/* Removal of a browsed message, in the application's unit of work when its
 * get asked for one: from the application's handle by its saved token, or
 * under the cursor of the handle hobj (the application's, or the step's own
 * that browsed it): 0, or 2 with the get's codes given to the application,
 * its data length 0 and the message buffer zero-filled. */
int removeMsgByMsgToken(SvxiGetState *s);
int removeMsgUnderCursor(SvxiGetState *s, VXHOBJ hobj);

/* Get options raised to version 3 at least, the added fields holding their
 * defaults. */
void svxiRaiseGmoToVersion3(PVXGMO pGetMsgOpts);

/* After a get or delivery handed the application its data: the bytes of the
 * buffer beyond the handed data (dataLength, as far as the buffer goes) up
 * to filled, which the queue manager wrote with the message as got, are
 * zeroed, so that nothing of the protected form stays behind the data. */
void svxiWipeBeyondData(VXPTR buffer, VXLONG bufferLength, VXLONG dataLength, VXLONG filled);

#ifdef __cplusplus
}
#endif

#endif
