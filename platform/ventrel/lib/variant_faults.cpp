// Fault-injection variant. VTR_FAULTS lists faults separated by ";" or ",":
//   entry@n=status/minor   the n-th call (from 1) of entry fails with that
//                          major status and minor code (an allocator returns
//                          null with the minor code; a vtroxle_* call returns
//                          the minor code)
// and vtr_faults_live_objects() tells tests how many handles, records and
// buffers are still held, so every failure path can be checked for leaks.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "objects.h"
#include "variant.h"

namespace {

struct Fault {
  std::string entry;
  unsigned long call;
  OM_uint32 status;
  OM_uint32 minor;
};

std::vector<Fault> parseFaults(const char *text) {
  std::vector<Fault> faults;
  std::string s = text != nullptr ? text : "";
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find_first_of(";,", pos);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(pos, end - pos);
    pos = end + 1;
    size_t at = item.find('@'), eq = item.find('=', at), slash = item.find('/', eq);
    if (at == std::string::npos || eq == std::string::npos || slash == std::string::npos) continue;
    Fault f;
    f.entry = item.substr(0, at);
    f.call = std::strtoul(item.c_str() + at + 1, nullptr, 10);
    f.status = static_cast<OM_uint32>(std::strtoul(item.c_str() + eq + 1, nullptr, 10));
    f.minor = static_cast<OM_uint32>(std::strtoul(item.c_str() + slash + 1, nullptr, 10));
    faults.push_back(f);
  }
  return faults;
}

struct FaultState {
  std::mutex lock;
  std::vector<Fault> faults = parseFaults(std::getenv("VTR_FAULTS"));
  std::unordered_map<std::string, unsigned long> calls;
};

FaultState &state() {
  static FaultState *const s = new FaultState;
  return *s;
}

}  // namespace

int vtrVariantVersion() { return 8; }

bool vtrFaultHit(const char *entry, OM_uint32 *status, OM_uint32 *minor) {
  FaultState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const unsigned long n = ++s.calls[entry];
  for (const Fault &f : s.faults) {
    if (f.call == n && f.entry == entry) {
      *status = f.status;
      *minor = f.minor;
      return true;
    }
  }
  return false;
}

extern "C" __attribute__((visibility("default"))) long vtr_faults_live_objects(void) { return vtrHandleCount(); }
