/* The exported queuing calls of libvxm.so and libvxm_r.so (VXM_THREADED).
 * Each call is the one place where API exits are driven around the
 * internal function that does the work (see vxm_exit.h). */
#include <vx/vxc.h>

#include "vxm_consumer.h"
#include "vxm_exit.h"
#include "vxm_internal.h"
#include "vxm_sub.h"
#include "vxm_xconv.h"

using namespace vxm;

#ifdef VXM_THREADED
// Compiling with VXM_THREADED selects the threaded flavour. Only the two connect calls pass it on,
// so each connection records which library made it.
static const Flavour kFlavour = FLAVOUR_THREADED;
#else
static const Flavour kFlavour = FLAVOUR_PLAIN;
#endif

extern "C" {

// Same path as VXCONNX, with null connect options. VXXF_CONN rather than VXXF_CONNX tells the
// exits which entry point the application used.
void VXCONN(const VXCHAR *pQMgrName, PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_exit_conn(VXXF_CONN, pQMgrName, nullptr, pHconn, kFlavour, pCompCode, pReason);
}

void VXCONNX(const VXCHAR *pQMgrName, PVXCNO pConnectOpts, PVXHCONN pHconn, PVXLONG pCompCode,
             PVXLONG pReason) {
  vxm_exit_conn(VXXF_CONNX, pQMgrName, pConnectOpts, pHconn, kFlavour, pCompCode, pReason);
}

// The handle is passed by pointer so the call can overwrite the caller's copy.
void VXDISC(PVXHCONN pHconn, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_exit_disc(pHconn, pCompCode, pReason);
}

// pHobj receives the new object handle that later put, get, inquire and close calls take.
void VXOPEN(VXHCONN Hconn, PVXOD pObjDesc, VXLONG Options, PVXHOBJ pHobj, PVXLONG pCompCode,
            PVXLONG pReason) {
  vxm_exit_open(Hconn, pObjDesc, Options, pHobj, pCompCode, pReason);
}

// Close takes the object handle by pointer, like disconnect, so the caller's copy can be changed.
void VXCLOSE(VXHCONN Hconn, PVXHOBJ pHobj, VXLONG Options, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_exit_close(Hconn, pHobj, Options, pCompCode, pReason);
}

void VXPUT(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXPMO pPutMsgOpts, VXLONG BufferLength,
           VXPTR pBuffer, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_exit_put(Hconn, Hobj, pMsgDesc, pPutMsgOpts, BufferLength, pBuffer, pCompCode, pReason);
}

// Takes an object descriptor instead of an open object handle and otherwise carries the same
// arguments as VXPUT.
void VXPUT1(VXHCONN Hconn, PVXOD pObjDesc, PVXMD pMsgDesc, PVXPMO pPutMsgOpts,
            VXLONG BufferLength, VXPTR pBuffer, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_exit_put1(Hconn, pObjDesc, pMsgDesc, pPutMsgOpts, BufferLength, pBuffer, pCompCode,
                pReason);
}

// pDataLength receives the message's length, which may exceed BufferLength.
void VXGET(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc, PVXGMO pGetMsgOpts, VXLONG BufferLength,
           VXPTR pBuffer, PVXLONG pDataLength, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_exit_get(Hconn, Hobj, pMsgDesc, pGetMsgOpts, BufferLength, pBuffer, pDataLength,
               pCompCode, pReason);
}

// Calls vxm_inq directly, not a vxm_exit_ function, as do commit, backout and the message-handle,
// property, control and conversion calls below.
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

/* Test-only variants of the library (VXM_NO_PROPERTY_CALLS) lack the
 * message-property calls, as older products do. */
#ifndef VXM_NO_PROPERTY_CALLS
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
#endif

// Registration, deregistration, suspension and resumption of a consumer all enter here. The
// Operation value selects which one.
void VXCB(VXHCONN Hconn, VXLONG Operation, PVXCBD pCallbackDesc, VXHOBJ Hobj, PVXMD pMsgDesc,
          PVXGMO pGetMsgOpts, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_exit_cb(Hconn, Operation, pCallbackDesc, Hobj, pMsgDesc, pGetMsgOpts, pCompCode, pReason);
}

// vxm_ctl accepts only VXOP_START and VXOP_STOP and fails any other operation with an options
// error. Start creates the connection's dispatcher if needed. Stop does nothing when the
// connection has none.
void VXCTL(VXHCONN Hconn, VXLONG Operation, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_ctl(Hconn, Operation, pCompCode, pReason);
}

// Two handles come back: pHobj for the object the messages arrive on, and pHsub for the
// subscription itself.
void VXSUB(VXHCONN Hconn, PVXSD pSubDesc, PVXHOBJ pHobj, PVXHOBJ pHsub, PVXLONG pCompCode,
           PVXLONG pReason) {
  vxm_exit_sub(Hconn, pSubDesc, pHobj, pHsub, pCompCode, pReason);
}

// Source and target lengths are separate, and pDataLength receives the converted length.
void VXXCNVC(VXHCONN Hconn, VXLONG Options, VXLONG SourceCCSID, VXLONG SourceLength,
             VXCHAR *pSourceBuffer, VXLONG TargetCCSID, VXLONG TargetLength,
             VXCHAR *pTargetBuffer, PVXLONG pDataLength, PVXLONG pCompCode, PVXLONG pReason) {
  vxm_xcnvc(Hconn, Options, SourceCCSID, SourceLength, pSourceBuffer, TargetCCSID, TargetLength,
            pTargetBuffer, pDataLength, pCompCode, pReason);
}

// Unlike every other entry point here, this one takes no connection handle and no completion or
// reason code pointers.
void VXXDX(PVXDXP pDataConvExitParms, PVXMD pMsgDesc, VXLONG InBufferLength, VXPTR pInBuffer,
           VXLONG OutBufferLength, VXPTR pOutBuffer) {
  vxm_xdx(pDataConvExitParms, pMsgDesc, InBufferLength, pInBuffer, OutBufferLength, pOutBuffer);
}

}  // extern "C"
