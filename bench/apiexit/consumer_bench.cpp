/* Consumer deliveries of 1 KiB through the qguard exit, with and without
 * conversion (0x4000 to CCSID 819), each case timing its peer in the same
 * loop:
 * - on an integrity queue, beside the protected get loop of the same
 *   messages through the exit (goal: the consumer at most 1.1 times the
 *   get's time per message);
 * - on an unprotected queue, beside the same consumer on a queue manager
 *   without the exit.
 * Every batch of messages is put first (not timed), then drained. Both
 * sides drain a batch on a thread of their own with the same two wake-ups:
 * the consumer's delivery thread is woken by VXCTL start and wakes the
 * benchmark after the batch's last delivery; the get loop runs on a worker
 * thread woken the same way. Counters ours_ns and peer_ns per message.
 * Needs the test PKI (ctest -R ventrel_pki.setup). */
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <vx/vxc.h>

#include "bench_open.h"
#include "pki_env.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kBatch = 16;
constexpr VXLONG kTargetCcsid = 819;
const std::string kPayload(1024, 'm');

const VtrPkiEnv &pki() {
  static const VtrPkiEnv env = [] {
    VtrPkiEnv e;
    if (!vtrPkiEnvLoad(&e)) {
      std::cerr << "no test PKI: run ctest -R ventrel_pki.setup\n";
      abort();
    }
    return e;
  }();
  return env;
}

/* BARE and EXIT (whose qm.ini loads the exit) in a private data directory,
 * each with the queues PLAIN and INTEG; on EXIT, INTEG has an integrity
 * policy signed by alice, whose key database keystore.conf names. */
const benchqm::QueueManagers &qms() {
  static const benchqm::QueueManagers names = [] {
    const std::string dir = benchqm::privateDataDir("consumerbench");
    benchqm::useKeystore(dir, pki().get("VTR_PKI_KDB_ALICE"));
    benchqm::QueueManagers q = benchqm::makeQueueManagers(dir, {"PLAIN", "INTEG"});
    std::string cmd = std::string(POLEDIT) + " -m " + q.exit + " -p INTEG -s SHA256 -a '" +
                      pki().get("VTR_PKI_ALICE_DN") + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) abort();
    return q;
  }();
  return names;
}

/* A connection with one queue open for output and input. */
struct Session {
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  Session(const std::string &qm, const char *queue) {
    benchqm::connectAndOpen(qm, queue, VXOO_OUTPUT | VXOO_INPUT_SHARED, &h, &hobj);
  }
  ~Session() { benchqm::closeAndDisconnect(&h, &hobj); }
  void putBatch(benchmark::State &state) {
    for (long i = 0; i < kBatch; ++i) {
      VXMD md = VXMD_DEFAULT;
      memcpy(md.Format, VXFMT_STRING, VX_FORMAT_LENGTH);
      VXPMO pmo = VXPMO_DEFAULT;
      pmo.Options = VXPMO_NO_SYNCPOINT;
      VXLONG cc, rc;
      VXPUT(h, hobj, &md, &pmo, static_cast<VXLONG>(kPayload.size()),
            const_cast<char *>(kPayload.data()), &cc, &rc);
      if (cc != VXCC_OK) state.SkipWithError("put failed");
    }
  }
  /* Gets one batch, converted when asked; false when a get failed. */
  bool getBatch(bool convert) {
    char buffer[4096];
    bool ok = true;
    for (long i = 0; i < kBatch; ++i) {
      VXMD md = VXMD_DEFAULT;
      md.CodedCharSetId = convert ? kTargetCcsid : VXCCSI_Q_MGR;
      VXGMO gmo = VXGMO_DEFAULT;
      gmo.Options = VXGMO_NO_SYNCPOINT | (convert ? VXGMO_CONVERT : 0);
      VXLONG length = 0, cc, rc;
      VXGET(h, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      ok = ok && cc == VXCC_OK && length == static_cast<VXLONG>(kPayload.size());
    }
    return ok;
  }
};

/* A thread of its own that runs one job at a time when asked, as a
 * delivery thread runs deliveries when started. */
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  /* Runs job on the worker; the time from the request to the job's end. */
  Clock::duration run(const std::function<void()> &job) {
    Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    wake_.notify_all();
    wake_.wait(lock, [&] { return job_ == nullptr; });
    return end_ - start;
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || job_ != nullptr; });
      if (quit_) return;
      lock.unlock();
      (*job_)();
      Clock::time_point end = Clock::now();
      lock.lock();
      end_ = end;
      job_ = nullptr;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()> *job_ = nullptr;
  bool quit_ = false;
  Clock::time_point end_;
  std::thread thread_;
};

/* A consumer of whole messages registered on a session's handle. */
class Consumer {
 public:
  Consumer(Session &s, bool convert)
      : session_(s), ccsid_(convert ? kTargetCcsid : VXCCSI_Q_MGR) {
    VXCBD cbd = VXCBD_DEFAULT;
    cbd.CallbackFunction = delivered;
    cbd.CallbackArea = this;
    VXMD md = VXMD_DEFAULT;
    md.CodedCharSetId = convert ? kTargetCcsid : VXCCSI_Q_MGR;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Options = VXGMO_NO_SYNCPOINT | (convert ? VXGMO_CONVERT : 0);
    VXLONG cc, rc;
    VXCB(s.h, VXOP_REGISTER, &cbd, s.hobj, &md, &gmo, &cc, &rc);
    if (cc != VXCC_OK) abort();
  }
  /* Starts delivery, waits for one batch and stops; the time until the
   * batch's last callback. */
  Clock::duration drain(benchmark::State &state) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      count_ = 0;
      wrong_ = false;
    }
    VXLONG cc, rc;
    Clock::time_point start = Clock::now();
    VXCTL(session_.h, VXOP_START, &cc, &rc);
    Clock::time_point end;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= kBatch; }))
        state.SkipWithError("deliveries missing");
      end = last_;
    }
    VXCTL(session_.h, VXOP_STOP, &cc, &rc);
    if (wrong_) state.SkipWithError("a delivery was not the clear 1 KiB message");
    return end - start;
  }

 private:
  static void delivered(VXHCONN, PVXMD md, PVXGMO, VXPTR buffer, PVXCBC ctx) {
    auto *self = static_cast<Consumer *>(ctx->CallbackArea);
    bool clear = ctx->CompCode == VXCC_OK && ctx->DataLength == static_cast<VXLONG>(kPayload.size()) &&
                 memcmp(buffer, kPayload.data(), kPayload.size()) == 0 &&
                 memcmp(md->Format, VXFMT_STRING, VX_FORMAT_LENGTH) == 0 &&
                 (self->ccsid_ == VXCCSI_Q_MGR || md->CodedCharSetId == self->ccsid_);
    Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> g(self->mutex_);
    self->wrong_ = self->wrong_ || !clear;
    self->last_ = now;
    if (++self->count_ >= kBatch) self->arrived_.notify_all();
  }

  Session &session_;
  const VXLONG ccsid_; /* asked for; 0: not converted */
  std::mutex mutex_;
  std::condition_variable arrived_;
  long count_ = 0;
  bool wrong_ = false;
  Clock::time_point last_;
};

void report(benchmark::State &state, Clock::duration ours, Clock::duration peer, double goal) {
  const double n = static_cast<double>(state.iterations() * kBatch);
  state.counters["ours_ns"] = std::chrono::duration<double, std::nano>(ours).count() / n;
  state.counters["peer_ns"] = std::chrono::duration<double, std::nano>(peer).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(ours).count() /
                            std::chrono::duration<double>(peer).count();
  if (goal > 0) state.counters["goal"] = goal;
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(kPayload.size()));
}

/* state.range(0): 1 with conversion. */
void BM_ProtectedConsumer(benchmark::State &state) {
  const bool convert = state.range(0) != 0;
  Session consuming(qms().exit, "INTEG"), getting(qms().exit, "INTEG");
  Consumer consumer(consuming, convert);
  Worker worker;
  bool got = true;
  const std::function<void()> getBatch = [&] { got = getting.getBatch(convert); };
  Clock::duration ours{}, peer{};
  for (auto _ : state) {
    getting.putBatch(state);
    Clock::duration c = consumer.drain(state);
    getting.putBatch(state);
    Clock::duration g = worker.run(getBatch);
    if (!got) state.SkipWithError("protected get failed");
    ours += c;
    peer += g;
    state.SetIterationTime(std::chrono::duration<double>(c).count());
  }
  report(state, ours, peer, 1.1);
}
BENCHMARK(BM_ProtectedConsumer)->ArgName("convert")->Arg(0)->Arg(1)->UseManualTime();

/* state.range(0): 1 with conversion. */
void BM_UnprotectedConsumer(benchmark::State &state) {
  const bool convert = state.range(0) != 0;
  Session withExit(qms().exit, "PLAIN"), bare(qms().bare, "PLAIN");
  Consumer ours(withExit, convert), peers(bare, convert);
  Clock::duration oursTime{}, peerTime{};
  for (auto _ : state) {
    withExit.putBatch(state);
    Clock::duration c = ours.drain(state);
    bare.putBatch(state);
    oursTime += c;
    peerTime += peers.drain(state);
    state.SetIterationTime(std::chrono::duration<double>(c).count());
  }
  report(state, oursTime, peerTime, 0);
}
BENCHMARK(BM_UnprotectedConsumer)->ArgName("convert")->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
