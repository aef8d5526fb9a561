// The queuing-call pointer table and its traced wrappers.
#include "core/vx/svxom.h"
#include "core/vx/svxomDisplay.h"
#include "core/vx/svxomTrace.h"

// These slots start null. svxtpInitVx fills ten of them and leaves _DL_VXSETMP, _DL_VXINQMP,
// _DL_VXXDX and _DL_VXXCNVC untouched, so until a value is stored in those four, their wrappers
// end in bound's failure path without calling anything.
VXCONN_FN *_DL_VXCONN = nullptr;
VXDISC_FN *_DL_VXDISC = nullptr;
VXOPEN_FN *_DL_VXOPEN = nullptr;
VXCLOSE_FN *_DL_VXCLOSE = nullptr;
VXPUT_FN *_DL_VXPUT = nullptr;
VXPUT1_FN *_DL_VXPUT1 = nullptr;
VXGET_FN *_DL_VXGET = nullptr;
VXINQ_FN *_DL_VXINQ = nullptr;
VXCMIT_FN *_DL_VXCMIT = nullptr;
VXBACK_FN *_DL_VXBACK = nullptr;
VXSETMP_FN *_DL_VXSETMP = nullptr;
VXINQMP_FN *_DL_VXINQMP = nullptr;
VXXDX_FN *_DL_VXXDX = nullptr;
VXXCNVC_FN *_DL_VXXCNVC = nullptr;

namespace {

// A slot may be refilled by an exit initialising on another thread (with
// the same value), so it is read once and atomically.
template <class F>
F *slotOf(F *const &slot)
{
    // Each wrapper loads its slot once, so the null check in bound and the call that follows use
    // the same pointer value even if another thread stores into the slot in between. The relaxed
    // order only makes the read whole, not ordered against other memory.
    return __atomic_load_n(&slot, __ATOMIC_RELAXED);
}

// Lets the exit trace run when a caller passed null for the completion or reason pointer; such a
// value is traced as 0.
long valueOf(const VXLONG *p)
{
    return p != nullptr ? *p : 0;
}

// True when the slot is filled; else the call fails with 2/2195.
bool bound(const void *slot, uint32_t subcomp, const char *call,
           PVXLONG pCompCode, PVXLONG pReason)
{
    // When the slot is filled, the output pointers are left for the real call to set. When it is
    // empty, each output that was given is set, and any that is null is skipped.
    if (slot != nullptr)
        return true;
    if (pCompCode != nullptr)
        *pCompCode = VXCC_FAILED;
    if (pReason != nullptr)
        *pReason = VXRC_UNEXPECTED_ERROR;
    // Level 2 makes the missing call visible at a lower trace level than the entry and exit lines,
    // which use 8 or above.
    RK_TRACE(vxm_svc_handle, subcomp, 2, "\n%s not available", call);
    return false;
}

bool displayOn(uint32_t subcomp)
{
    // Parameter displays are built only when the subcomponent traces at level 9, so callers check
    // this first and skip the display work otherwise.
    return RK_TRACE_ON(vxm_svc_handle, subcomp, 9);
}

} // namespace

// Every wrapper follows the same order: entry trace, optional display of the arguments, slot load
// and bound check, the call, then the exit trace. The exit trace reads the outputs after the call
// or after bound has set them, so it shows 2/2195 for an empty slot.
extern "C" void svxomVXCONN(const VXCHAR *pQMgrName, PVXHCONN pHconn,
                            PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCONN, 8);
    if (displayOn(RK_VXM_VXCONN))
        svxomDisplayConn(vxm_svc_handle, RK_VXM_VXCONN, 9, pQMgrName, pHconn,
                         pCompCode, pReason);
    auto *fn = slotOf(_DL_VXCONN);
    if (bound((void *)fn, RK_VXM_VXCONN, "VXCONN", pCompCode, pReason))
        fn(pQMgrName, pHconn, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXCONN, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

// Disconnect traces under the connect subcomponent, as commit and backout do, so one trace switch
// covers all four connection calls.
extern "C" void svxomVXDISC(PVXHCONN pHconn, PVXLONG pCompCode,
                            PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCONN, 8);
    if (displayOn(RK_VXM_VXCONN))
        svxomDisplayDisc(vxm_svc_handle, RK_VXM_VXCONN, 9, pHconn, pCompCode,
                         pReason);
    auto *fn = slotOf(_DL_VXDISC);
    if (bound((void *)fn, RK_VXM_VXCONN, "VXDISC", pCompCode, pReason))
        fn(pHconn, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXCONN, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

// Commit and backout take the connection handle by value and build no display, so only entry and
// exit are traced.
extern "C" void svxomVXCMIT(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCONN, 8);
    auto *fn = slotOf(_DL_VXCMIT);
    if (bound((void *)fn, RK_VXM_VXCONN, "VXCMIT", pCompCode, pReason))
        fn(Hconn, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXCONN, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

extern "C" void svxomVXBACK(VXHCONN Hconn, PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXCONN, 8);
    auto *fn = slotOf(_DL_VXBACK);
    if (bound((void *)fn, RK_VXM_VXCONN, "VXBACK", pCompCode, pReason))
        fn(Hconn, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXCONN, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

// The arguments are displayed twice. The first display shows what the caller passed, and the
// second shows what the call wrote through pHobj, pCompCode and pReason.
extern "C" void svxomVXOPEN(VXHCONN Hconn, PVXOD pObjDesc, VXLONG Options,
                            PVXHOBJ pHobj, PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXOPEN, 8);
    if (displayOn(RK_VXM_VXOPEN))
        svxomDisplayOpen(vxm_svc_handle, RK_VXM_VXOPEN, 9, Hconn, pObjDesc,
                         Options, pHobj, pCompCode, pReason);
    auto *fn = slotOf(_DL_VXOPEN);
    if (bound((void *)fn, RK_VXM_VXOPEN, "VXOPEN", pCompCode, pReason))
        fn(Hconn, pObjDesc, Options, pHobj, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXOPEN, __func__,
                        valueOf(pCompCode), valueOf(pReason));
    if (displayOn(RK_VXM_VXOPEN))
        svxomDisplayOpen(vxm_svc_handle, RK_VXM_VXOPEN, 9, Hconn, pObjDesc,
                         Options, pHobj, pCompCode, pReason);
}

// Close shares the open subcomponent but displays only once, before the call, so the trace does
// not show the handle as the call leaves it.
extern "C" void svxomVXCLOSE(VXHCONN Hconn, PVXHOBJ pHobj, VXLONG Options,
                             PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXOPEN, 8);
    if (displayOn(RK_VXM_VXOPEN))
        svxomDisplayClose(vxm_svc_handle, RK_VXM_VXOPEN, 9, Hconn, pHobj,
                          Options, pCompCode, pReason);
    auto *fn = slotOf(_DL_VXCLOSE);
    if (bound((void *)fn, RK_VXM_VXOPEN, "VXCLOSE", pCompCode,
              pReason))
        fn(Hconn, pHobj, Options, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXOPEN, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

// Put and put-one build no display at all, not even at level 9; only entry and exit are traced.
extern "C" void svxomVXPUT(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc,
                           PVXPMO pPutMsgOpts, VXLONG BufferLength,
                           VXPTR pBuffer, PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXPUT, 8);
    auto *fn = slotOf(_DL_VXPUT);
    if (bound((void *)fn, RK_VXM_VXPUT, "VXPUT", pCompCode, pReason))
        fn(Hconn, Hobj, pMsgDesc, pPutMsgOpts, BufferLength, pBuffer,
                  pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXPUT, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

extern "C" void svxomVXPUT1(VXHCONN Hconn, PVXOD pObjDesc, PVXMD pMsgDesc,
                            PVXPMO pPutMsgOpts, VXLONG BufferLength,
                            VXPTR pBuffer, PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXPUT, 8);
    auto *fn = slotOf(_DL_VXPUT1);
    if (bound((void *)fn, RK_VXM_VXPUT, "VXPUT1", pCompCode, pReason))
        fn(Hconn, pObjDesc, pMsgDesc, pPutMsgOpts, BufferLength,
                   pBuffer, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXPUT, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

// As with open, the get display runs before and after the call. The second display shows
// pDataLength and the buffer as the call filled them.
extern "C" void svxomVXGET(VXHCONN Hconn, VXHOBJ Hobj, PVXMD pMsgDesc,
                           PVXGMO pGetMsgOpts, VXLONG BufferLength,
                           VXPTR pBuffer, PVXLONG pDataLength,
                           PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXGET, 8);
    if (displayOn(RK_VXM_VXGET))
        svxomDisplayGet(vxm_svc_handle, RK_VXM_VXGET, 9, Hconn, Hobj, pMsgDesc,
                        pGetMsgOpts, BufferLength, pBuffer, pDataLength,
                        pCompCode, pReason);
    auto *fn = slotOf(_DL_VXGET);
    if (bound((void *)fn, RK_VXM_VXGET, "VXGET", pCompCode, pReason))
        fn(Hconn, Hobj, pMsgDesc, pGetMsgOpts, BufferLength, pBuffer,
                  pDataLength, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_VXGET, __func__,
                        valueOf(pCompCode), valueOf(pReason));
    if (displayOn(RK_VXM_VXGET))
        svxomDisplayGet(vxm_svc_handle, RK_VXM_VXGET, 9, Hconn, Hobj, pMsgDesc,
                        pGetMsgOpts, BufferLength, pBuffer, pDataLength,
                        pCompCode, pReason);
}

// Inquire, the message-property calls, the data-conversion exit and character conversion all trace
// under the utility subcomponent.
extern "C" void svxomVXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount,
                           PVXLONG pSelectors, VXLONG IntAttrCount,
                           PVXLONG pIntAttrs, VXLONG CharAttrLength,
                           VXCHAR *pCharAttrs, PVXLONG pCompCode,
                           PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_UTILITY, 8);
    auto *fn = slotOf(_DL_VXINQ);
    if (bound((void *)fn, RK_VXM_UTILITY, "VXINQ", pCompCode, pReason))
        fn(Hconn, Hobj, SelectorCount, pSelectors, IntAttrCount,
                  pIntAttrs, CharAttrLength, pCharAttrs, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_UTILITY, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

extern "C" void svxomVXSETMP(VXHCONN Hconn, VXHMSG Hmsg, PVXSMPO pSetPropOpts,
                             PVXCHARV pName, PVXPD pPropDesc, VXLONG Type,
                             VXLONG ValueLength, VXPTR pValue,
                             PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_UTILITY, 8);
    auto *fn = slotOf(_DL_VXSETMP);
    if (bound((void *)fn, RK_VXM_UTILITY, "VXSETMP", pCompCode,
              pReason))
        fn(Hconn, Hmsg, pSetPropOpts, pName, pPropDesc, Type,
                    ValueLength, pValue, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_UTILITY, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

extern "C" void svxomVXINQMP(VXHCONN Hconn, VXHMSG Hmsg, PVXIMPO pInqPropOpts,
                             PVXCHARV pName, PVXPD pPropDesc, PVXLONG pType,
                             VXLONG ValueLength, VXPTR pValue,
                             PVXLONG pDataLength, PVXLONG pCompCode,
                             PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_UTILITY, 8);
    auto *fn = slotOf(_DL_VXINQMP);
    if (bound((void *)fn, RK_VXM_UTILITY, "VXINQMP", pCompCode,
              pReason))
        fn(Hconn, Hmsg, pInqPropOpts, pName, pPropDesc, pType,
                    ValueLength, pValue, pDataLength, pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_UTILITY, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

// This call has no completion or reason parameters of its own. The wrapper takes them from the
// CompCode and Reason fields of pDataConvExitParms, so bound and the exit trace report through
// that structure.
extern "C" void svxomVXXDX(PVXDXP pDataConvExitParms, PVXMD pMsgDesc,
                           VXLONG InBufferLength, VXPTR pInBuffer,
                           VXLONG OutBufferLength, VXPTR pOutBuffer)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_UTILITY, 8);
    // With a null pDataConvExitParms both pointers are null, so bound writes nothing on an empty
    // slot and the exit trace shows 0 and 0.
    PVXLONG pCompCode = pDataConvExitParms ? &pDataConvExitParms->CompCode
                                           : nullptr;
    PVXLONG pReason = pDataConvExitParms ? &pDataConvExitParms->Reason
                                         : nullptr;
    auto *fn = slotOf(_DL_VXXDX);
    if (bound((void *)fn, RK_VXM_UTILITY, "VXXDX", pCompCode, pReason))
        fn(pDataConvExitParms, pMsgDesc, InBufferLength, pInBuffer,
                  OutBufferLength, pOutBuffer);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_UTILITY, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}

// Both lengths and both buffers are passed to the call unchanged; the wrapper does not check them.
extern "C" void svxomVXXCNVC(VXHCONN Hconn, VXLONG Options, VXLONG SourceCCSID,
                             VXLONG SourceLength, VXCHAR *pSourceBuffer,
                             VXLONG TargetCCSID, VXLONG TargetLength,
                             VXCHAR *pTargetBuffer, PVXLONG pDataLength,
                             PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_UTILITY, 8);
    auto *fn = slotOf(_DL_VXXCNVC);
    if (bound((void *)fn, RK_VXM_UTILITY, "VXXCNVC", pCompCode,
              pReason))
        fn(Hconn, Options, SourceCCSID, SourceLength, pSourceBuffer,
                    TargetCCSID, TargetLength, pTargetBuffer, pDataLength,
                    pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxm_svc_handle, RK_VXM_UTILITY, __func__,
                        valueOf(pCompCode), valueOf(pReason));
}
