// Bytes as a format: the parser and the listing of its arguments never
// crash or over-read; a format whose arguments are all strings, integers or
// doubles is also printed (with %n refused) into a bounded string and
// counted, and both agree.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "zov/lib/zov_fmt.h"

namespace {

enum class Kind { Other, Gp, Fp };

Kind kind_of(unsigned type)
{
    switch (type) {
    case ZOV_ARG_INT: case ZOV_ARG_SHORT: case ZOV_ARG_LONG: case ZOV_ARG_UINT: case ZOV_ARG_USHORT:
    case ZOV_ARG_ULONG: case ZOV_ARG_LLONG: case ZOV_ARG_ULLONG: case ZOV_ARG_STRING: case ZOV_ARG_POINTER:
    case ZOV_ARG_WCHAR: case ZOV_ARG_WSTRING:
        return Kind::Gp;
    case ZOV_ARG_DOUBLE:
        return Kind::Fp;
    default:
        return Kind::Other;
    }
}

// Every integer-class argument is a long holding the address of a string
// that also reads as an empty UCS-2 string; every double is 1.5.
char g_text[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};

int format(int mode, char *out, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = zov_vformat(nullptr, mode, out, size, ZOV_FMT_REFUSE_N, fmt, ap);
    va_end(ap);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string fmt(reinterpret_cast<const char *>(data), size);
    fmt = fmt.c_str();   // up to the first NUL
    zov_fmt_use uses[16];
    int n = zov_fmt_list(fmt.c_str(), 0, uses, 16);
    zov_fmt_list(fmt.c_str(), ZOV_FMT_REFUSE_N, uses, 16);
    zov_fmt_list(fmt.c_str(), ZOV_FMT_REFUSE_N | ZOV_FMT_STRICT, uses, 16);
    if (n < 0 || n > 16)
        return 0;
    // Only formats whose arguments, in number order, take the integer
    // registers and the floating-point registers in the fixed pattern below.
    int highest = 0;
    for (int i = 0; i < n; ++i)
        highest = uses[i].arg > highest ? uses[i].arg : highest;
    if (highest > 4)
        return 0;
    for (int i = 0; i < n; ++i) {
        Kind k = kind_of(uses[i].type);
        if (k == Kind::Other || (k == Kind::Fp) != (uses[i].arg > 2))
            return 0;
    }
    long a = reinterpret_cast<long>(g_text);
    char out[64];
    int printed = format(ZOV_FMT_STRING, out, sizeof out, fmt.c_str(), a, a, 1.5, 1.5);
    int counted = format(ZOV_FMT_COUNT, nullptr, 0, fmt.c_str(), a, a, 1.5, 1.5);
    if (printed >= 0 && printed != counted)
        __builtin_trap();
    return 0;
}
