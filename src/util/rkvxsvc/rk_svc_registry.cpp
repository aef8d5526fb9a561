// Registration of components, the registry and the callbacks.
#include "util/rkvxsvc/rk_svc.h"

#include "util/rkvxsvc/rk_svc_route.h"
#include "util/rkvxsvc/rkvxsvc.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace {

// Guards the one-time set-up of the mutex; every rk_svc__lock passes through rk_svc__init_mutex,
// so the mutex is initialized before its first use, whichever thread gets there first.
pthread_once_t rk_svc_g_once_block = PTHREAD_ONCE_INIT;
pthread_mutex_t rk_svc_g_mutex;

// Not recursive: nothing takes it twice, and a forked child can unlock
// what the forking thread locked (a recursive mutex would still name the
// parent's thread as its owner).
void initMutex()
{
    pthread_mutex_init(&rk_svc_g_mutex, nullptr);
}

// Holds the serviceability mutex for one scope.
struct SvcLock {
    SvcLock() { rk_svc__lock(); }
    ~SvcLock() { rk_svc__unlock(); }
    SvcLock(const SvcLock &) = delete;
    SvcLock &operator=(const SvcLock &) = delete;
};

void setStatus(uint32_t *status, uint32_t value)
{
    if (status != nullptr)
        *status = value;
}

// Grows an array of T by one element; false without memory.
template <typename T>
bool appendOne(T **array, uint32_t *count, const T &value)
{
    // On failure realloc leaves the old array and the count as they were, so the caller still owns
    // a valid array of the old size.
    T *grown = static_cast<T *>(realloc(*array, (*count + 1) * sizeof(T)));
    if (grown == nullptr)
        return false;
    grown[*count] = value;
    *array = grown;
    (*count)++;
    return true;
}

// Removes element i of an array, moving the later ones up one place.
template <typename T>
void removeAt(T *array, uint32_t *count, uint32_t i)
{
    // Requires i < *count; the array keeps its allocation. For example, count 4 and i 1 moves
    // elements 2 and 3 down one place and leaves the count at 3.
    memmove(&array[i], &array[i + 1], (*count - i - 1) * sizeof(T));
    (*count)--;
}

// Frees only what the handle owns: its debug route array and its copied name. The sub-component
// table stays with the caller.
void freeHandle(rk_svc_handle handle)
{
    free(handle->debug_routes.routes);
    free(handle->name);
    free(handle);
}

} // namespace

extern "C" {

rk_svc_handle *rk_svc_g_map = nullptr;
uint32_t rk_svc_g_map_size = 0;
rk_svc_callbacks *rk_svc_g_callbacks = nullptr;
uint32_t rk_svc_g_n_callbacks = 0;

void rk_svc__init_mutex(void)
{
    pthread_once(&rk_svc_g_once_block, initMutex);
}

void rk_svc__lock(void)
{
    rk_svc__init_mutex();
    pthread_mutex_lock(&rk_svc_g_mutex);
    // Whoever holds the mutex may change routes or the observer, so the discarding severities
    // found before are cleared. They serve again only after a later check under the mutex stores
    // them anew.
    __atomic_store_n(&rk_svc_g_discarding, 0, __ATOMIC_RELEASE);
    // Marks the record as in progress, so rk_svc__debug_fillin2 can tell the mutex is already held
    // and not take the non-recursive mutex a second time.
    rk_svc__set_in_record(1);
}

void rk_svc__unlock(void)
{
    // Cleared before the unlock, so the flag is never left set once the mutex is free.
    rk_svc__set_in_record(0);
    pthread_mutex_unlock(&rk_svc_g_mutex);
}

int rk_svc__add_to_table(rk_svc_handle handle, uint32_t *status)
{
    // A handle already in the registry is not added twice; it returns success and leaves the
    // status untouched.
    if (handle->in_registry)
        return 1;
    if (!appendOne(&rk_svc_g_map, &rk_svc_g_map_size, handle)) {
        setStatus(status, RK_SVC_S_NO_MEMORY);
        return 0;
    }
    handle->in_registry = 1;
    return 1;
}

// Expects the caller to hold the mutex: rk_svc_register takes it, and rk_svc_init's no-lock mode
// relies on the caller having it. The table is kept by pointer, so it must outlive the handle,
// while the name is copied.
rk_svc_handle rk_svc_register2(rk_svc_subcomp *table, const char *component, uint32_t *status)
{
    setStatus(status, RK_SVC_S_OK);
    rk_svc_handle handle = static_cast<rk_svc_handle>(calloc(1, sizeof(rk_svc_handle_s)));
    if (handle == nullptr) {
        setStatus(status, RK_SVC_S_NO_MEMORY);
        return nullptr;
    }
    handle->name = strdup(component);
    handle->table = table;
    handle->allocated = 1;
    if (handle->name == nullptr || !rk_svc__add_to_table(handle, status)) {
        setStatus(status, RK_SVC_S_NO_MEMORY);
        freeHandle(handle);
        return nullptr;
    }
    // The registration callbacks run with the mutex still held.
    for (uint32_t i = 0; i < rk_svc_g_n_callbacks; i++)
        if (rk_svc_g_callbacks[i].on_register != nullptr)
            rk_svc_g_callbacks[i].on_register(handle->name, table);
    return handle;
}

rk_svc_handle rk_svc_register(rk_svc_subcomp *table, const char *component, uint32_t *status)
{
    SvcLock lock;
    return rk_svc_register2(table, component, status);
}

void rk_svc_unregister(rk_svc_handle handle, uint32_t *status)
{
    SvcLock lock;
    setStatus(status, RK_SVC_S_OK);
    if (handle == nullptr)
        return;
    rk_svc__close_routes(&handle->debug_routes);
    // Clearing in_registry after the removal ends the loop, so the index never steps past the
    // element that has just moved into place i.
    for (uint32_t i = 0; handle->in_registry && i < rk_svc_g_map_size; i++) {
        if (rk_svc_g_map[i] != handle)
            continue;
        for (uint32_t c = 0; c < rk_svc_g_n_callbacks; c++)
            if (rk_svc_g_callbacks[c].on_unregister != nullptr)
                rk_svc_g_callbacks[c].on_unregister(handle->name, handle->table);
        removeAt(rk_svc_g_map, &rk_svc_g_map_size, i);
        handle->in_registry = 0;
    }
    // Only handles made by rk_svc_register2 are freed; the caller's pointer is invalid afterwards.
    if (handle->allocated)
        freeHandle(handle);
}

rk_svc_handle rk_svc__component_to_handle(const char *component)
{
    for (uint32_t i = 0; i < rk_svc_g_map_size; i++)
        if (strcmp(rk_svc_g_map[i]->name, component) == 0)
            return rk_svc_g_map[i];
    return nullptr;
}

rk_svc_handle rk_svc__table_to_handle(const rk_svc_subcomp *table)
{
    for (uint32_t i = 0; i < rk_svc_g_map_size; i++)
        if (rk_svc_g_map[i]->table == table)
            return rk_svc_g_map[i];
    return nullptr;
}

void rk_svc_init(uint32_t mode, uint32_t *status)
{
    struct Component {
        rk_svc_handle *handle;
        rk_svc_subcomp *table;
        const char *name;
    };
    // Registered in order and stopped at the first failure, which leaves the status set. Later
    // entries stay null, and a later call registers only the handles still null.
    const Component components[] = {
        {&klv_svc_handle, klv_svc_table, "klv"},
        {&vxm_svc_handle, vxm_svc_table, "vxm"},
        {&vxt_svc_handle, vxt_svc_table, "vxt"},
        {&vxo_svc_handle, vxo_svc_table, "vxo"},
        {&vxu_svc_handle, vxu_svc_table, "vxu"},
    };
    setStatus(status, RK_SVC_S_OK);
    for (const Component &c : components) {
        if (*c.handle != nullptr)
            continue;
        *c.handle = mode == RK_SVC_INIT_NO_LOCK ? rk_svc_register2(c.table, c.name, status)
                                                : rk_svc_register(c.table, c.name, status);
        if (*c.handle == nullptr)
            return;
    }
}

void rk_svc__shutdown(void)
{
    rk_svc__close_all_routes();
}

void rk_svc_register_callbacks(rk_svc_register_cb on_register, rk_svc_unregister_cb on_unregister,
                               rk_svc_level_cb on_level, uint32_t *status)
{
    SvcLock lock;
    // Identical triples are not merged; each registration adds its own entry.
    rk_svc_callbacks triple = {on_register, on_unregister, on_level};
    setStatus(status, appendOne(&rk_svc_g_callbacks, &rk_svc_g_n_callbacks, triple)
                          ? RK_SVC_S_OK
                          : RK_SVC_S_NO_MEMORY);
}

void rk_svc_unregister_callbacks(rk_svc_register_cb on_register, rk_svc_unregister_cb on_unregister,
                                 rk_svc_level_cb on_level, uint32_t *status)
{
    SvcLock lock;
    // Only the first entry matching all three pointers is removed; with no match the status is
    // RK_SVC_S_NO_CALLBACK.
    for (uint32_t i = 0; i < rk_svc_g_n_callbacks; i++) {
        const rk_svc_callbacks &c = rk_svc_g_callbacks[i];
        if (c.on_register == on_register && c.on_unregister == on_unregister &&
            c.on_level == on_level) {
            removeAt(rk_svc_g_callbacks, &rk_svc_g_n_callbacks, i);
            setStatus(status, RK_SVC_S_OK);
            return;
        }
    }
    setStatus(status, RK_SVC_S_NO_CALLBACK);
}

} // extern "C"
