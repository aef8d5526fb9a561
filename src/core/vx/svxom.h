/* Queue-manager access: the queuing-call pointer table, the traced wrappers
 * through which every queuing call is made, queue-manager inquiry and the
 * whole-message get. */
#ifndef SVXOM_H
#define SVXOM_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pointer table: one slot per queuing call, empty until bound. */
extern VXCONN_FN *_DL_VXCONN;
extern VXDISC_FN *_DL_VXDISC;
extern VXOPEN_FN *_DL_VXOPEN;
extern VXCLOSE_FN *_DL_VXCLOSE;
extern VXPUT_FN *_DL_VXPUT;
extern VXPUT1_FN *_DL_VXPUT1;
extern VXGET_FN *_DL_VXGET;
extern VXINQ_FN *_DL_VXINQ;
extern VXCMIT_FN *_DL_VXCMIT;
extern VXBACK_FN *_DL_VXBACK;
extern VXSETMP_FN *_DL_VXSETMP;
extern VXINQMP_FN *_DL_VXINQMP;
extern VXXDX_FN *_DL_VXXDX;
extern VXXCNVC_FN *_DL_VXXCNVC;

/* Fills the ten slots the policy commands use from the queuing library
 * linked into the program (library qguard_vx_link); returns 0. */
int svxtpInitVx(void);

/* Traced wrappers. An empty slot fails the call with completion code 2 and
 * reason 2195 without calling anything. */
void svxomVXCONN(const VXCHAR *pQMgrName, PVXHCONN pHconn, PVXLONG pCompCode,
                 PVXLONG pReason);
void svxomVXDISC(PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason);
void svxomVXOPEN(VXHCONN Hconn, PVXOD pObjDesc, VXLONG Options, PVXHOBJ pHobj,
                 PVXLONG pCompCode, PVXLONG pReason);
void svxomVXCLOSE(VXHCONN Hconn, PVXHOBJ pHobj, VXLONG Options,
                  PVXLONG pCompCode, PVXLONG pReason);
void svxomVXPUT(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXPMO pPutMsgOpts,
                VXLONG BufferLength, VXPTR pBuffer, PVXLONG pCompCode,
                PVXLONG pReason);
void svxomVXPUT1(VXHCONN Hconn, PVXOD pObjDesc, PVXMD pMsgDesc,
                 PVXPMO pPutMsgOpts, VXLONG BufferLength, VXPTR pBuffer,
                 PVXLONG pCompCode, PVXLONG pReason);
void svxomVXGET(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXGMO pGetMsgOpts,
                VXLONG BufferLength, VXPTR pBuffer, PVXLONG pDataLength,
                PVXLONG pCompCode, PVXLONG pReason);
void svxomVXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount,
                PVXLONG pSelectors, VXLONG IntAttrCount, PVXLONG pIntAttrs,
                VXLONG CharAttrLength, VXCHAR *pCharAttrs, PVXLONG pCompCode,
                PVXLONG pReason);
void svxomVXCMIT(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason);
void svxomVXBACK(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason);
void svxomVXSETMP(VXHCONN Hconn, VXHMSG Hmsg, PVXSMPO pSetPropOpts,
                  PVXCHARV pName, PVXPD pPropDesc, VXLONG Type,
                  VXLONG ValueLength, VXPTR pValue, PVXLONG pCompCode,
                  PVXLONG pReason);
void svxomVXINQMP(VXHCONN Hconn, VXHMSG Hmsg, PVXIMPO pInqPropOpts,
                  PVXCHARV pName, PVXPD pPropDesc, PVXLONG pType,
                  VXLONG ValueLength, VXPTR pValue, PVXLONG pDataLength,
                  PVXLONG pCompCode, PVXLONG pReason);
void svxomVXXDX(PVXDXP pDataConvExitParms, PVXMD pMsgDesc,
                VXLONG InBufferLength, VXPTR pInBuffer, VXLONG OutBufferLength,
                VXPTR pOutBuffer);
void svxomVXXCNVC(VXHCONN Hconn, VXLONG Options, VXLONG SourceCCSID,
                  VXLONG SourceLength, VXCHAR *pSourceBuffer,
                  VXLONG TargetCCSID, VXLONG TargetLength,
                  VXCHAR *pTargetBuffer, PVXLONG pDataLength,
                  PVXLONG pCompCode, PVXLONG pReason);

/* Inquiry of the connected queue manager in one open-inquire-close. The
 * integer selectors precede the character selectors. Return 0 or 2. */
int svxomInqQmgr(VXHCONN Hconn, VXLONG IntSelectorCount,
                 const VXLONG *pIntSelectors, PVXLONG pIntAttrs,
                 VXLONG CharSelectorCount, const VXLONG *pCharSelectors,
                 VXLONG CharAttrLength, VXCHAR *pCharAttrs, PVXLONG pReason);
int svxomInqQmgrString(VXHCONN Hconn, VXLONG Selector, VXCHAR *pBuffer,
                       VXLONG BufferLength);
int svxomInqQmgrLong(VXHCONN Hconn, VXLONG Selector, PVXLONG pValue,
                     PVXLONG pReason);

/* First buffer size of a whole-message get without a length. */
extern VXLONG SVXOM_DEFAULT_BUFFER_LENGTH;

/* Gets the next message the descriptor and options select into *ppBuffer
 * (C allocator; grown until the message fits, the caller frees it also
 * after a failure). *pDataLength: the size to start with on entry, the
 * message length on return. */
void svxomGetWholeMessage(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc,
                          PVXGMO pGetMsgOpts, PVXLONG pDataLength,
                          void **ppBuffer, PVXLONG pCompCode,
                          PVXLONG pReason);

#ifdef __cplusplus
}
#endif

#endif
