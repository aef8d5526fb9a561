#include "vxm_consumer.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vxm_exit.h"
#include "vxm_md.h"
#include "vxm_ops.h"
#include "vxm_qmgr.h"

namespace vxm {

namespace {

/* How long the delivery thread waits when no consumer got a message. */
constexpr std::chrono::milliseconds kPollInterval(10);
constexpr VXLONG kInitialBuffer = 4096;

struct Consumer {
  VXHOBJ hobj = 0;
  VXLONG type = VXCBT_MESSAGE_CONSUMER;
  VXCALLBACK_FN *fn = nullptr;
  VXPTR area = nullptr;
  VXLONG maxMsgLength = VXCBD_FULL_MSG_LENGTH;
  VXMD md = VXMD_DEFAULT;
  VXGMO gmo = VXGMO_DEFAULT;
  bool suspended = false;
  bool browsing = false; /* browse first done: the next is browse next */
  VXLONG wholeLength = kInitialBuffer; /* buffer for whole messages: grows */
  std::vector<char> buffer;            /* one byte more than used: never empty */
};

/* The delivery thread of a connection: made at the first start, parked
 * while delivery is stopped, ended when the connection goes. Keeping it
 * spares every start a new thread. */
struct Worker {
  std::mutex mutex;
  std::condition_variable wake; /* running, quit or busy changed */
  bool running = false;         /* delivery started */
  bool busy = false;            /* in a pass over the consumers */
  bool quit = false;            /* the thread ends */
  std::thread thread;
  std::thread::id id;           /* the thread's, kept past its join */
};

using WorkerPtr = std::shared_ptr<Worker>;

/* The consumers of a connection and its delivery thread. The consumers are
 * used only while the connection is held. */
struct Dispatcher {
  std::vector<Consumer> consumers;
  std::mutex control; /* guards worker */
  WorkerPtr worker;
};

using DispatcherPtr = std::shared_ptr<Dispatcher>;

struct DispatcherTable {
  std::mutex mutex;
  std::map<VXHCONN, DispatcherPtr> byConn;
};

DispatcherTable &dispatchers() {
  static DispatcherTable *t = new DispatcherTable;  // lives until process exit
  return *t;
}

DispatcherPtr find_dispatcher(VXHCONN hconn, bool create) {
  std::lock_guard<std::mutex> g(dispatchers().mutex);
  auto it = dispatchers().byConn.find(hconn);
  if (it != dispatchers().byConn.end()) return it->second;
  if (!create) return nullptr;
  DispatcherPtr d = std::make_shared<Dispatcher>();
  dispatchers().byConn[hconn] = d;
  return d;
}

Consumer *find_consumer(Dispatcher &d, VXHOBJ hobj) {
  for (Consumer &c : d.consumers)
    if (c.hobj == hobj) return &c;
  return nullptr;
}

size_t gmo_length(VXLONG version) {
  switch (version) {
    case VXGMO_VERSION_1: return VXGMO_LENGTH_1;
    case VXGMO_VERSION_2: return VXGMO_LENGTH_2;
    case VXGMO_VERSION_3: return VXGMO_LENGTH_3;
    default: return VXGMO_LENGTH_4;
  }
}

VXLONG check_cbd(PVXCBD cbd) {
  if (cbd == nullptr || memcmp(cbd->StrucId, VXCBD_STRUC_ID, 4) != 0 ||
      cbd->Version != VXCBD_VERSION_1)
    return VXRC_CBD_ERROR;
  if (cbd->CallbackType != VXCBT_MESSAGE_CONSUMER && cbd->CallbackType != VXCBT_EVENT_HANDLER)
    return VXRC_CBD_ERROR;
  if (cbd->CallbackFunction == nullptr || cbd->MaxMsgLength < VXCBD_FULL_MSG_LENGTH)
    return VXRC_CBD_ERROR;
  return VXRC_NONE;
}

/* A consumer needs a handle open for input or browse. */
VXLONG check_handle(Connection &c, VXHOBJ hobj) {
  auto it = c.objects.find(hobj);
  if (it == c.objects.end() || it->second.objectType != VXOT_Q) return VXRC_HOBJ_ERROR;
  const VXLONG readable = VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE |
                          VXOO_BROWSE;
  return (it->second.options & readable) != 0 ? VXRC_NONE : VXRC_NOT_OPEN_FOR_INPUT;
}

VXLONG register_consumer(Connection &c, PVXCBD cbd, VXHOBJ hobj, PVXMD md, PVXGMO gmo) {
  VXLONG rc = check_cbd(cbd);
  if (rc == VXRC_NONE && cbd->CallbackType == VXCBT_MESSAGE_CONSUMER)
    rc = check_handle(c, hobj);
  if (rc == VXRC_NONE && md != nullptr) rc = vxm_check_md(md);
  if (rc == VXRC_NONE && gmo != nullptr &&
      (memcmp(gmo->StrucId, VXGMO_STRUC_ID, 4) != 0 || gmo->Version < VXGMO_VERSION_1 ||
       gmo->Version > VXGMO_CURRENT_VERSION))
    rc = VXRC_GMO_ERROR;
  if (rc != VXRC_NONE) return rc;
  Consumer reg;
  reg.hobj = hobj;
  reg.type = cbd->CallbackType;
  reg.fn = cbd->CallbackFunction;
  reg.area = cbd->CallbackArea;
  reg.maxMsgLength = cbd->MaxMsgLength;
  if (md != nullptr) memcpy(&reg.md, md, vxm_md_length(md->Version));
  if (gmo != nullptr) memcpy(&reg.gmo, gmo, gmo_length(gmo->Version));
  DispatcherPtr d = find_dispatcher(c.hconn, true);
  Consumer *old = find_consumer(*d, hobj);
  if (old != nullptr)
    *old = reg;
  else
    d->consumers.push_back(reg);
  return VXRC_NONE;
}

VXLONG change_consumer(VXHCONN hconn, VXLONG operation, VXHOBJ hobj) {
  DispatcherPtr d = find_dispatcher(hconn, false);
  Consumer *reg = d != nullptr ? find_consumer(*d, hobj) : nullptr;
  if (reg == nullptr) return VXRC_HOBJ_ERROR;
  if (operation == VXOP_SUSPEND) reg->suspended = true;
  if (operation == VXOP_RESUME) reg->suspended = false;
  if (operation == VXOP_DEREGISTER) d->consumers.erase(d->consumers.begin() + (reg - d->consumers.data()));
  return VXRC_NONE;
}

/* ---- delivery ------------------------------------------------------------ */

/* One message for one consumer, as the registration asks: whole messages
 * are got into a buffer that grows to fit. */
void get_for(VXHCONN hconn, Consumer &reg, VXMD *md, VXGMO *gmo, VXLONG *len, VXLONG *dataLength,
             VXLONG *cc, VXLONG *rc) {
  const bool whole = reg.maxMsgLength == VXCBD_FULL_MSG_LENGTH;
  *len = whole ? reg.wholeLength : reg.maxMsgLength;
  for (;;) {
    reg.buffer.resize(static_cast<size_t>(*len) + 1);
    *md = reg.md;
    *gmo = reg.gmo;
    if ((gmo->Options & VXGMO_BROWSE_FIRST) && (gmo->Options & VXGMO_BROWSE_NEXT))
      gmo->Options &= reg.browsing ? ~VXGMO_BROWSE_FIRST : ~VXGMO_BROWSE_NEXT;
    if (whole) gmo->Options &= ~VXGMO_ACCEPT_TRUNCATED_MSG;
    vxm_get_plain(hconn, reg.hobj, md, gmo, *len, reg.buffer.data(), dataLength, cc, rc);
    if (!whole || *cc != VXCC_WARNING || *rc != VXRC_TRUNCATED_MSG_FAILED) return;
    *len = reg.wholeLength = *dataLength;
  }
}

/* The call type of a delivery: removed, or not (browsed, left, failed). */
VXLONG call_type(const VXGMO &gmo, VXLONG cc, VXLONG rc) {
  const VXLONG browse = VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT | VXGMO_BROWSE_MSG_UNDER_CURSOR;
  if ((gmo.Options & browse) || cc == VXCC_FAILED || rc == VXRC_TRUNCATED_MSG_FAILED)
    return VXCBCT_MSG_NOT_REMOVED;
  return VXCBCT_MSG_REMOVED;
}

/* The exits before the callback; false when one answered -2 (the consumer
 * is then not called). */
bool callback_exits(VXHCONN hconn, PVXMD *pmd, PVXGMO *pgmo, VXPTR *pbuf, PVXCBC *pctx) {
  const ExitChainPtr chain = vxm_exit_chain(hconn);
  Crossing x;
  if (!vxm_exit_begin(x, chain.get(), nullptr)) return true;
  vxm_exit_before(x, VXXF_CALLBACK, [&](PVXFUNC fn, PVXAXP p, PVXAXC ctx) {
    reinterpret_cast<VX_CALLBACK_EXIT *>(fn)(p, ctx, &hconn, pmd, pgmo, pbuf, pctx);
  });
  return !x.skipCall;
}

/* Delivers one message to one consumer; false when there was none (or the
 * message was left on the queue, so the next try waits a little). */
bool deliver(VXHCONN hconn, Dispatcher &d, VXHOBJ hobj) {
  Consumer *reg = find_consumer(d, hobj);
  if (reg == nullptr || reg->suspended || reg->type != VXCBT_MESSAGE_CONSUMER) return false;
  VXMD md;
  VXGMO gmo;
  VXLONG len = 0, dataLength = 0, cc = VXCC_OK, rc = VXRC_NONE;
  get_for(hconn, *reg, &md, &gmo, &len, &dataLength, &cc, &rc);
  if (cc == VXCC_FAILED && rc == VXRC_NO_MSG_AVAILABLE) return false;
  if (cc != VXCC_FAILED && (gmo.Options & VXGMO_BROWSE_FIRST)) reg->browsing = true;
  VXCBC context = VXCBC_DEFAULT;
  context.CallType = call_type(gmo, cc, rc);
  context.Hobj = hobj;
  context.CallbackArea = reg->area;
  context.CompCode = cc;
  context.Reason = rc;
  context.BufferLength = len;
  context.DataLength = dataLength;
  VXCALLBACK_FN *fn = reg->fn;
  std::vector<char> data(reg->buffer.begin(), reg->buffer.end());
  PVXMD pmd = &md;
  PVXGMO pgmo = &gmo;
  VXPTR pbuf = data.data();
  PVXCBC pctx = &context;
  const bool call = callback_exits(hconn, &pmd, &pgmo, &pbuf, &pctx);
  /* A state of suspended that the exits leave suspends the consumer before
   * it is called: the context tells it so, and a resume it makes from the
   * callback holds. */
  reg = find_consumer(d, hobj);
  if (reg != nullptr && pctx->State == VXCS_SUSPENDED) reg->suspended = true;
  if (call) fn(hconn, pmd, pgmo, pbuf, pctx);
  return pctx->CallType == VXCBCT_MSG_REMOVED || (pctx->CallType == VXCBCT_MSG_NOT_REMOVED &&
                                                  cc != VXCC_FAILED && rc != VXRC_TRUNCATED_MSG_FAILED);
}

bool running(Worker &w) {
  std::lock_guard<std::mutex> g(w.mutex);
  return w.running;
}

/* Waits until delivery is started and marks a pass begun; false when the
 * thread is to end. */
bool begin_pass(Worker &w) {
  std::unique_lock<std::mutex> lock(w.mutex);
  w.wake.wait(lock, [&] { return w.quit || w.running; });
  w.busy = !w.quit;
  return w.busy;
}

/* Ends a pass: halt stops delivery, quit ends the thread. After a pass
 * that delivered nothing, waits a little before the next look. */
void end_pass(Worker &w, bool delivered, bool halt, bool quit) {
  std::unique_lock<std::mutex> lock(w.mutex);
  w.busy = false;
  w.running = w.running && !halt && !quit;
  w.quit = w.quit || quit;
  w.wake.notify_all();
  if (!delivered && w.running)
    w.wake.wait_for(lock, kPollInterval, [&] { return w.quit || !w.running; });
}

/* One pass over the connection's consumers while delivery runs; false
 * when the queue manager no longer runs. */
bool deliver_all(Connection &c, Dispatcher &d, Worker &w, bool *delivered) {
  std::vector<VXHOBJ> handles;
  for (const Consumer &reg : d.consumers) handles.push_back(reg.hobj);
  for (VXHOBJ hobj : handles) {
    if (!running(w)) return true;
    *delivered = deliver(c.hconn, d, hobj) || *delivered;
  }
  return vxm_qm_status(c) == kStatusRunning;
}

void delivery_loop(VXHCONN hconn, DispatcherPtr d, WorkerPtr w) {
  while (begin_pass(*w)) {
    bool delivered = false, gone = false, halt = false;
    {
      ConnRef c = vxm_conn_acquire(hconn);
      gone = !c;
      halt = !gone && !deliver_all(*c.get(), *d, *w, &delivered);
    }
    end_pass(*w, delivered, halt, gone);
  }
}

/* The caller must not wait for the delivery thread when it is that thread,
 * or an exit that may hold the connection. */
bool must_not_wait(const Worker &w) {
  return w.id == std::this_thread::get_id() || vxm_exit_mark();
}

/* Stops delivery and waits until the pass under way is over, unless the
 * caller must not wait: the pass then ends after its delivery. */
void stop_delivery(Dispatcher &d) {
  WorkerPtr w;
  {
    std::lock_guard<std::mutex> g(d.control);
    w = d.worker;
  }
  if (w == nullptr) return;
  std::unique_lock<std::mutex> lock(w->mutex);
  w->running = false;
  w->wake.notify_all();
  if (!must_not_wait(*w)) w->wake.wait(lock, [&] { return !w->busy; });
}

/* Ends the delivery thread: waited for, or left to end on its own when
 * the caller must not wait. */
void end_worker(const WorkerPtr &w) {
  {
    std::lock_guard<std::mutex> g(w->mutex);
    w->quit = true;
    w->running = false;
  }
  w->wake.notify_all();
  if (must_not_wait(*w))
    w->thread.detach();
  else
    w->thread.join();
}

/* Starts delivery on a thread that has not ended; false when it has. */
bool resume_worker(Worker &w) {
  {
    std::lock_guard<std::mutex> g(w.mutex);
    if (w.quit) return false;
    w.running = true;
  }
  w.wake.notify_all();
  return true;
}

/* Starts delivery on the connection's thread; a new one when there is none
 * or the one there ended with an earlier connection of this handle. */
void start_delivery(VXHCONN hconn, const DispatcherPtr &d) {
  std::lock_guard<std::mutex> g(d->control);
  if (d->worker != nullptr && resume_worker(*d->worker)) return;
  if (d->worker != nullptr) end_worker(d->worker);
  auto w = std::make_shared<Worker>();
  w->running = true;
  w->thread = std::thread(delivery_loop, hconn, d, w);
  w->id = w->thread.get_id();
  d->worker = w;
}

}  // namespace

void vxm_cb(VXHCONN hconn, VXLONG operation, PVXCBD cbd, VXHOBJ hobj, PVXMD md, PVXGMO gmo,
            PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (!vxm_call_begin(*c.get(), "CB", vxm_handle_name(*c.get(), hobj), pCC, pRC)) return;
  VXLONG rc;
  switch (operation) {
    case VXOP_REGISTER: rc = register_consumer(*c.get(), cbd, hobj, md, gmo); break;
    case VXOP_DEREGISTER:
    case VXOP_SUSPEND:
    case VXOP_RESUME: rc = change_consumer(hconn, operation, hobj); break;
    default: rc = VXRC_OPTIONS_ERROR;
  }
  vxm_set_codes(pCC, pRC, rc == VXRC_NONE ? VXCC_OK : VXCC_FAILED, rc);
}

void vxm_ctl(VXHCONN hconn, VXLONG operation, PVXLONG pCC, PVXLONG pRC) {
  if (!vxm_conn_acquire(hconn)) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (operation != VXOP_START && operation != VXOP_STOP)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_OPTIONS_ERROR);
  DispatcherPtr d = find_dispatcher(hconn, operation == VXOP_START);
  if (d != nullptr && operation == VXOP_START) start_delivery(hconn, d);
  if (d != nullptr && operation == VXOP_STOP) stop_delivery(*d);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_consumer_forget(VXHCONN hconn) {
  DispatcherPtr d = find_dispatcher(hconn, false);
  if (d == nullptr) return;
  WorkerPtr w;
  {
    std::lock_guard<std::mutex> g(d->control);
    w.swap(d->worker);
  }
  if (w != nullptr) end_worker(w);
  std::lock_guard<std::mutex> g(dispatchers().mutex);
  dispatchers().byConn.erase(hconn);
}

}  // namespace vxm
