// A queue manager of its own with the policy store bound to it, and reads
// of the raw messages on its queues.
#ifndef POLICY_QUEUE_H
#define POLICY_QUEUE_H

#include <string.h>

#include <string>
#include <vector>

#include "core/policy/svxop.h"
#include "core/policy/svxopPcf.h"
#include "core/policy/svxopq.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"
#include "policy_records.h"
#include "vxtest_qm.h"

namespace policytest {

// One message read off a queue: its descriptor and a copy of its payload, so it outlives the
// connection it was read on.
struct Message {
    VXMD md;
    std::vector<char> data;
};

// Compares the full VX_CORREL_ID_LENGTH bytes of the correlation id; id must point to at least
// that many bytes.
inline bool correlIs(const VXMD &md, const VXBYTE *id)
{
    return memcmp(md.CorrelId, id, VX_CORREL_ID_LENGTH) == 0;
}

// Each test gets its own temporary queue manager and one connection, hconn. The store helpers all
// go through hconn, while browse and takePolicyMessages open connections of their own.
class PolicyStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint32_t status = 0;
        rk_svc_init(0, &status);
        svxtpInitVx();
        // initFunctionImpl is cleared before svxopInit so the store functions are not the fakes
        // another fixture installs through it; the connection is made only after init.
        initFunctionImpl = nullptr;
        svxopInit();
        hconn = qm.connect();
    }
    void TearDown() override
    {
        VXLONG cc, rc;
        VXDISC(&hconn, &cc, &rc);
    }
    const char *qmName() const { return qm.name().c_str(); }
    void adm(const std::vector<std::string> &args)
    {
        vxtest::RunResult r = qm.adm(args);
        // A failed assertion here returns only from adm, so the calling test goes on after it.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    VXLONG set(const char *queue, SvxopPolicy *p, VXLONG flags = SVXOP_EVENT_ALL)
    {
        SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_LINE, flags, nullptr, 0, nullptr};
        // The reason starts at -1, so a call that never writes it shows -1 rather than success;
        // the completion code is dropped.
        VXLONG reason = -1;
        svxopSetPolicy(qmName(), queue, &hconn, &ctx, p, &reason);
        return reason;
    }
    VXLONG get(const char *queue, SvxopPolicy *p, VXLONG flags = SVXOP_EVENT_ALL)
    {
        SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_LINE, flags, nullptr, 0, nullptr};
        VXLONG reason = -1;
        svxopGetPolicy(qmName(), queue, &hconn, &ctx, p, &reason);
        return reason;
    }
    VXLONG remove(const char *queue, VXLONG flags = SVXOP_EVENT_ALL)
    {
        SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_LINE, flags, nullptr, 0, nullptr};
        VXLONG reason = -1;
        svxopDeletePolicy(qmName(), queue, &hconn, &ctx, &reason);
        return reason;
    }
    // Lists into names, and the policies the listing could not read, as
    // "NAME REASON", into unread when given; returns the reason.
    VXLONG list(std::vector<std::string> *names, std::vector<std::string> *unread = nullptr)
    {
        SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_LINE, SVXOP_EVENT_ALL, nullptr, 0,
                                 nullptr};
        SvxuList *l = SvxuListCreate();
        SvxuList *u = SvxuListCreate();
        VXLONG reason = -1;
        svxopGetAllPolicies(qmName(), &hconn, &ctx, l, u, &reason);
        for (SvxuListNode *n = l->head; n != nullptr; n = n->next) {
            SvxopPolicy *p = static_cast<SvxopPolicy *>(n->element);
            std::string name(p->policyName);
            // The name is kept up to its first blank, so a blank-padded stored name comes back as
            // the bare queue name; the record is freed once copied.
            names->push_back(name.substr(0, name.find(' ')));
            svxopFreePolicy(p);
        }
        // With no unread vector given the loop does not run, but the unread list is still
        // destroyed and freed below.
        for (SvxuListNode *n = u->head; n != nullptr && unread != nullptr; n = n->next) {
            const SvxopUnread *missing = static_cast<const SvxopUnread *>(n->element);
            unread->push_back(std::string(missing->policyName) + " " +
                              std::to_string(missing->reason));
        }
        l->listDestroyAll(l, 1, nullptr);
        u->listDestroyAll(u, 1, nullptr);
        free(l);
        free(u);
        return reason;
    }
    // Every message on a queue, browsed in order.
    std::vector<Message> browse(const char *queue)
    {
        std::vector<Message> out;
        vxtest::Conn c(qm);
        VXHOBJ hobj = c.open(queue, VXOO_BROWSE);
        // Browse-first then browse-next walks the queue without removing anything; the first
        // failed get, including one with no message left, ends the walk.
        VXLONG options = VXGMO_BROWSE_FIRST;
        for (;;) {
            vxtest::Got g = c.get(hobj, options, 65536);
            if (g.cc == VXCC_FAILED)
                break;
            out.push_back({g.md, std::vector<char>(g.data.begin(), g.data.end())});
            options = VXGMO_BROWSE_NEXT;
        }
        c.close(&hobj);
        return out;
    }
    // Takes every policy message (neither index nor marker) off the policy
    // queue, outside any unit of work, into taken.
    void takePolicyMessages(std::vector<Message> *taken)
    {
        vxtest::Conn c(qm);
        VXHOBJ hobj = c.open(SVXOP_POLICY_QUEUE, VXOO_INPUT_SHARED);
        // The browse is a snapshot taken on its own connection before anything is removed, and the
        // gets below work through that snapshot one message at a time.
        for (const Message &m : browse(SVXOP_POLICY_QUEUE)) {
            // Index and marker messages are told apart only by their fixed correlation ids, and
            // they stay on the queue.
            if (correlIs(m.md, SvxopIndexCorrelId) || correlIs(m.md, SvxopMarkerCorrelId))
                continue;
            VXGMO gmo = VXGMO_DEFAULT;
            // Version 2 is set together with MatchOptions, so the get takes the message whose
            // correlation id is copied into md rather than the next one in line.
            gmo.Version = VXGMO_VERSION_2;
            gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
            VXMD md = VXMD_DEFAULT;
            memcpy(md.CorrelId, m.md.CorrelId, 24);
            // Without syncpoint each removal takes effect at once; a failed get stops the helper
            // through ASSERT_EQ.
            ASSERT_EQ(c.get(hobj, VXGMO_NO_SYNCPOINT, 65536, &gmo, &md).cc, VXCC_OK);
            taken->push_back(m);
        }
        c.close(&hobj);
    }
    vxtest::TempQm qm;
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
};

} // namespace policytest

#endif
