// Trace displays of the queuing calls' parameters: one banner record per
// call, then the structures that go with it.
#include "util/trace/rkvx_display_local.h"

using namespace rkvxdisplay;

namespace {

// Gives an empty text for an absent name, so the banner's "%.*s" always gets a string. A present
// name prints up to its first NUL or VX_Q_MGR_NAME_LENGTH characters, whichever comes first.
const char *qmgrName(const VXCHAR *name)
{
    return name != nullptr ? name : "";
}

// The banner of a get or a callback, which show the same parameters.
void getBanner(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const char *title,
               VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc, const VXGMO *pGetMsgOpts,
               VXLONG BufferLength, const void *pBuffer, const VXLONG *pDataLength,
               const VXLONG *pCompCode, const VXLONG *pReason)
{
    // getBanner does not test the trace level; both callers do before calling it. The data length,
    // completion code and reason are read through their pointers now. A display made before the
    // call shows whatever those variables hold at that moment, and an absent pointer shows 0.
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** %s parameters ***********\n\n  Hconn        : '%d'\n  Hobj         : '%d'\n  pMsgDesc     : X'%.8x'\n  pGetMsgOpts  : X'%.8x'\n  BufferLength : %d\n  pBuffer      : X'%.8x'\n  DataLength   : %d\n  CompCode     : %d\n  Reason       : %d\n",
                  title, Hconn, Hobj, address(pMsgDesc), address(pGetMsgOpts), BufferLength,
                  address(pBuffer), valueAt(pDataLength), valueAt(pCompCode), valueAt(pReason));
    // The message descriptor and get options follow the banner, each as a record of its own. A
    // null pointer gives that structure's none-text rather than nothing.
    rkvx_display_vxmd(handle, subcomp, level, pMsgDesc);
    rkvx_display_vxgmo(handle, subcomp, level, pGetMsgOpts);
}

} // namespace

extern "C" {

// Only a banner: a connect has no structure to show. The handle, completion code and reason are
// read through their pointers.
void rkvx_display_vxconn_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               const VXCHAR *pQMgrName, const VXHCONN *pHconn,
                               const VXLONG *pCompCode, const VXLONG *pReason)
{
    // Tested first so that nothing is formatted, and no pointer is read, when this level is not
    // traced.
    if (!wanted(handle, subcomp, level))
        return;
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXCONN parameters ***********\n\n  QMgrName    : '%.*s'\n  Hconn       : '%d'\n  CompCode    : '%d'\n  Reason      : '%d'\n",
                  VX_Q_MGR_NAME_LENGTH, qmgrName(pQMgrName), valueAt(pHconn), valueAt(pCompCode),
                  valueAt(pReason));
}

void rkvx_display_vxconnx_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                const VXCHAR *pQMgrName, const VXCNO *pConnectOpts,
                                const VXHCONN *pHconn, const VXLONG *pCompCode,
                                const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXCONNX parameters ***********\n\n  QMgrName    : '%.*s'\n  pConnectOpts: X '%.8x'\n  Hconn       : '%d'\n  CompCode    : '%d'\n  Reason      : '%d'\n",
                  VX_Q_MGR_NAME_LENGTH, qmgrName(pQMgrName), address(pConnectOpts),
                  valueAt(pHconn), valueAt(pCompCode), valueAt(pReason));
    // Same banner as VXCONN plus the connect options' address. The options follow as a separate
    // record, or as their none-text when pConnectOpts is null.
    rkvx_display_vxcno(handle, subcomp, level, pConnectOpts);
}

// A disconnect has only returned values, so every field here can show 0 when its pointer is
// absent.
void rkvx_display_vxdisc_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               const VXHCONN *pHconn, const VXLONG *pCompCode,
                               const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXDISC parameters ***********\n\n  Hconn       : '%d'\n  CompCode    : '%d'\n  Reason      : '%d'\n",
                  valueAt(pHconn), valueAt(pCompCode), valueAt(pReason));
}

// Hconn is an input, shown by value. Hobj, CompCode and Reason are read through their pointers, so
// each shows 0 when its pointer is absent.
void rkvx_display_vxopen_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               VXHCONN Hconn, const VXOD *pObjDesc, VXLONG Options,
                               const VXHOBJ *pHobj, const VXLONG *pCompCode,
                               const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    // Options goes through unsigned so that %x gets the type it expects.
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXOPEN parameters ***********\n\n  Hconn        : '%d'\n  pObjDesc     : X'%.8x'\n  Options      : X'%x'\n  Hobj         : %d\n  CompCode     : %d\n  Reason       : %d\n",
                  Hconn, address(pObjDesc), static_cast<unsigned>(Options), valueAt(pHobj),
                  valueAt(pCompCode), valueAt(pReason));
    rkvx_display_vxod(handle, subcomp, level, pObjDesc);
}

void rkvx_display_vxsub_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              VXHCONN Hconn, const VXSD *pSubDesc, const VXHOBJ *pHobj,
                              const VXHOBJ *pHsub, const VXLONG *pCompCode, const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    // The subscription descriptor appears only as its address, under the pObjDesc label. Both
    // handles are read through their pointers.
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXSUB parameters ***********\n\n  Hconn        : '%d'\n  pObjDesc     : X'%.8x'\n  Hobj         : %d\n  HSub         : %d\n  CompCode     : %d\n  Reason       : %d\n",
                  Hconn, address(pSubDesc), valueAt(pHobj), valueAt(pHsub), valueAt(pCompCode),
                  valueAt(pReason));
}

void rkvx_display_vxclose_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                VXHCONN Hconn, const VXHOBJ *pHobj, VXLONG Options,
                                const VXLONG *pCompCode, const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    // Hobj is read through its pointer at display time, as CompCode and Reason are.
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXCLOSE parameters ***********\n\n  Hconn        : '%d'\n  Hobj         : '%d'\n  Options      : X'%x'\n  CompCode     : %d\n  Reason       : %d\n",
                  Hconn, valueAt(pHobj), static_cast<unsigned>(Options), valueAt(pCompCode),
                  valueAt(pReason));
}

// Hconn and Hobj are inputs shown by value. BufferLength prints as signed decimal.
void rkvx_display_vxput_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                              const VXPMO *pPutMsgOpts, VXLONG BufferLength, const void *pBuffer,
                              const VXLONG *pCompCode, const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    // Addresses print as their low 32 bits in eight hex digits: a buffer at 0x7f3a12345678 shows
    // X'12345678'. The buffer's contents are not dumped here.
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXPUT parameters ***********\n\n  Hconn        : '%d'\n  Hobj         : '%d'\n  pMsgDesc     : X'%.8x'\n  pPutMsgOpts  : X'%.8x'\n  BufferLength : %d\n  pBuffer      : X'%.8x'\n  CompCode     : %d\n  Reason       : %d\n",
                  Hconn, Hobj, address(pMsgDesc), address(pPutMsgOpts), BufferLength,
                  address(pBuffer), valueAt(pCompCode), valueAt(pReason));
    // The message descriptor comes first, then the put options, each as its own record.
    rkvx_display_vxmd(handle, subcomp, level, pMsgDesc);
    rkvx_display_vxpmo(handle, subcomp, level, pPutMsgOpts);
}

void rkvx_display_vxput1_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                               VXHCONN Hconn, const VXOD *pObjDesc, const VXMD *pMsgDesc,
                               const VXPMO *pPutMsgOpts, VXLONG BufferLength, const void *pBuffer,
                               const VXLONG *pCompCode, const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    // The banner has no Hobj; the object descriptor's address takes its place. Below it, the
    // object descriptor is shown first, then the message descriptor and put options.
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VXPUT1 parameters ***********\n\n  Hconn        : '%d'\n  pObjDesc     : X'%.8x''\n  pMsgDesc     : X'%.8x'\n  pPutMsgOpts  : X'%.8x'\n  BufferLength : %d\n  pBuffer      : X'%.8x'\n  CompCode     : %d\n  Reason       : %d\n",
                  Hconn, address(pObjDesc), address(pMsgDesc), address(pPutMsgOpts),
                  BufferLength, address(pBuffer), valueAt(pCompCode), valueAt(pReason));
    rkvx_display_vxod(handle, subcomp, level, pObjDesc);
    rkvx_display_vxmd(handle, subcomp, level, pMsgDesc);
    rkvx_display_vxpmo(handle, subcomp, level, pPutMsgOpts);
}

void rkvx_display_vxget_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                              VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                              const VXGMO *pGetMsgOpts, VXLONG BufferLength, const void *pBuffer,
                              const VXLONG *pDataLength, const VXLONG *pCompCode,
                              const VXLONG *pReason)
{
    // Checks the level itself because getBanner does not. The title is the only difference from
    // the callback display.
    if (wanted(handle, subcomp, level))
        getBanner(handle, subcomp, level, "VXGET", Hconn, Hobj, pMsgDesc, pGetMsgOpts,
                  BufferLength, pBuffer, pDataLength, pCompCode, pReason);
}

// Same display as VXGET, under the title "VX Callback". DataLength is read through pDataLength at
// display time.
void rkvx_display_vxcallback_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                   VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                                   const VXGMO *pGetMsgOpts, VXLONG BufferLength,
                                   const void *pBuffer, const VXLONG *pDataLength,
                                   const VXLONG *pCompCode, const VXLONG *pReason)
{
    if (wanted(handle, subcomp, level))
        getBanner(handle, subcomp, level, "VX Callback", Hconn, Hobj, pMsgDesc, pGetMsgOpts,
                  BufferLength, pBuffer, pDataLength, pCompCode, pReason);
}

void rkvx_display_vxcb_parms(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                             VXHCONN Hconn, VXHOBJ Hobj, const VXMD *pMsgDesc,
                             const VXGMO *pGetMsgOpts, VXLONG MaxMsgLength,
                             const VXLONG *pCompCode, const VXLONG *pReason)
{
    if (!wanted(handle, subcomp, level))
        return;
    // Unlike a get there is no buffer: MaxMsgLength is passed by value and shown in place of
    // BufferLength, pBuffer and DataLength.
    rk_svc__debug(handle, subcomp, level,
                  "\n*********** VX CB parameters ***********\n\n  Hconn        : '%d'\n  Hobj         : '%d'\n  pMsgDesc     : X'%.8x'\n  pGetMsgOpts  : X'%.8x'\n  MaxMsgLength : %d\n  CompCode     : %d\n  Reason       : %d\n",
                  Hconn, Hobj, address(pMsgDesc), address(pGetMsgOpts), MaxMsgLength,
                  valueAt(pCompCode), valueAt(pReason));
    // Followed by the message descriptor and get options records, as for a get.
    rkvx_display_vxmd(handle, subcomp, level, pMsgDesc);
    rkvx_display_vxgmo(handle, subcomp, level, pGetMsgOpts);
}

} // extern "C"
