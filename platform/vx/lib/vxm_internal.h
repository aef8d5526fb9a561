/*
 * vxm_internal.h - internals of the queuing libraries shared by libvxm,
 * libvxm_r, libvxmzf and libvxmzf_r through the core library libvxmcore.
 *
 * Shape of a call
 *   The exported call (vxm_calls.cpp, one function per call, built into both
 *   libvxm.so and libvxm_r.so) is the ONE place where API exits are driven
 *   around the call: before-exits, then the internal function vxm_<call>,
 *   then after-exits. The internal functions below never drive exits, so
 *   calls an exit function makes (through the exported calls while the
 *   thread carries the "inside an exit" mark, or through these functions)
 *   are plain calls. VXPUT1 is built from the internal open/put/close and so
 *   drives only its own exit function.
 *
 * Connections
 *   One process-wide table maps VXHCONN values to Connection records. Every
 *   call looks its connection up (vxm_conn_acquire), which takes the
 *   connection's recursive mutex: calls on one connection are serialised,
 *   and nested calls from the same thread (exit functions) never block.
 *   Each connection has its own SQLite handle on the queue manager's store
 *   and its own row in the store's connection table, by which other
 *   processes tell its unit of work and opens apart and detect its death.
 *
 * Seams for the exit driver
 *   - the exit driver (vxm_exit.h) runs the initialisation exits of a new
 *     connection after vxm_connect() made it, and keeps each connection's
 *     exit chain (registrations, user areas) itself.
 *   - Connection::environment and flavour: the exit context's Environment and
 *     which exit module (plain or threaded) the process loads.
 *   - vxm_exit_mark(): the per-thread "inside an exit" mark; calls made while
 *     it is set drive no exits and count as exit-issued for fault hooks.
 *   - vxm_get_retrieve() and vxm_get_convert(): the get split where the
 *     data-conversion-on-get exit runs between retrieval and conversion.
 */
#ifndef VXM_INTERNAL_H
#define VXM_INTERNAL_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include "vxm_faults.h"
#include "vxm_qmgr.h"
#include "vxm_store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxm {

/* Which library a process bound: the plain or the threaded build. */
enum Flavour { FLAVOUR_PLAIN = 0, FLAVOUR_THREADED = 1 };

/* Browse position of an object handle: the last message browsed. */
struct Cursor {
  bool valid = false;
  int64_t priority = 0;
  int64_t id = 0;
  int npSlot = -1; /* its slot in the mapping (-1: in the database) */
};

/* An open object (queue or queue manager) of a connection. */
struct ObjectHandle {
  VXHOBJ hobj = 0;
  int64_t openId = 0;          /* row in the store's open table (queues) */
  int32_t objectType = VXOT_Q;
  std::string name;            /* queue name, empty for the queue manager */
  int32_t options = 0;
  bool dynamic = false;        /* temporary dynamic queue: deleted at close */
  Cursor cursor;
};

struct ExitChain;

struct Connection {
  VXHCONN hconn = 0;
  std::recursive_mutex mutex;
  bool open = false;
  std::string qmName;          /* as given, without padding */
  std::string qmDir;           /* directory of the queue manager */
  Store store;
  int64_t connId = 0;          /* row in the store's connection table */
  bool dbUow = false;          /* the unit of work holds rows of the database */
  /* What calls look up on every call, kept while the store's config
   * version stays the same. */
  struct Kept {
    uint32_t version = 0;
    bool valid = false;
    std::string status;
    int64_t generation = 0;
    bool failHooks = false;    /* any fail or pause hook at all */
    std::vector<FaultHook> faults;
    std::map<std::string, QueueInfo> queues;
  } kept;
  int64_t generation = 0;      /* queue-manager generation at connect */
  int32_t ccsid = 0;           /* queue manager's CCSID */
  int32_t environment = VXXE_APPLICATION;
  Flavour flavour = FLAVOUR_PLAIN;
  std::string userName;        /* login name of the process's real user */
  VXHOBJ nextHandle = 1;       /* object and subscription handles */
  std::map<VXHOBJ, ObjectHandle> objects;
  /* The exits of the connection when one is active; set at the connect,
   * before the handle is given out, and never changed (vxm_exit.h). */
  std::shared_ptr<ExitChain> exits;
};

/* Locked access to a connection for the duration of a call. */
class ConnRef {
 public:
  ConnRef() = default;
  explicit ConnRef(std::shared_ptr<Connection> c);
  Connection *operator->() const { return conn_.get(); }
  Connection *get() const { return conn_.get(); }
  explicit operator bool() const { return conn_ != nullptr; }

 private:
  std::shared_ptr<Connection> conn_;
  std::unique_lock<std::recursive_mutex> lock_;
};

/* --- connection table ------------------------------------------------ */
ConnRef vxm_conn_acquire(VXHCONN hconn);
/* The connection of hconn without locking it, or null. */
std::shared_ptr<Connection> vxm_conn_find(VXHCONN hconn);
/* Environment of the connections this process makes (admin command: 4). */
void vxm_set_environment(int32_t environment);
/* The per-thread "inside an exit" mark, read around every exit call. */
extern __attribute__((tls_model("initial-exec"))) __thread bool vxm_t_inExit;
inline bool &vxm_exit_mark() { return vxm_t_inExit; }

/* --- internal calls (no exits) -------------------------------------- */
void vxm_connect(const VXCHAR *qmName, PVXCNO cno, PVXHCONN pHconn,
                 Flavour flavour, PVXLONG pCC, PVXLONG pRC);
void vxm_disconnect(PVXHCONN pHconn, PVXLONG pCC, PVXLONG pRC);
void vxm_open(VXHCONN hconn, PVXOD od, VXLONG options, PVXHOBJ pHobj,
              PVXLONG pCC, PVXLONG pRC);
void vxm_close(VXHCONN hconn, PVXHOBJ pHobj, VXLONG options, PVXLONG pCC,
               PVXLONG pRC);
void vxm_put(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXPMO pmo, VXLONG len,
             VXPTR buf, PVXLONG pCC, PVXLONG pRC);
/* The same on a connection the caller holds. */
void vxm_put(Connection &c, VXHOBJ hobj, PVXMD md, PVXPMO pmo, VXLONG len,
             VXPTR buf, PVXLONG pCC, PVXLONG pRC);
void vxm_put1(VXHCONN hconn, PVXOD od, PVXMD md, PVXPMO pmo, VXLONG len,
              VXPTR buf, PVXLONG pCC, PVXLONG pRC);
/* Retrieval of a get: selects, copies and (unless browsing or truncation
 * refused) removes the message; the conversion follows separately. */
void vxm_get_retrieve(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo,
                      VXLONG len, VXPTR buf, PVXLONG pDataLength, PVXLONG pCC,
                      PVXLONG pRC);
void vxm_get_retrieve(Connection &c, VXHOBJ hobj, PVXMD md, PVXGMO gmo,
                      VXLONG len, VXPTR buf, PVXLONG pDataLength, PVXLONG pCC,
                      PVXLONG pRC);
/* Conversion of a retrieved message as the get options ask (0x4000), to
 * the encoding and CCSID the caller's descriptor held before retrieval;
 * the message's own are read from the descriptor, or from the message
 * handle when the descriptor is null. Nothing after CC 2 or 2080. */
void vxm_get_convert(VXHCONN hconn, PVXMD md, PVXGMO gmo, VXLONG reqEncoding,
                     VXLONG reqCcsid, VXLONG len, VXPTR buf, PVXLONG pDataLength,
                     PVXLONG pCC, PVXLONG pRC);
void vxm_inq(VXHCONN hconn, VXHOBJ hobj, VXLONG selCount, PVXLONG sels,
             VXLONG intCount, PVXLONG ints, VXLONG charLen, VXCHAR *chars,
             PVXLONG pCC, PVXLONG pRC);
void vxm_commit(VXHCONN hconn, PVXLONG pCC, PVXLONG pRC);
void vxm_backout(VXHCONN hconn, PVXLONG pCC, PVXLONG pRC);
void vxm_create_msg_handle(VXHCONN hconn, PVXCMHO opts, PVXHMSG pHmsg,
                           PVXLONG pCC, PVXLONG pRC);
void vxm_delete_msg_handle(VXHCONN hconn, PVXHMSG pHmsg, PVXDMHO opts,
                           PVXLONG pCC, PVXLONG pRC);
void vxm_set_msg_property(VXHCONN hconn, VXHMSG hmsg, PVXSMPO opts,
                          PVXCHARV name, PVXPD pd, VXLONG type, VXLONG len,
                          VXPTR value, PVXLONG pCC, PVXLONG pRC);
void vxm_inq_msg_property(VXHCONN hconn, VXHMSG hmsg, PVXIMPO opts,
                          PVXCHARV name, PVXPD pd, PVXLONG pType, VXLONG len,
                          VXPTR value, PVXLONG pDataLength, PVXLONG pCC,
                          PVXLONG pRC);
void vxm_register_exit(VXHCONFIG hconfig, VXLONG reason, VXLONG function,
                       PVXFUNC entry, PVXLONG pCC, PVXLONG pRC);

/* Checks at the start of a call on a connection: the queue manager still
 * runs in the generation the connection was made in, and no fail hook fires
 * for (call, object). False, with the codes set, when the call must stop.
 * Must be called outside a transaction. */
bool vxm_call_begin(Connection &c, const char *call, const std::string &object,
                    PVXLONG pCC, PVXLONG pRC, PVXLONG pDataLength = nullptr);
/* Status of the connection's queue manager (kStatusRunning, ...). */
std::string vxm_qm_status(Connection &c);
/* What the connection keeps of the store (valid false when it cannot be
 * read), read again once a commit of any process changed anything but
 * messages. */
const Connection::Kept &vxm_kept(Connection &c);
/* vxm_queue_find through what the connection keeps. */
bool vxm_kept_queue(Connection &c, const std::string &name, QueueInfo *q);

/* Sets both completion code and reason, when the pointers are given. */
inline void vxm_set_codes(PVXLONG pCC, PVXLONG pRC, VXLONG cc, VXLONG rc) {
  if (pCC != nullptr) *pCC = cc;
  if (pRC != nullptr) *pRC = rc;
}

}  // namespace vxm

#endif /* VXM_INTERNAL_H */
