#include "objects.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace {

struct Entry {
  VtrMagic magic;
  std::shared_ptr<void> obj;
};

struct alignas(64) Registry {  // a cache line of its own per shard
  std::shared_mutex lock;
  std::unordered_map<const void *, Entry> live;
};

// Handles are spread over several registries by address, so that threads
// making and releasing their own buffers do not all take one lock.
constexpr size_t kShards = 16;

Registry *shards() {
  // Never destroyed: handles may be released while the process exits.
  static Registry *const all = new Registry[kShards];
  return all;
}

Registry &registry(const void *handle) {
  // Heap addresses are aligned: the low bits say nothing.
  return shards()[(reinterpret_cast<uintptr_t>(handle) >> 4) % kShards];
}

}  // namespace

void *vtrHandleAdd(VtrMagic magic, std::shared_ptr<void> obj) {
  void *h = obj.get();
  Registry &r = registry(h);
  std::unique_lock<std::shared_mutex> g(r.lock);
  r.live[h] = Entry{magic, std::move(obj)};
  return h;
}

std::shared_ptr<void> vtrHandleGet(const void *handle, VtrMagic magic) {
  if (handle == nullptr) return nullptr;
  Registry &r = registry(handle);
  std::shared_lock<std::shared_mutex> g(r.lock);
  auto it = r.live.find(handle);
  if (it == r.live.end() || it->second.magic != magic) return nullptr;
  return it->second.obj;
}

std::shared_ptr<void> vtrHandleTake(const void *handle, VtrMagic magic) {
  if (handle == nullptr) return nullptr;
  std::shared_ptr<void> obj;
  Registry &r = registry(handle);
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
  long count = 0;
  for (size_t i = 0; i < kShards; ++i) {
    Registry &r = shards()[i];
    std::shared_lock<std::shared_mutex> g(r.lock);
    count += static_cast<long>(r.live.size());
  }
  return count;
}
