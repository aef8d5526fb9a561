// The positional printf engine over arbitrary formats. Every argument is a
// pointer to one text that reads as a string of bytes and of 16-bit
// characters, so any conversion fetches something harmless; formats that
// could reach past the arguments passed are skipped (192 slots: a long
// double takes two). A format that
// parses must render the same length into every buffer size, stay inside
// the buffer and terminate it.
#include "util/rkvxsvc/rkvx_printf.h"

#include "format_bounds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const uint16_t text[] = {'a', 0x00e9, 0x20ac, 0};

int parse(rkvx_format_context *ctx, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = rkvx_vsnprintf_parse(ctx, nullptr, format, args);
    va_end(args);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string format(reinterpret_cast<const char *>(data), size);
    format = format.c_str();
    if (!bounded(format) || format.find("%n") != std::string::npos)
        return 0;
    rkvx_format_context ctx;
    if (parse(&ctx, format.c_str(), A192(static_cast<const void *>(text))) != 0)
        return 0;
    // A '*' takes its width or precision from a pointer's bits: parsed only.
    int full = format.find('*') == std::string::npos ? rkvx_vsnprintf_render(&ctx, nullptr, 0) : -1;
    if (full >= 0) {
        for (int n : {1, 2, 7, full, full + 1}) {
            if (n < 1)
                continue;
            std::string buf(size_t(n) + 8, '\x7f');
            if (rkvx_vsnprintf_render(&ctx, &buf[0], n) != full)
                abort();
            if (memchr(buf.data(), '\0', size_t(n)) == nullptr || buf.compare(size_t(n), 8, std::string(8, '\x7f')) != 0)
                abort();
        }
    }
    rkvx_vsnprintf_done(&ctx);
    return 0;
}
