// A policy inquiry through the command server's exit (recognise, authorise,
// parse, read the policy, put the reply, and the requester's get of it)
// against the direct policy read, on a stand-in queue manager of its own.
// Both run in one loop; counters ours_ns and peer_ns give their times per
// inquiry, "ratio" the direct read's time over the command's.
//
// Parsing a request of 262,144 parameters (about as many as the stand-in's
// longest message holds) against 256 requests of 1,024 parameters, in one
// loop: the same number of parameters, so the ratio is that of the time per
// parameter. Goal: at most 1.5.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include "apiexit/svxxcmd.h"
#include "core/intercpt/svxi.h"
#include "policy_bench_qm.h"
#include "side_by_side.h"

namespace {

using Clock = std::chrono::steady_clock;

using policybench::BenchQm;

const std::string kQueue = BenchQm::queueName(0);
const char kReplyQ[] = "BENCH.REPLY";

void setField(char *field, size_t length, const std::string &text)
{
    memset(field, ' ', length);
    memcpy(field, text.data(), text.size() < length ? text.size() : length);
}

void appendInt(std::string *out, VXLONG v) { out->append(reinterpret_cast<char *>(&v), 4); }

// An inquiry for kQueue as a requester puts it.
std::string inquiry()
{
    VXCFH h = VXCFH_DEFAULT;
    h.Command = VXCMD_INQUIRE_PROT_POLICY;
    h.ParameterCount = 1;
    std::string out(reinterpret_cast<char *>(&h), sizeof h);
    std::string name = kQueue;
    name.append((4 - name.size() % 4) % 4, ' ');
    appendInt(&out, VXCFT_STRING);
    appendInt(&out, static_cast<VXLONG>(20 + name.size()));
    appendInt(&out, VXCA_POLICY_NAME);
    appendInt(&out, 0);
    appendInt(&out, static_cast<VXLONG>(name.size()));
    return out + name;
}

// The command server's side: the exit parameters and context of the
// command server's connection to a queue manager holding one policy.
class CommandServer {
public:
    CommandServer() : qm_(1)
    {
        qm_.adm("define " + qm_.name() + " " + kReplyQ);
        VXOD od = VXOD_DEFAULT;
        setField(od.ObjectName, VX_Q_NAME_LENGTH, kReplyQ);
        VXLONG cc, rc;
        svxomVXOPEN(*qm_.hconn(), &od, VXOO_INPUT_SHARED, &replies_, &cc, &rc);
        if (cc != VXCC_OK)
            abort();
        memset(&parms_, 0, sizeof parms_);
        memset(&exitContext_, 0, sizeof exitContext_);
        exitContext_.Environment = VXXE_COMMAND_SERVER;
        connection_ = static_cast<ConnContext *>(calloc(1, sizeof(ConnContext)));
        snprintf(connection_->qmgrName, sizeof connection_->qmgrName, "%s", qm_.name().c_str());
        // Requests name no CCSID of their own: they are in the queue
        // manager's, as the exit's connect step keeps it.
        if (svxomInqQmgrLong(*qm_.hconn(), VXIA_CODED_CHAR_SET_ID, &connection_->qmgrCcsid, &rc) != 0)
            abort();
        memcpy(parms_.ExitUserArea, &connection_, sizeof connection_);
    }
    ~CommandServer()
    {
        VXLONG cc, rc;
        svxomVXCLOSE(*qm_.hconn(), &replies_, VXCO_NONE, &cc, &rc);
        free(connection_);
    }
    // The inquiry through the exit and the get of its reply; false on failure.
    bool inquire(const std::string &request)
    {
        std::vector<char> buffer(request.begin(), request.end());
        VXMD md = VXMD_DEFAULT;
        setField(md.ReplyToQ, VX_Q_NAME_LENGTH, kReplyQ);
        setField(md.UserIdentifier, VX_USER_ID_LENGTH, "root");
        memcpy(md.MsgId, "BENCH-REQUEST-0000000001", 24);
        VXLONG length = static_cast<VXLONG>(buffer.size()), dataLength = length;
        VXPTR p = buffer.data();
        VXLONG cc = VXCC_OK, rc = VXRC_NONE;
        svxxServeCommandMessage(&parms_, &exitContext_, qm_.hconn(), &md, &length, &p,
                                &dataLength, &cc, &rc);
        char reply[2048];
        VXMD rmd = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_NO_SYNCPOINT;
        VXLONG got = 0, gcc, grc;
        svxomVXGET(*qm_.hconn(), replies_, &rmd, &gmo, sizeof reply, reply, &got, &gcc, &grc);
        return rc == VXRC_NO_MSG_AVAILABLE && gcc == VXCC_OK && got > 36;
    }
    bool direct() { return qm_.read(kQueue.c_str()) == 0; }

private:
    BenchQm qm_;
    VXHOBJ replies_ = VXHO_UNUSABLE_HOBJ;
    VXAXP parms_;
    VXAXC exitContext_;
    ConnContext *connection_ = nullptr;
};

void BM_PolicyInquiryThroughTheCommandServer(benchmark::State &state)
{
    CommandServer server;
    const std::string request = inquiry();
    Clock::duration commandTime{}, directTime{};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bool ok = server.inquire(request);
        Clock::time_point middle = Clock::now();
        ok = server.direct() && ok;
        directTime += Clock::now() - middle;
        commandTime += middle - start;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        if (!ok)
            state.SkipWithError("inquiry failed");
    }
    // Both timed in the one loop: the harness takes these instead of a
    // separate peer.
    const double n = static_cast<double>(state.iterations());
    const double command = std::chrono::duration<double, std::nano>(commandTime).count();
    const double direct = std::chrono::duration<double, std::nano>(directTime).count();
    state.counters["ours_ns"] = command / n;
    state.counters["peer_ns"] = direct / n;
    state.counters["ratio"] = direct / command;
}
BENCHMARK(BM_PolicyInquiryThroughTheCommandServer)->UseManualTime()->Unit(benchmark::kMicrosecond);

void appendString(std::string *out, VXLONG id, const char *text)
{
    const VXLONG length = static_cast<VXLONG>(strlen(text));
    appendInt(out, VXCFT_STRING);
    appendInt(out, 20 + length);
    appendInt(out, id);
    appendInt(out, 0);
    appendInt(out, length);
    out->append(text);
}

// A create of count parameters: the name, then signer DNs, recipient DNs,
// toleration flags and parameters of an identifier nobody reads, in turn.
std::string createWith(VXLONG count)
{
    VXCFH h = VXCFH_DEFAULT;
    h.Command = VXCMD_CREATE_PROT_POLICY;
    h.ParameterCount = count;
    std::string out(reinterpret_cast<char *>(&h), sizeof h);
    appendString(&out, VXCA_POLICY_NAME, "BENCH.QUEUE.0000");
    for (VXLONG i = 1; i < count; i++) {
        switch (i % 4) {
        case 0: appendString(&out, VXCA_SIGNER_DN, "CN=Alice,O=Example  "); break;
        case 1: appendString(&out, VXCA_RECIPIENT_DN, "CN=Bob,O=Example    "); break;
        default:
            appendInt(&out, VXCFT_INTEGER);
            appendInt(&out, VXCFIN_STRUC_LENGTH);
            appendInt(&out, i % 4 == 2 ? VXIA_TOLERATE_FLAG : 9999);
            appendInt(&out, 0);
            break;
        }
    }
    return out;
}

bool parses(const std::string &request)
{
    SvxxCommandRequest parsed;
    memset(&parsed, 0, sizeof parsed);
    VXLONG reason = 0;
    const SvxxCodeSet utf8 = {VXCCSI_UTF8, nullptr, nullptr};
    int rc = svxxParsePcf(request.data(), static_cast<VXLONG>(request.size()), &utf8, &parsed,
                          &reason);
    svxxFreeRequest(&parsed);
    return rc == 0;
}

void BM_CommandParametersWalk(benchmark::State &state)
{
    const VXLONG large = 262144, small = 1024;
    const std::string big = createWith(large), little = createWith(small);
    SideBySide timing;
    for (auto _ : state) {
        bool ok = true;
        state.SetIterationTime(timing.ours([&] { ok = parses(big); }));
        timing.peer([&] {
            for (VXLONG i = 0; i < large / small; i++)
                ok = parses(little) && ok;
        });
        if (!ok)
            state.SkipWithError("parse failed");
    }
    timing.report(state, 1.5);
}
BENCHMARK(BM_CommandParametersWalk)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
