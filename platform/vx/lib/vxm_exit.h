/*
 * vxm_exit.h - the API-exit driver of the queuing libraries.
 *
 * Configuration (qm.ini of the queue manager)
 *   One "ApiExit:" stanza per exit, in chain order:
 *     ApiExit:
 *       Name=recorder
 *       Module=/path/to/module.so          (non-threaded processes)
 *       ModuleThreaded=/path/to/module_r.so (processes on libvxm_r)
 *       Function=vxseinit
 *   The binding mode is "BindingMode" of the "QueueManager:" stanza (1: the
 *   exit receives the VXIEP block; 0 or 2: no block), and a process may
 *   override it with the environment variable VXM_BINDING_MODE. The toolkit
 *   directory that value query 41 answers is "ToolkitDir" of the same stanza.
 *
 * Life of an exit chain
 *   Modules load once per process and stay loaded. At each connect the
 *   initialisation function of every exit runs in chain order on the
 *   connecting thread, with the stanza's Name as ExitInfoName; VXXEP
 *   registers exit functions for the exit whose initialisation runs on the
 *   calling thread. An initialisation that fails fails the connect with its
 *   reason; one that registers nothing fails it with 2183 in applications
 *   and the command server (in channel agents and the command console the
 *   exit stays inactive); either way with a line on standard error naming
 *   the stanza and its function. The chain of a connection (its
 *   registrations and the 16-byte user area of each exit) lives until the
 *   disconnect-after exits have run.
 *
 * Calls
 *   vxm_exit_<call> drive the exits around the internal function of the
 *   call. While an exit function runs its thread carries the "inside an
 *   exit" mark: calls it makes drive no exits and count as exit-issued.
 */
#ifndef VXM_EXIT_H
#define VXM_EXIT_H

#include <vx/vxc.h>
#include <vx/vxxc.h>

#include <memory>
#include <string>
#include <vector>

#include "vxm_internal.h"

namespace vxm {

/* ---- configuration --------------------------------------------------- */
/* Binding mode 1: the exit receives the VXIEP block. In modes 0 and 2 it
 * receives none and loads the queuing libraries itself (which of the two
 * it ends in depends on the library it finds). */
constexpr int kBindingIep = 1;

struct ExitConfig {
  std::string name;
  std::string module;
  std::string moduleThreaded;
  std::string function;
  size_t line = 0; /* of the stanza header in qm.ini */
};

struct ChainConfig {
  std::vector<ExitConfig> exits;
  int bindingMode = kBindingIep;
  std::string toolkitDir; /* empty: the default toolkit directory */
};

/* Reads the exit chain of a qm.ini; false with a message naming the file
 * for a file that cannot be read or is no regular file, an unknown binding
 * mode, and, naming the line too, for a line that is no stanza header or key
 * line, a stanza header it does not know, a key before any stanza or one
 * its stanza does not have, an ApiExit stanza that lacks a module or
 * function, has the name of an earlier one or loads its exit again (the
 * same function in a module file they share in either role: the same file
 * by device and inode, or one of the same contents). */
bool vxm_exit_read_config(const std::string &iniPath, ChainConfig *cfg, std::string *error);

/* How messages name the index-th exit of cfg: "<ini> line N: ApiExit stanza
 * K (name)". */
std::string vxm_exit_stanza(const std::string &iniPath, const ChainConfig &cfg, size_t index);

/* ---- the chain of a connection ---------------------------------------- */
/* Function codes of exit functions run from 1 to VXXF_SUB. */
constexpr int kExitFunctions = VXXF_SUB + 1;

struct ExitSlot {
  std::string name;
  std::string stanza;   /* as vxm_exit_stanza names it */
  std::string function; /* the initialisation function's name */
  VX_INIT_EXIT *init = nullptr;
  bool active = false;
  VXAXP parms{}; /* kept for the connection: its ExitUserArea persists */
  /* Registered entries by [reason - 1][function]: looked up on every call. */
  PVXFUNC entries[2][kExitFunctions] = {};
  int registered = 0;
};

/* Kept by its connection (Connection::exits) and by whoever runs it. */
struct ExitChain {
  VXHCONN hconn = 0;
  VXAXC context{};
  VXHCONFIG hconfig = nullptr;
  std::vector<ExitSlot> slots;
};

using ExitChainPtr = std::shared_ptr<ExitChain>;

/* The chain of an open connection with at least one active exit, or null;
 * without locking the connection. */
ExitChainPtr vxm_exit_chain(VXHCONN hconn);

/* Loads the configured exits for a new connection and runs their
 * initialisation functions. Reason 0 when done (the connection then has a
 * chain when an exit registered anything); else the connect must fail with
 * the codes returned. */
void vxm_exit_initialise(Connection &c, PVXLONG pCC, PVXLONG pRC);

/* VXXEP: registers for the exit initialising on this thread. */
void vxm_exit_register(VXLONG reason, VXLONG function, PVXFUNC entry, PVXLONG pCC,
                       PVXLONG pRC);

/* One crossing of a call: the exits reached by its before functions and
 * whether the call itself is to be made. */
struct Crossing {
  ExitChain *chain = nullptr; /* kept by the caller while the crossing lasts */
  /* The connection, when the crossing holds it: an exit that disconnects
   * it leaves it closed. */
  Connection *conn = nullptr;
  /* One past the last slot reached: the active slots before it were
   * reached. Set by vxm_exit_begin (none reached). */
  ExitSlot *reachedEnd = nullptr;
  bool skipCall = false;
  bool gone = false; /* an exit disconnected the connection */
};

/* Sets the "inside an exit" mark for its lifetime. */
class ExitMark {
 public:
  ExitMark() : saved_(vxm_exit_mark()) { vxm_exit_mark() = true; }
  ~ExitMark() { vxm_exit_mark() = saved_; }
  ExitMark(const ExitMark &) = delete;
  ExitMark &operator=(const ExitMark &) = delete;

 private:
  bool saved_;
};

/* Starts a crossing of chain on conn (null when the caller does not hold
 * the connection): false when no exit is to be driven (no active exit, or
 * the thread is inside an exit). */
inline bool vxm_exit_begin(Crossing &x, ExitChain *chain, Connection *conn) {
  if (chain == nullptr || vxm_exit_mark()) return false;
  x.chain = chain;
  x.conn = conn;
  x.reachedEnd = chain->slots.data();
  return true;
}

/* After an exit function: whether the connection of a chain is still open,
 * for a crossing that does not hold it. Given the chain, not the crossing,
 * so that the crossing never leaves its caller and lives in registers. */
bool vxm_exit_still_open(const ExitChain &chain);

/* The loops below are inlined into each call's crossing, where the exit
 * reason and function are constants and the exit function is called with
 * the call's own argument list. */

/* Calls one exit function with fresh responses: invoke(fn, parms, context)
 * calls it with the invoker's argument list after (parms, context). False
 * when the connection is gone afterwards (the exit disconnected it), except
 * for the exits after a disconnect, which run on a connection that is gone
 * by design. Handles are never reused, so a held connection still open is
 * the one the handle names. */
template <class Invoke>
inline __attribute__((always_inline)) bool vxm_exit_call(Crossing &x, ExitSlot &s, VXLONG reason, VXLONG function,
                          PVXFUNC fn, const Invoke &invoke) {
  s.parms.ExitReason = reason;
  s.parms.Function = function;
  s.parms.ExitResponse = VXXCC_OK;
  s.parms.ExitResponse2 = VXXR2_DEFAULT_CONTINUATION;
  /* A crossing begins outside any exit (vxm_exit_begin): the mark is set
   * and cleared, with nothing to save. */
  vxm_exit_mark() = true;
  invoke(fn, &s.parms, &x.chain->context);
  vxm_exit_mark() = false;
  if (function == VXXF_DISC) return true;
  const bool open = x.conn != nullptr ? x.conn->open : vxm_exit_still_open(*x.chain);
  if (!open) x.gone = true;
  return open;
}

/* Runs the before functions of `function` in chain order. An exit's -2
 * skips the call; its ExitResponse2 16 stops the chain at that exit. */
template <class Invoke>
inline __attribute__((always_inline)) void vxm_exit_before(Crossing &x, VXLONG function, const Invoke &invoke) {
  x.skipCall = false;
  ExitSlot *const end = x.chain->slots.data() + x.chain->slots.size(); /* fixed once initialised */
  x.reachedEnd = x.chain->slots.data();
  for (ExitSlot *p = x.reachedEnd; p != end && !x.gone; ++p) {
    ExitSlot &s = *p;
    if (!s.active) continue;
    x.reachedEnd = &s + 1;
    PVXFUNC fn = s.entries[VXXR_BEFORE - 1][function];
    if (fn == nullptr) continue;
    if (!vxm_exit_call(x, s, VXXR_BEFORE, function, fn, invoke)) break;
    if (s.parms.ExitResponse == VXXCC_SKIP_FUNCTION) x.skipCall = true;
    if (s.parms.ExitResponse2 == VXXR2_SUPPRESS_EXIT) break;
  }
  if (x.gone) x.skipCall = true;
}

/* Runs the after functions (exit reason 2) of the reached exits, last
 * reached first (the first exit in the chain sees the call last). With
 * reason 1 it runs the before functions of a step inside the call (data
 * conversion on get) over the reached exits in chain order; the result is
 * false when one of them answered -2 (skip the step). */
template <class Invoke>
inline __attribute__((always_inline)) bool vxm_exit_run(Crossing &x, VXLONG reason, VXLONG function, const Invoke &invoke) {
  bool proceed = true;
  const bool after = reason == VXXR_AFTER;
  ExitSlot *const first = x.chain->slots.data();
  ExitSlot *const end = x.reachedEnd;
  for (ExitSlot *p = after ? end : first; (after ? p != first : p != end) && !x.gone;) {
    ExitSlot &s = after ? *--p : *p++;
    if (!s.active) continue;
    PVXFUNC fn = s.entries[reason - 1][function];
    if (fn == nullptr) continue;
    if (!vxm_exit_call(x, s, reason, function, fn, invoke)) break;
    if (after) continue;
    if (s.parms.ExitResponse == VXXCC_SKIP_FUNCTION) proceed = false;
    if (s.parms.ExitResponse2 == VXXR2_SUPPRESS_EXIT) break;
  }
  return proceed && !x.gone;
}

/* ---- binding mode 1: the VXIEP block and the blocks behind it ---------- */
/* The block handed to the exits of a new connection of this queue manager
 * (one per fault variant, living for the process), or null in modes 0 and
 * 2. */
VXHCONFIG vxm_exit_hconfig(Connection &c, int bindingMode);
/* Toolkit directory that value query 41 answers on this thread. */
void vxm_exit_set_toolkit_dir(const std::string &dir);

/* ---- the calls --------------------------------------------------------- */
/* VXGET without exits: retrieval, then conversion to the encoding and CCSID
 * the descriptor asked for. */
void vxm_get_plain(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG len, VXPTR buf,
                   PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC);
void vxm_exit_conn(VXLONG function, const VXCHAR *qmName, PVXCNO cno, PVXHCONN pHconn,
                   Flavour flavour, PVXLONG pCC, PVXLONG pRC);
void vxm_exit_disc(PVXHCONN pHconn, PVXLONG pCC, PVXLONG pRC);
void vxm_exit_open(VXHCONN hconn, PVXOD od, VXLONG options, PVXHOBJ pHobj, PVXLONG pCC,
                   PVXLONG pRC);
void vxm_exit_close(VXHCONN hconn, PVXHOBJ pHobj, VXLONG options, PVXLONG pCC, PVXLONG pRC);
void vxm_exit_put(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
                  PVXLONG pCC, PVXLONG pRC);
void vxm_exit_put1(VXHCONN hconn, PVXOD od, PVXMD md, PVXPMO pmo, VXLONG len, VXPTR buf,
                   PVXLONG pCC, PVXLONG pRC);
void vxm_exit_get(VXHCONN hconn, VXHOBJ hobj, PVXMD md, PVXGMO gmo, VXLONG len, VXPTR buf,
                  PVXLONG pDataLength, PVXLONG pCC, PVXLONG pRC);
void vxm_exit_cb(VXHCONN hconn, VXLONG operation, PVXCBD cbd, VXHOBJ hobj, PVXMD md,
                 PVXGMO gmo, PVXLONG pCC, PVXLONG pRC);
void vxm_exit_sub(VXHCONN hconn, PVXSD sd, PVXHOBJ pHobj, PVXHOBJ pHsub, PVXLONG pCC,
                  PVXLONG pRC);

}  // namespace vxm

#endif /* VXM_EXIT_H */
