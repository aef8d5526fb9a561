// Per-thread message save: each thread's record of saved messages is
// thread-specific data, used without a lock.
#include "util/rkvxsvc/rk_svc_msgsave.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace {

// Keeps, for each thread, a singly linked list of message copies, anchored in a record stored
// under a pthread key that is created once. Start creates the thread's record on first use and
// turns saving on; stop turns it off and can free the list; add appends at the tail; print walks
// from the head and hands each copy to rk_svc__write_saved. An atomic global counts the threads
// whose saving is on, and the key's destructor turns the record off and frees it when its thread
// ends.
struct rk_svc_saved_msg {
    rk_svc_saved_msg *next;
    // The record is copied by value, with its text pointer cleared and its file pointer moved to
    // the owned copy, so nothing in it refers to the caller's strings.
    rk_svc_prolog record; // text cleared; file points to fileCopy
    char *preformatted;
    char *fileCopy;
};

// first and last give appends at the tail without a walk, and count always equals the length of
// the list.
struct rk_msg_save_record {
    uint8_t active;
    uint32_t mask;
    uint32_t mode;
    uint32_t count;
    rk_svc_saved_msg *first;
    rk_svc_saved_msg *last;
};

pthread_once_t keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t rk_svc_g_msgsave_key;

void freeSaved(rk_msg_save_record *r)
{
    for (rk_svc_saved_msg *m = r->first; m != nullptr;) {
        rk_svc_saved_msg *next = m->next;
        free(m->preformatted);
        free(m->fileCopy);
        free(m);
        m = next;
    }
    r->first = r->last = nullptr;
    r->count = 0;
}

// The record's save is on or off; rk_svc_g_msgsave_threads counts the
// records whose save is on.
void setActive(rk_msg_save_record *r, uint8_t active)
{
    // The counter only changes when the state flips, so repeated starts or stops do not skew it;
    // adding ~0u to a uint32_t subtracts one.
    if (r->active != active)
        __atomic_add_fetch(&rk_svc_g_msgsave_threads, active ? 1u : ~0u, __ATOMIC_RELAXED);
    r->active = active;
}

void rk_svc_msgsave_destructor(void *p)
{
    rk_msg_save_record *r = static_cast<rk_msg_save_record *>(p);
    setActive(r, 0);
    freeSaved(r);
    free(r);
}

void makeKey()
{
    // The destructor runs at thread exit only for threads that stored a non-null record.
    pthread_key_create(&rk_svc_g_msgsave_key, rk_svc_msgsave_destructor);
}

rk_msg_save_record *threadRecord()
{
    pthread_once(&keyOnce, makeKey);
    return static_cast<rk_msg_save_record *>(pthread_getspecific(rk_svc_g_msgsave_key));
}

} // namespace

extern "C" {

uint32_t rk_svc_g_msgsave_threads;

void rk_svc_msgsave_start(uint32_t mask, uint32_t mode, uint32_t reserved, uint32_t *status)
{
    // A mask of at most 31 fits in five bits; any other mode or a nonzero reserved value is
    // refused before a record is touched.
    if (reserved != 0 || mode > 1 || mask > 31) {
        *status = RK_SVC_S_SAVE_ARGS;
        return;
    }
    rk_msg_save_record *r = threadRecord();
    if (r == nullptr) {
        r = static_cast<rk_msg_save_record *>(calloc(1, sizeof *r));
        // A new record that cannot be stored is freed; an existing record is reused as it is, so
        // earlier saved messages remain.
        if (r == nullptr || pthread_setspecific(rk_svc_g_msgsave_key, r) != 0) {
            free(r);
            *status = RK_SVC_S_SAVE_MEMORY;
            return;
        }
    }
    setActive(r, 1);
    r->mode = mode;
    r->mask = mask;
    *status = 0;
}

void rk_svc_msgsave_stop(int clear)
{
    rk_msg_save_record *r = threadRecord();
    if (r == nullptr)
        return;
    setActive(r, 0);
    if (clear)
        freeSaved(r);
}

void rk_svc_msgsave_clear(long thread)
{
    // Any value other than -1 finds no record, so nothing is freed.
    rk_msg_save_record *r = thread == -1 ? threadRecord() : nullptr;
    if (r != nullptr)
        freeSaved(r);
}

void rk_svc_msgsave_print(long thread)
{
    rk_msg_save_record *r = thread == -1 ? threadRecord() : nullptr;
    for (rk_svc_saved_msg *m = r != nullptr ? r->first : nullptr; m != nullptr; m = m->next)
        rk_svc__write_saved(&m->record, m->preformatted);
}

uint32_t rk_svc_msgsave_count(void)
{
    rk_msg_save_record *r = threadRecord();
    return r != nullptr ? r->count : 0;
}

int rk_svc__msgsave_mode(void)
{
    rk_msg_save_record *r = threadRecord();
    // A thread that has a record but stopped saving also gets -1.
    return r != nullptr && r->active ? static_cast<int>(r->mode) : -1;
}

int rk_svc__msgsave_add(const rk_svc_prolog *record, const char *text)
{
    rk_msg_save_record *r = threadRecord();
    rk_svc_saved_msg *m = static_cast<rk_svc_saved_msg *>(calloc(1, sizeof *m));
    // A thread that never started saving has no record, so nothing is kept and 0 is returned.
    if (r == nullptr || m == nullptr) {
        free(m);
        return 0;
    }
    m->record = *record;
    m->record.text = nullptr;
    m->preformatted = text != nullptr ? strdup(text) : nullptr;
    // A null file name is stored as "?".
    m->fileCopy = strdup(record->file != nullptr ? record->file : "?");
    // When any copy fails, everything allocated for this message is freed and the list is left
    // unchanged.
    if ((text != nullptr && m->preformatted == nullptr) || m->fileCopy == nullptr) {
        free(m->preformatted);
        free(m->fileCopy);
        free(m);
        return 0;
    }
    m->record.file = m->fileCopy;
    if (r->last != nullptr)
        r->last->next = m;
    else
        r->first = m;
    r->last = m;
    r->count++;
    return 1;
}

} // extern "C"
