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

#include "core/policy/svxopPcf.h"
#include "policy_bench_qm.h"

namespace {

using policybench::BenchQm;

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
