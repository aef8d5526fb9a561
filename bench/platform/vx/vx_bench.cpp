/* Baseline costs of the stand-in queuing product, for comparing the
 * protection overhead against: put+get round trips of 1 KiB non-persistent
 * messages (one and eight threads, a connection and a queue each; eight
 * processes on one queue or on eight) and a refused exclusive open.
 * Peers in the same run: the bare SQLite insert and delete of the same row
 * in the same store, and one RSA-2048 signature (the bulk of a protected
 * put): a round trip should cost at most a tenth of a signature, and eight
 * processes together should do at least as many round trips as one thread.
 * A refused exclusive open beside the bare SQLite transaction that finds
 * the holder's open. The deep-queue cases show how a get by identifier, a
 * round trip and a browse step scale with the messages already queued,
 * beside the same steps on a one-message queue (goal: 1,000 messages cost
 * at most twice what one does). */
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <vx/vxc.h>

#include "vxm_admin.h"

namespace {

constexpr int kQueues = 8;

/* A queue manager in a private data directory for the whole run. */
const std::string &bench_qm() {
  static const std::string name = [] {
    static char dir[] = "/tmp/vxbench.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    setenv("VXM_DATA_PATH", dir, 1);
    atexit([] { std::filesystem::remove_all(dir); });
    std::string qm = "BENCH_" + std::to_string(getpid());
    std::ostringstream out;
    if (vxm::vxm_admin_create(qm, out, std::cerr) != 0) abort();
    for (int i = 0; i < kQueues; ++i)
      if (vxm::vxm_admin_define(qm, "BENCH.Q" + std::to_string(i), {}, false, out, std::cerr))
        abort();
    return qm;
  }();
  return name;
}

VXHCONN connect_qm() {
  char name[48];
  memset(name, ' ', sizeof name);
  memcpy(name, bench_qm().data(), bench_qm().size());
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXLONG cc, rc;
  VXCONN(name, &h, &cc, &rc);
  if (cc != VXCC_OK) abort();
  return h;
}

VXHOBJ open_queue(VXHCONN h, const std::string &queue, VXLONG options, VXLONG *rc) {
  VXOD od = VXOD_DEFAULT;
  memset(od.ObjectName, ' ', 48);
  memcpy(od.ObjectName, queue.data(), queue.size());
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  VXLONG cc;
  VXOPEN(h, &od, options, &hobj, &cc, rc);
  return hobj;
}

/* One put and one get of a 1 KiB message on an open queue. */
bool round_trip(VXHCONN h, VXHOBJ hobj, const std::string &payload) {
  char buf[2048];
  VXMD md = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  VXLONG cc, rc, len = 0;
  VXPUT(h, hobj, &md, &pmo, 1024, const_cast<char *>(payload.data()), &cc, &rc);
  VXMD gmd = VXMD_DEFAULT;
  VXGMO gmo = VXGMO_DEFAULT;
  VXGET(h, hobj, &gmd, &gmo, sizeof buf, buf, &len, &cc, &rc);
  return cc == VXCC_OK && len == 1024;
}

void BM_PutGetRoundTrip1KiB(benchmark::State &state) {
  VXHCONN h = connect_qm();
  VXLONG rc;
  std::string queue = "BENCH.Q" + std::to_string(state.thread_index() % kQueues);
  VXHOBJ hobj = open_queue(h, queue, VXOO_OUTPUT | VXOO_INPUT_SHARED, &rc);
  std::string payload(1024, 'x');
  for (auto _ : state) {
    if (!round_trip(h, hobj, payload)) state.SkipWithError("round trip failed");
  }
  state.SetBytesProcessed(state.iterations() * 1024);
  state.SetLabel("peer=BM_PutGetRoundTrip1KiB_Peer/real_time/threads:" +
                 std::to_string(state.threads()) +
                 (state.threads() == 1 ? " peer=BM_Rsa2048Sign_Peer goal=0.1" : ""));
  VXLONG cc;
  VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
  VXDISC(&h, &cc, &rc);
}
BENCHMARK(BM_PutGetRoundTrip1KiB)->Threads(1)->Threads(8)->UseRealTime();

/* One thread's round trips once more, as the peer of the eight-process
 * cases: a peer runs whatever --filter selects. */
void BM_PutGetRoundTripOneThread_Peer(benchmark::State &state) { BM_PutGetRoundTrip1KiB(state); }
BENCHMARK(BM_PutGetRoundTripOneThread_Peer)->UseRealTime();

/* A bare SQLite connection of its own to the queue manager's store, with
 * the store's settings. */
sqlite3 *open_store() {
  sqlite3 *db = nullptr;
  std::string file = std::string(getenv("VXM_DATA_PATH")) + "/qmgrs/" + bench_qm() + "/qm.db";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    abort();
  sqlite3_busy_timeout(db, 1000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
               nullptr);
  return db;
}

/* The peer of a round trip: the bare SQLite insert of the same row into the
 * same store, then its delete, each committed, on a connection of its own
 * with the store's settings. */
void BM_PutGetRoundTrip1KiB_Peer(benchmark::State &state) {
  sqlite3 *db = open_store();
  sqlite3_stmt *ins = nullptr, *del = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO messages(queue, priority, persistence, put_conn, get_conn,"
                     " token, msg_id, correl_id, md, data) VALUES(?1,0,0,0,0,?2,?3,?4,?5,?6)",
                     -1, &ins, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM messages WHERE id=?1", -1, &del, nullptr);
  const std::string queue = "BENCH.PEER" + std::to_string(state.thread_index());
  std::string payload(1024, 'x');
  VXMD md = VXMD_DEFAULT;
  uint64_t n = static_cast<uint64_t>(state.thread_index()) << 40;
  for (auto _ : state) {
    ++n;
    unsigned char id[24] = {'P'};
    memcpy(id + 8, &n, sizeof n);
    sqlite3_bind_text(ins, 1, queue.data(), static_cast<int>(queue.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, id, 16, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 3, id, 24, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 4, id, 24, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 5, &md, sizeof md, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 6, payload.data(), 1024, SQLITE_STATIC);
    bool ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
    sqlite3_bind_int64(del, 1, sqlite3_last_insert_rowid(db));
    ok = sqlite3_step(del) == SQLITE_DONE && ok;
    sqlite3_reset(del);
    if (!ok) state.SkipWithError(sqlite3_errmsg(db));
  }
  state.SetBytesProcessed(state.iterations() * 1024);
  sqlite3_finalize(ins);
  sqlite3_finalize(del);
  sqlite3_close(db);
}
BENCHMARK(BM_PutGetRoundTrip1KiB_Peer)->Threads(1)->Threads(8)->UseRealTime();

/* One RSA-2048 signature of a SHA-256 digest, as `openssl speed rsa2048`
 * measures it: the work that dominates a protected put. */
void BM_Rsa2048Sign_Peer(benchmark::State &state) {
  static EVP_PKEY *key = EVP_RSA_gen(2048);
  if (key == nullptr) abort();
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  unsigned char digest[32] = {1}, sig[256];
  for (auto _ : state) {
    size_t len = sizeof sig;
    if (EVP_PKEY_sign(ctx, sig, &len, digest, sizeof digest) != 1)
      state.SkipWithError("sign failed");
  }
  EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(BM_Rsa2048Sign_Peer)->UseRealTime();

/* Eight processes, each with its connection, doing round trips together on
 * one queue (argument 1) or on a queue each (8); the time is the wall time
 * per round trip of all of them, to compare with one thread's. The clock
 * runs from when all are connected until all are done: starting processes
 * and connecting are not round trips. Each does enough of them (tens of
 * milliseconds) that waking the processes and the last one's wait for a
 * processor on a busy machine do not make most of the time. */
void BM_PutGetRoundTrip8Processes(benchmark::State &state) {
  const int processes = 8;
  const int64_t queues = state.range(0), each = 20000;
  std::string payload(1024, 'x');
  /* Made here, not in the children: each would make a queue manager of
   * its own, and none would meet another. */
  bench_qm();
  for (auto _ : state) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) abort();
    pid_t children[processes];
    for (int p = 0; p < processes; ++p) {
      children[p] = fork();
      if (children[p] == 0) {
        VXHCONN h = connect_qm();
        VXLONG rc;
        VXHOBJ hobj = open_queue(h, "BENCH.Q" + std::to_string(p % queues),
                                 VXOO_OUTPUT | VXOO_INPUT_SHARED, &rc);
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(1);
        for (int64_t i = 0; i < each; ++i)
          if (!round_trip(h, hobj, payload)) _exit(1);
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        VXLONG cc;
        VXDISC(&h, &cc, &rc);
        _exit(0);
      }
    }
    char byte;
    for (int p = 0; p < processes; ++p)
      if (read(ready[0], &byte, 1) != 1) abort();
    auto start = std::chrono::steady_clock::now();
    if (write(go[1], std::string(processes, 'g').data(), processes) != processes) abort();
    for (int p = 0; p < processes; ++p)
      if (read(ready[0], &byte, 1) != 1) break;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    bool ok = true;
    for (pid_t child : children) {
      int status = 0;
      ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0 && ok;
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    if (!ok) state.SkipWithError("a process failed");
    state.SetIterationTime(took.count() / static_cast<double>(processes * each));
  }
  state.SetLabel("peer=BM_PutGetRoundTripOneThread_Peer goal=1");
}
BENCHMARK(BM_PutGetRoundTrip8Processes)->ArgName("queues")->Arg(1)->Arg(8)->UseManualTime()->Iterations(4);

/* An exclusive open of a queue another connection holds so, refused. */
void BM_RefusedExclusiveOpen(benchmark::State &state) {
  VXHCONN holder = connect_qm(), other = connect_qm();
  VXLONG rc;
  VXHOBJ held = open_queue(holder, "BENCH.Q0", VXOO_INPUT_EXCLUSIVE, &rc);
  for (auto _ : state) {
    open_queue(other, "BENCH.Q0", VXOO_INPUT_EXCLUSIVE, &rc);
    if (rc != VXRC_OBJECT_IN_USE) state.SkipWithError("exclusive open not refused");
  }
  VXLONG cc;
  VXCLOSE(holder, &held, VXCO_NONE, &cc, &rc);
  VXDISC(&holder, &cc, &rc);
  VXDISC(&other, &cc, &rc);
}
BENCHMARK(BM_RefusedExclusiveOpen);

/* Its peer: the bare SQLite work that finds the conflict, a write
 * transaction reading the opens of the queue (the holder's among them) on
 * a connection of its own to the same store. */
void BM_RefusedExclusiveOpen_Peer(benchmark::State &state) {
  VXHCONN holder = connect_qm();
  VXLONG rc;
  VXHOBJ held = open_queue(holder, "BENCH.Q0", VXOO_INPUT_EXCLUSIVE, &rc);
  sqlite3 *db = open_store();
  sqlite3_stmt *begin = nullptr, *select = nullptr, *commit = nullptr;
  sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "SELECT options FROM opens WHERE queue=?1", -1, &select, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  sqlite3_bind_text(select, 1, "BENCH.Q0", -1, SQLITE_STATIC);
  for (auto _ : state) {
    int exclusive = 0;
    bool ok = sqlite3_step(begin) == SQLITE_DONE;
    while (sqlite3_step(select) == SQLITE_ROW)
      exclusive |= sqlite3_column_int(select, 0) & VXOO_INPUT_EXCLUSIVE;
    ok = sqlite3_step(commit) == SQLITE_DONE && ok;
    for (sqlite3_stmt *st : {begin, select, commit}) sqlite3_reset(st);
    if (!ok || exclusive == 0) state.SkipWithError("the holder's open not found");
  }
  for (sqlite3_stmt *st : {begin, select, commit}) sqlite3_finalize(st);
  sqlite3_close(db);
  VXLONG cc;
  VXCLOSE(holder, &held, VXCO_NONE, &cc, &rc);
  VXDISC(&holder, &cc, &rc);
}
BENCHMARK(BM_RefusedExclusiveOpen_Peer);

/* A queue of its own holding `depth` 1 KiB messages, each with its own
 * correlation identifier, opened for output, input and browse. */
struct DeepQueue {
  VXHCONN h = connect_qm();
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  std::string payload = std::string(1024, 'x');
  char buf[2048];

  std::string queue;

  explicit DeepQueue(int64_t depth) {
    static int next = 0;
    queue = "BENCH.DEEP." + std::to_string(next++);
    std::ostringstream out;
    if (vxm::vxm_admin_define(bench_qm(), queue, {}, false, out, std::cerr)) abort();
    VXLONG rc;
    hobj = open_queue(h, queue, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE, &rc);
    for (int64_t i = 0; i < depth; ++i)
      if (put(static_cast<uint32_t>(i) + 1) != VXCC_OK) abort();
  }
  /* The queue goes with its messages, which later cases must not find. */
  ~DeepQueue() {
    VXLONG cc, rc;
    VXCLOSE(h, &hobj, VXCO_NONE, &cc, &rc);
    VXDISC(&h, &cc, &rc);
    std::ostringstream out;
    vxm::vxm_admin_delete_queue(bench_qm(), queue, out, std::cerr);
  }
  static VXMD with_correl_id(uint32_t n) {
    VXMD md = VXMD_DEFAULT;
    memcpy(md.CorrelId, &n, sizeof n);
    return md;
  }
  VXLONG put(uint32_t correl) {
    VXMD md = with_correl_id(correl);
    VXPMO pmo = VXPMO_DEFAULT;
    VXLONG cc, rc;
    VXPUT(h, hobj, &md, &pmo, 1024, payload.data(), &cc, &rc);
    return cc;
  }
  VXLONG get(VXMD *md, VXLONG options, VXLONG *rc) {
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    gmo.Options = options;
    gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
    VXLONG cc, len = 0;
    VXGET(h, hobj, md, &gmo, sizeof buf, buf, &len, &cc, rc);
    return cc;
  }
};

/* A deep-queue case runs its steps with 1,000 messages queued; its peer,
 * the same steps on a one-message queue. Goal: depth costs at most twice. */
#define DEEP_QUEUE_CASE(steps)                                                     \
  void BM_##steps##DeepQueue(benchmark::State &state) {                           \
    steps(state);                                                                  \
    state.SetLabel("peer=BM_" #steps "DeepQueue_Peer/1 goal=2");                   \
  }                                                                                \
  void BM_##steps##DeepQueue_Peer(benchmark::State &state) { steps(state); }       \
  BENCHMARK(BM_##steps##DeepQueue)->Arg(1000)->Unit(benchmark::kMicrosecond);      \
  BENCHMARK(BM_##steps##DeepQueue_Peer)->Arg(1)->Unit(benchmark::kMicrosecond)

/* A message put behind `depth` others and got back by its identifier. */
void GetByCorrelId(benchmark::State &state) {
  DeepQueue q(state.range(0));
  const uint32_t wanted = 0xFFFFFFFF;
  for (auto _ : state) {
    VXMD md = DeepQueue::with_correl_id(wanted);
    VXLONG rc;
    if (q.put(wanted) != VXCC_OK || q.get(&md, VXGMO_NONE, &rc) != VXCC_OK)
      state.SkipWithError("get by identifier failed");
  }
}
DEEP_QUEUE_CASE(GetByCorrelId);

/* A put and a get of the head with `depth` messages queued. */
void PutGet(benchmark::State &state) {
  DeepQueue q(state.range(0));
  for (auto _ : state) {
    VXMD md = VXMD_DEFAULT;
    VXLONG rc;
    if (q.put(0) != VXCC_OK || q.get(&md, VXGMO_NONE, &rc) != VXCC_OK)
      state.SkipWithError("round trip failed");
  }
}
DEEP_QUEUE_CASE(PutGet);

/* One browse-next step through a queue of `depth` messages, starting
 * again from the head at its end (on a one-message queue: a browse of its
 * message and the end of the queue in turn). */
void BrowseNext(benchmark::State &state) {
  DeepQueue q(state.range(0));
  VXLONG options = VXGMO_BROWSE_FIRST;
  for (auto _ : state) {
    VXMD md = VXMD_DEFAULT;
    VXLONG rc;
    if (q.get(&md, options, &rc) == VXCC_OK) {
      options = VXGMO_BROWSE_NEXT;
    } else if (rc == VXRC_NO_MSG_AVAILABLE) {
      options = VXGMO_BROWSE_FIRST;
    } else {
      state.SkipWithError("browse failed");
    }
  }
}
DEEP_QUEUE_CASE(BrowseNext);

}  // namespace
