#include "objects.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace {

struct Entry {
  VtrMagic magic;
  std::shared_ptr<void> obj;
};

struct Registry {
  std::shared_mutex lock;
  std::unordered_map<const void *, Entry> live;
};

Registry &registry() {
  // Never destroyed: handles may be released while the process exits.
  static Registry *const r = new Registry;
  return *r;
}

}  // namespace

void *vtrHandleAdd(VtrMagic magic, std::shared_ptr<void> obj) {
  void *h = obj.get();
  Registry &r = registry();
  std::unique_lock<std::shared_mutex> g(r.lock);
  r.live[h] = Entry{magic, std::move(obj)};
  return h;
}

std::shared_ptr<void> vtrHandleGet(const void *handle, VtrMagic magic) {
  if (handle == nullptr) return nullptr;
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> g(r.lock);
  auto it = r.live.find(handle);
  if (it == r.live.end() || it->second.magic != magic) return nullptr;
  return it->second.obj;
}

std::shared_ptr<void> vtrHandleTake(const void *handle, VtrMagic magic) {
  if (handle == nullptr) return nullptr;
  std::shared_ptr<void> obj;
  Registry &r = registry();
  {
    std::unique_lock<std::shared_mutex> g(r.lock);
    auto it = r.live.find(handle);
    if (it == r.live.end() || it->second.magic != magic) return nullptr;
    obj = std::move(it->second.obj);
    r.live.erase(it);
  }
  return obj;  // destroyed outside the lock when this was the last reference
}

long vtrHandleCount() {
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> g(r.lock);
  return static_cast<long>(r.live.size());
}
