// A policy writer or reader as a separate process, for the cross-process
// tests. Every queuing call goes through the pointer table, so the helper
// can stop inside its unit of work:
//
//   policy_helper QM set QUEUE SIGN ENC [DN...] [--pause marker|index]
//   policy_helper QM get QUEUE
//   policy_helper QM list
//   policy_helper QM hold [MS] [--ready]
//   policy_helper QM take QUEUE [--hold]
//
// With --pause the writer prints "PAUSED" when it is about to put the
// marker (holding the queue) or the index (inside its unit of work) and
// waits for SIGUSR1. A writer that finds the queue in use prints
// "WAITING" once. The outcome is printed as "RESULT cc reason" and, for a
// read, "POLICY name sign enc signers" (a listing adds "UNREAD name" for
// each policy it could not read).
//
// hold is a writer's raw steps: it takes every message of the policy queue
// under syncpoint, puts a marker, prints "HOLDING n" (the messages taken)
// and backs out after SIGUSR1 or MS milliseconds. With --ready it connects
// first, prints "READY" and opens and takes only after a first SIGUSR1, so
// that a test starts it before anything it times.
//
// take removes the policy message that the index names for QUEUE, outside
// any unit of work, and leaves the index: a store that lacks a policy.
// With --hold it takes it under syncpoint instead, prints "HOLDING 1" and
// backs out after SIGUSR1: a unit of work that holds a policy message
// without the index.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/policy/svxop.h"
#include "core/policy/svxopPcf.h"
#include "core/policy/svxopq.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

VXPUT_FN *g_realPut;
VXOPEN_FN *g_realOpen;
const VXBYTE *g_pauseAt;
int g_inUse;
sigset_t g_resume;

void pausingPut(VXHCONN h, VXHOBJ o, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
                PVXLONG cc, PVXLONG rc)
{
    if (g_pauseAt != nullptr && memcmp(md->CorrelId, g_pauseAt, 24) == 0) {
        g_pauseAt = nullptr;
        printf("PAUSED\n");
        fflush(stdout);
        int sig = 0;
        sigwait(&g_resume, &sig);
    }
    g_realPut(h, o, md, pmo, len, buf, cc, rc);
}

void countingOpen(VXHCONN h, PVXOD od, VXLONG options, PVXHOBJ hobj, PVXLONG cc,
                  PVXLONG rc)
{
    g_realOpen(h, od, options, hobj, cc, rc);
    if (*rc == VXRC_OBJECT_IN_USE && g_inUse++ == 0) {
        printf("WAITING\n");
        fflush(stdout);
    }
}

void printPolicy(const SvxopPolicy &p)
{
    std::string signers;
    for (char **dn = p.signerDNs; dn != nullptr && *dn != nullptr; dn++)
        signers += std::string(signers.empty() ? "" : ";") + *dn;
    std::string name(p.policyName);
    name.erase(name.find_last_not_of(' ') + 1);
    printf("POLICY %s %d %d %s\n", name.c_str(), p.signAlg, p.encAlg,
           signers.empty() ? "-" : signers.c_str());
}

// Prints a line at once.
void say(const char *line)
{
    printf("%s\n", line);
    fflush(stdout);
}

// Waits for SIGUSR1, or ms milliseconds when ms is above 0.
void awaitResume(long ms)
{
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000};
    sigtimedwait(&g_resume, nullptr, ms > 0 ? &wait : nullptr);
}

// A writer that stops inside its unit of work and then backs out.
void hold(VXHCONN hconn, const char *qm, long ms, bool ready, PVXLONG cc, PVXLONG rc)
{
    if (ready) {
        say("READY");
        awaitResume(0);
    }
    VXHOBJ hobj = VXHO_NONE;
    svxopOpenUntilNotInUse(hconn, &hobj, qm,
                           VXOO_INPUT_EXCLUSIVE | VXOO_OUTPUT | VXOO_BIND_ON_OPEN, cc, rc);
    if (*cc != VXCC_OK)
        return;
    int taken = 0;
    for (;; taken++) {
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_SYNCPOINT | VXGMO_ACCEPT_TRUNCATED_MSG;
        VXLONG length = 0;
        svxomVXGET(hconn, hobj, &md, &gmo, 0, nullptr, &length, cc, rc);
        if (*cc == VXCC_FAILED)
            break;
    }
    VXMD md = VXMD_DEFAULT;
    memcpy(md.CorrelId, SvxopMarkerCorrelId, VX_CORREL_ID_LENGTH);
    md.Persistence = VXPER_NOT_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = VXPMO_NO_SYNCPOINT;
    svxomVXPUT(hconn, hobj, &md, &pmo, 0, nullptr, cc, rc);
    printf("HOLDING %d\n", taken);
    fflush(stdout);
    awaitResume(ms);
    svxomVXBACK(hconn, cc, rc);
    VXLONG closeCc, closeRc;
    svxomVXCLOSE(hconn, &hobj, VXCO_NONE, &closeCc, &closeRc);
}

// Gets the first message with the correlation identifier: browsed into a
// buffer of 64 KiB, or taken (its data not kept).
void getByCorrelId(VXHCONN hconn, VXHOBJ hobj, const VXBYTE *correlId, VXLONG options,
                   std::vector<char> *data, PVXLONG cc, PVXLONG rc)
{
    VXMD md = VXMD_DEFAULT;
    memcpy(md.CorrelId, correlId, VX_CORREL_ID_LENGTH);
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
    gmo.Options = options | VXGMO_ACCEPT_TRUNCATED_MSG;
    data->resize(65536);
    VXLONG length = 0;
    svxomVXGET(hconn, hobj, &md, &gmo, static_cast<VXLONG>(data->size()), data->data(),
               &length, cc, rc);
    data->resize(*cc == VXCC_FAILED ? 0 : static_cast<size_t>(length));
}

void take(VXHCONN hconn, const char *qm, const char *queue, bool holdIt, PVXLONG cc,
          PVXLONG rc)
{
    VXHOBJ hobj = VXHO_NONE;
    svxopOpenUntilNotInUse(hconn, &hobj, qm, VXOO_BROWSE | VXOO_INPUT_SHARED, cc, rc);
    if (*cc != VXCC_OK)
        return;
    std::vector<char> data;
    getByCorrelId(hconn, hobj, SvxopIndexCorrelId, VXGMO_BROWSE_FIRST | VXGMO_NO_SYNCPOINT,
                  &data, cc, rc);
    SvxopIndex index;
    svxopInitIndex(&index);
    SvxopMapping mapping;
    VXBYTE correlId[VX_CORREL_ID_LENGTH];
    if (*cc == VXCC_OK &&
        (svxopIndexFromPcf(data.data(), static_cast<VXLONG>(data.size()), &index, rc) != 0 ||
         svxopFindMapping(queue, &index, &mapping) != 0 ||
         svxopHexToString(mapping.hexCorrelId, correlId, VX_CORREL_ID_LENGTH) != 0))
        *cc = VXCC_FAILED;
    if (*cc == VXCC_OK)
        getByCorrelId(hconn, hobj, correlId, holdIt ? VXGMO_SYNCPOINT : VXGMO_NO_SYNCPOINT,
                      &data, cc, rc);
    if (*cc == VXCC_OK && holdIt) {
        say("HOLDING 1");
        awaitResume(0);
        svxomVXBACK(hconn, cc, rc);
    }
    svxopFreeIndexMappings(&index);
    VXLONG closeCc, closeRc;
    svxomVXCLOSE(hconn, &hobj, VXCO_NONE, &closeCc, &closeRc);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    sigemptyset(&g_resume);
    sigaddset(&g_resume, SIGUSR1);
    sigprocmask(SIG_BLOCK, &g_resume, nullptr);
    uint32_t status = 0;
    rk_svc_init(0, &status);
    svxtpInitVx();
    g_realPut = _DL_VXPUT;
    g_realOpen = _DL_VXOPEN;
    _DL_VXPUT = pausingPut;
    _DL_VXOPEN = countingOpen;
    svxopInit();

    const std::string qm = argv[1], op = argv[2];
    VXHCONN hconn = VXHC_UNUSABLE_HCONN;
    VXLONG cc = 0, reason = 0;
    svxomVXCONN(qm.c_str(), &hconn, &cc, &reason);
    if (cc == VXCC_FAILED) {
        printf("RESULT %d %d\n", cc, reason);
        return 1;
    }
    SvxopEventContext ctx = {SVXOP_ORIGIN_COMMAND_LINE, SVXOP_EVENT_ALL, nullptr, 0,
                             nullptr};
    SvxopPolicy p;
    svxopCreateCleanPolicy(&p);
    if (op == "set" && argc >= 6) {
        std::vector<char *> dns;
        for (int i = 6; i < argc; i++) {
            if (strcmp(argv[i], "--pause") == 0 && i + 1 < argc) {
                g_pauseAt = strcmp(argv[++i], "marker") == 0 ? SvxopMarkerCorrelId
                                                             : SvxopIndexCorrelId;
                continue;
            }
            dns.push_back(strdup(argv[i]));
        }
        dns.push_back(nullptr);
        p.signAlg = atoi(argv[4]);
        p.encAlg = atoi(argv[5]);
        p.qop = svxopDeriveQop(p.signAlg, p.encAlg);
        if (p.signAlg != 0 && dns.size() > 1)
            p.signerDNs = static_cast<char **>(calloc(dns.size(), sizeof(char *)));
        for (size_t i = 0; i < dns.size(); i++) {
            if (p.signerDNs != nullptr)
                p.signerDNs[i] = dns[i];
            else
                free(dns[i]);
        }
        cc = svxopSetPolicy(qm.c_str(), argv[3], &hconn, &ctx, &p, &reason);
    } else if (op == "get" && argc == 4) {
        cc = svxopGetPolicy(qm.c_str(), argv[3], &hconn, &ctx, &p, &reason);
        printPolicy(p);
    } else if (op == "hold") {
        const bool ready = strcmp(argv[argc - 1], "--ready") == 0;
        hold(hconn, qm.c_str(), argc - ready > 3 ? atol(argv[3]) : 0, ready, &cc, &reason);
    } else if (op == "take" && (argc == 4 || (argc == 5 && strcmp(argv[4], "--hold") == 0))) {
        take(hconn, qm.c_str(), argv[3], argc == 5, &cc, &reason);
    } else if (op == "list") {
        SvxuList *list = SvxuListCreate();
        SvxuList *unread = SvxuListCreate();
        cc = svxopGetAllPolicies(qm.c_str(), &hconn, &ctx, list, unread, &reason);
        for (SvxuListNode *n = list->head; n != nullptr; n = n->next) {
            printPolicy(*static_cast<SvxopPolicy *>(n->element));
            svxopFreePolicy(static_cast<SvxopPolicy *>(n->element));
        }
        for (SvxuListNode *n = unread->head; n != nullptr; n = n->next)
            printf("UNREAD %s\n", static_cast<SvxopUnread *>(n->element)->policyName);
        list->listDestroyAll(list, 1, nullptr);
        unread->listDestroyAll(unread, 1, nullptr);
        free(list);
        free(unread);
    } else {
        return 2;
    }
    svxopFreePolicy(&p);
    printf("INUSE %d\nRESULT %d %d\n", g_inUse, cc, reason);
    fflush(stdout);
    VXLONG dcc, drc;
    svxomVXDISC(&hconn, &dcc, &drc);
    return 0;
}
