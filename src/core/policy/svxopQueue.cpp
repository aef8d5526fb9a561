// Storage of policies on the policy queue: index message, policy messages
// and marker messages.
#include "core/policy/svxopq.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>

#include "core/policy/svxopBuild.h"
#include "core/policy/svxopEvents.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

const VXBYTE SvxopIndexCorrelId[VX_CORREL_ID_LENGTH] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const VXBYTE SvxopMarkerCorrelId[VX_CORREL_ID_LENGTH] = {
    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

namespace {

#define SVXOP_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, level, format, ##__VA_ARGS__)

VXLONG leave(const char *name, VXLONG reason)
{
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, reason != 0 ? 1 : 8,
             "\nCII EXIT %s with status:  0x%8.8lx\n", name,
             (unsigned long)reason);
    return reason;
}

const VXLONG kBrowseFirst = VXGMO_BROWSE_FIRST | VXGMO_NO_SYNCPOINT;

// The events an operation may raise and the queue manager records.
struct Events {
    VXLONG config;
    VXLONG command;
};

// Inquires the event attributes when the caller asks for any of the
// wanted events; a queue manager without them records none.
VXLONG eventAttributes(VXHCONN hconn, const char *qmgrName,
                       const SvxopEventContext *ctx, VXLONG wanted, Events *ev)
{
    ev->config = 0;
    ev->command = 0;
    if ((ctx->eventFlags & wanted) == 0)
        return 0;
    VXLONG cc = 0, rc = 0;
    svxopGetEventRecording(hconn, &ev->config, &ev->command, &cc, &rc);
    if (cc == VXCC_OK)
        return 0;
    if (rc == VXRC_SELECTOR_ERROR) {
        SVXOP_TRACE(2, "\nEvents are not supported by the queue manager\n");
        return 0;
    }
    RK_MESSAGE(vxo_svc_handle, RK_VXO_POLICY, KLVDO1001E, qmgrName, cc, rc);
    return rc;
}

bool commandEvents(const SvxopEventContext *ctx, VXLONG attribute, bool write)
{
    return (ctx->eventFlags & SVXOP_EVENT_COMMAND) != 0 &&
           (attribute == VXEVR_ENABLED ||
            (write && attribute == VXEVR_NO_DISPLAY));
}

bool configEvents(const SvxopEventContext *ctx, VXLONG attribute)
{
    return (ctx->eventFlags & SVXOP_EVENT_CONFIG) != 0 &&
           attribute == VXEVR_ENABLED;
}

VXGMO getOptions(VXLONG options)
{
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    gmo.Options = options;
    gmo.MatchOptions = VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID;
    return gmo;
}

VXMD selecting(const VXBYTE *correlId)
{
    VXMD md = VXMD_DEFAULT;
    if (correlId != nullptr)
        memcpy(md.CorrelId, correlId, VX_CORREL_ID_LENGTH);
    return md;
}

// Descriptor of index and policy messages.
VXMD svxopSetCommonMsgDescFields()
{
    return svxopPcfMsgDesc(VXFMT_PCF, VXPER_PERSISTENT);
}

// The first buffer of an index get: room for the index of this many
// policies. A get into a buffer that is too small costs the queue manager
// a second read of the whole message, on every application's open.
const VXLONG kIndexStartMappings = 4096;
const VXLONG kIndexStartLength =
    VXCFH_STRUC_LENGTH + VXCFIN_STRUC_LENGTH + VXCFSL_STRUC_LENGTH_FIXED +
    SVXOP_MAPPING_LENGTH * kIndexStartMappings + VXCFST_STRUC_LENGTH_FIXED +
    SVXOP_NAME_LENGTH;

// Which index message a read found: a writer that commits puts a new one,
// a writer that backs out gives the same message back with its backout
// count one higher.
struct IndexSeen {
    VXBYTE msgId[VX_MSG_ID_LENGTH];
    VXLONG backouts;
};

bool sameIndex(const IndexSeen &a, const IndexSeen &b)
{
    return memcmp(a.msgId, b.msgId, VX_MSG_ID_LENGTH) == 0 && a.backouts == b.backouts;
}

// Browses the index, waiting up to waitMs milliseconds for it to be there;
// seen receives which index message it was.
void svxopLoadIndexMessage(VXHCONN hconn, VXHOBJ hobj, VXLONG options,
                           VXLONG waitMs, SvxopIndex *index, IndexSeen *seen,
                           PVXLONG cc, PVXLONG rc)
{
    void *buffer = nullptr;
    VXLONG length = kIndexStartLength;
    VXMD md = selecting(SvxopIndexCorrelId);
    VXGMO gmo = getOptions(options | VXGMO_CONVERT);
    if (waitMs > 0) {
        gmo.Options |= VXGMO_WAIT;
        gmo.WaitInterval = waitMs;
    }
    svxomGetWholeMessage(hconn, hobj, &md, &gmo, &length, &buffer, cc, rc);
    if (*cc == VXCC_OK && svxopIndexFromPcf(buffer, length, index, rc) != 0)
        *cc = VXCC_FAILED;
    memcpy(seen->msgId, md.MsgId, VX_MSG_ID_LENGTH);
    seen->backouts = md.BackoutCount;
    free(buffer);
}

// Reads (browses or takes) a policy message into a record, waiting up to
// waitMs milliseconds for it to be there; a record that fails its checks
// keeps no DN lists. True when a message was got, also when it could not be
// decoded.
bool svxopLoadPolicyMessage(VXHCONN hconn, VXHOBJ hobj, const VXBYTE *correlId,
                            VXLONG options, VXLONG waitMs, SvxopPolicy *policy, PVXLONG cc,
                            PVXLONG rc)
{
    void *buffer = nullptr;
    VXLONG length = 0;
    VXMD md = selecting(correlId);
    VXGMO gmo = getOptions(options | VXGMO_CONVERT);
    if (waitMs > 0) {
        gmo.Options |= VXGMO_WAIT;
        gmo.WaitInterval = waitMs;
    }
    svxomGetWholeMessage(hconn, hobj, &md, &gmo, &length, &buffer, cc, rc);
    const bool got = *cc == VXCC_OK;
    if (got && svxopPolicyFromPcf(buffer, length, policy, rc) != 0) {
        *cc = VXCC_FAILED;
        svxopFreePolicy(policy);
    }
    free(buffer);
    return got;
}

void svxopBrowseFirstMessage(VXHCONN hconn, VXHOBJ hobj, PVXLONG cc, PVXLONG rc)
{
    VXMD md = selecting(nullptr);
    VXGMO gmo = getOptions(VXGMO_BROWSE_FIRST);
    VXLONG length = 0;
    svxomVXGET(hconn, hobj, &md, &gmo, 0, nullptr, &length, cc, rc);
}

void svxopRemoveOldMarkers(VXHCONN hconn, VXHOBJ hobj)
{
    VXLONG cc = VXCC_OK, rc = 0;
    while (cc != VXCC_FAILED) {
        VXMD md = selecting(SvxopMarkerCorrelId);
        VXGMO gmo = getOptions(VXGMO_ACCEPT_TRUNCATED_MSG);
        VXLONG length = 0;
        svxomVXGET(hconn, hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
    }
}

void svxopPutMarker(VXHCONN hconn, VXHOBJ hobj, PVXLONG cc, PVXLONG rc)
{
    VXMD md = selecting(SvxopMarkerCorrelId);
    md.Persistence = VXPER_NOT_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = VXPMO_NONE;
    svxomVXPUT(hconn, hobj, &md, &pmo, 0, nullptr, cc, rc);
}

// Puts a PCF buffer with the common descriptor; the descriptor's
// correlation identifier comes back in correlId.
void putPcf(VXHCONN hconn, VXHOBJ hobj, VXBYTE *correlId, VXLONG options,
            void *buffer, VXLONG length, PVXLONG cc, PVXLONG rc)
{
    VXMD md = svxopSetCommonMsgDescFields();
    memcpy(md.CorrelId, correlId, VX_CORREL_ID_LENGTH);
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = options;
    svxomVXPUT(hconn, hobj, &md, &pmo, length, buffer, cc, rc);
    if (*cc == VXCC_OK)
        memcpy(correlId, md.CorrelId, VX_CORREL_ID_LENGTH);
}

// Puts a policy message encoded before the write changed anything.
void svxopPutPolicy(VXHCONN hconn, VXHOBJ hobj, void *encoded, VXLONG length,
                    VXBYTE *newCorrelId, PVXLONG cc, PVXLONG rc)
{
    memset(newCorrelId, 0, VX_CORREL_ID_LENGTH);
    putPcf(hconn, hobj, newCorrelId, VXPMO_SYNCPOINT | VXPMO_NEW_CORREL_ID,
           encoded, length, cc, rc);
}

void svxopPutIndex(VXHCONN hconn, VXHOBJ hobj, const SvxopIndex *index,
                   PVXLONG cc, PVXLONG rc)
{
    void *buffer = nullptr;
    VXLONG length = 0;
    if (svxopIndexToPcf(index, &buffer, &length, rc) != 0) {
        *cc = VXCC_FAILED;
        return;
    }
    VXBYTE correlId[VX_CORREL_ID_LENGTH];
    memcpy(correlId, SvxopIndexCorrelId, VX_CORREL_ID_LENGTH);
    putPcf(hconn, hobj, correlId, VXPMO_SYNCPOINT, buffer, length, cc, rc);
    free(buffer);
}

// The queue name's first 48 characters, blank padded.
void paddedName(const char *queueName, char out[SVXOP_NAME_LENGTH + 1])
{
    memset(out, 0, SVXOP_NAME_LENGTH + 1);
    strncpy(out, queueName, SVXOP_NAME_LENGTH);
    svxomPadWithBlanks(out, SVXOP_NAME_LENGTH);
}

// The reason of a call that did not complete: never 0, so that a failed
// call is never taken for an answer; 0 when it completed.
VXLONG failure(VXLONG cc, VXLONG rc)
{
    if (cc == VXCC_OK)
        return 0;
    return rc != 0 ? rc : VXRC_UNEXPECTED_ERROR;
}

VXLONG closeQueue(VXHCONN hconn, PVXHOBJ hobj)
{
    VXLONG cc = VXCC_OK, rc = 0;
    if (*hobj != VXHO_NONE)
        svxomVXCLOSE(hconn, hobj, VXCO_NONE, &cc, &rc);
    return failure(cc, rc);
}

// What one write holds until it ends: the open queue, the index (and
// whether it was read from the queue, with its message identifier) and the
// old policy.
struct Write {
    VXHCONN hconn;
    VXHOBJ hobj;
    SvxopIndex index;
    bool indexRead;
    IndexSeen indexSeen;
    SvxopPolicy *old;
    Events events;
};

// Opens the queue exclusively and browses the index (a missing index is
// reason 2033). Nothing is changed yet: a write that is refused on what it
// found leaves the queue as it was, its marker included.
VXLONG beginWrite(const char *qmgrName, const SvxopEventContext *ctx, Write *w)
{
    VXLONG cc = 0, rc = eventAttributes(w->hconn, qmgrName, ctx,
                                        SVXOP_EVENT_CONFIG | SVXOP_EVENT_COMMAND,
                                        &w->events);
    if (rc != 0)
        return rc;
    svxopOpenUntilNotInUse(w->hconn, &w->hobj, qmgrName,
                           VXOO_INPUT_EXCLUSIVE | VXOO_BROWSE | VXOO_OUTPUT |
                               VXOO_BIND_ON_OPEN,
                           &cc, &rc);
    if (cc != VXCC_OK) {
        w->hobj = VXHO_NONE;
        SVXOP_TRACE(2, "\ncan not open policy queue\n");
        return rc;
    }
    svxopLoadIndexMessage(w->hconn, w->hobj, kBrowseFirst, 0, &w->index, &w->indexSeen,
                          &cc, &rc);
    w->indexRead = cc == VXCC_OK;
    return failure(cc, rc);
}

// Whether the index maps the queue to a policy, and that policy's
// correlation identifier (zero when none), converted before the write
// changes anything: a mapping whose text cannot be converted refuses the
// write (2207) with the queue as it was.
VXLONG mappedPolicy(const Write *w, const char *queueName, bool *mapped, VXBYTE *correlId)
{
    memset(correlId, 0, VX_CORREL_ID_LENGTH);
    SvxopMapping mapping;
    *mapped = svxopFindMapping(queueName, &w->index, &mapping) == 0;
    if (*mapped && svxopHexToString(mapping.hexCorrelId, correlId, VX_CORREL_ID_LENGTH) != 0) {
        SVXOP_TRACE(2, "\ncan not convert hex string to bytes\n");
        return VXRC_CORREL_ID_ERROR;
    }
    return 0;
}

// The changes of a write that goes ahead begin here: the markers replaced,
// then the index browsed at its start taken into the unit of work (the
// exclusive open kept every other writer from it).
VXLONG startChanges(Write *w)
{
    VXLONG cc = 0, rc = 0;
    svxopRemoveOldMarkers(w->hconn, w->hobj);
    svxopPutMarker(w->hconn, w->hobj, &cc, &rc);
    if (cc != VXCC_OK || !w->indexRead)
        return failure(cc, rc);
    VXMD md = selecting(SvxopIndexCorrelId);
    memcpy(md.MsgId, w->indexSeen.msgId, VX_MSG_ID_LENGTH);
    VXGMO gmo = getOptions(VXGMO_SYNCPOINT | VXGMO_ACCEPT_TRUNCATED_MSG);
    VXLONG length = 0;
    svxomVXGET(w->hconn, w->hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
    return rc == VXRC_TRUNCATED_MSG_ACCEPTED ? 0 : failure(cc, rc);
}

// Takes the old policy message into a new record (none when it is gone or
// damaged).
VXLONG takeOldPolicy(Write *w, const VXBYTE *oldCorrelId)
{
    w->old = static_cast<SvxopPolicy *>(calloc(1, sizeof(SvxopPolicy)));
    if (w->old == nullptr) {
        VXLONG reason = 0;
        svxopNoMemory(&reason);
        return reason;
    }
    VXLONG cc = 0, rc = 0;
    const bool got = svxopLoadPolicyMessage(w->hconn, w->hobj, oldCorrelId,
                                            VXGMO_SYNCPOINT, 0, w->old, &cc, &rc);
    if (cc == VXCC_OK)
        return 0;
    free(w->old);
    w->old = nullptr;
    // A damaged old policy counts as none: it is taken in this unit of work
    // and goes with the write, else no write could ever replace it.
    if (got)
        SVXOP_TRACE(2, "\nold policy message unreadable (reason %d), replaced\n", rc);
    return got || rc == VXRC_NO_MSG_AVAILABLE ? 0 : rc;
}

// The outcome of an event put, configuration or command event alike: a
// failure is logged with the event's message (KLVDO1002E or KLVDO1003E)
// and fails the operation with its reason.
VXLONG eventPut(uint32_t msgid, const char *qmgrName, VXLONG cc, VXLONG rc)
{
    if (cc == VXCC_OK)
        return 0;
    RK_MESSAGE__(vxo_svc_handle, RK_VXO_POLICY, KLVDO1002E_ATTR, msgid, KLVDO1002E_ARGS,
                 qmgrName, cc, rc);
    return failure(cc, rc);
}

// Puts a command event of a read (no unit of work) or of a write.
VXLONG putCommandEventNow(VXHCONN hconn, const char *qmgrName, const SvxopEventContext *ctx,
                          const SvxopPolicy *policy, VXLONG command, VXLONG options,
                          const VXBYTE *correlId)
{
    VXLONG cc = 0, rc = 0;
    svxopCmdEvent(hconn, qmgrName, ctx, policy, command, options, correlId, &cc, &rc);
    return eventPut(KLVDO1003E, qmgrName, cc, rc);
}

VXLONG putConfigEvents(Write *w, const char *qmgrName,
                       const SvxopEventContext *ctx, const SvxopPolicy *newPolicy,
                       VXBYTE *correlId)
{
    if (!configEvents(ctx, w->events.config))
        return 0;
    VXLONG cc = 0, rc = 0;
    svxopCfgEvent(w->hconn, qmgrName, ctx, newPolicy, w->old, VXPMO_SYNCPOINT,
                  correlId, &cc, &rc);
    return eventPut(KLVDO1002E, qmgrName, cc, rc);
}

VXLONG putCommandEvent(Write *w, const char *qmgrName,
                       const SvxopEventContext *ctx, const SvxopPolicy *policy,
                       VXLONG command, const VXBYTE *correlId)
{
    if (!commandEvents(ctx, w->events.command, true))
        return 0;
    return putCommandEventNow(w->hconn, qmgrName, ctx, policy, command, VXPMO_SYNCPOINT,
                              correlId);
}

// Commits a write that got this far without failure, else backs it out;
// then releases everything the write held.
VXLONG endWrite(Write *w, VXLONG reason)
{
    VXLONG cc = 0, rc = 0;
    if (reason == 0) {
        svxomVXCMIT(w->hconn, &cc, &rc);
        if (cc != VXCC_OK)
            reason = rc;
    }
    if (reason != 0)
        svxomVXBACK(w->hconn, &cc, &rc);
    svxopFreeIndexMappings(&w->index);
    closeQueue(w->hconn, &w->hobj);
    svxopFreePolicy(w->old);
    free(w->old);
    return reason;
}

void initWrite(Write *w, PVXHCONN pHconn)
{
    w->hconn = *pHconn;
    w->hobj = VXHO_NONE;
    svxopInitIndex(&w->index);
    w->indexRead = false;
    w->old = nullptr;
    w->events = Events{0, 0};
}

// The policy queue's depth: the messages on it, those that a writer's unit
// of work took or put included. The open, inquiry or close failing fails
// the read.
VXLONG queueDepth(VXHCONN hconn, const char *qmgrName, VXLONG *depth)
{
    *depth = 0;
    VXHOBJ hobj = VXHO_NONE;
    VXLONG cc = 0, rc = 0;
    svxopOpenUntilNotInUse(hconn, &hobj, qmgrName, VXOO_INQUIRE, &cc, &rc);
    VXLONG reason = failure(cc, rc);
    if (reason != 0)
        return reason;
    VXLONG selector = VXIA_CURRENT_Q_DEPTH;
    svxomVXINQ(hconn, hobj, 1, &selector, 1, depth, 0, nullptr, &cc, &rc);
    reason = failure(cc, rc);
    const VXLONG closed = closeQueue(hconn, &hobj);
    return reason != 0 ? reason : closed;
}

// What a read found: what it looked for (the queue's policy, or the index
// of a listing), that the store holds none, or a writer at work that holds
// the index or took a policy.
enum class Found { Policy, None, Writer };

// How the read of the policy that one mapping names ended: read, taken
// by a writer, unreadable (the listing goes on without it), or failed (the
// whole read fails).
enum class Got { Policy, Writer, Unreadable, Failed };

// What a listing gathers into the caller's lists: the policies it read and
// the policies the index names that it could not read (SvxopUnread), after
// the first kept elements the lists held before.
struct Listing {
    SvxuList *policies;
    SvxuList *unread;
    uint32_t keptPolicies;
    uint32_t keptUnread;
};

// One read of the store: the policy of one queue (queueName, into policy)
// or, without a queue name, every policy the index names (into listing).
// What its attempts share.
struct Read {
    VXHCONN hconn;
    VXHOBJ hobj;
    const char *qmgrName;
    const char *queueName;
    SvxopPolicy *policy;
    Listing *listing;
    SvxopIndex index;
    // The index under which a policy was missing at an earlier attempt.
    bool missed;
    IndexSeen missedUnder;
    // Until when the read waits for what a writer or another unit of work
    // holds.
    std::chrono::steady_clock::time_point deadline;
};

// The milliseconds left until the read's deadline (0 or less: none).
VXLONG patienceLeft(const Read *r)
{
    return static_cast<VXLONG>(std::chrono::ceil<std::chrono::milliseconds>(
                                   r->deadline - std::chrono::steady_clock::now())
                                   .count());
}

// Whether a message of the policy queue is held in a unit of work: the
// queue's depth counts it, a browse does not see it.
VXLONG heldInUnitOfWork(const Read *r, bool *held)
{
    VXLONG depth = 0;
    VXLONG reason = queueDepth(r->hconn, r->qmgrName, &depth);
    VXLONG seen = 0;
    for (VXLONG options = VXGMO_BROWSE_FIRST; reason == 0 && seen < depth;
         options = VXGMO_BROWSE_NEXT) {
        VXMD md = selecting(nullptr);
        VXGMO gmo = getOptions(options | VXGMO_ACCEPT_TRUNCATED_MSG);
        VXLONG length = 0, cc = 0, rc = 0;
        svxomVXGET(r->hconn, r->hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
        if (rc == VXRC_NO_MSG_AVAILABLE)
            break;
        reason = rc == VXRC_TRUNCATED_MSG_ACCEPTED ? 0 : failure(cc, rc);
        seen += reason == 0 ? 1 : 0;
    }
    *held = depth > seen;
    return reason;
}

// No index. The store holds none only when the queue is empty (depth 0) or
// holds only the marker that a failed write left (depth 1). A policy
// message first, or a marker beside messages a writer holds, is a writer
// replacing the index. A look that found no message on a queue that holds
// some is no answer: the read fails (2063).
VXLONG whyNoIndex(const Read *r, Found *found)
{
    VXLONG cc = 0, rc = 0;
    svxopBrowseFirstMessage(r->hconn, r->hobj, &cc, &rc);
    if (rc == VXRC_TRUNCATED_MSG_FAILED) {
        *found = Found::Writer;
        return 0;
    }
    const bool empty = rc == VXRC_NO_MSG_AVAILABLE;
    if (cc != VXCC_OK && !empty)
        return failure(cc, rc);
    VXLONG depth = 0;
    const VXLONG reason = queueDepth(r->hconn, r->qmgrName, &depth);
    if (reason != 0)
        return reason;
    const VXLONG seen = empty ? 0 : 1;
    if (depth == 0) {
        SVXOP_TRACE(2, "\nPolicy queue is empty\n");
        return 0;
    }
    if (depth == seen) {
        SVXOP_TRACE(2, "\nPolicy queue holds only a marker (depth %d)\n", (int)depth);
        return 0;
    }
    if (!empty && depth > seen) {
        *found = Found::Writer;
        return 0;
    }
    SVXOP_TRACE(1, "\nPolicy queue of depth %d showed %d messages\n", (int)depth, (int)seen);
    return VXRC_SECURITY_ERROR;
}

// Reads the index, waiting up to waitMs milliseconds for it; its message
// message goes to seen. Found::Policy when it was read.
VXLONG readIndex(Read *r, VXLONG waitMs, IndexSeen *seen, Found *found)
{
    VXLONG cc = 0, rc = 0;
    *found = Found::None;
    svxopFreeIndexMappings(&r->index);
    svxopInitIndex(&r->index);
    svxopLoadIndexMessage(r->hconn, r->hobj, kBrowseFirst, waitMs, &r->index, seen,
                          &cc, &rc);
    if (rc == VXRC_NO_MSG_AVAILABLE) {
        const VXLONG reason = whyNoIndex(r, found);
        // An earlier attempt saw the index name a policy and could not get
        // it: that the store now holds none, without a writer at work, is
        // no answer (a writer leaves an index behind).
        if (reason == 0 && *found == Found::None && r->missed) {
            SVXOP_TRACE(1, "\nCould not read policy message named by the index\n");
            return VXRC_SECURITY_ERROR;
        }
        return reason;
    }
    if (cc != VXCC_OK) {
        SVXOP_TRACE(2, "\nCould not read index message\n");
        return failure(cc, rc);
    }
    *found = Found::Policy;
    return 0;
}

// Browses the policy that a mapping of the index (the index message seen)
// names into a clean record. A policy missing under an index seen for the
// first time was taken by a writer, which holds the index: the read waits
// for it and tries again. Missing again under the same index message, not
// given back by a writer that backed out meanwhile, it is gone (2063:
// every writer takes the index before a policy and gives both back at
// once) unless a unit of work that did not take the index holds it (a get
// with syncpoint of the policy message): the read waits for that as for a
// writer, and fails (2063) when the wait runs out, for the policy is not
// gone. Any other failure leaves it unreadable with its reason.
Got readMapped(Read *r, const SvxopMapping *mapping, const IndexSeen &seen,
               SvxopPolicy *policy, PVXLONG reason)
{
    svxopCreateCleanPolicy(policy);
    VXBYTE correlId[VX_CORREL_ID_LENGTH];
    if (svxopHexToString(mapping->hexCorrelId, correlId, VX_CORREL_ID_LENGTH) != 0) {
        *reason = VXRC_CORREL_ID_ERROR;
        return Got::Unreadable;
    }
    VXLONG cc = 0, rc = 0;
    svxopLoadPolicyMessage(r->hconn, r->hobj, correlId, kBrowseFirst, 0, policy, &cc, &rc);
    const bool again = rc == VXRC_NO_MSG_AVAILABLE && r->missed && sameIndex(r->missedUnder, seen);
    bool held = false;
    if (again) {
        // Looked at once more after the count, so that a message given back
        // before it is seen, and one given back after it is waited for.
        *reason = heldInUnitOfWork(r, &held);
        if (*reason != 0)
            return Got::Failed;
        svxopLoadPolicyMessage(r->hconn, r->hobj, correlId, kBrowseFirst,
                               held ? patienceLeft(r) : 0, policy, &cc, &rc);
    }
    *reason = failure(cc, rc);
    if (*reason == 0) {
        memcpy(policy->errorQueueName, r->index.errorQueueName, SVXOP_NAME_LENGTH);
        policy->errorQueueName[SVXOP_NAME_LENGTH] = '\0';
        return Got::Policy;
    }
    if (rc != VXRC_NO_MSG_AVAILABLE)
        return Got::Unreadable;
    r->missed = true;
    r->missedUnder = seen;
    if (!again)
        return Got::Writer;
    SVXOP_TRACE(1, "\n%s\n",
                held ? "Policy message held in a unit of work" : "Could not read policy message");
    *reason = VXRC_SECURITY_ERROR;
    return held ? Got::Failed : Got::Unreadable;
}

// The policy of the read's queue under the index: none when the index has
// no mapping for it; a policy that cannot be read fails the read.
VXLONG readNamed(Read *r, const IndexSeen &seen, Found *found)
{
    SvxopMapping mapping;
    *found = Found::None;
    if (svxopFindMapping(r->queueName, &r->index, &mapping) != 0)
        return 0;
    SvxopPolicy read;
    VXLONG reason = 0;
    switch (readMapped(r, &mapping, seen, &read, &reason)) {
    case Got::Policy:
        *r->policy = read;
        *found = Found::Policy;
        return 0;
    case Got::Writer:
        *found = Found::Writer;
        return 0;
    case Got::Unreadable:
    case Got::Failed:
        break;
    }
    return reason;
}

void freePolicyRecord(void *element)
{
    svxopFreePolicy(static_cast<SvxopPolicy *>(element));
    free(element);
}

// Drops the elements after the first kept ones.
void dropAfter(SvxuList *list, uint32_t kept, void (*release)(void *))
{
    while (list->count > kept) {
        release(list->tail->element);
        list->listPopBack(list);
    }
}

// Drops what an attempt of the listing gathered.
void dropGathered(Listing *l)
{
    dropAfter(l->policies, l->keptPolicies, freePolicyRecord);
    dropAfter(l->unread, l->keptUnread, free);
}

// Appends an element, or frees it with release: 2102 (logged), also for a
// null element, whose allocation failed.
VXLONG append(SvxuList *list, void *element, void (*release)(void *))
{
    if (element != nullptr && list->listPushBack(list, element) != nullptr)
        return 0;
    if (element != nullptr)
        release(element);
    VXLONG reason = 0;
    svxopNoMemory(&reason);
    return reason;
}

// Notes a policy the index names that could not be read: its name without
// the padding, and why.
VXLONG noteUnread(SvxuList *unread, const char *queueName, VXLONG why)
{
    SVXOP_TRACE(1, "\nCould not read the policy of %.48s (reason %d)\n", queueName, (int)why);
    SvxopUnread *u = static_cast<SvxopUnread *>(calloc(1, sizeof(SvxopUnread)));
    if (u != nullptr) {
        size_t n = strnlen(queueName, SVXOP_NAME_LENGTH);
        while (n > 0 && queueName[n - 1] == ' ')
            n--;
        memcpy(u->policyName, queueName, n);
        u->reason = why;
    }
    return append(unread, u, free);
}

// Every policy the index names, in index order, into the listing; one that
// cannot be read is noted with its reason and the listing goes on. A
// writer at work gives the attempt up with what it gathered.
VXLONG readListed(Read *r, const IndexSeen &seen, Found *found)
{
    Listing *l = r->listing;
    dropGathered(l);
    *found = Found::Policy;
    SvxuList *mappings = r->index.mappingList;
    for (SvxuListNode *n = mappings != nullptr ? mappings->head : nullptr; n != nullptr;
         n = n->next) {
        const SvxopMapping *m = static_cast<const SvxopMapping *>(n->element);
        SvxopPolicy *p = static_cast<SvxopPolicy *>(calloc(1, sizeof(SvxopPolicy)));
        if (p == nullptr)
            return append(l->policies, p, free);
        VXLONG why = 0;
        const Got got = readMapped(r, m, seen, p, &why);
        if (got == Got::Policy) {
            why = append(l->policies, p, freePolicyRecord);
        } else {
            freePolicyRecord(p);
            if (got == Got::Writer) {
                *found = Found::Writer;
                return 0;
            }
            if (got == Got::Failed)
                return why;
            why = noteUnread(l->unread, m->queueName, why);
        }
        if (why != 0)
            return why;
    }
    return 0;
}

// Reads the index, waiting up to waitMs milliseconds for it, and what the
// read looks for under it, once.
VXLONG readOnce(Read *r, VXLONG waitMs, Found *found)
{
    IndexSeen seen;
    const VXLONG reason = readIndex(r, waitMs, &seen, found);
    if (reason != 0 || *found != Found::Policy)
        return reason;
    return r->queueName != nullptr ? readNamed(r, seen, found) : readListed(r, seen, found);
}

// Reads until what the read looks for, or its absence, is found. While a
// writer is at work the next attempt waits for the index, which comes back
// at the writer's commit or backout; when the writer holds it longer than
// SVXOP_WRITER_HOLD_MS the read fails (2063).
VXLONG readUntilFound(Read *r, Found *found)
{
    r->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SVXOP_WRITER_HOLD_MS);
    VXLONG waitMs = 0;
    for (;;) {
        const VXLONG reason = readOnce(r, waitMs, found);
        if (reason != 0 || *found != Found::Writer)
            return reason;
        waitMs = patienceLeft(r);
        if (waitMs <= 0) {
            SVXOP_TRACE(1, "\nCould not read policy message\n");
            return VXRC_SECURITY_ERROR;
        }
    }
}

// Opens the policy queue for the read (2085 when it is not defined).
VXLONG openToRead(Read *r)
{
    VXLONG cc = 0, rc = 0;
    svxopOpenUntilNotInUse(r->hconn, &r->hobj, r->qmgrName, VXOO_BROWSE, &cc, &rc);
    const VXLONG reason = failure(cc, rc);
    if (reason != 0)
        r->hobj = VXHO_NONE;
    return reason;
}

// Releases what the read holds; a failing close fails a read that had
// succeeded. A call that failed with "no message" where a read does not
// look for one answered nothing: the read fails (2063), so that 2033 never
// reads as "no policy stored".
VXLONG endRead(Read *r, VXLONG reason)
{
    svxopFreeIndexMappings(&r->index);
    const VXLONG closed = closeQueue(r->hconn, &r->hobj);
    if (reason == 0)
        reason = closed;
    return reason == VXRC_NO_MSG_AVAILABLE ? VXRC_SECURITY_ERROR : reason;
}

} // namespace

extern "C" void svxopSleep(long microseconds)
{
    struct timespec ts = {microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

extern "C" void svxopOpenUntilNotInUse(VXHCONN Hconn, PVXHOBJ pHobj,
                                       const char *qmgrName, VXLONG options,
                                       PVXLONG pCompCode, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    VXOD od = VXOD_DEFAULT;
    od.ObjectType = VXOT_Q;
    strncpy(od.ObjectName, SVXOP_POLICY_QUEUE, VX_Q_NAME_LENGTH);
    memcpy(od.ObjectQMgrName, qmgrName, strnlen(qmgrName, VX_Q_MGR_NAME_LENGTH));
    svxopOpenObjectUntilNotInUse(Hconn, &od, options, pHobj, pCompCode, pReason);
    leave(__func__, *pReason);
}

extern "C" void svxopOpenObjectUntilNotInUse(VXHCONN Hconn, PVXOD pObjDesc, VXLONG options,
                                             PVXHOBJ pHobj, PVXLONG pCompCode,
                                             PVXLONG pReason)
{
    for (int attempt = 1; attempt <= SVXOP_OPEN_ATTEMPTS; attempt++) {
        svxomVXOPEN(Hconn, pObjDesc, options, pHobj, pCompCode, pReason);
        if (*pReason != VXRC_OBJECT_IN_USE)
            break;
        svxopSleep(SVXOP_OPEN_PAUSE_US);
    }
}

extern "C" int svxopFindMapping(const char *queueName, const SvxopIndex *index,
                                SvxopMapping *mapping)
{
    char name[SVXOP_NAME_LENGTH + 1];
    paddedName(queueName, name);
    SvxuList *list = index->mappingList;
    for (SvxuListNode *n = list ? list->head : nullptr; n != nullptr; n = n->next) {
        const SvxopMapping *m = static_cast<const SvxopMapping *>(n->element);
        if (memcmp(m->queueName, name, SVXOP_NAME_LENGTH) == 0) {
            *mapping = *m;
            SVXOP_TRACE(9, "\nfound policy in index list\n");
            return 0;
        }
    }
    SVXOP_TRACE(9, "\npolicy not found in index list\n");
    return 1;
}

extern "C" SvxopMapping *svxopNewMapping(const char *queueName,
                                         const char *hexCorrelId,
                                         PVXLONG pReason)
{
    SvxopMapping *m = static_cast<SvxopMapping *>(calloc(1, sizeof(SvxopMapping)));
    if (m == nullptr) {
        svxopNoMemory(pReason);
        return nullptr;
    }
    strncpy(m->queueName, queueName, SVXOP_NAME_LENGTH);
    memcpy(m->hexCorrelId, hexCorrelId, 2 * VX_CORREL_ID_LENGTH);
    return m;
}

extern "C" int svxopAddNewPolicyToIndex(SvxopIndex *index,
                                        const SvxopPolicy *policy,
                                        const VXBYTE *newCorrelId,
                                        VXBYTE *oldCorrelId, PVXLONG pReason)
{
    char hex[2 * VX_CORREL_ID_LENGTH + 1] = {0};
    svxopStringToHex(newCorrelId, hex, VX_CORREL_ID_LENGTH);
    memset(oldCorrelId, 0, VX_CORREL_ID_LENGTH);
    SvxuList *list = index->mappingList;
    SvxuListNode *n = list->head;
    for (; n != nullptr; n = n->next) {
        SvxopMapping *m = static_cast<SvxopMapping *>(n->element);
        int order = memcmp(m->queueName, policy->policyName, SVXOP_NAME_LENGTH);
        if (order == 0) {
            if (svxopHexToString(m->hexCorrelId, oldCorrelId, VX_CORREL_ID_LENGTH) != 0) {
                SVXOP_TRACE(2, "\ncan not convert hex string to bytes\n");
                *pReason = VXRC_CORREL_ID_ERROR;
                return 2;
            }
            memcpy(m->queueName, policy->policyName, SVXOP_NAME_LENGTH);
            memcpy(m->hexCorrelId, hex, 2 * VX_CORREL_ID_LENGTH);
            return 0;
        }
        if (order > 0)
            break;
    }
    SvxopMapping *m = svxopNewMapping(policy->policyName, hex, pReason);
    if (m == nullptr)
        return 2;
    if ((n != nullptr ? list->listAddBefore(list, n, m)
                      : list->listPushBack(list, m)) == nullptr) {
        free(m);
        svxopNoMemory(pReason);
        return 2;
    }
    return 0;
}

extern "C" VXLONG getPolicy(const char *qmgrName, const char *queueName,
                            PVXHCONN pHconn, const SvxopEventContext *ctx,
                            SvxopPolicy *policy)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (queueName == nullptr)
        return leave(__func__, VXRC_OBJECT_NAME_ERROR);
    if (pHconn == nullptr)
        return leave(__func__, VXRC_HCONN_ERROR);
    if (policy == nullptr || ctx == nullptr)
        return leave(__func__, VXRC_UNEXPECTED_ERROR);
    if (qmgrName == nullptr)
        return leave(__func__, VXRC_OBJECT_Q_MGR_NAME_ERROR);
    Read r = {*pHconn, VXHO_NONE, qmgrName, queueName, policy, nullptr, {}, false, {}, {}};
    svxopInitIndex(&r.index);
    Found found = Found::None;
    Events events;
    VXLONG reason = eventAttributes(r.hconn, qmgrName, ctx, SVXOP_EVENT_COMMAND,
                                    &events);
    if (reason == 0) {
        reason = openToRead(&r);
        if (reason == VXRC_UNKNOWN_OBJECT_NAME) {
            SVXOP_TRACE(2, "\npolicy queue not found\n");
            reason = 0;
        } else if (reason == 0) {
            reason = readUntilFound(&r, &found);
        }
    }
    if (found == Found::Policy && commandEvents(ctx, events.command, false))
        reason = putCommandEventNow(r.hconn, qmgrName, ctx, policy, VXCMD_INQUIRE_PROT_POLICY,
                                    VXPMO_NONE, nullptr);
    reason = endRead(&r, reason);
    if (found == Found::Policy && reason != 0)
        svxopFreePolicy(policy);
    if (found != Found::Policy || reason != 0)
        svxopSetDefaultPolicy(queueName, policy);
    return leave(__func__, reason);
}

extern "C" VXLONG svxopqSetPolicy(const char *qmgrName, const char *queueName,
                                  PVXHCONN pHconn, const SvxopEventContext *ctx,
                                  SvxopPolicy *policy)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (pHconn == nullptr)
        return leave(__func__, VXRC_HCONN_ERROR);
    if (policy == nullptr || ctx == nullptr)
        return leave(__func__, VXRC_UNEXPECTED_ERROR);
    if (queueName == nullptr)
        return leave(__func__, VXRC_OBJECT_NAME_ERROR);
    if (qmgrName == nullptr)
        return leave(__func__, VXRC_OBJECT_Q_MGR_NAME_ERROR);
    Write w;
    initWrite(&w, pHconn);
    VXLONG reason = beginWrite(qmgrName, ctx, &w);
    if (reason == VXRC_NO_MSG_AVAILABLE && w.hobj != VXHO_NONE &&
        w.index.mappingList == nullptr) {
        svxopInitIndex(&w.index);
        memset(w.index.errorQueueName, 0, sizeof w.index.errorQueueName);
        strncpy(w.index.errorQueueName, SVXOP_DEFAULT_ERROR_QUEUE, SVXOP_NAME_LENGTH);
        svxomPadWithBlanks(w.index.errorQueueName, SVXOP_NAME_LENGTH);
        w.index.mappingList = SvxuListCreate();
        reason = w.index.mappingList != nullptr ? 0 : VXRC_RESOURCE_PROBLEM;
    }
    if (reason == 0)
        paddedName(queueName, policy->policyName);
    void *encoded = nullptr;
    VXLONG length = 0;
    if (reason == 0 && svxopPolicyToPcf(policy, &encoded, &length, &reason) != 0 &&
        reason == 0)
        reason = VXRC_UNEXPECTED_ERROR;
    VXBYTE oldCorrelId[VX_CORREL_ID_LENGTH] = {0};
    bool mapped = false;
    if (reason == 0)
        reason = mappedPolicy(&w, queueName, &mapped, oldCorrelId);
    if (reason == 0)
        reason = startChanges(&w);
    VXLONG cc = 0;
    VXBYTE newCorrelId[VX_CORREL_ID_LENGTH];
    VXBYTE eventCorrelId[VX_CORREL_ID_LENGTH] = {0};
    static const VXBYTE noCorrelId[VX_CORREL_ID_LENGTH] = {0};
    if (reason == 0) {
        svxopPutPolicy(w.hconn, w.hobj, encoded, length, newCorrelId, &cc, &reason);
        if (cc == VXCC_OK)
            reason = 0;
    }
    free(encoded);
    if (reason == 0 &&
        svxopAddNewPolicyToIndex(&w.index, policy, newCorrelId, oldCorrelId,
                                 &reason) != 0 && reason == 0)
        reason = VXRC_UNEXPECTED_ERROR;
    if (reason == 0 && memcmp(oldCorrelId, noCorrelId, VX_CORREL_ID_LENGTH) != 0)
        reason = takeOldPolicy(&w, oldCorrelId);
    if (reason == 0)
        reason = putConfigEvents(&w, qmgrName, ctx, policy, eventCorrelId);
    if (reason == 0) {
        svxopPutIndex(w.hconn, w.hobj, &w.index, &cc, &reason);
        if (cc == VXCC_OK)
            reason = 0;
    }
    if (reason == 0)
        reason = putCommandEvent(&w, qmgrName, ctx, policy,
                                 w.old != nullptr ? VXCMD_CHANGE_PROT_POLICY
                                                  : VXCMD_CREATE_PROT_POLICY,
                                 eventCorrelId);
    return leave(__func__, endWrite(&w, reason));
}

extern "C" VXLONG deletePolicy(const char *qmgrName, const char *queueName,
                               PVXHCONN pHconn, const SvxopEventContext *ctx)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (queueName == nullptr)
        return leave(__func__, VXRC_OBJECT_NAME_ERROR);
    if (pHconn == nullptr)
        return leave(__func__, VXRC_HCONN_ERROR);
    if (qmgrName == nullptr)
        return leave(__func__, VXRC_OBJECT_Q_MGR_NAME_ERROR);
    if (ctx == nullptr)
        return leave(__func__, VXRC_UNEXPECTED_ERROR);
    Write w;
    initWrite(&w, pHconn);
    VXLONG reason = beginWrite(qmgrName, ctx, &w);
    VXBYTE oldCorrelId[VX_CORREL_ID_LENGTH];
    bool mapped = false;
    if (reason == 0)
        reason = mappedPolicy(&w, queueName, &mapped, oldCorrelId);
    if (reason == 0 && !mapped)
        reason = VXRC_OBJECT_NAME_ERROR;
    if (reason == 0)
        reason = startChanges(&w);
    if (reason == 0)
        reason = takeOldPolicy(&w, oldCorrelId);
    if (reason == 0) {
        char name[SVXOP_NAME_LENGTH + 1];
        paddedName(queueName, name);
        SvxuList *list = w.index.mappingList;
        for (SvxuListNode *n = list->head; n != nullptr; n = n->next)
            if (memcmp(static_cast<SvxopMapping *>(n->element)->queueName, name,
                       SVXOP_NAME_LENGTH) == 0) {
                free(n->element);
                list->listRemove(list, n);
                break;
            }
        VXLONG cc = 0;
        svxopPutIndex(w.hconn, w.hobj, &w.index, &cc, &reason);
        if (cc == VXCC_OK)
            reason = 0;
    }
    VXBYTE eventCorrelId[VX_CORREL_ID_LENGTH] = {0};
    if (reason == 0)
        reason = putConfigEvents(&w, qmgrName, ctx, nullptr, eventCorrelId);
    if (reason == 0)
        reason = putCommandEvent(&w, qmgrName, ctx, w.old,
                                 VXCMD_DELETE_PROT_POLICY, eventCorrelId);
    return leave(__func__, endWrite(&w, reason));
}

extern "C" VXLONG getAllPolicies(const char *qmgrName, PVXHCONN pHconn,
                                 const SvxopEventContext *ctx, SvxuList *list,
                                 SvxuList *unread)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (pHconn == nullptr)
        return leave(__func__, VXRC_HCONN_ERROR);
    if (list == nullptr || unread == nullptr || ctx == nullptr)
        return leave(__func__, VXRC_UNEXPECTED_ERROR);
    if (qmgrName == nullptr)
        return leave(__func__, VXRC_OBJECT_Q_MGR_NAME_ERROR);
    Listing listing = {list, unread, list->count, unread->count};
    Read r = {*pHconn, VXHO_NONE, qmgrName, nullptr, nullptr, &listing, {}, false, {}, {}};
    svxopInitIndex(&r.index);
    Found found = Found::None;
    Events events;
    VXLONG reason = eventAttributes(r.hconn, qmgrName, ctx, SVXOP_EVENT_COMMAND,
                                    &events);
    if (reason == 0)
        reason = openToRead(&r);
    if (reason == 0)
        reason = readUntilFound(&r, &found);
    if (reason == 0 && found == Found::Policy && commandEvents(ctx, events.command, false)) {
        SvxopPolicy all;
        svxopCreateCleanPolicy(&all);
        all.policyName[0] = '*';
        reason = putCommandEventNow(r.hconn, qmgrName, ctx, &all, VXCMD_INQUIRE_PROT_POLICY,
                                    VXPMO_NONE, nullptr);
    }
    reason = endRead(&r, reason);
    // Without an index the store never held a policy.
    if (reason == 0 && found == Found::None)
        reason = VXRC_NO_MSG_AVAILABLE;
    if (reason != 0)
        dropGathered(&listing);
    return leave(__func__, reason);
}

extern "C" void svxopInitImpl(SvxopGetPolicyFn *getPolicyFn,
                              SvxopSetPolicyFn *setPolicyFn,
                              SvxopDeletePolicyFn *deletePolicyFn,
                              SvxopGetAllPoliciesFn *getAllPoliciesFn,
                              SvxopTranslFn *translFn)
{
    *getPolicyFn = getPolicy;
    *setPolicyFn = svxopqSetPolicy;
    *deletePolicyFn = deletePolicy;
    *getAllPoliciesFn = getAllPolicies;
    *translFn = [](VXLONG reason) -> VXLONG { return reason != 0 ? 2 : 0; };
}
