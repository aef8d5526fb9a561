// Putting configuration and command event messages of policy operations.
#include "core/policy/svxopEvents.h"

#include <stdlib.h>
#include <string.h>

#include "core/policy/svxopBuild.h"
#include "core/vx/svxom.h"
#include "core/vx/svxomTrace.h"

namespace {

#define SVXOP_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, level, format, ##__VA_ARGS__)

// Descriptor of every event message.
VXMD eventDescriptor()
{
    // Persistence follows the queue's default; report, expiry, encoding and priority come from
    // svxopPcfMsgDesc.
    VXMD md = svxopPcfMsgDesc(VXFMT_EVENT, VXPER_PERSISTENCE_AS_Q_DEF);
    md.Feedback = VXFB_NONE;
    md.PutApplType = VXAT_QMGR;
    return md;
}

VXOD queueDescriptor(const char *name)
{
    VXOD od = VXOD_DEFAULT;
    od.ObjectType = VXOT_Q;
    // strncpy copies at most VX_Q_NAME_LENGTH bytes and zero-fills the rest of the field after a
    // shorter name.
    strncpy(od.ObjectName, name, VX_Q_NAME_LENGTH);
    return od;
}

void configHeader(VXCFH *h, VXLONG seq, VXLONG control, VXLONG reason)
{
    svxopEventHeader(h, VXCMD_CONFIG_EVENT, seq, control, reason);
}

// A failure reported with a reason but completion code 0 is a failure.
void settle(PVXLONG pCompCode, PVXLONG pReason)
{
    if (*pCompCode == VXCC_OK && *pReason != 0)
        *pCompCode = VXCC_FAILED;
}

// One serialised event body and its length; the function that fills data also frees it.
struct Body {
    void *data;
    VXLONG length;
};

} // namespace

extern "C" void svxopGetEventRecording(VXHCONN Hconn, PVXLONG pConfigEvents,
                                       PVXLONG pCommandEvents,
                                       PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    VXOD od = VXOD_DEFAULT;
    od.ObjectType = VXOT_Q_MGR;
    VXHOBJ hobj = VXHO_NONE;
    // The queue manager object is opened for inquiry only; on failure nothing else runs and the
    // outputs stay unwritten.
    svxomVXOPEN(Hconn, &od, VXOO_INQUIRE, &hobj, pCompCode, pReason);
    if (*pCompCode != VXCC_OK) {
        SVXOP_TRACE(2, "\nfailed to VXOPEN the queue manager, cc %d rc %d\n",
                    *pCompCode, *pReason);
    } else {
        VXLONG selectors[2] = {VXIA_CONFIGURATION_EVENT, VXIA_COMMAND_EVENT};
        VXLONG values[2] = {0, 0};
        // Two selectors fill two values in the same order: the configuration-event attribute
        // first, then the command-event one.
        svxomVXINQ(Hconn, hobj, 2, selectors, 2, values, 0, nullptr, pCompCode,
                   pReason);
        if (*pCompCode != VXCC_OK) {
            SVXOP_TRACE(2, "\nfailed to VXINQ the queue manager, cc %d rc %d\n",
                        *pCompCode, *pReason);
        } else {
            *pConfigEvents = values[0];
            *pCommandEvents = values[1];
            SVXOP_TRACE(9, "\n config events %d command events %d\n", values[0],
                        values[1]);
        }
        // Closing uses its own codes so an earlier inquiry failure keeps its reason; a close
        // failure is reported only when everything before it succeeded.
        VXLONG cc = 0, rc = 0;
        svxomVXCLOSE(Hconn, &hobj, VXCO_NONE, &cc, &rc);
        if (cc != VXCC_OK) {
            SVXOP_TRACE(2, "\nfailed to VXCLOSE the queue manager, cc %d rc %d\n",
                        cc, rc);
            if (*pCompCode == VXCC_OK) {
                *pCompCode = cc;
                *pReason = rc;
            }
        }
    }
    SVXOM_TRACE_VX_EXIT(vxo_svc_handle, RK_VXO_POLICY, __func__, *pCompCode,
                        *pReason);
}

extern "C" void svxopCfgEvent(VXHCONN Hconn, const char *qmgrName,
                              const SvxopEventContext *context,
                              const SvxopPolicy *newPolicy,
                              const SvxopPolicy *oldPolicy, VXLONG putOptions,
                              VXBYTE *pCorrelId, PVXLONG pCompCode,
                              PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    // Without the two result pointers nothing can be reported, so the call returns with no trace
    // exit.
    if (pCompCode == nullptr || pReason == nullptr) {
        SVXOP_TRACE(2, "\nillegal parameters\n");
        return;
    }
    *pCompCode = VXCC_FAILED;
    const char *why = nullptr;
    if (context == nullptr) {
        *pReason = VXRC_UNEXPECTED_ERROR;
        why = "illegal parameters - no ctxt";
    } else if (qmgrName == nullptr) {
        *pReason = VXRC_Q_MGR_NAME_ERROR;
        why = "illegal parameters - no qmgr";
    } else if (newPolicy == nullptr && oldPolicy == nullptr) {
        *pReason = VXRC_OBJECT_NAME_ERROR;
        why = "illegal parameters - no policies";
    } else if (pCorrelId == nullptr) {
        *pReason = VXRC_CORREL_ID_ERROR;
        why = "illegal parameters - CorrelId";
    }
    if (why != nullptr) {
        SVXOP_TRACE(2, "\n%s\n", why);
        SVXOM_TRACE_VX_EXIT(vxo_svc_handle, RK_VXO_POLICY, __func__, *pCompCode,
                            *pReason);
        return;
    }
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
    // A change puts the old values first and the new ones last; a create
    // or delete puts one message.
    Body bodies[2] = {{nullptr, 0}, {nullptr, 0}};
    // n counts the bodies built; the change case stops at the first failure, so n = 1 there means
    // only the old values were built.
    int n = 0;
    VXCFH header;
    if (newPolicy != nullptr && oldPolicy != nullptr) {
        // Sequence 1 not last and sequence 2 last link the old-values and new-values messages of
        // one change.
        configHeader(&header, 1, VXCFC_NOT_LAST, VXRC_CONFIG_CHANGE_OBJECT);
        if (svxopCfgPcf(qmgrName, context, oldPolicy, &header, &bodies[0].data,
                        &bodies[0].length, pReason) == 0) {
            n = 1;
            configHeader(&header, 2, VXCFC_LAST, VXRC_CONFIG_CHANGE_OBJECT);
            if (svxopCfgPcf(qmgrName, context, newPolicy, &header, &bodies[1].data,
                            &bodies[1].length, pReason) == 0)
                n = 2;
        }
    } else {
        // A single message is last at sequence 1, with reason create when only the new policy is
        // given and delete when only the old one is.
        configHeader(&header, 1, VXCFC_LAST,
                     newPolicy != nullptr ? VXRC_CONFIG_CREATE_OBJECT
                                          : VXRC_CONFIG_DELETE_OBJECT);
        if (svxopCfgPcf(qmgrName, context,
                        newPolicy != nullptr ? newPolicy : oldPolicy, &header,
                        &bodies[0].data, &bodies[0].length, pReason) == 0)
            n = 1;
    }
    // create holds only with no old policy; wanted is 2 for a change and 1 otherwise, and nothing
    // is put unless every body was built, so a failed second body puts neither.
    const bool create = oldPolicy == nullptr;
    const int wanted = newPolicy != nullptr && oldPolicy != nullptr ? 2 : 1;
    if (n == wanted) {
        VXOD od = queueDescriptor(SVXOP_CONFIG_EVENT_QUEUE);
        VXHOBJ hobj = VXHO_NONE;
        svxomVXOPEN(Hconn, &od, VXOO_OUTPUT, &hobj, pCompCode, pReason);
        if (*pCompCode != VXCC_OK) {
            SVXOP_TRACE(2, "\nfailed to VXOPEN the config event queue, cc %d rc %d\n",
                        *pCompCode, *pReason);
        } else {
            VXBYTE firstCorrelId[VX_CORREL_ID_LENGTH] = {0};
            // The loop stops after the first failed put, leaving its codes.
            for (int i = 0; i < n && *pCompCode == VXCC_OK; i++) {
                VXMD md = eventDescriptor();
                VXPMO pmo = VXPMO_DEFAULT;
                pmo.Options = putOptions | VXPMO_NEW_MSG_ID;
                // For a change, message 0 gets a new correlation identifier and message 1 reuses
                // it; for a delete, message 0 gets a new one that is passed back; for a create the
                // new identifier is not passed back.
                if (i == 0 && !create)
                    pmo.Options |= VXPMO_NEW_CORREL_ID;
                else if (i == 1)
                    memcpy(md.CorrelId, firstCorrelId, VX_CORREL_ID_LENGTH);
                else
                    pmo.Options |= VXPMO_NEW_CORREL_ID;
                svxomVXPUT(Hconn, hobj, &md, &pmo, bodies[i].length,
                           bodies[i].data, pCompCode, pReason);
                if (*pCompCode != VXCC_OK) {
                    SVXOP_TRACE(2, "\nfailed to VXPUT to the config event queue, "
                                   "cc %d rc %d\n",
                                *pCompCode, *pReason);
                } else if (i == 0 && !create) {
                    // md.CorrelId as left by the put is kept for message 1 and returned through
                    // pCorrelId.
                    memcpy(firstCorrelId, md.CorrelId, VX_CORREL_ID_LENGTH);
                    memcpy(pCorrelId, md.CorrelId, VX_CORREL_ID_LENGTH);
                }
            }
            VXLONG cc = 0, rc = 0;
            // The queue is closed even after a failed put; a close failure replaces the codes only
            // when the puts succeeded.
            svxomVXCLOSE(Hconn, &hobj, VXCO_NONE, &cc, &rc);
            if (cc != VXCC_OK) {
                SVXOP_TRACE(2, "\nfailed to VXCLOSE the config event queue, cc %d "
                               "rc %d\n",
                            cc, rc);
                if (*pCompCode == VXCC_OK) {
                    *pCompCode = cc;
                    *pReason = rc;
                }
            }
        }
    }
    // Both bodies are freed on every path that gets here; an unbuilt one is null.
    free(bodies[0].data);
    free(bodies[1].data);
    settle(pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxo_svc_handle, RK_VXO_POLICY, __func__, *pCompCode,
                        *pReason);
}

extern "C" void svxopCmdEvent(VXHCONN Hconn, const char *qmgrName,
                              const SvxopEventContext *context,
                              const SvxopPolicy *policy, VXLONG command,
                              VXLONG putOptions, const VXBYTE *pCorrelId,
                              PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (pCompCode == nullptr || pReason == nullptr) {
        SVXOP_TRACE(2, "\nillegal parameters\n");
        return;
    }
    *pCompCode = VXCC_FAILED;
    const char *why = nullptr;
    // Checks run in a fixed order and the first failing one sets the reason; the result pointers
    // are tested separately above since nothing can be reported without them.
    if (qmgrName == nullptr) {
        *pReason = VXRC_Q_MGR_NAME_ERROR;
        why = "illegal parameters - qmgr";
    } else if (context == nullptr) {
        *pReason = VXRC_UNEXPECTED_ERROR;
        why = "illegal parameters - ctxt";
    } else if (policy == nullptr) {
        *pReason = VXRC_OBJECT_NAME_ERROR;
        why = "illegal parameters - no policy";
    } else if (command < VXCMD_INQUIRE_PROT_POLICY ||
               command > VXCMD_CHANGE_PROT_POLICY) {
        *pReason = VXRC_COMMAND_PCF;
        why = "illegal parameters - wrong command";
    }
    // body stays empty on any earlier failure, so the free below is harmless on every path.
    Body body = {nullptr, 0};
    if (why != nullptr) {
        SVXOP_TRACE(2, "\n%s\n", why);
    } else if (svxopCmdPcf(qmgrName, context, policy, command, &body.data,
                           &body.length, pReason) == 0) {
        // The put is given the queue descriptor itself rather than an opened handle.
        VXOD od = queueDescriptor(SVXOP_COMMAND_EVENT_QUEUE);
        VXMD md = eventDescriptor();
        VXPMO pmo = VXPMO_DEFAULT;
        pmo.Options = putOptions | VXPMO_NEW_MSG_ID;
        // A given correlation identifier is copied in; without one the put is asked for a new one.
        if (pCorrelId != nullptr)
            memcpy(md.CorrelId, pCorrelId, VX_CORREL_ID_LENGTH);
        else
            pmo.Options |= VXPMO_NEW_CORREL_ID;
        *pReason = VXRC_NONE;
        // The reason is cleared just before the put so settle sees only the put's reason.
        svxomVXPUT1(Hconn, &od, &md, &pmo, body.length, body.data, pCompCode,
                    pReason);
        if (*pCompCode != VXCC_OK)
            SVXOP_TRACE(2, "\nfailed to VXPUT1 to the command event queue, cc %d "
                           "rc %d\n",
                        *pCompCode, *pReason);
    }
    free(body.data);
    settle(pCompCode, pReason);
    SVXOM_TRACE_VX_EXIT(vxo_svc_handle, RK_VXO_POLICY, __func__, *pCompCode,
                        *pReason);
}
