// The list of message tables searched for a text by id.
#include "util/rkvxsvc/rk_msg.h"
#include "util/rkvxsvc/rk_msg_ids.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The list starts as the one static entry for the vxm table, covering vxm
// message numbers 0 to 3515.
rk_msg_table_ref rk_msg_g_compiled_table[1] = {
    {vxm_msg_table, RK_MSG_ROWS_VXM, 0x386e4000u, 0x386e4dbbu},
};

// Guards the table list. rk_msg__lock and rk_msg__unlock expose this same mutex to the lookup
// code.
pthread_mutex_t rk_msg_g_mutex = PTHREAD_MUTEX_INITIALIZER;

// Holds rk_msg_g_mutex with cancellation disabled, so a cancelled thread
// never leaves it locked.
struct MsgLock {
    MsgLock()
    {
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        pthread_mutex_lock(&rk_msg_g_mutex);
    }
    ~MsgLock()
    {
        pthread_mutex_unlock(&rk_msg_g_mutex);
        pthread_setcancelstate(old, nullptr);
    }
    int old = PTHREAD_CANCEL_ENABLE;
};

// The list's text of an id; under the mutex.
const char *listText(uint32_t id)
{
    // Tables are searched in list order, so the static vxm entry wins over any table added later
    // for the same id. The lowest/highest range lets a table be skipped without scanning its rows.
    for (uint32_t t = 0; t < rk_msg_g_table_size; t++) {
        const rk_msg_table_ref &ref = rk_msg_g_curr_table[t];
        if (id < ref.lowest || id > ref.highest)
            continue;
        for (uint32_t r = 0; r < ref.rows; r++)
            if (ref.table[r].id == id)
                return ref.table[r].text;
    }
    return nullptr;
}

} // namespace

extern "C" {

const char *rk_msg__compiled_text(uint32_t id)
{
    // Reads five fixed tables, not the list, so neither rk_msg_define_msg_table nor truncation
    // affects the result, and no lock is taken.
    static const struct {
        const rk_msg_entry *rows;
        const uint32_t *count;
    } tables[] = {
        {vxm_msg_table, &vxm_msg_table_rows}, {vxt_msg_table, &vxt_msg_table_rows},
        {klv_msg_table, &klv_msg_table_rows}, {vxo_msg_table, &vxo_msg_table_rows},
        {vxu_msg_table, &vxu_msg_table_rows},
    };
    for (const auto &t : tables)
        for (uint32_t i = 0; i < *t.count; i++)
            if (t.rows[i].id == id)
                return t.rows[i].text;
    return nullptr;
}

// Points at the static one-entry array until the first definition. After that it points at heap
// arrays.
rk_msg_table_ref *rk_msg_g_curr_table = rk_msg_g_compiled_table;
uint32_t rk_msg_g_table_size = 1;

void rk_msg_define_msg_table(const rk_msg_entry *table, uint32_t rows, uint32_t *status)
{
    MsgLock lock;
    // Each call grows the list by exactly one entry. The old array is copied and then freed,
    // except the static one, which is never freed.
    rk_msg_table_ref *grown = static_cast<rk_msg_table_ref *>(
        malloc((rk_msg_g_table_size + 1) * sizeof(rk_msg_table_ref)));
    if (grown == nullptr) {
        *status = RK_MSG_S_NO_TABLE_MEMORY;
        return;
    }
    memcpy(grown, rk_msg_g_curr_table, rk_msg_g_table_size * sizeof(rk_msg_table_ref));
    if (rk_msg_g_curr_table != rk_msg_g_compiled_table)
        free(rk_msg_g_curr_table);
    // Example: a table with ids 5, 2 and 9 gets lowest 2 and highest 9.
    rk_msg_table_ref ref = {table, rows, table[0].id, table[0].id};
    for (uint32_t i = 1; i < rows; i++) {
        if (table[i].id < ref.lowest)
            ref.lowest = table[i].id;
        if (table[i].id > ref.highest)
            ref.highest = table[i].id;
    }
    grown[rk_msg_g_table_size] = ref;
    rk_msg_g_curr_table = grown;
    rk_msg_g_table_size++;
    *status = 0;
}

const char *rk_msg_get_default_msg(uint32_t id, uint32_t *status)
{
    MsgLock lock;
    const char *text = listText(id);
    *status = text != nullptr ? 0 : RK_MSG_S_NOT_FOUND;
    return text;
}

void rk_msg__truncate_tables(uint32_t size)
{
    MsgLock lock;
    // The static vxm entry is always kept. The array is not shrunk; the next definition copies
    // only the first size entries.
    if (size >= 1 && size < rk_msg_g_table_size)
        rk_msg_g_table_size = size;
}

void rk_msg__lock(void)
{
    // Takes the mutex without touching cancellation. LookupLock in the lookup code wraps this call
    // with cancellation disabled.
    pthread_mutex_lock(&rk_msg_g_mutex);
}

void rk_msg__unlock(void)
{
    pthread_mutex_unlock(&rk_msg_g_mutex);
}

char *rk_msg__text(uint32_t id, uint32_t *status)
{
    MsgLock lock;
    const char *text = listText(id);
    // Falls back to the compiled tables when no listed table holds the id.
    if (text == nullptr)
        text = rk_msg__compiled_text(id);
    *status = text != nullptr ? 0 : RK_MSG_S_NOT_FOUND;
    if (text != nullptr)
        return strdup(text);
    // With status RK_MSG_S_NOT_FOUND a string is still returned. Null comes back only when strdup
    // fails.
    char unknown[64];
    snprintf(unknown, sizeof unknown, "Unknown message number 0x%8.8lx",
             static_cast<unsigned long>(id));
    return strdup(unknown);
}

} // extern "C"
