// Inquiry of attributes of the connected queue manager.
#include "core/vx/svxom.h"

#include <stdlib.h>
#include <string.h>

#include "util/rkvxsvc/rk_svc.h"

namespace {

// Entry and exit traces for the public inquiry functions on the utility subcomponent. Exit traces
// at level 1 when failed is true and at level 6 otherwise, so failures show at the lower level.
#define SVXOM_TRACE_CEI_ENTRY() \
    RK_TRACE(vxm_svc_handle, RK_VXM_UTILITY, 6, "\nCEI ENTRY: %s\n", __func__)
#define SVXOM_TRACE_CEI_EXIT(failed, status)                                  \
    RK_TRACE(vxm_svc_handle, RK_VXM_UTILITY, (failed) ? 1 : 6,                \
             "\nCEI EXIT %s \n\t status:  %ld\n", __func__, (long)(status))

// Debug lines of the inquiry's queuing calls.
#define SVXOM_DEBUG(format, ...) \
    RK_TRACE(klv_svc_handle, RK_KLV_DEBUG, 1, format, ##__VA_ARGS__)

// Opens the connected queue manager for inquiry.
void openQmgr(VXHCONN hconn, PVXHOBJ hobj, PVXLONG compCode, PVXLONG reason)
{
    VXOD od = VXOD_DEFAULT;
    // Only the object type differs from the default descriptor.
    od.ObjectType = VXOT_Q_MGR;
    // Opened for inquiry only; with VXOO_FAIL_IF_QUIESCING a quiescing queue manager fails the
    // open, which inquire checks as VXRC_Q_MGR_QUIESCING.
    svxomVXOPEN(hconn, &od, VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING, hobj,
                compCode, reason);
}

// Opens the queue manager, inquires the integer selectors followed by the
// character selectors in one call and closes it again; 0 or 2 with
// *pReason set. A quiescing queue manager's failed open is not logged when
// quietWhenQuiescing.
int inquire(VXHCONN Hconn, VXLONG IntSelectorCount, const VXLONG *pIntSelectors,
            PVXLONG pIntAttrs, VXLONG CharSelectorCount,
            const VXLONG *pCharSelectors, VXLONG CharAttrLength,
            VXCHAR *pCharAttrs, PVXLONG pReason, bool quietWhenQuiescing)
{
    VXLONG reason = 0;
    VXLONG compCode = 0;
    VXHOBJ hobj = VXHO_NONE;
    openQmgr(Hconn, &hobj, &compCode, &reason);
    if (compCode != VXCC_OK) {
        // The log line is skipped only when quiet was asked for and the reason is quiescing. The
        // logged compcode is the constant 2, not compCode.
        if (!quietWhenQuiescing || reason != VXRC_Q_MGR_QUIESCING)
            SVXOM_DEBUG("VXOPEN failed with compcode %d,reason %d\n", 2,
                        reason);
    } else {
        // Negative counts add 0. For example, 3 integer and 2 character selectors give a count of
        // 5.
        VXLONG count = (IntSelectorCount > 0 ? IntSelectorCount : 0) +
                       (CharSelectorCount > 0 ? CharSelectorCount : 0);
        VXLONG *selectors =
            static_cast<VXLONG *>(malloc(sizeof(VXLONG) * (count ? count : 1)));
        if (selectors == nullptr) {
            compCode = VXCC_FAILED;
            reason = VXRC_RESOURCE_PROBLEM;
        } else {
            VXLONG n = 0;
            // The merged array lists integer selectors first; IntSelectorCount tells VXINQ where
            // the character selectors begin.
            for (VXLONG i = 0; i < IntSelectorCount; i++)
                selectors[n++] = pIntSelectors[i];
            for (VXLONG i = 0; i < CharSelectorCount; i++)
                selectors[n++] = pCharSelectors[i];
            svxomVXINQ(Hconn, hobj, count, selectors, IntSelectorCount,
                       pIntAttrs, CharAttrLength, pCharAttrs, &compCode,
                       &reason);
            free(selectors);
            if (compCode != VXCC_OK)
                SVXOM_DEBUG("VXINQ failed with compcode %d, reason %d\n", 2,
                            reason);
        }
        // The close writes into its own variables, so compCode and reason still report the open or
        // the inquiry. A failed close is not reported.
        VXLONG closeCc = 0, closeRc = 0;
        svxomVXCLOSE(Hconn, &hobj, VXCO_NONE, &closeCc, &closeRc);
    }
    *pReason = reason;
    // A failed open leaves hobj as VXHO_NONE, and no close is attempted.
    return compCode == VXCC_OK ? 0 : 2;
}

} // namespace

extern "C" int svxomInqQmgr(VXHCONN Hconn, VXLONG IntSelectorCount,
                            const VXLONG *pIntSelectors, PVXLONG pIntAttrs,
                            VXLONG CharSelectorCount,
                            const VXLONG *pCharSelectors,
                            VXLONG CharAttrLength, VXCHAR *pCharAttrs,
                            PVXLONG pReason)
{
    SVXOM_TRACE_CEI_ENTRY();
    // The reason is gathered locally, so pReason may be null.
    VXLONG reason = 0;
    int result = inquire(Hconn, IntSelectorCount, pIntSelectors, pIntAttrs,
                         CharSelectorCount, pCharSelectors, CharAttrLength,
                         pCharAttrs, &reason, true);
    if (pReason != nullptr)
        *pReason = reason;
    // The exit trace level follows the reason, not the returned code.
    SVXOM_TRACE_CEI_EXIT(reason != 0, reason);
    return result;
}

extern "C" int svxomInqQmgrString(VXHCONN Hconn, VXLONG Selector,
                                  VXCHAR *pBuffer, VXLONG BufferLength)
{
    SVXOM_TRACE_CEI_ENTRY();
    if (pBuffer == nullptr || BufferLength <= 0) {
        SVXOM_TRACE_CEI_EXIT(true, 2);
        return 2;
    }
    // Zeroed first, so after a failed open or inquiry the caller holds an empty string.
    memset(pBuffer, 0, static_cast<size_t>(BufferLength));
    VXLONG compCode = 0, reason = 0;
    VXHOBJ hobj = VXHO_NONE;
    openQmgr(Hconn, &hobj, &compCode, &reason);
    if (compCode != VXCC_OK) {
        SVXOM_DEBUG("VXOPEN failed with compcode %d,reason %d\n", 2, reason);
        SVXOM_TRACE_CEI_EXIT(true, 2);
        return 2;
    }
    VXLONG selector = Selector;
    // One character selector and no integer ones; the whole buffer length is offered for the
    // attribute.
    svxomVXINQ(Hconn, hobj, 1, &selector, 0, nullptr, BufferLength, pBuffer,
               &compCode, &reason);
    int result = compCode == VXCC_OK ? 0 : 2;
    if (result != 0)
        SVXOM_DEBUG("VXINQ failed with compcode %d,reason %d\n", 2, reason);
    // The close runs even after a failed inquiry, reusing compCode and reason. A failed close
    // turns the result into 2.
    svxomVXCLOSE(Hconn, &hobj, VXCO_NONE, &compCode, &reason);
    if (compCode != VXCC_OK) {
        SVXOM_DEBUG("VXCLOSE failed with compcode %d,reason %d\n", 2, reason);
        result = 2;
    }
    SVXOM_TRACE_CEI_EXIT(result != 0, result);
    return result;
}

extern "C" int svxomInqQmgrLong(VXHCONN Hconn, VXLONG Selector,
                                PVXLONG pValue, PVXLONG pReason)
{
    SVXOM_TRACE_CEI_ENTRY();
    VXLONG reason = 0;
    // One integer selector into pValue and no character attributes. Quiet is off, so a quiescing
    // failure is logged.
    int result = inquire(Hconn, 1, &Selector, pValue, 0, nullptr, 0, nullptr,
                         &reason, false);
    if (pReason != nullptr)
        *pReason = reason;
    SVXOM_TRACE_CEI_EXIT(reason != 0, reason);
    return result;
}
