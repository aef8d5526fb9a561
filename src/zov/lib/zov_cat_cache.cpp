// The process-wide cache of open catalogues. Each entry counts the opens
// not yet closed; only an entry at 0 may be evicted for a new one.
#include <cstdlib>
#include <cstring>

#include "zov/lib/zov_cat_internal.h"

namespace zovcat {
namespace {

struct Entry {
    char *path;
    zov_cat *cat;
    uint64_t tick;
    long uses;
};

Entry **g_slots = nullptr;
size_t g_count = 0;
uint64_t g_ticker = 0;

Entry *entry_of_path(const char *path)
{
    for (size_t i = 0; i < g_count; ++i)
        if (g_slots[i] && std::strcmp(g_slots[i]->path, path) == 0)
            return g_slots[i];
    return nullptr;
}

void free_entry(Entry *e)
{
    close_catalogue(e->cat);
    std::free(e->path);
    std::free(e);
}

// A slot for a new entry: an empty one, else that of the unused entry with
// the smallest tick (evicted), else a new one of a grown array.
Entry **free_slot()
{
    for (size_t i = 0; i < g_count; ++i)
        if (!g_slots[i])
            return &g_slots[i];
    Entry **oldest = nullptr;
    for (size_t i = 0; i < g_count; ++i)
        if (g_slots[i]->uses == 0 && (!oldest || g_slots[i]->tick < (*oldest)->tick))
            oldest = &g_slots[i];
    if (oldest) {
        free_entry(*oldest);
        *oldest = nullptr;
        return oldest;
    }
    size_t grown = g_count ? 2 * g_count : 10;
    if (grown < g_count || grown > SIZE_MAX / sizeof(Entry *))
        return nullptr;
    Entry **slots = static_cast<Entry **>(std::realloc(g_slots, grown * sizeof(Entry *)));
    if (!slots)
        return nullptr;
    for (size_t i = g_count; i < grown; ++i)
        slots[i] = nullptr;
    Entry **first_new = &slots[g_count];
    g_slots = slots;
    g_count = grown;
    return first_new;
}

} // namespace

zov_cat *cache_find(const char *path)
{
    Entry *e = entry_of_path(path);
    if (!e)
        return nullptr;
    e->tick = ++g_ticker;
    ++e->uses;
    return e->cat;
}

bool cache_holds(const char *path)
{
    return entry_of_path(path) != nullptr;
}

bool cache_add(const char *path, zov_cat *cat)
{
    Entry *e = static_cast<Entry *>(std::malloc(sizeof(Entry)));
    char *copy = strdup(path);
    Entry **slot = e && copy ? free_slot() : nullptr;
    if (!slot) {
        std::free(e);
        std::free(copy);
        return false;
    }
    *e = Entry{copy, cat, ++g_ticker, 1};
    *slot = e;
    return true;
}

int cache_release(zov_cat *cat)
{
    for (size_t i = 0; cat && i < g_count; ++i)
        if (g_slots[i] && g_slots[i]->cat == cat && g_slots[i]->uses > 0) {
            --g_slots[i]->uses;
            return 0;
        }
    return -1;
}

size_t cache_slots()
{
    return g_count;
}

} // namespace zovcat
