/* Exit modules, the exit chain of each connection, its initialisation,
 * registration (VXXEP) and the running of exit functions. */
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "vxm_exit.h"
#include "vxm_faults.h"
#include "vxm_names.h"
#include "vxm_proc.h"
#include "vxm_qmgr.h"

namespace vxm {

namespace {
/* The exit whose initialisation function runs on this thread. */
thread_local ExitChain *t_initChain = nullptr;
thread_local size_t t_initSlot = 0;
}  // namespace

ExitChainPtr vxm_exit_chain(VXHCONN hconn) {
  std::shared_ptr<Connection> c = vxm_conn_find(hconn);
  return c ? c->exits : nullptr;
}

/* Loads a module once per process; modules are never unloaded. */
static void *load_module(const std::string &path, std::string *error) {
  static std::mutex mutex;
  static std::map<std::string, void *> *loaded = new std::map<std::string, void *>;
  std::lock_guard<std::mutex> g(mutex);
  auto it = loaded->find(path);
  if (it != loaded->end()) return it->second;
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *text = dlerror();
    *error = text != nullptr ? text : path + ": cannot be loaded";
    return nullptr;
  }
  (*loaded)[path] = handle;
  return handle;
}

/* The initialisation function of a configured exit, or null with a message. */
static VX_INIT_EXIT *resolve_exit(const ExitConfig &e, Flavour flavour, std::string *error) {
  const std::string &path = flavour == FLAVOUR_THREADED ? e.moduleThreaded : e.module;
  if (path.empty()) {
    *error = "exit " + e.name + " has no module for this kind of process";
    return nullptr;
  }
  void *handle = load_module(path, error);
  if (handle == nullptr) return nullptr;
  void *fn = dlsym(handle, e.function.c_str());
  if (fn == nullptr) {
    *error = path + ": no function " + e.function;
    return nullptr;
  }
  return reinterpret_cast<VX_INIT_EXIT *>(fn);
}

static void fill_parms(VXAXP *p, const std::string &qmName, const std::string &exitName,
                       VXHCONFIG hconfig) {
  memset(p, 0, sizeof *p);
  memcpy(p->StrucId, VXAXP_STRUC_ID, 4);
  p->Version = VXAXP_VERSION_2;
  vxm_set_field_blank(p->ExitInfoName, VX_EXIT_INFO_NAME_LENGTH, exitName);
  p->ExitId = VXXT_API_EXIT;
  p->ExitReason = VXXR_CONNECTION;
  p->Function = VXXF_INIT;
  vxm_set_field_blank(p->QMgrName, VX_Q_MGR_NAME_LENGTH, qmName);
  p->Hconfig = hconfig;
}

static void fill_context(VXAXC *ctx, int32_t environment) {
  memset(ctx, 0, sizeof *ctx);
  memcpy(ctx->StrucId, VXAXC_STRUC_ID, 4);
  ctx->Version = VXAXC_VERSION_1;
  ctx->Environment = environment;
  vxm_set_field_blank(ctx->ApplName, VX_APPL_NAME_LENGTH, vxm_program_name());
}

/* An exit whose initialisation function an earlier stanza already loaded
 * (under another exported name of the same function) would see, and
 * protect, every call twice. */
static bool loaded_before(const ExitChain &chain, VX_INIT_EXIT *init, const std::string &iniPath,
                          std::string *error) {
  for (size_t i = 0; i < chain.slots.size(); ++i)
    if (chain.slots[i].init == init) {
      *error = iniPath + ": ApiExit stanza " + std::to_string(chain.slots.size() + 1) +
               " loads the exit of stanza " + std::to_string(i + 1) + " again";
      return true;
    }
  return false;
}

/* A connect whose exits cannot run fails with a line on standard error
 * naming the cause: 2183 for exits that cannot load. */
static void load_failure(const Connection &c, const std::string &error, PVXLONG pCC,
                         PVXLONG pRC, VXLONG reason = VXRC_API_EXIT_LOAD_ERROR) {
  fprintf(stderr, "vxm: API exits of queue manager %s: %s\n", c.qmName.c_str(), error.c_str());
  vxm_set_codes(pCC, pRC, VXCC_FAILED, reason);
}

/* Processes in which an exit is there to see the calls: an exit that
 * registers nothing there was named by a function that is no
 * initialisation (an exported no-op, say), and the calls would pass it
 * unseen without a word. Channel agents and the command console may run
 * an exit that has nothing to do in them. */
static bool exits_expected(int32_t environment) {
  return environment == VXXE_APPLICATION || environment == VXXE_COMMAND_SERVER;
}

/* Calls the function a stanza names as an initialisation function, as a
 * queue manager calls whatever the module defines under that name: one of
 * another type (an exported no-op) runs all the same, and its registering
 * nothing is what fails the connect. */
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
static void run_init(VX_INIT_EXIT *init, VXAXP *parms, VXAXC *context, VXLONG *cc, VXLONG *rc) {
  init(parms, context, cc, rc);
}

void vxm_exit_initialise(Connection &c, PVXLONG pCC, PVXLONG pRC) {
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
  ChainConfig cfg;
  std::string error;
  if (!vxm_exit_read_config(vxm_qm_ini(c.qmName), &cfg, &error))
    return load_failure(c, error, pCC, pRC);
  if (cfg.exits.empty()) return;
  auto chain = std::make_shared<ExitChain>();
  chain->hconn = c.hconn;
  fill_context(&chain->context, c.environment);
  chain->hconfig = vxm_exit_hconfig(c, cfg.bindingMode);
  vxm_exit_set_toolkit_dir(cfg.toolkitDir);
  for (size_t i = 0; i < cfg.exits.size(); ++i) {
    const ExitConfig &e = cfg.exits[i];
    ExitSlot slot;
    slot.name = e.name;
    slot.stanza = vxm_exit_stanza(vxm_qm_ini(c.qmName), cfg, i);
    slot.function = e.function;
    slot.init = resolve_exit(e, c.flavour, &error);
    if (slot.init == nullptr) return load_failure(c, error, pCC, pRC);
    if (loaded_before(*chain, slot.init, vxm_qm_ini(c.qmName), &error))
      return load_failure(c, error, pCC, pRC);
    fill_parms(&slot.parms, c.qmName, e.name, chain->hconfig);
    chain->slots.push_back(std::move(slot));
  }
  bool anyActive = false;
  for (size_t i = 0; i < chain->slots.size(); ++i) {
    ExitSlot &slot = chain->slots[i];
    VXLONG cc = VXCC_OK, rc = VXRC_NONE;
    t_initChain = chain.get();
    t_initSlot = i;
    {
      ExitMark mark;
      run_init(slot.init, &slot.parms, &chain->context, &cc, &rc);
    }
    t_initChain = nullptr;
    /* A failed initialisation fails the connect: the exit would otherwise
     * be missing from calls it is meant to see. */
    const std::string named = slot.stanza + ": Function=" + slot.function;
    if (cc == VXCC_FAILED) {
      const VXLONG reason = rc != VXRC_NONE ? rc : VXRC_API_EXIT_ERROR;
      return load_failure(c, named + " failed with reason " + std::to_string(reason), pCC, pRC,
                          reason);
    }
    slot.active = slot.registered > 0;
    if (!slot.active && exits_expected(c.environment))
      return load_failure(c, named + " registered no exit function", pCC, pRC);
    anyActive = anyActive || slot.active;
  }
  if (anyActive) c.exits = chain;
}

/* Pairs (exit reason, function) that the calls drive. */
static bool known_function(VXLONG reason, VXLONG function) {
  static const VXLONG kAfter[] = {VXXF_CONN, VXXF_CONNX, VXXF_DISC, VXXF_OPEN, VXXF_CLOSE,
                                  VXXF_PUT1, VXXF_PUT,   VXXF_GET,  VXXF_CB,   VXXF_SUB};
  static const VXLONG kBefore[] = {VXXF_DISC, VXXF_OPEN,  VXXF_CLOSE, VXXF_PUT1,
                                   VXXF_PUT,  VXXF_GET,   VXXF_DATA_CONV_ON_GET,
                                   VXXF_CB,   VXXF_CALLBACK, VXXF_SUB};
  const VXLONG *begin = reason == VXXR_AFTER ? kAfter : kBefore;
  const VXLONG *end = reason == VXXR_AFTER ? kAfter + sizeof kAfter / sizeof *kAfter
                                           : kBefore + sizeof kBefore / sizeof *kBefore;
  for (const VXLONG *f = begin; f != end; ++f)
    if (*f == function) return true;
  return false;
}

/* A rejection of this row set by a fault hook. */
static bool rejected(VXHCONN hconn, VXLONG reason, VXLONG function, VXLONG *rc) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return false;
  std::string row = std::to_string(reason) + "/" + std::to_string(function);
  return vxm_fault_find(*c.get(), "xep", row, nullptr, rc);
}

void vxm_exit_register(VXLONG reason, VXLONG function, PVXFUNC entry, PVXLONG pCC,
                       PVXLONG pRC) {
  ExitChain *chain = t_initChain;
  if (chain == nullptr) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONFIG_ERROR);
  if (reason != VXXR_BEFORE && reason != VXXR_AFTER)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_EXIT_REASON_ERROR);
  if (!known_function(reason, function) || entry == nullptr)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_FUNCTION_ERROR);
  VXLONG rc = VXRC_NONE;
  if (rejected(chain->hconn, reason, function, &rc))
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, rc != VXRC_NONE ? rc : VXRC_FUNCTION_ERROR);
  PVXFUNC &slot = chain->slots[t_initSlot].entries[reason - 1][function];
  if (slot == nullptr) ++chain->slots[t_initSlot].registered;
  slot = entry;
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

bool vxm_exit_still_open(const ExitChain &chain) {
  return static_cast<bool>(vxm_conn_acquire(chain.hconn));
}

}  // namespace vxm
