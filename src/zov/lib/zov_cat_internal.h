// Internals of the message catalogues: the file reader, the cache and the
// search.
#ifndef ZOV_CAT_INTERNAL_H
#define ZOV_CAT_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "zov/lib/zov_cat.h"

struct zov_cat_msg {
    int32_t id;
    const char *utf8;       // in the set's raw data
    char *def;              // in the default code set
    char *scratch;          // for any other code set
    int32_t offset;
    int32_t invalid;
};

struct zov_cat_set {
    int32_t id;
    int32_t next;
    int32_t index_off;
    int32_t data_off;
    int32_t data_len;
    int32_t nmsgs;
    bool not_loaded;
    void *block;            // messages, raw data, default texts, scratch areas
    zov_cat_msg *msgs;
};

struct zov_cat {
    int flags;
    int fd;
    int64_t size;           // of the file
    int nsets;
    zov_cat_set *sets;
};

namespace zovcat {

// Largest catalogue file read.
constexpr int64_t MAX_FILE = 16 << 20;
constexpr size_t HEADER = 28, SET_RECORD = 28, MSG_RECORD = 12;

// The bytes of a set when loaded, each sum and product checked to stay at
// or below max (SIZE_MAX; a smaller max stands for a smaller word), so that
// a hostile catalogue is refused whatever the word size.
struct SetBytes {
    size_t index; // the message index records
    size_t head;  // the message table at the block's start
    size_t texts; // one area of default texts; the scratch area is as large
    size_t block; // table, raw data and its terminator, and both text areas
};
// Index, head and the block without text areas; false when one passes max.
bool size_set(const zov_cat_set &s, size_t max, SetBytes *b);
// The text areas of the set's messages and the whole block; false when one
// passes max.
bool size_texts(const zov_cat_set &s, size_t max, SetBytes *b);

// Reads a catalogue from an open file (taking the descriptor); none for a
// file that is not a sound catalogue (errno EINVAL) or on failure.
zov_cat *read_catalogue(int fd, int flags);
// Opens and reads the file at path.
zov_cat *load_file(const char *path, int flags);
void close_catalogue(zov_cat *cat);
// The set of that id (loaded on first use), or none.
zov_cat_set *find_set(zov_cat *cat, int id);
// The message of that id in a loaded set, or none.
zov_cat_msg *find_msg(zov_cat_set *set, int id);

// The cache: the catalogue already open for path (counted as one more
// use), or none.
zov_cat *cache_find(const char *path);
bool cache_holds(const char *path);
// Adds a newly read catalogue with one use; false when there is no room.
bool cache_add(const char *path, zov_cat *cat);
int cache_release(zov_cat *cat);
// Slots of the cache array (for tests of its growth).
size_t cache_slots();

// The candidate paths of a catalogue name, in search order, as the search
// would try them (the expansions of every template for every locale).
std::vector<std::string> candidate_paths(const char *name, int flags, const char *locale);
// Whether a locale name is fit to appear in a path.
bool safe_locale_name(const char *name);

} // namespace zovcat

#endif
