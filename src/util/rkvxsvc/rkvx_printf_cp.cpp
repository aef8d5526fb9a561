// The positional printf forms in the serviceability layer's own code sets:
// the calling thread's local code page and UTF-8. Each is the engine's code
// set form with that code set.
#include "util/rkvxsvc/rkvx_printf.h"

#include "util/rkvxsvc/rkvxsvc.h"

namespace {

// The layer's UTF-8 code set, made at its first use: these forms may run
// before the service start-up.
rkvx_codeset utf8CodeSet()
{
    rk_svc_nls_init(nullptr);
    return rk_svc_cs_utf8;
}

} // namespace

extern "C" {

int rkvx_vsnprintf_lcp(char *buffer, int size, const char *format, va_list args)
{
    return rkvx_vsnprintf_cs(buffer, size, rkvxsvc_get_local_code_page(), format, args);
}

int rkvx_vsnprintf_utf8(char *buffer, int size, const char *format, va_list args)
{
    return rkvx_vsnprintf_cs(buffer, size, utf8CodeSet(), format, args);
}

int rkvx_snprintf_lcp(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vsnprintf_lcp(buffer, size, format, args);
    va_end(args);
    return n;
}

int rkvx_snprintf_utf8(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vsnprintf_utf8(buffer, size, format, args);
    va_end(args);
    return n;
}

int rkvx_vasprintf_lcp(char **result, const char *format, va_list args)
{
    return rkvx_vasprintf_cs(result, rkvxsvc_get_local_code_page(), format, args);
}

int rkvx_vasprintf_utf8(char **result, const char *format, va_list args)
{
    return rkvx_vasprintf_cs(result, utf8CodeSet(), format, args);
}

int rkvx_asprintf_lcp(char **result, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vasprintf_lcp(result, format, args);
    va_end(args);
    return n;
}

int rkvx_asprintf_utf8(char **result, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vasprintf_utf8(result, format, args);
    va_end(args);
    return n;
}

} // extern "C"
