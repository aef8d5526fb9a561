// strftime and strptime for text in any code set: the C library works in
// the code set of the operating system's locale, so other text is
// converted there and back.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zov/lib/zov_str.h"
#include "zov/lib/zov_internal.h"

namespace {

// Characters of the code set in the first n bytes of s.
size_t characters_in(zov_cs_handle h, const char *s, size_t n)
{
    size_t chars = 0;
    for (size_t at = 0; at < n && s[at]; ++chars) {
        int l = zov_mblen(h, s + at, strnlen(s + at, 4));
        at += l < 1 ? 1 : static_cast<size_t>(l);
    }
    return chars;
}

// The position after the first chars characters of s.
const char *skip_characters(zov_cs_handle h, const char *s, size_t chars)
{
    for (; chars && *s; --chars) {
        int l = zov_mblen(h, s, strnlen(s, 4));
        s += l < 1 ? 1 : l;
    }
    return s;
}

} // namespace

extern "C" {

int zov_strftime(zov_cs_handle h, zov_loc_handle *, char *dst, size_t size, const char *fmt,
                 const struct tm *t)
{
    if (!fmt || !size)
        return 0;
    h = zov_handle_or_default(h);
    zov_cs_handle os = zov_os_loc_cs();
    if (h == os)
        return static_cast<int>(std::strftime(dst, size, fmt, t));
    char *os_fmt = zov_strconv(h, os, fmt, nullptr);
    size_t room = size > SIZE_MAX / 4 ? SIZE_MAX : 4 * size;
    char *os_out = static_cast<char *>(std::malloc(room));
    int result = -1;
    if (os_fmt && os_out) {
        dst[0] = '\0';
        result = 0;
        if (std::strftime(os_out, room, os_fmt, t)) {
            char *back = zov_strconv(os, h, os_out, nullptr);
            if (back) {
                size_t n = zov_strnlen(h, back, size - 1);
                std::memcpy(dst, back, n);
                dst[n] = '\0';
                result = static_cast<int>(n);
            } else {
                result = -1;
            }
            zov_free(back);
        }
    }
    zov_free(os_fmt);
    std::free(os_out);
    return result;
}

char *zov_strptime(zov_cs_handle h, zov_loc_handle *, const char *text, const char *fmt, struct tm *t)
{
    h = zov_handle_or_default(h);
    zov_cs_handle os = zov_os_loc_cs();
    if (h == os)
        return strptime(text, fmt, t);
    char *os_text = zov_strconv(h, os, text, nullptr);
    char *os_fmt = zov_strconv(h, os, fmt, nullptr);
    char *result = nullptr;
    if (os_text && os_fmt) {
        if (const char *end = strptime(os_text, os_fmt, t)) {
            // The same number of characters of the caller's text.
            size_t chars = characters_in(os, os_text, static_cast<size_t>(end - os_text));
            result = const_cast<char *>(skip_characters(h, text, chars));
        }
    }
    zov_free(os_text);
    zov_free(os_fmt);
    return result;
}

} // extern "C"
