// The policy read at every application's open and a policy write, on a
// stand-in queue manager of its own.
//
// Goal: reading one policy with 1,000 policies on the queue costs at most
// three times the read with one policy (BM_PolicyReadAtOpen/1000 against
// its peer BM_PolicyReadAtOpen_Peer). Writes and index decoding likewise
// beside the same work with one policy.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>
#include <qguard_paths.h>

#include "core/policy/svxop.h"
#include "core/policy/svxopPcf.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

// A queue manager in a private data directory, connected, with the policy
// store bound.
class BenchQm {
public:
    explicit BenchQm(int policies)
    {
        char dir[] = "/tmp/policy_bench.XXXXXX";
        if (mkdtemp(dir) == nullptr)
            abort();
        dir_ = dir;
        setenv("VXM_DATA_PATH", dir, 1);
        name_ = "B" + std::to_string(getpid()) + "_" + std::to_string(policies);
        std::string create = std::string(QG_VXM_BINDIR) + "/vxmadm create " + name_ + " >/dev/null";
        if (system(create.c_str()) != 0)
            abort();
        uint32_t status = 0;
        rk_svc_init(0, &status);
        svxtpInitVx();
        svxopInit();
        VXLONG cc, rc;
        svxomVXCONN(name_.c_str(), &hconn_, &cc, &rc);
        if (cc != VXCC_OK)
            abort();
        for (int i = 0; i < policies; i++)
            if (write(queueName(i).c_str(), i % 2 ? 2 : 4) != 0)
                abort();
    }
    ~BenchQm()
    {
        VXLONG cc, rc;
        svxomVXDISC(&hconn_, &cc, &rc);
        std::string rm = "rm -rf " + dir_;
        if (system(rm.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }
    static std::string queueName(int i) { return "APP.QUEUE." + std::to_string(100000 + i); }
    VXLONG read(const char *queue)
    {
        SvxopPolicy p;
        svxopCreateCleanPolicy(&p);
        VXLONG reason = 0;
        svxopGetPolicy(name_.c_str(), queue, &hconn_, &context_, &p, &reason);
        svxopFreePolicy(&p);
        return reason;
    }
    VXLONG write(const char *queue, VXLONG sign)
    {
        SvxopPolicy p;
        svxopCreateCleanPolicy(&p);
        p.signAlg = sign;
        p.qop = svxopDeriveQop(sign, 0);
        VXLONG reason = 0;
        svxopSetPolicy(name_.c_str(), queue, &hconn_, &context_, &p, &reason);
        return reason;
    }

private:
    std::string dir_, name_;
    VXHCONN hconn_ = VXHC_UNUSABLE_HCONN;
    // The interceptor's lookup asks for no events.
    SvxopEventContext context_ = {SVXOP_ORIGIN_COMMAND_LINE, 0, nullptr, 0, nullptr};
};

void readPolicies(benchmark::State &state, int policies)
{
    BenchQm qm(policies);
    const std::string queue = BenchQm::queueName(policies / 2);
    for (auto _ : state)
        if (qm.read(queue.c_str()) != 0)
            state.SkipWithError("read failed");
}

void BM_PolicyReadAtOpen(benchmark::State &state)
{
    readPolicies(state, static_cast<int>(state.range(0)));
    state.SetLabel("peer=BM_PolicyReadAtOpen_Peer goal=3");
}
BENCHMARK(BM_PolicyReadAtOpen)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The peer of a read: the read with one policy on the queue.
void BM_PolicyReadAtOpen_Peer(benchmark::State &state)
{
    readPolicies(state, 1);
}
BENCHMARK(BM_PolicyReadAtOpen_Peer)->Unit(benchmark::kMicrosecond);

void writePolicy(benchmark::State &state, int policies)
{
    BenchQm qm(policies);
    VXLONG sign = 2;
    for (auto _ : state) {
        sign = sign == 2 ? 4 : 2;
        if (qm.write("APP.QUEUE.WRITTEN", sign) != 0)
            state.SkipWithError("write failed");
    }
}

void BM_PolicyWrite(benchmark::State &state)
{
    writePolicy(state, static_cast<int>(state.range(0)));
    state.SetLabel("peer=BM_PolicyWrite_Peer");
}
BENCHMARK(BM_PolicyWrite)->Arg(100)->Unit(benchmark::kMicrosecond);

// The peer of a write: the write with one policy on the queue.
void BM_PolicyWrite_Peer(benchmark::State &state)
{
    writePolicy(state, 1);
}
BENCHMARK(BM_PolicyWrite_Peer)->Unit(benchmark::kMicrosecond);

// The system's own share of a read with many policies: decoding the index,
// beside decoding an index of one policy.
void decodeIndex(benchmark::State &state, int policies)
{
    SvxopIndex index;
    svxopInitIndex(&index);
    index.mappingList = SvxuListCreate();
    for (int i = 0; i < policies; i++) {
        SvxopMapping *m = static_cast<SvxopMapping *>(calloc(1, sizeof(SvxopMapping)));
        snprintf(m->queueName, sizeof m->queueName, "%s", BenchQm::queueName(i).c_str());
        memset(m->hexCorrelId, 'a', 2 * VX_CORREL_ID_LENGTH);
        index.mappingList->listPushBack(index.mappingList, m);
    }
    void *buffer = nullptr;
    VXLONG length = 0, reason = 0;
    if (svxopIndexToPcf(&index, &buffer, &length, &reason) != 0)
        abort();
    svxopFreeIndexMappings(&index);
    for (auto _ : state) {
        SvxopIndex read;
        svxopInitIndex(&read);
        if (svxopIndexFromPcf(buffer, length, &read, &reason) != 0)
            state.SkipWithError("decode failed");
        svxopFreeIndexMappings(&read);
    }
    free(buffer);
}

void BM_IndexDecode(benchmark::State &state)
{
    decodeIndex(state, static_cast<int>(state.range(0)));
    state.SetLabel("peer=BM_IndexDecode_Peer");
}
BENCHMARK(BM_IndexDecode)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_IndexDecode_Peer(benchmark::State &state)
{
    decodeIndex(state, 1);
}
BENCHMARK(BM_IndexDecode_Peer)->Unit(benchmark::kMicrosecond);

} // namespace
