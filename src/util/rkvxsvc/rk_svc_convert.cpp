// Message texts between the local code page and UTF-8.
#include "util/rkvxsvc/rk_svc_convert.h"

#include "util/rkvxsvc/rkvx_printf.h"
#include "util/rkvxsvc/rkvxsvc.h"

#include <cstdint>

std::string rk_svc_convert(zov_cs_handle source, zov_cs_handle other, const char *text, size_t n)
{
    if (n == 0)
        return std::string();
    rk_svc_nls_init(nullptr);
    if (source == other)
        return std::string(text, n);
    // A character grows at most to three bytes in UTF-8 and to twice its
    // UTF-8 length in a local code page.
    const bool fromUtf8 = source == rk_svc_cs_utf8;
    const size_t growth = fromUtf8 ? 2 : 3;
    if (n > (INT32_MAX - 1) / growth)
        return std::string();
    std::string out(growth * n + 1, '\0');
    const int length = static_cast<int>(n);
    const uint32_t room = static_cast<uint32_t>(out.size());
    int written = fromUtf8 ? zov_from_utf8(other, text, length, &out[0], room)
                           : zov_to_utf8(source, text, length, &out[0], room);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string formatandconvert(zov_cs_handle source, zov_cs_handle other, const char *format,
                             va_list args)
{
    char *formatted = nullptr;
    va_list copy;
    va_copy(copy, args);
    int n = rkvx_vasprintf_cs(&formatted, source, format, copy);
    va_end(copy);
    std::string result;
    if (n > 0)
        result = rk_svc_convert(source, other, formatted, static_cast<size_t>(n));
    rkvx_asprintf_free(formatted);
    return result;
}
