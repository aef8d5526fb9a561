/* The exit chain and binding mode of a queue manager, from its qm.ini. */
#include <strings.h>

#include <cstdlib>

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

/* A stanza that qm.ini may hold: a misspelt one (such as "ApiExits") would
 * otherwise leave its settings, or the exit itself, silently unused. */
static bool known_stanza(const std::string &name) {
  for (const char *known : {kExitStanza, kIniQueueManager, kIniAuthority, kIniSsl})
    if (same(name, known)) return true;
  return false;
}

static bool check_exit(const ChainConfig &cfg, size_t index, const std::string &iniPath,
                       std::string *error) {
  const ExitConfig &e = cfg.exits[index];
  const std::string stanza = "ApiExit stanza " + std::to_string(index + 1) + " (" + e.name + ")";
  if (e.function.empty() || (e.module.empty() && e.moduleThreaded.empty())) {
    *error = iniPath + ": " + stanza + " needs Function and a module";
    return false;
  }
  for (size_t i = 0; i < index; ++i)
    if (!e.name.empty() && cfg.exits[i].name == e.name) {
      *error = iniPath + ": " + stanza + " has the name of stanza " + std::to_string(i + 1);
      return false;
    }
  return true;
}

bool vxm_exit_read_config(const std::string &iniPath, ChainConfig *cfg, std::string *error) {
  *cfg = ChainConfig();
  std::vector<std::string> lines;
  if (!vxm_ini_read_lines(iniPath, &lines, error)) return false;
  std::string name, value, stanza, mode;
  bool modeSeen = false, dirSeen = false;
  for (size_t at = 0; at < lines.size(); ++at) {
    int kind = vxm_ini_parse_line(lines[at], &name, &value);
    if (kind == 1 && !known_stanza(name)) {
      *error = iniPath + " line " + std::to_string(at + 1) + ": unknown stanza \"" + name + ":\"";
      return false;
    }
    if (kind == 1) {
      stanza = name;
      if (same(stanza, kExitStanza)) cfg->exits.emplace_back();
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
