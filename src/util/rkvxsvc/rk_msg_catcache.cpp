// The cache of open message catalogues: four classes of eight entries, each
// ordered from the most to the least recently used. Catalogues stay open
// until pushed out of their class.
#include "util/rkvxsvc/rk_msg.h"

#include "util/rkvxsvc/rk_env.h"
#include "util/rkvxsvc/rkvxsvc.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Four classes of up to eight entries each. rk_msg__cat_open picks the class from bits 1 and 2 of
// its flags. Within a class the non-null entries sit together at the front, most recently used
// first, so a null marks the end of the class.
const int kClasses = 4;
const int kPerClass = 8;
rk_msg_cat_entry *catCache[kClasses][kPerClass];
// Guards catCache only. It is separate from rk_msg_g_mutex, which lookup callers already hold
// around rk_msg__cat_open.
pthread_mutex_t rk_msgcat_g_mutex = PTHREAD_MUTEX_INITIALIZER;

// Holds the cache mutex with cancellation disabled.
struct CatLock {
    CatLock()
    {
        // Cancellation is disabled before locking and restored after unlocking, so a cancelled
        // thread never leaves the cache mutex held.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        pthread_mutex_lock(&rk_msgcat_g_mutex);
    }
    ~CatLock()
    {
        pthread_mutex_unlock(&rk_msgcat_g_mutex);
        pthread_setcancelstate(old, nullptr);
    }
    int old = PTHREAD_CANCEL_ENABLE;
};

// Technologies 4 and 5 keep the message number in the low 14 bits of an id; all others keep it in
// the low 12 bits. Both newEntry and rk_msg__cat_open rely on this split.
bool isv(uint32_t id)
{
    uint32_t tech = RK_MSG_TECH(id);
    return tech == 4 || tech == 5;
}

bool sameLocale(const char *a, const char *b)
{
    // Two null locales match; both mean the process locale.
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && strcmp(a, b) == 0);
}

void freeEntry(rk_msg_cat_entry *e)
{
    // Any pointer a caller still holds to this entry becomes dangling. Entries stay usable only
    // until they are pushed out of their class.
    zov_catclose(e->cat);
    free(e->locale);
    free(e->name);
    free(e);
}

// Moves place i of the class to the front.
void toFront(rk_msg_cat_entry **cls, int i)
{
    // Example with i = 2 and [A,B,C,D]: C is saved, A and B shift up one place, and C goes in
    // front, giving [C,A,B,D].
    rk_msg_cat_entry *e = cls[i];
    memmove(&cls[1], &cls[0], size_t(i) * sizeof cls[0]);
    cls[0] = e;
}

uint32_t openFailure(int err)
{
    // A permission error maps to not-allowed and a missing file to not-found. Any other errno,
    // including 0, maps to open-failed.
    if (err == EPERM || err == EACCES)
        return RK_MSG_S_CAT_NOT_ALLOWED;
    return err == ENOENT ? RK_MSG_S_CAT_NOT_FOUND : RK_MSG_S_CAT_OPEN_FAILED;
}

rk_msg_cat_entry *newEntry(uint32_t id, zov_cat *cat, const char *locale, const char *name)
{
    rk_msg_cat_entry *e = static_cast<rk_msg_cat_entry *>(calloc(1, sizeof *e));
    if (e == nullptr)
        return nullptr;
    // Example: for the non-ISV id 0x386e4123 the mask is 0xfff, so base is 0x386e4000. The
    // catalogue message number is id & mask = 0x123.
    e->mask = isv(id) ? 16383u : 4095u;
    e->base = id & ~e->mask;
    e->cat = cat;
    e->name = strdup(name);
    e->locale = locale != nullptr ? strdup(locale) : nullptr;
    if (e->name == nullptr || (locale != nullptr && e->locale == nullptr)) {
        free(e->name);
        free(e->locale);
        free(e);
        return nullptr;
    }
    return e;
}

// Opens the catalogue and enters it at the front of its class.
rk_msg_cat_entry *openEntry(rk_msg_cat_entry **cls, uint32_t id, const char *locale, int flags,
                            const char *name, uint32_t *status)
{
    zov_loc_handle *made = nullptr;
    zov_loc_handle *loc = nullptr;
    if (locale != nullptr) {
        made = loc = zov_loc_new(locale);
        if (loc == nullptr) {
            *status = RK_MSG_S_CAT_NOT_FOUND;
            return nullptr;
        }
    } else {
        loc = rkvxsvc_get_locale();
    }
    // errno is cleared first so that a value left by an earlier call cannot choose the failure
    // status.
    errno = 0;
    zov_cat *cat = zov_catopen(name, flags | 1, loc);
    int err = errno;
    // Only a handle made here is freed; the process locale handle is not owned by this code.
    zov_loc_free(made);
    if (cat == nullptr) {
        *status = openFailure(err);
        return nullptr;
    }
    rk_msg_cat_entry *e = newEntry(id, cat, locale, name);
    if (e == nullptr) {
        zov_catclose(cat);
        *status = RK_MSG_S_CAT_NO_MEMORY;
        return nullptr;
    }
    // The least recently used entry is closed only when the class is full. The shift then moves
    // the other seven entries down one place.
    if (cls[kPerClass - 1] != nullptr)
        freeEntry(cls[kPerClass - 1]);
    memmove(&cls[1], &cls[0], (kPerClass - 1) * sizeof cls[0]);
    cls[0] = e;
    *status = 0;
    return e;
}

void debugReport(uint32_t id, char (&name)[RK_MSG_CAT_NAME_SIZE], uint32_t status)
{
    thread_local rk_env_read read{};
    if (rk_env_get(&read, "RKSVC_DEBUG_MSG") == nullptr)
        return;
    if (name[0] == '\0')
        rk_msg__cat_name(id, name);
    fprintf(stderr, "NLSPATH=%s\n", zov_get_nlspath());
    fprintf(stderr, "ZOVDIR=%s\n", zov_get_dir());
    fprintf(stderr, "catopen(%s) status = %8.8x\n", name, status);
}

} // namespace

extern "C" rk_msg_cat_entry *rk_msg__cat_open(uint32_t id, const char *locale, int flags,
                                              uint32_t *status)
{
    // The name is made only where it is needed: a catalogue to open, or
    // the report of RKSVC_DEBUG_MSG.
    char name[RK_MSG_CAT_NAME_SIZE] = "";
    // A locale naming the process locale is treated as null, so it shares entries with
    // default-locale lookups.
    if (locale != nullptr && strcmp(locale, rkvxsvc_get_locale_name()) == 0)
        locale = nullptr;
    // Example: flags 14 gives (14>>1)&3 = 3, and flags 0 gives class 0.
    rk_msg_cat_entry **cls = catCache[(flags >> 1) & 3];
    rk_msg_cat_entry *found = nullptr;
    *status = 0;
    {
        CatLock lock;
        uint32_t base = id & ~(isv(id) ? 16383u : 4095u);
        // The search stops at the first null, since entries are packed at the front of the class.
        for (int i = 0; i < kPerClass && cls[i] != nullptr && found == nullptr; i++) {
            if (cls[i]->base == base && sameLocale(cls[i]->locale, locale)) {
                toFront(cls, i);
                found = cls[0];
            }
        }
        if (found == nullptr) {
            rk_msg__cat_name(id, name);
            found = openEntry(cls, id, locale, flags, name, status);
        }
    }
    // The report runs after the lock is released. On a cache hit the name is still empty, and
    // debugReport builds it.
    debugReport(id, name, *status);
    return found;
}
