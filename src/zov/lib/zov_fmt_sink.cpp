// Output sinks of the formatting engine: a string (bounded or not), a stream
// through a small buffer, or a count. Padding goes through the sink in
// pieces, so a large width never needs a buffer of its size.
#include <algorithm>
#include <climits>
#include <cstring>

#include "zov/lib/zov_fmt_internal.h"

namespace zovfmt {
namespace {

// Stores n bytes in string mode; false once a bounded string is full (what
// fits is stored).
bool string_put(Sink *s, const char *bytes, size_t n)
{
    if (s->size) {
        size_t room = s->size - 1 - s->written;
        if (n > room) {
            std::memcpy(s->str + s->written, bytes, room);
            s->written += room;
            return false;
        }
    }
    std::memcpy(s->str + s->written, bytes, n);
    s->written += n;
    return true;
}

bool stream_put(Sink *s, const char *bytes, size_t n)
{
    while (n) {
        if (s->used == STREAM_BUFFER && !sink_flush(s))
            return false;
        size_t take = std::min(n, STREAM_BUFFER - s->used);
        std::memcpy(s->buf + s->used, bytes, take);
        s->used += take;
        bytes += take;
        n -= take;
    }
    return true;
}

bool put_bytes(Sink *s, const char *bytes, size_t n)
{
    switch (s->mode) {
    case ZOV_FMT_STRING:
        return string_put(s, bytes, n);
    case ZOV_FMT_STREAM:
        return stream_put(s, bytes, n);
    default:
        return true;
    }
}

bool put_fill(Sink *s, int64_t n, char fill)
{
    if (s->mode == ZOV_FMT_COUNT)
        return true;
    char block[64];
    std::memset(block, fill, sizeof block);
    while (n > 0) {
        size_t take = n < static_cast<int64_t>(sizeof block) ? static_cast<size_t>(n) : sizeof block;
        if (!put_bytes(s, block, take))
            return false;
        n -= take;
    }
    return true;
}

} // namespace

bool sink_flush(Sink *s)
{
    if (s->mode != ZOV_FMT_STREAM || s->used == 0)
        return true;
    size_t want = s->used;
    s->used = 0;
    return std::fwrite(s->buf, 1, want, s->stream) == want;
}

bool sink_put(Sink *s, const char *text, size_t len, int64_t pad, char fill)
{
    int64_t abs_pad = pad < 0 ? -pad : pad;
    if (s->total + static_cast<int64_t>(len) + abs_pad > INT_MAX)
        return false;
    s->total += static_cast<int64_t>(len) + abs_pad;
    if (pad > 0 && !put_fill(s, pad, fill))
        return false;
    if (len && !put_bytes(s, text, len))
        return false;
    return pad >= 0 || put_fill(s, -pad, fill);
}

} // namespace zovfmt
