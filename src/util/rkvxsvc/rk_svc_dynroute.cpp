// The registry of dynamic routes: one mutex and condition variable guard
// every route's counters, so that a route can be removed while other
// threads open, print or close through it. The registrant's functions are
// called without the mutex.
#include "util/rkvxsvc/rk_svc_dynroute.h"

#include "util/rkvxsvc/rk_svc_route.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

// The record and its name share one calloc block, so freeing the record frees the name too; every
// counter is read and changed only under dynamic_route_lock.
struct rk_dyn_route {
    char *name; // stored right after the record
    void *data;
    rk_dyn_open_fn open;
    rk_dyn_print_fn print;
    rk_dyn_close_fn close;
    // dropReference frees the record when this reaches 0. The registry holds 1 from newRoute, and
    // each successful open adds 1 for its destination.
    int32_t references; // the registry's and one per bound destination
    // Once set, opens are refused, prints are skipped, and closes skip the registrant's close.
    uint32_t removing;
    // Set while one open runs the registrant's function; other opens of the route wait for it to
    // clear.
    uint32_t opening;
    // Set while one close runs the registrant's function; further closes and the remover wait for
    // it.
    uint32_t closing;
    // Counts prints running outside the lock; the remover and closers wait until it returns to 0.
    int32_t printing;
};

namespace {

pthread_once_t dynamic_route_init_once = PTHREAD_ONCE_INIT;
pthread_mutex_t dynamic_route_lock;
pthread_cond_t dynamic_route_cond;
// If either init fails this stays false, and every later DynLock reports ok() false.
bool dynamic_route_inited = false;
rk_dyn_route **dynamic_route = nullptr;
uint32_t n_dynamic_routes = 0;

void dynamic_route_init()
{
    dynamic_route_inited = pthread_mutex_init(&dynamic_route_lock, nullptr) == 0 &&
                           pthread_cond_init(&dynamic_route_cond, nullptr) == 0;
}

// Holds the registry's mutex with cancellation disabled; ok() false when
// the lock failed.
class DynLock {
public:
    DynLock()
    {
        // Cancellation stays off for the lock's whole life, including condition waits and the
        // registrant's functions run while unlocked, so a cancel cannot leave a flag set or the
        // mutex held.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_);
        pthread_once(&dynamic_route_init_once, dynamic_route_init);
        ok_ = dynamic_route_inited && pthread_mutex_lock(&dynamic_route_lock) == 0;
    }
    ~DynLock()
    {
        if (ok_)
            pthread_mutex_unlock(&dynamic_route_lock);
        pthread_setcancelstate(old_, nullptr);
    }
    bool ok() const { return ok_; }
    void wait() { pthread_cond_wait(&dynamic_route_cond, &dynamic_route_lock); }
    void unlock() { pthread_mutex_unlock(&dynamic_route_lock); }
    void lock() { pthread_mutex_lock(&dynamic_route_lock); }
    DynLock(const DynLock &) = delete;
    DynLock &operator=(const DynLock &) = delete;

private:
    int old_ = PTHREAD_CANCEL_ENABLE;
    bool ok_ = false;
};

void wakeAll()
{
    pthread_cond_broadcast(&dynamic_route_cond);
}

// Linear search by name; -1 when absent.
int findIndex(const char *name)
{
    for (uint32_t i = 0; i < n_dynamic_routes; i++)
        if (strcmp(dynamic_route[i]->name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

// Under the lock: drops one reference; the record goes with the last.
void dropReference(rk_dyn_route *r)
{
    if (--r->references == 0)
        free(r);
}

rk_dyn_route *newRoute(const char *name, void *data, rk_dyn_open_fn open, rk_dyn_print_fn print,
                       rk_dyn_close_fn close)
{
    size_t n = strlen(name);
    rk_dyn_route *r = static_cast<rk_dyn_route *>(calloc(1, sizeof(rk_dyn_route) + n + 1));
    if (r == nullptr)
        return nullptr;
    r->name = reinterpret_cast<char *>(r + 1);
    memcpy(r->name, name, n + 1);
    r->data = data;
    r->open = open;
    r->print = print;
    r->close = close;
    // The registry's own reference.
    r->references = 1;
    return r;
}

bool append(rk_dyn_route *r)
{
    // Grows by one slot per registration; if realloc fails, the old array and count stay valid.
    rk_dyn_route **grown = static_cast<rk_dyn_route **>(
        realloc(dynamic_route, sizeof(rk_dyn_route *) * (n_dynamic_routes + 1)));
    if (grown == nullptr)
        return false;
    dynamic_route = grown;
    dynamic_route[n_dynamic_routes++] = r;
    return true;
}

// Under the lock: takes the record out of the registry, keeping the order
// of the others. Found again by its address, as other removals may have
// moved it while its remover waited.
void takeOut(const rk_dyn_route *r)
{
    uint32_t i = 0;
    // Assumes r is still present; only the remover that set its removing flag takes it out.
    while (dynamic_route[i] != r)
        i++;
    // e.g. with 3 routes and r at index 0, the two pointers after it move down one slot.
    memmove(&dynamic_route[i], &dynamic_route[i + 1], (n_dynamic_routes - i - 1) * sizeof(rk_dyn_route *));
    n_dynamic_routes--;
}

void setStatus(uint32_t *status, uint32_t value)
{
    if (status != nullptr)
        *status = value;
}

} // namespace

extern "C" {

void rk_svc_add_route(const char *name, void *data, rk_dyn_open_fn open, rk_dyn_print_fn print,
                      rk_dyn_close_fn close, uint32_t *status)
{
    // Status stays 0 when the name is already registered: the new record is freed and the first
    // registration is kept.
    setStatus(status, 0);
    {
        DynLock lock;
        rk_dyn_route *r = newRoute(name, data, open, print, close);
        if (!lock.ok()) {
            free(r);
            setStatus(status, RK_DYN_S_LOCK);
        } else if (r == nullptr) {
            setStatus(status, RK_DYN_S_NO_MEMORY);
        } else if (findIndex(name) >= 0) {
            free(r); // the first registration stays
        } else if (!append(r)) {
            free(r);
            setStatus(status, RK_DYN_S_NO_MEMORY);
        }
    }
    // Announced after the registry's lock has been released.
    rk_svc__routing_announce(name);
}

void rk_svc_remove_route(const char *name, uint32_t *status)
{
    setStatus(status, 0);
    {
        DynLock lock;
        int i = lock.ok() ? findIndex(name) : -1;
        if (!lock.ok())
            setStatus(status, RK_DYN_S_LOCK);
        else if (i < 0)
            setStatus(status, RK_DYN_S_UNKNOWN);
        // A second remover of the same name finds removing already set and returns with status 0.
        if (i >= 0 && !dynamic_route[i]->removing) { // a remover already at work: done
            rk_dyn_route *r = dynamic_route[i];
            r->removing = 1;
            // Waits out the opens, prints and closes already running in the registrant's
            // functions; once removing is set, new ones are refused or skipped.
            while (r->opening || r->printing > 0 || r->closing)
                lock.wait();
            takeOut(r);
            // Holding more than the registry's reference means destinations are still bound. The
            // registrant's close then runs once, outside the lock and with null route data.
            if (r->references > 1) {
                lock.unlock();
                uint32_t ignored = 0;
                r->close(r->name, r->data, nullptr, &ignored);
                lock.lock();
            }
            // Drops the registry's reference; bound destinations keep the record alive until they
            // close or release.
            dropReference(r);
        }
    }
    rk_svc__routing_denounce(name);
}

void rk__svc_dyn_route_open(const char *name, const char *element, rk_dyn_route **route,
                            void **route_data, uint32_t *status)
{
    DynLock lock;
    if (!lock.ok()) {
        *status = RK_DYN_S_LOCK;
        return;
    }
    int i = findIndex(name);
    if (i < 0) {
        *status = RK_DYN_S_UNKNOWN;
        return;
    }
    rk_dyn_route *r = dynamic_route[i];
    // Taken before waiting, so a removal that finishes meanwhile cannot free the record under this
    // thread.
    r->references++; // held while waiting, so the record stays
    while (r->opening && !r->removing)
        lock.wait();
    if (r->removing) {
        dropReference(r);
        *status = RK_DYN_S_REFUSED;
        return;
    }
    r->opening = 1;
    lock.unlock();
    int success = 0;
    *route_data = nullptr;
    // route_data is reset before the call, so it stays null unless the registrant's open sets it.
    r->open(r->name, element, r->data, route_data, &success);
    lock.lock();
    r->opening = 0;
    wakeAll();
    // On success the reference taken above stays with the caller's destination.
    if (success) {
        *route = r;
        *status = 0;
    } else {
        dropReference(r);
        *status = RK_DYN_S_REFUSED;
    }
}

void rk__svc_dyn_route_print(rk_dyn_route *route, void *route_data, const rk_svc_prolog *record,
                             va_list args)
{
    DynLock lock;
    // After removal has started, a print does nothing.
    if (!lock.ok() || route->removing)
        return;
    route->printing++;
    lock.unlock();
    va_list copy;
    // Copied so that the caller's va_list is not consumed.
    va_copy(copy, args);
    route->print(route->data, route_data, record, copy);
    va_end(copy);
    lock.lock();
    route->printing--;
    wakeAll();
}

void rk__svc_dyn_route_print2(rk_dyn_route *route, void *route_data,
                              const rk_svc_prolog *record, ...)
{
    va_list args;
    va_start(args, record);
    rk__svc_dyn_route_print(route, route_data, record, args);
    va_end(args);
}

void rk__svc_dyn_route_close(rk_dyn_route *route, void *route_data)
{
    DynLock lock;
    if (!lock.ok())
        return;
    // Waits for another close and for prints in flight, unless removal starts; the remover then
    // calls the registrant's close itself, and this close only drops its reference.
    while (!route->removing && (route->closing || route->printing > 0))
        lock.wait();
    if (!route->removing) {
        route->closing = 1;
        lock.unlock();
        uint32_t ignored = 0;
        route->close(route->name, route->data, route_data, &ignored);
        lock.lock();
        route->closing = 0;
        wakeAll();
    }
    // Drops the reference the open took, freeing the record if it was the last.
    dropReference(route);
}

// Drops a destination's reference without calling the registrant's close.
void rk__svc_dyn_route_release(rk_dyn_route *route)
{
    DynLock lock;
    if (lock.ok())
        dropReference(route);
}

} // extern "C"
