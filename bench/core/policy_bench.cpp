// The policy read at every application's open and a policy write, on a
// stand-in queue manager of its own.
//
// Goal: reading one policy with 1,000 policies on the queue costs at most
// three times the read with one policy (BM_PolicyReadAtOpen/1000 against
// BM_PolicyReadAtOpen/1).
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

void BM_PolicyReadAtOpen(benchmark::State &state)
{
    const int policies = static_cast<int>(state.range(0));
    BenchQm qm(policies);
    const std::string queue = BenchQm::queueName(policies / 2);
    for (auto _ : state)
        if (qm.read(queue.c_str()) != 0)
            state.SkipWithError("read failed");
}
BENCHMARK(BM_PolicyReadAtOpen)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PolicyWrite(benchmark::State &state)
{
    BenchQm qm(static_cast<int>(state.range(0)));
    VXLONG sign = 2;
    for (auto _ : state) {
        sign = sign == 2 ? 4 : 2;
        if (qm.write("APP.QUEUE.WRITTEN", sign) != 0)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_PolicyWrite)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// The system's own share of a read with many policies: decoding the index.
void BM_IndexDecode(benchmark::State &state)
{
    SvxopIndex index;
    svxopInitIndex(&index);
    index.mappingList = SvxuListCreate();
    for (int i = 0; i < state.range(0); i++) {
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
BENCHMARK(BM_IndexDecode)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
