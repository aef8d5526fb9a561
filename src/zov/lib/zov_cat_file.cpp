// The catalogue file reader. Every field is a big-endian signed 32-bit
// integer, read byte by byte; every offset, count and chain step is checked
// against the file before use, so a damaged file neither opens nor makes
// the reader run away.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zov/lib/zov_cat_internal.h"
#include "zov/lib/zov_internal.h"

namespace zovcat {
namespace {

int32_t be32(const unsigned char *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16
                                | static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

bool read_at(int fd, int64_t off, void *buf, size_t n)
{
    unsigned char *p = static_cast<unsigned char *>(buf);
    while (n) {
        ssize_t got = pread(fd, p, n, off);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        off += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Whether [off, off + len) lies inside the file (64-bit arithmetic).
bool inside(const zov_cat *cat, int64_t off, int64_t len)
{
    return off >= 0 && len >= 0 && off + len <= cat->size;
}

bool fail(int err)
{
    errno = err;
    return false;
}

// Reads the chain of set records: the announced number of valid sets,
// each inside the file, with ascending ids; a chain that ends, loops or
// runs past the file's records fails.
bool read_chain(zov_cat *cat, int32_t first)
{
    int64_t max_steps = cat->size / static_cast<int64_t>(SET_RECORD);
    int32_t at = first;
    int kept = 0;
    for (int64_t step = 0; kept < cat->nsets; ++step) {
        unsigned char r[SET_RECORD];
        if (step >= max_steps || !inside(cat, at, SET_RECORD) || !read_at(cat->fd, at, r, sizeof r))
            return fail(EINVAL);
        if (be32(r + 24))
            continue;   // an invalid record is skipped and not counted
        zov_cat_set &s = cat->sets[kept];
        s.id = be32(r);
        s.next = be32(r + 4);
        s.index_off = be32(r + 8);
        s.data_off = be32(r + 12);
        s.data_len = be32(r + 16);
        s.nmsgs = be32(r + 20);
        s.not_loaded = true;
        bool sound = s.id >= 0 && (kept == 0 || s.id > cat->sets[kept - 1].id)
                  && inside(cat, s.data_off, s.data_len)
                  && inside(cat, s.index_off, static_cast<int64_t>(s.nmsgs) * static_cast<int64_t>(MSG_RECORD));
        if (!sound)
            return fail(EINVAL);
        ++kept;
        at = s.next;
    }
    return true;
}

// Fills the messages of a set from its index records and raw data; false
// for ids not ascending from 1 or a text outside the data or unterminated.
bool fill_messages(zov_cat_set *s, const unsigned char *index, char *data)
{
    for (int32_t i = 0; i < s->nmsgs; ++i) {
        const unsigned char *r = index + i * MSG_RECORD;
        zov_cat_msg &m = s->msgs[i];
        m.id = be32(r);
        m.offset = be32(r + 4);
        m.invalid = be32(r + 8);
        if (m.id < 1 || (i > 0 && m.id <= s->msgs[i - 1].id) || m.offset < 0 || m.offset >= s->data_len
            || !std::memchr(data + m.offset, '\0', static_cast<size_t>(s->data_len - m.offset)))
            return false;
        m.utf8 = data + m.offset;
    }
    return true;
}

// Converts every text into the default code set; each message's default
// text and scratch area have 2 x length + 1 bytes at the same offset of
// their areas.
void place_texts(zov_cat_set *s, char *defs, char *scratch)
{
    size_t at = 0;
    for (int32_t i = 0; i < s->nmsgs; ++i) {
        zov_cat_msg &m = s->msgs[i];
        size_t room = 2 * std::strlen(m.utf8) + 1;
        m.def = defs + at;
        m.scratch = scratch + at;
        zov_from_utf8(nullptr, m.utf8, -1, m.def, static_cast<int>(std::min<size_t>(room, INT32_MAX)));
        at += room;
    }
}

// a + b and a * b, false when the result passes max.
bool add_within(size_t a, size_t b, size_t max, size_t *sum)
{
    return !__builtin_add_overflow(a, b, sum) && *sum <= max;
}

bool mul_within(size_t a, size_t b, size_t max, size_t *product)
{
    return !__builtin_mul_overflow(a, b, product) && *product <= max;
}

// Reads a set: its raw data and message index into one block.
bool load_set(zov_cat *cat, zov_cat_set *s)
{
    SetBytes b;
    if (!size_set(*s, SIZE_MAX, &b))
        return false;
    unsigned char *index = static_cast<unsigned char *>(std::malloc(b.index ? b.index : 1));
    char *block = static_cast<char *>(std::malloc(b.block));
    bool ok = index && block && read_at(cat->fd, s->index_off, index, b.index)
           && read_at(cat->fd, s->data_off, block + b.head, static_cast<size_t>(s->data_len));
    if (ok) {
        s->msgs = reinterpret_cast<zov_cat_msg *>(block);
        ok = fill_messages(s, index, block + b.head) && size_texts(*s, SIZE_MAX, &b);
    }
    char *grown = ok ? static_cast<char *>(std::realloc(block, b.block)) : nullptr;
    std::free(index);
    if (!grown) {
        std::free(block);
        s->msgs = nullptr;
        return false;
    }
    // The texts point into the block: place them again after the move.
    s->block = grown;
    s->msgs = reinterpret_cast<zov_cat_msg *>(grown);
    for (int32_t i = 0; i < s->nmsgs; ++i)
        s->msgs[i].utf8 = grown + b.head + s->msgs[i].offset;
    char *defs = grown + b.head + s->data_len;
    place_texts(s, defs, defs + b.texts);
    s->not_loaded = false;
    return true;
}

} // namespace

bool size_set(const zov_cat_set &s, size_t max, SetBytes *b)
{
    b->texts = 0;
    return mul_within(static_cast<size_t>(s.nmsgs), MSG_RECORD, max, &b->index)
        && mul_within(static_cast<size_t>(s.nmsgs), sizeof(zov_cat_msg), max, &b->head)
        && add_within(b->head, static_cast<size_t>(s.data_len), max, &b->block)
        && add_within(b->block, 1, max, &b->block);
}

bool size_texts(const zov_cat_set &s, size_t max, SetBytes *b)
{
    size_t texts = 0;
    for (int32_t i = 0; i < s.nmsgs; ++i) {
        size_t room;
        if (!mul_within(std::strlen(s.msgs[i].utf8), 2, max, &room) || !add_within(room, 1, max, &room)
            || !add_within(texts, room, max, &texts))
            return false;
    }
    size_t both;
    if (!mul_within(texts, 2, max, &both) || !add_within(b->block, both, max, &b->block))
        return false;
    b->texts = texts;
    return true;
}

zov_cat *read_catalogue(int fd, int flags)
{
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : st.st_size > MAX_FILE ? EFBIG : 0;
    if (err) {
        close(fd);
        errno = err;
        return nullptr;
    }
    zov_cat *cat = static_cast<zov_cat *>(std::calloc(1, sizeof(zov_cat)));
    if (!cat) {
        close(fd);
        return nullptr;
    }
    cat->fd = fd;
    cat->flags = flags;
    cat->size = st.st_size;
    unsigned char h[HEADER];
    bool ok = inside(cat, 0, HEADER) && read_at(fd, 0, h, sizeof h) && std::memcmp(h, "*nazgul*", 8) == 0
           && be32(h + 8) == 1 && be32(h + 20) >= 1
           && be32(h + 20) <= cat->size / static_cast<int64_t>(SET_RECORD);
    if (ok) {
        cat->nsets = be32(h + 20);
        cat->sets = static_cast<zov_cat_set *>(std::calloc(cat->nsets, sizeof(zov_cat_set)));
        ok = cat->sets && read_chain(cat, be32(h + 24));
    } else {
        errno = EINVAL;
    }
    if (!ok) {
        err = errno;
        close_catalogue(cat);
        errno = err;
        return nullptr;
    }
    return cat;
}

zov_cat *load_file(const char *path, int flags)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? nullptr : read_catalogue(fd, flags);
}

void close_catalogue(zov_cat *cat)
{
    if (!cat)
        return;
    close(cat->fd);
    for (int i = 0; cat->sets && i < cat->nsets; ++i)
        std::free(cat->sets[i].block);
    std::free(cat->sets);
    std::free(cat);
}

zov_cat_set *find_set(zov_cat *cat, int id)
{
    if (!cat || id < 0)
        return nullptr;
    zov_cat_set *end = cat->sets + cat->nsets;
    zov_cat_set *s = std::lower_bound(cat->sets, end, id,
                                      [](const zov_cat_set &a, int want) { return a.id < want; });
    if (s == end || s->id != id)
        return nullptr;
    if (s->not_loaded)
        load_set(cat, s);
    return s;
}

zov_cat_msg *find_msg(zov_cat_set *set, int id)
{
    if (!set || set->not_loaded || id < 1)
        return nullptr;
    zov_cat_msg *end = set->msgs + set->nmsgs;
    zov_cat_msg *m = std::lower_bound(set->msgs, end, id,
                                      [](const zov_cat_msg &a, int want) { return a.id < want; });
    return m != end && m->id == id ? m : nullptr;
}

} // namespace zovcat
