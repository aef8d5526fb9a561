/* The exported queuing calls of libvxm.so and libvxm_r.so (VXM_THREADED).
 * Each call is the one place where API exits will be driven around the
 * internal function that does the work (see vxm_internal.h). */
#include <vx/vxc.h>

#include "vxm_internal.h"

using namespace vxm;

#ifdef VXM_THREADED
static const Flavour kFlavour = FLAVOUR_THREADED;
#else
static const Flavour kFlavour = FLAVOUR_PLAIN;
#endif

extern "C" {

void VXCONN(const VXCHAR *pQMgrName, PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_connect(pQMgrName, nullptr, pHconn, kFlavour, pCompCode, pReason);
}

void VXCONNX(const VXCHAR *pQMgrName, PVXCNO pConnectOpts, PVXHCONN pHconn, PVXLONG pCompCode,
             PVXLONG pReason) {
  vxm_connect(pQMgrName, pConnectOpts, pHconn, kFlavour, pCompCode, pReason);
}

void VXDISC(PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_disconnect(pHconn, pCompCode, pReason);
}

void VXOPEN(VXHCONN Hconn, PVXOD pObjDesc, VXLONG Options, PVXHOBJ pHobj, PVXLONG pCompCode,
            PVXLONG pReason) {
  vxm_open(Hconn, pObjDesc, Options, pHobj, pCompCode, pReason);
}

void VXCLOSE(VXHCONN Hconn, PVXHOBJ pHobj, VXLONG Options, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_close(Hconn, pHobj, Options, pCompCode, pReason);
}

void VXPUT(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXPMO pPutMsgOpts, VXLONG BufferLength,
           VXPTR pBuffer, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_put(Hconn, Hobj, pMsgDesc, pPutMsgOpts, BufferLength, pBuffer, pCompCode, pReason);
}

void VXPUT1(VXHCONN Hconn, PVXOD pObjDesc, PVXMD pMsgDesc, PVXPMO pPutMsgOpts,
            VXLONG BufferLength, VXPTR pBuffer, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_put1(Hconn, pObjDesc, pMsgDesc, pPutMsgOpts, BufferLength, pBuffer, pCompCode, pReason);
}

void VXGET(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXGMO pGetMsgOpts, VXLONG BufferLength,
           VXPTR pBuffer, PVXLONG pDataLength, PVXLONG pCompCode, PVXLONG pReason) {
  /* The encoding and CCSID the application asks for, before retrieval
   * overwrites the descriptor. */
  VXLONG reqEncoding = pMsgDesc != nullptr ? pMsgDesc->Encoding : VXENC_NATIVE;
  VXLONG reqCcsid = pMsgDesc != nullptr ? pMsgDesc->CodedCharSetId : VXCCSI_Q_MGR;
  vxm_get_retrieve(Hconn, Hobj, pMsgDesc, pGetMsgOpts, BufferLength, pBuffer, pDataLength,
                   pCompCode, pReason);
  vxm_get_convert(Hconn, pMsgDesc, pGetMsgOpts, reqEncoding, reqCcsid, BufferLength, pBuffer,
                  pDataLength, pCompCode, pReason);
}

void VXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, PVXLONG pSelectors,
           VXLONG IntAttrCount, PVXLONG pIntAttrs, VXLONG CharAttrLength, VXCHAR *pCharAttrs,
           PVXLONG pCompCode, PVXLONG pReason) {
  vxm_inq(Hconn, Hobj, SelectorCount, pSelectors, IntAttrCount, pIntAttrs, CharAttrLength,
          pCharAttrs, pCompCode, pReason);
}

void VXCMIT(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_commit(Hconn, pCompCode, pReason);
}

void VXBACK(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_backout(Hconn, pCompCode, pReason);
}

void VXCRTMH(VXHCONN Hconn, PVXCMHO pCrtMsgHOpts, PVXHMSG pHmsg, PVXLONG pCompCode,
             PVXLONG pReason) {
  vxm_create_msg_handle(Hconn, pCrtMsgHOpts, pHmsg, pCompCode, pReason);
}

void VXDLTMH(VXHCONN Hconn, PVXHMSG pHmsg, PVXDMHO pDltMsgHOpts, PVXLONG pCompCode,
             PVXLONG pReason) {
  vxm_delete_msg_handle(Hconn, pHmsg, pDltMsgHOpts, pCompCode, pReason);
}

void VXSETMP(VXHCONN Hconn, VXHMSG Hmsg, PVXSMPO pSetPropOpts, PVXCHARV pName, PVXPD pPropDesc,
             VXLONG Type, VXLONG ValueLength, VXPTR pValue, PVXLONG pCompCode,
             PVXLONG pReason) {
  vxm_set_msg_property(Hconn, Hmsg, pSetPropOpts, pName, pPropDesc, Type, ValueLength, pValue,
                       pCompCode, pReason);
}

void VXINQMP(VXHCONN Hconn, VXHMSG Hmsg, PVXIMPO pInqPropOpts, PVXCHARV pName, PVXPD pPropDesc,
             PVXLONG pType, VXLONG ValueLength, VXPTR pValue, PVXLONG pDataLength,
             PVXLONG pCompCode, PVXLONG pReason) {
  vxm_inq_msg_property(Hconn, Hmsg, pInqPropOpts, pName, pPropDesc, pType, ValueLength, pValue,
                       pDataLength, pCompCode, pReason);
}

}  // extern "C"
