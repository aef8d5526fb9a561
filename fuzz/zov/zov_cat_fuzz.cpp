// Bytes as a catalogue file: the reader either refuses them or gives texts
// that lie inside the file's data, for every set and message id around the
// ones it holds; never a crash, an over-read or a hang.
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "zov/lib/zov_cat_internal.h"

namespace {

// The id and its neighbours, worked out in 64 bits: a neighbour outside
// the range of an int is left out (the id itself in its place).
std::array<int, 3> around(int id)
{
    std::array<int, 3> ids{};
    int n = 0;
    for (int64_t v = int64_t(id) - 1; v <= int64_t(id) + 1; ++v)
        ids[n++] = v < INT_MIN || v > INT_MAX ? id : static_cast<int>(v);
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = memfd_create("zov_cat_fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    zov_cat *cat = zovcat::read_catalogue(fd, 0);
    if (!cat)
        return 0;
    static zov_cs_handle utf8 = zov_cs_new("UTF8");
    for (int i = 0; i < cat->nsets && i < 64; ++i) {
        for (int probe : around(cat->sets[i].id)) {
            zov_cat_set *s = zovcat::find_set(cat, probe);
            for (int m = 0; s && !s->not_loaded && m < s->nmsgs && m < 64; ++m)
                for (int id : around(s->msgs[m].id))
                    if (zov_cat_msg *msg = zovcat::find_msg(s, id)) {
                        volatile size_t n = std::strlen(msg->utf8) + std::strlen(msg->def);
                        (void)n;
                        zov_from_utf8(utf8, msg->utf8, -1, msg->scratch, 2 * std::strlen(msg->utf8) + 1);
                    }
        }
    }
    zovcat::close_catalogue(cat);
    return 0;
}
