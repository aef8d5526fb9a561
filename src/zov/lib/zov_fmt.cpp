// The formatting engine's entry points: parse the format, fetch the
// arguments in number order, print every segment through the sink.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "zov/lib/zov_fmt_internal.h"

namespace zovfmt {
namespace {

// Used when allocation fails during parsing or argument set-up; the call still returns -1.
void no_memory()
{
    std::fwrite("NO MEMORY\n", 1, 10, stderr);
}

// Takes each argument from the list by its type code; false for an unknown
// code.
bool fetch_args(const unsigned *types, int nargs, Arg *args, va_list ap)
{
    // Arguments are numbered from 1, so the arrays hold nargs + 1 entries, and they are read in
    // number order so that each va_arg matches its position. Short types arrive promoted to int,
    // all integers are kept in the int64_t field, long double is narrowed to double, and every
    // pointer kind is read as void *.
    for (int i = 1; i <= nargs; ++i) {
        Arg &a = args[i];
        a.type = types[i];
        switch (a.type) {
        case ZOV_ARG_INT: case ZOV_ARG_SHORT:
            a.v.i = va_arg(ap, int);
            break;
        case ZOV_ARG_LONG:
            a.v.i = va_arg(ap, long);
            break;
        case ZOV_ARG_UINT: case ZOV_ARG_USHORT: case ZOV_ARG_WCHAR:
            a.v.i = va_arg(ap, unsigned);
            break;
        case ZOV_ARG_ULONG:
            a.v.i = static_cast<int64_t>(va_arg(ap, unsigned long));
            break;
        case ZOV_ARG_LLONG:
            a.v.i = va_arg(ap, long long);
            break;
        case ZOV_ARG_ULLONG:
            a.v.i = static_cast<int64_t>(va_arg(ap, unsigned long long));
            break;
        case ZOV_ARG_DOUBLE:
            a.v.d = va_arg(ap, double);
            break;
        case ZOV_ARG_LDOUBLE:
            a.v.d = static_cast<double>(va_arg(ap, long double));
            break;
        case ZOV_ARG_STRING: case ZOV_ARG_POINTER: case ZOV_ARG_PINT: case ZOV_ARG_PSHORT:
        case ZOV_ARG_PLONG: case ZOV_ARG_WSTRING: case ZOV_ARG_PLLONG:
            a.v.p = va_arg(ap, void *);
            break;
        default:
            return false;
        }
    }
    return true;
}

// Pads the text to the width with spaces (after it with '-').
bool put_padded(Sink *s, const Segment &seg, int width, const char *text, size_t len)
{
    // A negative pad tells sink_put to pad after the text. For example, width 5 and length 2 give
    // pad 3, or -3 with the '-' flag.
    int64_t pad = width > static_cast<int64_t>(len) ? width - static_cast<int64_t>(len) : 0;
    return sink_put(s, text, len, (seg.flags & F_LEFT) ? -pad : pad, ' ');
}

// Only the low 16 bits are converted. A negative result from zov_wctomb prints nothing and does
// not fail the call.
bool print_wchar(Sink *s, zov_cs_handle h, const Segment &seg, int width, int64_t unit)
{
    char mb[8];
    int n = zov_wctomb(h, mb, static_cast<zov_ucs2>(unit & 0xFFFF));
    return n < 0 || put_padded(s, seg, width, mb, static_cast<size_t>(n));
}

size_t wide_length(const zov_ucs2 *w)
{
    size_t n = 0;
    while (w[n])
        ++n;
    return n;
}

// %S: the UCS-2 string converted into the handle's code set, at most
// precision bytes of whole characters. The buffer is as large as the
// string can need (4 bytes a unit), never larger than the precision.
bool print_wstring(Sink *s, zov_cs_handle h, const Segment &seg, int width, int precision,
                   const zov_ucs2 *w)
{
    // A null or empty string, or precision 0, prints only the width in spaces.
    if (!w || !*w || precision == 0)
        return sink_fill(s, width, ' ');
    // For example, a 3-unit string gets room 12, or 5 with precision 5; the extra byte holds
    // zov_wcstombs's terminator.
    size_t room = 4 * wide_length(w);
    if (precision > 0 && static_cast<size_t>(precision) < room)
        room = static_cast<size_t>(precision);
    char *buf = static_cast<char *>(std::malloc(room + 1));
    if (!buf)
        return false;
    int n = zov_wcstombs(h, buf, w, room);
    bool r = n >= 0 && put_padded(s, seg, width, buf, static_cast<size_t>(n));
    std::free(buf);
    return r;
}

// Stores the characters produced so far, with the width of the pointer's type; a null pointer is
// skipped.
void store_count(const Segment &seg, void *where, int64_t total)
{
    if (!where)
        return;
    switch (seg.type) {
    case ZOV_ARG_PSHORT:
        *static_cast<short *>(where) = static_cast<short>(total);
        break;
    case ZOV_ARG_PLONG:
        *static_cast<long *>(where) = static_cast<long>(total);
        break;
    case ZOV_ARG_PLLONG:
        *static_cast<long long *>(where) = total;
        break;
    default:
        *static_cast<int *>(where) = static_cast<int>(total);
    }
}

// Prints one conversion segment; false fails the call.
bool print_segment(Sink *s, zov_cs_handle h, const Segment &seg, const Arg *args)
{
    int width = seg.width;
    int precision = seg.precision;
    if (seg.kind & KIND_WIDTH_ARG) {
        int64_t w = args[seg.width_arg].v.i;
        width = w < 0 ? 0 : static_cast<int>(w);   // a negative width does not pad
    }
    // Precisions below -1 are clamped to -1, which the 's' case treats as no precision.
    if (seg.kind & KIND_PREC_ARG)
        precision = static_cast<int>(args[seg.prec_arg].v.i);
    if (precision < -1)
        precision = -1;
    // Segments without a value argument, such as '%', get a null pointer here.
    const Arg *a = (seg.kind & KIND_VALUE) ? &args[seg.value_arg] : nullptr;
    switch (seg.conversion) {
    case '%': {
        char c = '%';
        return put_padded(s, seg, width, &c, 1);
    }
    case 'c': {
        char c = static_cast<char>(a->v.i);
        return put_padded(s, seg, width, &c, 1);
    }
    case 'C':
        return print_wchar(s, h, seg, width, a->v.i);
    case 's': {
        // A null string prints as empty. A precision bounds the bytes taken through strnlen.
        const char *str = a->v.p ? static_cast<const char *>(a->v.p) : "";
        size_t len = precision >= 0 ? strnlen(str, static_cast<size_t>(precision)) : std::strlen(str);
        return put_padded(s, seg, width, str, len);
    }
    case 'S':
        return print_wstring(s, h, seg, width, precision, static_cast<const zov_ucs2 *>(a->v.p));
    case 'n':
        store_count(seg, a->v.p, s->total);
        return true;
    case 'p':
        // The pointer value is printed through the integer path.
        return print_integer(s, seg, width, precision, static_cast<int64_t>(reinterpret_cast<uintptr_t>(a->v.p)));
    case 'd': case 'o': case 'u': case 'x': case 'X':
        return print_integer(s, seg, width, precision, a->v.i);
    default:
        // Every conversion not listed above goes to the floating-point printer.
        return print_float(s, seg, width, precision, a->v.d);
    }
}

// Literal segments (conversion 0) are copied unpadded; the first failure stops the loop.
bool print_all(Sink *s, zov_cs_handle h, const Parsed &p, const Arg *args)
{
    for (int i = 0; i < p.count; ++i) {
        const Segment &seg = p.segs[i];
        bool ok = seg.conversion ? print_segment(s, h, seg, args)
                                 : sink_put(s, seg.text, seg.length, 0, ' ');
        if (!ok)
            return false;
    }
    return true;
}

// With ZOV_FMT_REFUSE_N, any %n fails the whole call before arguments are fetched or anything is
// printed.
bool refused(const Parsed &p, unsigned options)
{
    if (!(options & ZOV_FMT_REFUSE_N))
        return false;
    for (int i = 0; i < p.count; ++i)
        if (p.segs[i].conversion == 'n')
            return true;
    return false;
}

// Arguments kept without allocating.
constexpr int INLINE_ARGS = 16;

// Parses, fetches and prints; the sink is ready.
int run(Sink *s, zov_cs_handle h, unsigned options, const char *fmt, va_list ap)
{
    // The result stays -1 unless parsing, fetching, printing and the flush all succeed; it is then
    // the sink's total. Up to 16 arguments use the stack arrays, and more use heap arrays. The
    // clean-up at the end runs on every path, including a failed parse.
    Parsed p;
    int result = -1;
    Arg inline_args[INLINE_ARGS + 1];
    unsigned inline_types[INLINE_ARGS + 1];
    Arg *args = inline_args;
    unsigned *types = inline_types;
    if (!parse_format(fmt, &p)) {
        if (p.no_memory)
            no_memory();
    } else if (!refused(p, options)) {
        if (p.nargs > INLINE_ARGS) {
            args = static_cast<Arg *>(std::calloc(p.nargs + 1, sizeof(Arg)));
            types = static_cast<unsigned *>(std::calloc(p.nargs + 1, sizeof(unsigned)));
        }
        if (!args || !types) {
            no_memory();
        } else if (argument_types(p, types) && fetch_args(types, p.nargs, args, ap)) {
            bool ok = print_all(s, h, p, args) && sink_flush(s);
            if (ok)
                result = static_cast<int>(s->total);
        }
    }
    if (types != inline_types)
        std::free(types);
    if (args != inline_args)
        std::free(args);
    free_parsed(&p);
    return result;
}

} // namespace
} // namespace zovfmt

using namespace zovfmt;

extern "C" int zov_vformat(zov_cs_handle h, int mode, void *dest, size_t size, unsigned options,
                           const char *fmt, va_list ap)
{
    // A destination is required except in count mode, and the mode must lie in the range from
    // string to count.
    if (!fmt || (mode != ZOV_FMT_COUNT && !dest) || mode < ZOV_FMT_STRING || mode > ZOV_FMT_COUNT)
        return -1;
    Sink s{};
    s.mode = mode;
    if (mode == ZOV_FMT_STRING) {
        s.str = static_cast<char *>(dest);
        s.size = size;
    } else if (mode == ZOV_FMT_STREAM) {
        s.stream = static_cast<FILE *>(dest);
        s.buf = static_cast<char *>(std::malloc(STREAM_BUFFER));
        if (!s.buf)
            return -1;
    }
    va_list copy;
    // Working on a copy leaves the caller's va_list usable after the call.
    va_copy(copy, ap);
    int result = run(&s, h, options, fmt, copy);
    va_end(copy);
    if (mode == ZOV_FMT_STRING) {
        // String mode always terminates at the bytes written. A successful result that differs
        // from that count is turned into -1.
        s.str[s.written] = '\0';
        if (result >= 0 && static_cast<size_t>(result) != s.written)
            result = -1;
    }
    std::free(s.buf);
    return result;
}

// The locale handle is accepted but not used.
extern "C" int zov_vsnprintf(zov_cs_handle h, zov_loc_handle *, char *str, size_t size,
                             const char *fmt, va_list ap)
{
    return zov_vformat(h, ZOV_FMT_STRING, str, size, 0, fmt, ap);
}

extern "C" int zov_vsprintf(zov_cs_handle h, zov_loc_handle *, char *str, const char *fmt, va_list ap)
{
    return zov_vformat(h, ZOV_FMT_STRING, str, 0, 0, fmt, ap);
}

extern "C" int zov_vfprintf(zov_cs_handle h, zov_loc_handle *, FILE *stream, const char *fmt, va_list ap)
{
    return zov_vformat(h, ZOV_FMT_STREAM, stream, 0, 0, fmt, ap);
}

extern "C" int zov_vprintf(zov_cs_handle h, zov_loc_handle *, const char *fmt, va_list ap)
{
    return zov_vformat(h, ZOV_FMT_STREAM, stdout, 0, 0, fmt, ap);
}

extern "C" int zov_vscprintf(zov_cs_handle h, zov_loc_handle *, const char *fmt, va_list ap)
{
    return zov_vformat(h, ZOV_FMT_COUNT, nullptr, 0, 0, fmt, ap);
}

// The variadic forms only collect their arguments and call the matching v-function.
extern "C" int zov_printf(zov_cs_handle h, zov_loc_handle *loc, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = zov_vprintf(h, loc, fmt, ap);
    va_end(ap);
    return r;
}

extern "C" int zov_fprintf(zov_cs_handle h, zov_loc_handle *loc, FILE *stream, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = zov_vfprintf(h, loc, stream, fmt, ap);
    va_end(ap);
    return r;
}

extern "C" int zov_sprintf(zov_cs_handle h, zov_loc_handle *loc, char *str, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = zov_vsprintf(h, loc, str, fmt, ap);
    va_end(ap);
    return r;
}
