/* The exit chain and binding mode of a queue manager, from its qm.ini. */
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "vxm_exit.h"
#include "vxm_ini.h"
#include "vxm_qmgr.h"

namespace vxm {

static const char kExitStanza[] = "ApiExit";
static const char kBindingModeEnv[] = "VXM_BINDING_MODE";

static bool same(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

/* A binding mode: "0", "1" or "2". */
static bool parse_mode(const std::string &text, int *mode) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '2') return false;
  *mode = text[0] - '0';
  return true;
}

/* Fills one field of an exit from a key line; the first value wins. */
static void take_key(ExitConfig *e, const std::string &key, const std::string &value) {
  struct Field {
    const char *key;
    std::string ExitConfig::*field;
  };
  static const Field kFields[] = {{"Name", &ExitConfig::name},
                                  {"Module", &ExitConfig::module},
                                  {"ModuleThreaded", &ExitConfig::moduleThreaded},
                                  {"Function", &ExitConfig::function}};
  for (const Field &f : kFields)
    if (same(key, f.key) && (e->*f.field).empty()) e->*f.field = value;
}

/* The stanzas that qm.ini may hold and the keys of each. A misspelt stanza
 * (such as "ApiExits"), or a key that lands under another stanza than its
 * own, would otherwise leave its settings, or the exit itself, silently
 * unused. */
struct StanzaKeys {
  const char *stanza;
  const char *keys[5]; /* null-ended */
};
static const StanzaKeys kStanzas[] = {
    {kExitStanza, {"Name", "Module", "ModuleThreaded", "Function", nullptr}},
    {kIniQueueManager, {"Name", "CommandQueue", "BindingMode", "ToolkitDir", nullptr}},
    {kIniAuthority, {"AdminGroup", nullptr}},
    {kIniSsl, {"AltVentrel", nullptr}},
};

static const StanzaKeys *stanza_of(const std::string &name) {
  for (const StanzaKeys &s : kStanzas)
    if (same(name, s.stanza)) return &s;
  return nullptr;
}

static bool known_key(const StanzaKeys *stanza, const std::string &key) {
  for (const char *const *k = stanza->keys; *k != nullptr; ++k)
    if (same(key, *k)) return true;
  return false;
}

/* A line that cannot be placed: no stanza header or key line, an unknown
 * stanza, a key before any stanza or one its stanza does not have. Empty
 * when the line has its place. */
static std::string misplaced(int kind, const std::string &name, const StanzaKeys *stanza) {
  if (kind == 3) return "neither a stanza header nor a key line";
  if (kind == 1 && stanza_of(name) == nullptr) return "unknown stanza \"" + name + ":\"";
  if (kind == 2 && stanza == nullptr) return "key \"" + name + "\" before any stanza";
  if (kind == 2 && !known_key(stanza, name))
    return "key \"" + name + "\" is no key of stanza \"" + stanza->stanza + ":\"";
  return std::string();
}

/* Bytes of two regular files of one size compared. */
static bool same_contents(const std::string &a, const std::string &b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  using Bytes = std::istreambuf_iterator<char>;
  return fa && fb && std::equal(Bytes(fa), Bytes(), Bytes(fb), Bytes());
}

/* Two module paths that name one module: the same file (device and inode),
 * whatever the path, or a copy of it. A path that names no file matches
 * none (loading it fails on its own). */
static bool same_module(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
    return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  return S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_size == sb.st_size &&
         same_contents(a, b);
}

/* One exit in two stanzas: the same function in a module they share in
 * either role, so that also the two twins of one exit, each named as the
 * other's Module and ModuleThreaded, are one exit. Any process would load
 * it twice and every call would pass it twice. */
static bool same_exit(const ExitConfig &a, const ExitConfig &b) {
  if (a.function != b.function) return false;
  for (const std::string *x : {&a.module, &a.moduleThreaded})
    for (const std::string *y : {&b.module, &b.moduleThreaded})
      if (same_module(*x, *y)) return true;
  return false;
}

std::string vxm_exit_stanza(const std::string &iniPath, const ChainConfig &cfg, size_t index) {
  const ExitConfig &e = cfg.exits[index];
  return iniPath + " line " + std::to_string(e.line) + ": ApiExit stanza " +
         std::to_string(index + 1) + " (" + e.name + ")";
}

static bool check_exit(const ChainConfig &cfg, size_t index, const std::string &iniPath,
                       std::string *error) {
  const ExitConfig &e = cfg.exits[index];
  const std::string stanza = vxm_exit_stanza(iniPath, cfg, index);
  if (e.function.empty() || (e.module.empty() && e.moduleThreaded.empty())) {
    *error = stanza + " needs Function and a module";
    return false;
  }
  for (size_t i = 0; i < index; ++i) {
    if (!e.name.empty() && cfg.exits[i].name == e.name) {
      *error = stanza + " has the name of stanza " + std::to_string(i + 1);
      return false;
    }
    if (same_exit(cfg.exits[i], e)) {
      *error = stanza + " loads the exit of stanza " + std::to_string(i + 1) + " again";
      return false;
    }
  }
  return true;
}

bool vxm_exit_read_config(const std::string &iniPath, ChainConfig *cfg, std::string *error) {
  *cfg = ChainConfig();
  std::vector<std::string> lines;
  if (!vxm_ini_read_lines(iniPath, &lines, error)) return false;
  std::string name, value, stanza, mode;
  const StanzaKeys *keys = nullptr;
  bool modeSeen = false, dirSeen = false;
  for (size_t at = 0; at < lines.size(); ++at) {
    int kind = vxm_ini_parse_line(lines[at], &name, &value);
    const std::string why = misplaced(kind, name, keys);
    if (!why.empty()) {
      *error = iniPath + " line " + std::to_string(at + 1) + ": " + why;
      return false;
    }
    if (kind == 1) {
      stanza = name;
      keys = stanza_of(name);
      if (same(stanza, kExitStanza)) {
        cfg->exits.emplace_back();
        cfg->exits.back().line = at + 1;
      }
    } else if (kind == 2 && same(stanza, kExitStanza)) {
      take_key(&cfg->exits.back(), name, value);
    } else if (kind == 2 && same(stanza, kIniQueueManager)) {
      if (same(name, "BindingMode") && !modeSeen) {
        mode = value;
        modeSeen = true;
      } else if (same(name, "ToolkitDir") && !dirSeen) {
        cfg->toolkitDir = value;
        dirSeen = true;
      }
    }
  }
  for (size_t i = 0; i < cfg->exits.size(); ++i)
    if (!check_exit(*cfg, i, iniPath, error)) return false;
  const char *env = getenv(kBindingModeEnv);
  const bool fromEnv = env != nullptr && *env != '\0';
  if (fromEnv) mode = env;
  if (!mode.empty() && !parse_mode(mode, &cfg->bindingMode)) {
    *error = (fromEnv ? kBindingModeEnv : iniPath) + ": unknown binding mode \"" + mode + "\"";
    return false;
  }
  return true;
}

}  // namespace vxm
