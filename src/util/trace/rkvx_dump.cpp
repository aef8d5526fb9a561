// Hex dumps of buffers and the formatted-trace call.
#include "util/trace/rkvx_display_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace rkvxdisplay;

namespace {

// Columns of a dump line: the address at 0, the hex groups and the
// characters further right, wider in a 64-bit build.
const size_t kHexColumn = sizeof(void *) == 8 ? 18 : 10;
// With 8-byte pointers the hex starts at column 18, the characters at 56 and the line is 72 wide;
// with 4-byte pointers these are 10, 48 and 64.
const size_t kCharColumn = kHexColumn + 38;
const size_t kLineWidth = kCharColumn + 16;

// Appends to a caller's buffer of fixed size, never past its end; the text
// stays terminated.
class Bounded {
public:
    // size must be at least 1, because the constructor writes the terminator at once.
    Bounded(char *out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }

    void append(const char *text, size_t length)
    {
        // One byte is kept for the terminator, and text beyond the room is dropped without notice.
        size_t room = size_ - 1 - used_;
        size_t n = length < room ? length : room;
        memcpy(out_ + used_, text, n);
        used_ += n;
        out_[used_] = '\0';
    }
    size_t used() const { return used_; }

private:
    char *out_;
    size_t size_;
    size_t used_ = 0;
};

// One line of up to 16 bytes; its length.
size_t dumpLine(const unsigned char *bytes, size_t count, char *line)
{
    static const char digits[] = "0123456789ABCDEF";
    // The line is blank-filled first, so gaps between groups and a short last line show spaces.
    memset(line, ' ', kLineWidth);
    char address[32];
    int n = snprintf(address, sizeof address, "%p:", static_cast<const void *>(bytes));
    // The address is cut short so at least one blank stays before the hex column.
    memcpy(line, address, n > 0 && size_t(n) < kHexColumn ? size_t(n) : kHexColumn - 1);
    for (size_t i = 0; i < count; i++) {
        // Four groups of four bytes, each after a blank.
        char *hex = line + kHexColumn + (i / 4) * 9 + 1 + (i % 4) * 2;
        hex[0] = digits[bytes[i] >> 4];
        hex[1] = digits[bytes[i] & 15];
        // Only printable non-blank ASCII shows as itself; blanks, control bytes and bytes from
        // 0x7f up show as '.'.
        line[kCharColumn + i] = bytes[i] > ' ' && bytes[i] < 0x7f ? char(bytes[i]) : '.';
    }
    // The length ends at the last character column used, so a short line has no blanks after its
    // characters.
    return kCharColumn + count;
}

} // namespace

extern "C" int rkvx_dump_buffer(const char *title, const void *bytes, size_t length, char *out,
                                size_t *size)
{
    if (out == nullptr || size == nullptr)
        return -1;
    // The size is checked before bytes is tested, so a null buffer with a nonzero length still
    // needs the full size.
    if (*size < RKVX_DUMP_SIZE(length)) {
        puts("buffer too small");
        return -1;
    }
    if (bytes == nullptr)
        length = 0;
    Bounded text(out, *size);
    char line[128];
    if (title != nullptr) {
        text.append("--- ", 4);
        text.append(title, strlen(title));
        text.append(" ---\n", 5);
    }
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (size_t at = 0; at < length; at += 16) {
        size_t n = dumpLine(p + at, length - at < 16 ? length - at : 16, line);
        // line has 128 bytes, more than a full line of at most 72 plus its newline.
        line[n++] = '\n';
        text.append(line, n);
    }
    int n = snprintf(line, sizeof line, "Total size %lu\n", static_cast<unsigned long>(length));
    text.append(line, static_cast<size_t>(n));
    *size = text.used();
    // On success *size has become the text's length without the terminator.
    return 0;
}

extern "C" void rkvx_display_dump_buffer(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                                         const void *buffer, size_t length)
{
    if (!wanted(handle, subcomp, level))
        return;
    // rkvx_dump_buffer checks its buffer against this same size, so the dump fits.
    size_t size = RKVX_DUMP_SIZE(length);
    char *text = static_cast<char *>(malloc(size));
    if (text == nullptr) {
        rk_svc__debug(handle, subcomp, level, "\nCouldn't allocate memory for dumping buffer\n");
        return;
    }
    if (rkvx_dump_buffer(nullptr, buffer, length, text, &size) == 0)
        rk_svc__debug(handle, subcomp, level, "\n%s\n", text);
    else
        rk_svc__debug(handle, subcomp, level, "\ndump buffer failed\n");
    free(text);
}

extern "C" void rkvx_debug(rk_svc_handle handle, uint32_t subcomp, uint32_t level,
                           const char *file, int line, const char *format, ...)
{
    if (!wanted(handle, subcomp, level))
        return;
    const size_t size = 4096;
    char *text = static_cast<char *>(malloc(size));
    if (text == nullptr)
        return;
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message to 4095 chars plus the terminator.
    int n = vsnprintf(text, size, format, args);
    va_end(args);
    // An empty message or a failed format prints nothing.
    if (n > 0)
        rk_svc__debug(handle, subcomp, level, "%s-%d\n%s\n", file != nullptr ? file : "?", line,
                      text);
    free(text);
}
