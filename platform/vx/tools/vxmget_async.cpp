/*
 * Subscribes to topics and consumes messages asynchronously for vxmget. subscribe opens a
 * subscription and returns the object handle that consume then registers a consumer callback on.
 * The callback runs on the delivery thread and shares a Deliveries record with consume through the
 * registration's CallbackArea. Each call of the consumer increments the record's count under its
 * mutex and notifies the condition variable. consume registers the consumer, starts delivery,
 * waits on that count, then stops delivery and optionally deregisters.
 */
#include "vxmget_async.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "vxm_sample.h"

namespace vxsample {

VXHOBJ subscribe(VXHCONN hconn, const std::string &topic, VXHOBJ *hsub) {
  VXSD sd = VXSD_DEFAULT;
  set_field(sd.ObjectName, sizeof sd.ObjectName, topic);
  VXHOBJ hobj = VXHO_UNUSABLE_HOBJ;
  VXLONG cc, rc;
  VXSUB(hconn, &sd, &hobj, hsub, &cc, &rc);
  printf("SUB cc=%d reason=%d hobj=%d hsub=%d\n", cc, rc, hobj, *hsub);
  fflush(stdout);
  // Only a failed completion code gives up the handle; a warning still returns hobj.
  return cc == VXCC_FAILED ? VXHO_UNUSABLE_HOBJ : hobj;
}

namespace {

/* Shared between the consumer (delivery thread) and consume(). */
struct Deliveries {
  std::mutex mutex;
  std::condition_variable arrived;
  long count = 0;
  bool hex = false;
};

void print_delivery(VXHCONN, PVXMD md, PVXGMO, VXPTR buffer, PVXCBC ctx) {
  auto *d = static_cast<Deliveries *>(ctx->CallbackArea);
  std::lock_guard<std::mutex> g(d->mutex);
  printf("CALLBACK calltype=%d cc=%d reason=%d datalength=%d state=%d\n", ctx->CallType,
         ctx->CompCode, ctx->Reason, ctx->DataLength, ctx->State);
  if (ctx->CompCode != VXCC_FAILED && ctx->CallType != VXCBCT_EVENT_CALL) {
    print_md(*md);
    // DataLength can exceed BufferLength when the message was truncated, so at most the buffer's
    // bytes are printed.
    VXLONG shown = ctx->DataLength < ctx->BufferLength ? ctx->DataLength : ctx->BufferLength;
    print_data(buffer, static_cast<size_t>(shown), d->hex);
  }
  fflush(stdout);
  // Every call counts, including event calls and failed ones, so consume counts calls of the
  // consumer rather than messages.
  ++d->count;
  d->arrived.notify_all();
}

// Calls to the event handler are neither printed nor counted.
void ignore_event(VXHCONN, PVXMD, PVXGMO, VXPTR, PVXCBC) {}

/* An event handler of the connection: 0, or 2 when it is refused. */
int register_event_handler(VXHCONN hconn, Deliveries *d) {
  VXCBD cbd = VXCBD_DEFAULT;
  cbd.CallbackType = VXCBT_EVENT_HANDLER;
  cbd.CallbackFunction = ignore_event;
  cbd.CallbackArea = d;
  VXLONG cc, rc;
  VXCB(hconn, VXOP_REGISTER, &cbd, VXHO_NONE, nullptr, nullptr, &cc, &rc);
  printf("CB event-handler cc=%d reason=%d\n", cc, rc);
  return cc == VXCC_FAILED ? 2 : 0;
}

}  // namespace

int consume(VXHCONN hconn, VXHOBJ hobj, const ConsumeConfig &c) {
  Deliveries d;
  d.hex = c.hex;
  VXCBD cbd = VXCBD_DEFAULT;
  cbd.CallbackFunction = print_delivery;
  cbd.CallbackArea = &d;
  cbd.MaxMsgLength = static_cast<VXLONG>(c.maxLength);
  VXMD md = VXMD_DEFAULT;
  md.CodedCharSetId = c.ccsid;
  md.Encoding = c.encoding;
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Version = VXGMO_VERSION_4;
  gmo.Options = c.gmoOptions;
  VXLONG cc, rc;
  // A refused event handler ends consume before the consumer is registered.
  if (c.eventHandler && register_event_handler(hconn, &d) != 0) return 2;
  VXCB(hconn, VXOP_REGISTER, &cbd, hobj, &md, &gmo, &cc, &rc);
  printf("CB cc=%d reason=%d options=%d\n", cc, rc, gmo.Options);
  if (cc == VXCC_FAILED) return 2;
  VXCTL(hconn, VXOP_START, &cc, &rc);
  printf("CTL start cc=%d reason=%d\n", cc, rc);
  fflush(stdout);
  if (cc == VXCC_FAILED) return 2;
  bool all;
  {
    std::unique_lock<std::mutex> lock(d.mutex);
    // Each wait lasts up to quietMs and ends early on any new delivery, so the quiet period
    // restarts after each one. Example: with count 3, quietMs 5000 and two deliveries a second
    // apart followed by none, the third wait times out with count 2, so all is false and consume
    // returns 2.
    for (;;) {
      long before = d.count;
      all = d.arrived.wait_for(lock, std::chrono::milliseconds(c.quietMs),
                               [&] { return d.count >= c.count || d.count != before; });
      if (!all || d.count >= c.count) break;
    }
    // Recomputed because the last wait may have ended on a new delivery rather than on reaching
    // the target.
    all = d.count >= c.count;
  }
  // Delivery is stopped before d leaves scope, since the consumer writes to it through
  // CallbackArea. The stop happens even when the target was not reached.
  VXCTL(hconn, VXOP_STOP, &cc, &rc);
  printf("CTL stop cc=%d reason=%d deliveries=%ld\n", cc, rc, d.count);
  bool stopped = cc != VXCC_FAILED;
  if (c.deregister) {
    VXCB(hconn, VXOP_DEREGISTER, nullptr, hobj, nullptr, nullptr, &cc, &rc);
    printf("CB deregister cc=%d reason=%d\n", cc, rc);
    stopped = stopped && cc != VXCC_FAILED;
  }
  return all && stopped ? 0 : 2;
}

}  // namespace vxsample
