// Positional printf engine: parse pass (directives, positions, one fetch of
// each argument) and render pass (bounded output, full length returned).
#include "util/rkvxsvc/rkvx_printf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The order of these values matters. render[] is indexed by them, get_render_params tests the
// ranges T_SHORT..T_ULLONG and T_SHORT..T_LG, and setConversion adds T_LE - T_E to reach the long
// double forms. In the argument array, T_PERCENT also marks a slot that no directive has claimed.
enum Type {
    T_CHAR = 0, T_WCHAR, T_STRING, T_WSTRING, T_SHORT, T_USHORT, T_INT, T_UINT, T_LONG,
    T_ULONG, T_LLONG, T_ULLONG, T_POINTER, T_E, T_F, T_G, T_LE, T_LF, T_LG, T_PERCENT,
    T_STAR = -1, // a '*' width or precision: unsigned int
};

// What an argument is read as. One position may be used by directives of
// different sizes of one kind (the first value directive decides how it is
// fetched), never by kinds that would read memory differently (an integer
// taken as a string).
enum Kind { K_INTEGER, K_STRING, K_WSTRING, K_POINTER, K_FLOATING, K_NONE };

// T_PERCENT and any unknown value give K_NONE, which matches no argument's kind.
Kind kindOf(int32_t type)
{
    switch (type) {
    case T_STAR: case T_CHAR: case T_WCHAR: case T_SHORT: case T_USHORT: case T_INT: case T_UINT:
    case T_LONG: case T_ULONG: case T_LLONG: case T_ULLONG:
        return K_INTEGER;
    case T_STRING: return K_STRING;
    case T_WSTRING: return K_WSTRING;
    case T_POINTER: return K_POINTER;
    case T_E: case T_F: case T_G: case T_LE: case T_LF: case T_LG: return K_FLOATING;
    default: return K_NONE;
    }
}

// The bits an integer argument holds as it was fetched (a character holds
// its code, never negative, in an int).
int integerBits(int32_t type)
{
    // T_LONG, T_ULONG, T_LLONG, T_ULLONG and T_POINTER fall to the default of 64 bits.
    switch (type) {
    case T_SHORT: case T_USHORT: return 16;
    case T_STAR: case T_CHAR: case T_WCHAR: case T_INT: case T_UINT: return 32;
    default: return 64;
    }
}

// An integer argument read at the width its fetch gave it, unsigned or
// signed: a value reused at another conversion keeps that width.
uint64_t unsignedValue(const rkvx_arg &a)
{
    int bits = integerBits(a.type);
    // Masks off the bits above the fetched width: a T_SHORT argument holding -1 reads back as
    // 0xFFFF.
    return bits == 64 ? a.v.u : a.v.u & ((uint64_t(1) << bits) - 1);
}

int64_t signedValue(const rkvx_arg &a)
{
    uint64_t signBit = uint64_t(1) << (integerBits(a.type) - 1);
    // Sign-extends from the fetched width by flipping the sign bit and then subtracting it. For 16
    // bits, 0xFFFF ^ 0x8000 = 0x7FFF, and 0x7FFF - 0x8000 = -1; 0x0005 stays 5.
    return static_cast<int64_t>((unsignedValue(a) ^ signBit) - signBit);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number (capped so it cannot overflow).
const char *readNumber(const char *p, int32_t *value)
{
    // Saturates at 2^31-1 once the running value passes it, but keeps consuming digits, so p still
    // ends after the whole number.
    int64_t n = 0;
    while (isDigit(*p)) {
        n = n * 10 + (*p++ - '0');
        if (n > 0x7fffffff)
            n = 0x7fffffff;
    }
    *value = static_cast<int32_t>(n);
    return p;
}

// "m$" after a '*': only in a directive with a value position.
const char *starPosition(const char *p, rkvx_directive *d, uint32_t posFlag, int32_t *field)
{
    // Without digits, the '*' gets its index later from the running counter in assignPositions.
    if (!isDigit(*p))
        return p;
    const char *q = readNumber(p, field);
    // Digits after '*' must end in '$', the directive must already have its own "n$", and 0 is not
    // an index. So "%1$*2$d" passes, while "%*2$d" and "%1$*0$d" fail the whole format.
    if (*q != '$' || !(d->flags & RKVX_F_POSITION) || *field == 0)
        return nullptr;
    d->flags |= posFlag;
    return q + 1;
}

const char *parseLength(const char *p, rkvx_directive *d)
{
    for (;;) {
        // Only one length may be given, except that a second 'l' turns "l" into "ll". "h", "l",
        // "ll", "L" and "q" pass; "hh", "lh", "lll" and "Lq" return nullptr.
        uint32_t seen = d->flags & (RKVX_F_SHORT | RKVX_F_LONG | RKVX_F_LONGLONG);
        if (*p == 'h' && !seen)
            d->flags |= RKVX_F_SHORT;
        else if (*p == 'l' && !seen)
            d->flags |= RKVX_F_LONG;
        else if (*p == 'l' && seen == RKVX_F_LONG)
            d->flags = (d->flags & ~RKVX_F_LONG) | RKVX_F_LONGLONG;
        else if ((*p == 'L' || *p == 'q') && !seen)
            d->flags |= RKVX_F_LONGLONG;
        else if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q')
            return nullptr;
        else
            return p;
        p++;
    }
}

// The conversion character gives the type; false when it is not allowed.
bool setConversion(char c, rkvx_directive *d)
{
    uint32_t len = d->flags & (RKVX_F_SHORT | RKVX_F_LONG | RKVX_F_LONGLONG);
    // Index into the tables below: h 0, none 1, l 2, ll/L/q 3. So "%hd" is T_SHORT and "%llx" is
    // T_ULLONG.
    int32_t sized = len == RKVX_F_SHORT ? 0 : len == 0 ? 1 : len == RKVX_F_LONG ? 2 : 3;
    static const int32_t signedTypes[] = {T_SHORT, T_INT, T_LONG, T_LLONG};
    static const int32_t unsignedTypes[] = {T_USHORT, T_UINT, T_ULONG, T_ULLONG};
    switch (c) {
    case 'c': d->type = T_CHAR; return true;
    case 'C': d->type = T_WCHAR; return true;
    case 's': d->type = T_STRING; return true;
    case 'S': d->type = T_WSTRING; return true;
    case 'd': case 'i': d->type = signedTypes[sized]; return true;
    case 'o': d->flags |= RKVX_F_OCTAL; d->type = unsignedTypes[sized]; return true;
    case 'x': d->flags |= RKVX_F_HEX; d->type = unsignedTypes[sized]; return true;
    case 'X': d->flags |= RKVX_F_HEXUPPER; d->type = unsignedTypes[sized]; return true;
    case 'u': d->type = unsignedTypes[sized]; return true;
    case 'p': d->flags |= RKVX_F_ALT | RKVX_F_HEX; d->type = T_POINTER; return true;
    case '%': d->flags |= RKVX_F_PERCENT; d->type = T_PERCENT; return true;
    case 'e': case 'E': case 'f': case 'g': case 'G': {
        // Floating conversions take no length or L, so "%hf" and "%lf" fail the format. L selects
        // T_LE, T_LF or T_LG.
        if (len == RKVX_F_SHORT || len == RKVX_F_LONG)
            return false;
        if (c == 'E' || c == 'G')
            d->flags |= RKVX_F_UPPER;
        int32_t base = (c == 'e' || c == 'E') ? T_E : c == 'f' ? T_F : T_G;
        d->type = len == RKVX_F_LONGLONG ? base + (T_LE - T_E) : base;
        return true;
    }
    // Any other character, including 'n', fails the whole format.
    default:
        return false;
    }
}

// Parses the directive after the '%' at p[-1]; its end, or none.
const char *parse_format(const char *p, rkvx_directive *d)
{
    // Position: "n$"; digits without '$' are the width.
    bool inWidth = false;
    // Starting at '1' leaves a leading '0' to the flag loop, so "%05d" reads a zero flag, not a
    // position.
    if (*p >= '1' && *p <= '9') {
        int32_t n;
        const char *q = readNumber(p, &n);
        if (*q == '$') {
            d->position = n;
            d->flags |= RKVX_F_POSITION;
            p = q + 1;
        } else {
            // Digits not followed by '$' are left unread. The flag loop is skipped, and the width
            // parse below reads them again from the same place.
            inWidth = true;
        }
    }
    // Flags.
    for (; !inWidth; p++) {
        if (*p == ' ') d->flags |= RKVX_F_SPACE;
        else if (*p == '#') d->flags |= RKVX_F_ALT;
        else if (*p == '\'') d->flags |= RKVX_F_GROUP;
        else if (*p == '+') d->flags |= RKVX_F_PLUS;
        else if (*p == '-') d->flags = (d->flags | RKVX_F_LEFT) & ~RKVX_F_ZERO;
        else if (*p == '0' && (d->flags & RKVX_F_LEFT)) continue;
        else if (*p == '0' && !(d->flags & RKVX_F_ZERO)) d->flags |= RKVX_F_ZERO;
        else break;
    }
    // Width: digits, or '*' with an optional "m$".
    if (isDigit(*p)) {
        d->flags |= RKVX_F_WIDTH;
        p = readNumber(p, &d->width);
    } else if (*p == '*') {
        d->flags |= RKVX_F_WIDTH_ARG;
        p = starPosition(p + 1, d, RKVX_F_WIDTH_POS, &d->width);
        if (p == nullptr)
            return nullptr;
    }
    // Precision: it turns zero padding off, whatever the type.
    if (*p == '.') {
        d->flags &= ~RKVX_F_ZERO;
        p++;
        if (*p == '*') {
            d->flags |= RKVX_F_PREC_ARG;
            p = starPosition(p + 1, d, RKVX_F_PREC_POS, &d->precision);
            if (p == nullptr)
                return nullptr;
        } else {
            d->flags |= RKVX_F_PREC;
            // A '.' with no digits reads as precision 0, as in "%.d".
            p = readNumber(p, &d->precision);
        }
    }
    p = parseLength(p, d);
    // The conversion character must follow the length directly. Reaching the end of the format
    // inside a directive is an error.
    if (p == nullptr || *p == '\0' || !setConversion(*p, d))
        return nullptr;
    return p + 1;
}

// Grows by 10 entries at a time, copying the used ones. The inline local_directives array is never
// freed; only a heap array from an earlier growth is.
bool addDirective(rkvx_format_context *ctx, const rkvx_directive &d)
{
    if (ctx->n_directives == ctx->cap_directives) {
        int32_t cap = ctx->cap_directives + 10;
        rkvx_directive *grown = static_cast<rkvx_directive *>(malloc(sizeof(rkvx_directive) * size_t(cap)));
        if (grown == nullptr)
            return false;
        memcpy(grown, ctx->directives, sizeof(rkvx_directive) * size_t(ctx->n_directives));
        if (ctx->directives != ctx->local_directives)
            free(ctx->directives);
        ctx->directives = grown;
        ctx->cap_directives = cap;
    }
    ctx->directives[ctx->n_directives++] = d;
    return true;
}

bool splitDirectives(rkvx_format_context *ctx)
{
    // Each directive, "%%" included, becomes one entry from its '%' to just after its conversion.
    // The search resumes at that end, so the second '%' of "%%" never starts a directive.
    for (const char *p = strchr(ctx->format, '%'); p != nullptr; p = strchr(p, '%')) {
        rkvx_directive d;
        memset(&d, 0, sizeof d);
        d.start = p;
        d.end = parse_format(p + 1, &d);
        if (d.end == nullptr || !addDirective(ctx, d))
            return false;
        p = d.end;
    }
    return true;
}

// Running counter: a '*' takes the next index, "m$" and "n$" set it.
void assignPositions(rkvx_format_context *ctx)
{
    // Indices are 1-based. Within a directive, the width '*', then the precision '*', then the
    // value take indices in that order. An explicit "n$" or "m$" resets the counter, and the next
    // implicit index follows it: "%2$d %d" uses 2 then 3, and "%*.*f" uses 1, 2 and 3.
    int32_t counter = 0;
    for (int32_t i = 0; i < ctx->n_directives; i++) {
        rkvx_directive &d = ctx->directives[i];
        if (d.flags & RKVX_F_WIDTH_ARG)
            d.width = (d.flags & RKVX_F_WIDTH_POS) ? (counter = d.width) : ++counter;
        if (d.flags & RKVX_F_PREC_ARG)
            d.precision = (d.flags & RKVX_F_PREC_POS) ? (counter = d.precision) : ++counter;
        // "%%" takes no value, but a '*' width inside it still takes an index.
        if (d.type == T_PERCENT)
            continue;
        d.position = (d.flags & RKVX_F_POSITION) ? (counter = d.position) : ++counter;
    }
}

// Records that an index is fetched as a type; false on a clash.
bool claim(rkvx_arg *args, int32_t index, int32_t type)
{
    // The index is 1-based, and fetchArguments has already sized the array to the highest index.
    rkvx_arg &a = args[index - 1];
    if (a.type == T_PERCENT) { // unclaimed
        a.type = type;
        return true;
    }
    Kind before = kindOf(a.type);
    // When a '*' and a value share an index, the value's type decides how it is fetched, whichever
    // comes first in the format. A clash is still judged by the kinds as they were before the
    // change.
    if (a.type == T_STAR)
        a.type = type; // a value's type wins over a '*' use
    return before == kindOf(type);
}

void fetch(rkvx_arg *a, va_list *ap)
{
    switch (a->type) {
    case T_STAR: case T_UINT: a->v.u = va_arg(*ap, unsigned int); break;
    // Characters arrive promoted to int; only the low byte is kept, as a non-negative code. Wide
    // characters keep their low 16 bits.
    case T_CHAR: a->v.i = static_cast<unsigned char>(va_arg(*ap, int)); break;
    case T_WCHAR: a->v.u = static_cast<uint16_t>(va_arg(*ap, int)); break;
    case T_SHORT: a->v.i = static_cast<short>(va_arg(*ap, int)); break;
    case T_USHORT: a->v.u = static_cast<unsigned short>(va_arg(*ap, int)); break;
    case T_INT: a->v.i = va_arg(*ap, int); break;
    case T_LONG: a->v.i = va_arg(*ap, long); break;
    case T_ULONG: a->v.u = va_arg(*ap, unsigned long); break;
    case T_LLONG: a->v.i = va_arg(*ap, long long); break;
    case T_ULLONG: a->v.u = va_arg(*ap, unsigned long long); break;
    case T_STRING: a->v.p = va_arg(*ap, const char *); break;
    case T_WSTRING: a->v.p = va_arg(*ap, const uint16_t *); break;
    case T_POINTER: a->v.p = va_arg(*ap, const void *); break;
    case T_LE: case T_LF: case T_LG: a->v.ld = va_arg(*ap, long double); break;
    // T_E, T_F and T_G arrive as double.
    default: a->v.d = va_arg(*ap, double); break;
    }
}

// Sizes the argument array, checks that positions leave no gap and are
// read as one kind, and fetches every argument once in position order.
bool fetchArguments(rkvx_format_context *ctx, va_list args)
{
    int32_t highest = 0;
    for (int32_t i = 0; i < ctx->n_directives; i++) {
        const rkvx_directive &d = ctx->directives[i];
        // An index of 0 stands for an unused width or precision, so it never raises highest.
        for (int32_t index : {d.position, (d.flags & RKVX_F_WIDTH_ARG) ? d.width : 0,
                              (d.flags & RKVX_F_PREC_ARG) ? d.precision : 0})
            if (index > highest)
                highest = index;
    }
    // Each directive uses at most three indices: more than that leaves a
    // gap, found here before any allocation.
    if (highest > 3 * ctx->n_directives)
        return false;
    // Small lists use the inline local_args that the reset left in ctx->args. Only more indices
    // than RKVX_LOCAL_ARGS use the heap, which rkvx_vsnprintf_done frees.
    if (highest > RKVX_LOCAL_ARGS) {
        ctx->args = static_cast<rkvx_arg *>(malloc(sizeof(rkvx_arg) * size_t(highest)));
        if (ctx->args == nullptr)
            return false;
    }
    ctx->n_args = highest;
    // Every slot starts unclaimed (T_PERCENT), so claim can tell a first use and the check below
    // finds unused slots.
    for (int32_t i = 0; i < highest; i++)
        ctx->args[i].type = T_PERCENT;
    for (int32_t i = 0; i < ctx->n_directives; i++) {
        const rkvx_directive &d = ctx->directives[i];
        if ((d.flags & RKVX_F_WIDTH_ARG) && !claim(ctx->args, d.width, T_STAR))
            return false;
        if ((d.flags & RKVX_F_PREC_ARG) && !claim(ctx->args, d.precision, T_STAR))
            return false;
        if (d.type != T_PERCENT && !claim(ctx->args, d.position, d.type))
            return false;
    }
    // "%2$d" alone passes the bound above (2 <= 3) but fails here, because index 1 would have to
    // be fetched without a known type.
    for (int32_t i = 0; i < highest; i++)
        if (ctx->args[i].type == T_PERCENT)
            return false; // a gap: the argument list cannot be skipped
    va_list ap;
    // Fetches from a copy, so the caller's va_list is not advanced. Every argument is read once,
    // in index order, before any rendering.
    va_copy(ap, args);
    for (int32_t i = 0; i < highest; i++)
        fetch(&ctx->args[i], &ap);
    va_end(ap);
    return true;
}

// --- Render pass ------------------------------------------------------------

// Bounded output: writes what fits the room, counts everything.
struct Out {
    // room is one less than the buffer, so the NUL always fits. total keeps growing past room, so
    // the render can return the full length.
    char *buf;
    int64_t room;
    int64_t pos;   // bytes written
    int64_t total; // full length
    bool stopped;  // a wide string was cut: nothing more is written

    void put(const char *s, int64_t n)
    {
        total += n;
        if (stopped)
            return;
        // Copies only what still fits; the rest is counted in total and dropped.
        int64_t fit = room - pos < n ? room - pos : n;
        if (fit > 0) {
            memcpy(buf + pos, s, size_t(fit));
            pos += fit;
        }
    }
    void pad(char c, int64_t n)
    {
        // Once the output is full or stopped, padding is only counted, not built.
        if (stopped || pos >= room) {
            total += n > 0 ? n : 0;
            return;
        }
        char chunk[64];
        memset(chunk, c, sizeof chunk);
        // Writes the padding 64 bytes at a time; a zero or negative n writes nothing.
        for (; n > 0; n -= int64_t(sizeof chunk))
            put(chunk, n < int64_t(sizeof chunk) ? n : int64_t(sizeof chunk));
    }
};

// The settings of one directive, after any '*' values have been read from the arguments.
struct Params {
    char padChar;
    int32_t width;     // 0: no padding
    int32_t precision; // -1: none
    bool precisionGiven;
    bool left;
};

Params get_render_params(const rkvx_format_context *ctx, const rkvx_directive &d)
{
    Params p;
    // Zero padding applies only to T_SHORT..T_LG, which includes pointers and floating types, so
    // "%05s" pads with spaces.
    p.padChar = (d.flags & RKVX_F_ZERO) && d.type >= T_SHORT && d.type <= T_LG ? '0' : ' ';
    p.left = (d.flags & RKVX_F_LEFT) != 0;
    p.width = 0;
    if (d.flags & RKVX_F_WIDTH)
        p.width = d.width;
    else if (d.flags & RKVX_F_WIDTH_ARG)
        p.width = static_cast<int32_t>(ctx->args[d.width - 1].v.u);
    if (p.width < 0)
        p.width = 0;
    p.precisionGiven = (d.flags & (RKVX_F_PREC | RKVX_F_PREC_ARG)) != 0;
    if (d.flags & RKVX_F_PREC)
        p.precision = d.precision;
    else if (d.flags & RKVX_F_PREC_ARG)
        p.precision = static_cast<int32_t>(ctx->args[d.precision - 1].v.u);
    else
        p.precision = (d.type >= T_SHORT && d.type <= T_ULLONG) ? 1 : (d.type == T_F || d.type == T_LF) ? 6 : 0;
    return p;
}

// Text with padding to the width, on the side the flags ask for.
void padded(Out *out, const Params &p, const char *s, int64_t n)
{
    // Fill goes before the text with padChar, or after it with spaces when left-aligned.
    int64_t fill = p.width > n ? p.width - n : 0;
    if (!p.left)
        out->pad(p.padChar, fill);
    out->put(s, n);
    if (p.left)
        out->pad(' ', fill);
}

// Sign or prefix, zeros to the precision, digits, padded to the width.
void number(Out *out, const Params &p, const char *prefix, const char *digits, int64_t ndigits)
{
    int64_t plen = int64_t(strlen(prefix));
    // For "%+06d" of 42: prefix "+", precision 1 gives no zeros, body 3, fill 3, and the zero flag
    // puts the fill after the sign, giving "+00042". For "%6.4x" of 255: 2 zeros and 2 spaces of
    // fill, giving "  00ff".
    int64_t zeros = p.precision > ndigits ? p.precision - ndigits : 0;
    int64_t body = plen + zeros + ndigits;
    int64_t fill = p.width > body ? p.width - body : 0;
    if (!p.left && p.padChar == ' ')
        out->pad(' ', fill);
    out->put(prefix, plen);
    if (!p.left && p.padChar == '0')
        out->pad('0', fill);
    out->pad('0', zeros);
    out->put(digits, ndigits);
    if (p.left)
        out->pad(' ', fill);
}

int render_char(const rkvx_format_context *ctx, const rkvx_directive &d, Out *out)
{
    Params p = get_render_params(ctx, d);
    // "%%" prints '%' through the same padding path, so "%3%" gives "  %".
    char c = d.type == T_PERCENT ? '%' : static_cast<char>(ctx->args[d.position - 1].v.i);
    padded(out, p, &c, 1);
    return 0;
}

int render_wchar(const rkvx_format_context *ctx, const rkvx_directive &d, Out *out)
{
    Params p = get_render_params(ctx, d);
    char mb[8];
    // The character is converted for the context's codeset. A failed conversion ends the whole
    // render with -1.
    int n = rkvx_wctomb(ctx->codeset, mb, static_cast<uint16_t>(ctx->args[d.position - 1].v.u));
    if (n < 0)
        return -1;
    padded(out, p, mb, n);
    return 0;
}

// A wide string converted character by character; when it does not fit,
// the output ends after its last whole character.
int renderWideString(const rkvx_format_context *ctx, const Params &p, const uint16_t *ws, Out *out)
{
    // The first pass measures in bytes and stops before any character that would exceed the
    // precision, so the precision never splits a multibyte character. A null string measures 0.
    int64_t len = 0;
    for (const uint16_t *w = ws; w != nullptr && *w != 0; w++) {
        char mb[8];
        int n = rkvx_wctomb(ctx->codeset, mb, *w);
        if (n < 0)
            return -1;
        if (p.precisionGiven && len + n > p.precision)
            break;
        len += n;
    }
    int64_t fill = p.width > len ? p.width - len : 0;
    if (!p.left)
        out->pad(' ', fill);
    // The second pass converts the same characters again and writes exactly len bytes.
    for (int64_t done = 0; done < len; ws++) {
        char mb[8];
        int n = rkvx_wctomb(ctx->codeset, mb, *ws);
        // A character that no longer fits whole sets stopped before put, so it is never written in
        // part. Every later byte of the whole output is then only counted.
        if (!out->stopped && out->room - out->pos < n)
            out->stopped = true;
        out->put(mb, n);
        done += n;
    }
    if (p.left)
        out->pad(' ', fill);
    return 0;
}

int render_string(const rkvx_format_context *ctx, const rkvx_directive &d, Out *out)
{
    Params p = get_render_params(ctx, d);
    // A '*' precision above 2^31-1 turns negative, and the string then prints as empty, padded to
    // the width.
    if (p.precisionGiven && p.precision < 0) {
        padded(out, p, "", 0);
        return 0;
    }
    if (d.type == T_WSTRING)
        return renderWideString(ctx, p, static_cast<const uint16_t *>(ctx->args[d.position - 1].v.p), out);
    const char *s = static_cast<const char *>(ctx->args[d.position - 1].v.p);
    int64_t n = 0;
    if (s != nullptr)
        n = p.precisionGiven ? int64_t(strnlen(s, size_t(p.precision))) : int64_t(strlen(s));
    padded(out, p, s, n);
    return 0;
}

// Digits from the least significant end; the sign is applied per digit so
// the most negative value needs no negation.
int64_t decimalDigits(int64_t v, char *end)
{
    // Zero yields no digits. The default precision of 1 then makes number() print a single '0',
    // while "%.0d" of 0 prints nothing.
    char *p = end;
    while (v != 0) {
        // % truncates toward zero, so for a negative v the digit is 0..-9 and its absolute value
        // is used; v /= 10 moves toward zero from either side.
        int digit = static_cast<int>(v % 10);
        *--p = static_cast<char>('0' + (digit < 0 ? -digit : digit));
        v /= 10;
    }
    return end - p;
}

int render_longlong(const rkvx_format_context *ctx, const rkvx_directive &d, Out *out)
{
    Params p = get_render_params(ctx, d);
    // A negative precision from a '*' argument falls back to 1.
    if (p.precision < 0)
        p.precision = 1;
    int64_t v = signedValue(ctx->args[d.position - 1]);
    char digits[32];
    int64_t n = decimalDigits(v, digits + sizeof digits);
    // A minus sign wins, then "+", then " " when several apply.
    const char *sign = v < 0 ? "-" : (d.flags & RKVX_F_PLUS) ? "+" : (d.flags & RKVX_F_SPACE) ? " " : "";
    number(out, p, sign, digits + sizeof digits - n, n);
    return 0;
}

int render_ulonglong(const rkvx_format_context *ctx, const rkvx_directive &d, Out *out)
{
    Params p = get_render_params(ctx, d);
    if (p.precision < 0)
        p.precision = 1;
    const rkvx_arg &a = ctx->args[d.position - 1];
    // A pointer prints its address. Other types are masked to their fetched width, so "%1$hd %1$x"
    // of -1 prints "-1 ffff".
    uint64_t v = d.type == T_POINTER ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a.v.p))
                                     : unsignedValue(a);
    unsigned base = (d.flags & RKVX_F_OCTAL) ? 8 : (d.flags & (RKVX_F_HEX | RKVX_F_HEXUPPER)) ? 16 : 10;
    const char *set = (d.flags & RKVX_F_HEXUPPER) ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[32];
    char *end = digits + sizeof digits;
    char *q = end;
    for (uint64_t x = v; x != 0; x /= base)
        *--q = set[x % base];
    int64_t n = end - q;
    const char *prefix = "";
    // With '#', a non-zero hex value gets "0x" or "0X". A non-zero octal value gets a leading zero
    // by raising the precision to n+1: 8 is "10" (n 2), and precision 3 gives "010". For 'p',
    // setConversion already set '#' and hex.
    if ((d.flags & RKVX_F_ALT) && v != 0) {
        if (base == 16)
            prefix = (d.flags & RKVX_F_HEXUPPER) ? "0X" : "0x";
        else if (base == 8 && p.precision < n + 1)
            p.precision = static_cast<int32_t>(n + 1);
    }
    number(out, p, prefix, q, n);
    return 0;
}

int render_double(const rkvx_format_context *ctx, const rkvx_directive &d, Out *out)
{
    char fmt[24];
    char *f = fmt;
    *f++ = '%';
    const struct {
        uint32_t flag;
        char c;
    } order[] = {{RKVX_F_ZERO, '0'}, {RKVX_F_ALT, '#'}, {RKVX_F_LEFT, '-'},
                 {RKVX_F_SPACE, ' '}, {RKVX_F_PLUS, '+'}, {RKVX_F_GROUP, '\''}};
    for (const auto &o : order)
        if (d.flags & o.flag)
            *f++ = o.c;
    Params p = get_render_params(ctx, d);
    bool hasWidth = (d.flags & (RKVX_F_WIDTH | RKVX_F_WIDTH_ARG)) != 0;
    if (hasWidth)
        *f++ = '*';
    if (p.precisionGiven) {
        *f++ = '.';
        *f++ = '*';
    }
    // The value keeps the size it was fetched with; the directive gives
    // the conversion.
    const rkvx_arg &a = ctx->args[d.position - 1];
    bool isLong = a.type >= T_LE;
    if (isLong)
        *f++ = 'L';
    static const char letters[] = "efg";
    // The letter comes from the directive's type minus its own base, T_E or T_LE, giving 0, 1 or 2
    // for e, f or g. RKVX_F_UPPER turns it into 'E' or 'G'.
    char c = letters[(d.type - (d.type >= T_LE ? T_LE : T_E))];
    *f++ = (d.flags & RKVX_F_UPPER) ? static_cast<char>(c - 'a' + 'A') : c;
    *f = '\0';
    char small[128];
    // Width and precision go first when given; the value follows.
    auto format = [&](char *buf, size_t size) {
        // Each call shape passes exactly the int arguments that the '*' marks in fmt ask for,
        // followed by the value.
        if (isLong) {
            if (hasWidth && p.precisionGiven) return snprintf(buf, size, fmt, p.width, p.precision, a.v.ld);
            if (hasWidth) return snprintf(buf, size, fmt, p.width, a.v.ld);
            if (p.precisionGiven) return snprintf(buf, size, fmt, p.precision, a.v.ld);
            return snprintf(buf, size, fmt, a.v.ld);
        }
        if (hasWidth && p.precisionGiven) return snprintf(buf, size, fmt, p.width, p.precision, a.v.d);
        if (hasWidth) return snprintf(buf, size, fmt, p.width, a.v.d);
        if (p.precisionGiven) return snprintf(buf, size, fmt, p.precision, a.v.d);
        return snprintf(buf, size, fmt, a.v.d);
    };
    int n = format(small, sizeof small);
    if (n < 0)
        return -1;
    // snprintf returns the full length, so 128 or more means small was cut. The text is then
    // formatted again into a heap buffer of n + 1 bytes.
    if (size_t(n) < sizeof small) {
        out->put(small, n);
        return 0;
    }
    char *big = static_cast<char *>(malloc(size_t(n) + 1));
    if (big == nullptr)
        return -1;
    format(big, size_t(n) + 1);
    out->put(big, n);
    free(big);
    return 0;
}

// A renderer returns 0, or -1 when a conversion fails, which stops the whole render.
typedef int (*RenderFn)(const rkvx_format_context *, const rkvx_directive &, Out *);

// Indexed by Type, from T_CHAR (0) to T_PERCENT (19). T_PERCENT shares render_char, and T_POINTER
// uses render_ulonglong.
const RenderFn render[20] = {
    render_char, render_wchar, render_string, render_string, render_longlong,
    render_ulonglong, render_longlong, render_ulonglong, render_longlong, render_ulonglong,
    render_longlong, render_ulonglong, render_ulonglong, render_double, render_double,
    render_double, render_double, render_double, render_double, render_char,
};

// Points the context back at its inline arrays with nothing in use. Any heap arrays must be freed
// first, as rkvx_vsnprintf_done does.
void resetContext(rkvx_format_context *ctx)
{
    ctx->directives = ctx->local_directives;
    ctx->cap_directives = RKVX_LOCAL_DIRECTIVES;
    ctx->n_directives = 0;
    ctx->args = ctx->local_args;
    ctx->n_args = 0;
}

} // namespace

extern "C" {

int rkvx_vsnprintf_parse(rkvx_format_context *ctx, rkvx_codeset codeset, const char *format,
                         va_list args)
{
    // Every field the engine uses is set here, so the caller need not initialise the context.
    resetContext(ctx);
    ctx->codeset = codeset;
    ctx->format = format;
    // On any failure the context is released here, so the caller calls rkvx_vsnprintf_done only
    // after a 0 return.
    if (format == nullptr || !splitDirectives(ctx)) {
        rkvx_vsnprintf_done(ctx);
        return -1;
    }
    assignPositions(ctx);
    if (!fetchArguments(ctx, args)) {
        rkvx_vsnprintf_done(ctx);
        return -1;
    }
    // After success the arguments are held in the context, so render can run any number of times
    // without the va_list.
    return 0;
}

int rkvx_vsnprintf_render(rkvx_format_context *ctx, char *buffer, int size)
{
    // One byte is held back for the NUL. A null buffer or a size of 0 or less gives room 0, which
    // only measures.
    Out out = {buffer, size > 0 && buffer != nullptr ? size - 1 : 0, 0, 0, false};
    const char *literal = ctx->format;
    for (int32_t i = 0; i < ctx->n_directives; i++) {
        const rkvx_directive &d = ctx->directives[i];
        // Literal text runs from the previous directive's end up to this directive's '%' and is
        // copied as is.
        out.put(literal, d.start - literal);
        if (render[d.type](ctx, d, &out) != 0)
            return -1;
        literal = d.end;
    }
    out.put(literal, int64_t(strlen(literal)));
    // The NUL goes right after the bytes written, at most at index size - 1.
    if (size > 0 && buffer != nullptr)
        buffer[out.pos] = '\0';
    // Returns the full length, not the written one. A length above 2^31-1 cannot be an int and
    // gives -1.
    return out.total > 0x7fffffff ? -1 : static_cast<int>(out.total);
}

void rkvx_vsnprintf_done(rkvx_format_context *ctx)
{
    if (ctx->directives != ctx->local_directives)
        free(ctx->directives);
    if (ctx->args != ctx->local_args)
        free(ctx->args);
    resetContext(ctx);
}

int rkvx_vsnprintf_cs(char *buffer, int size, rkvx_codeset codeset, const char *format, va_list args)
{
    rkvx_format_context ctx;
    if (rkvx_vsnprintf_parse(&ctx, codeset, format, args) != 0)
        return -1;
    // A size too small still returns the full length, with the buffer holding the cut text.
    int n = rkvx_vsnprintf_render(&ctx, buffer, size);
    rkvx_vsnprintf_done(&ctx);
    return n;
}

int rkvx_vsnprintf(char *buffer, int size, const char *format, va_list args)
{
    // A null codeset is passed through to rkvx_wctomb for any wide conversions.
    return rkvx_vsnprintf_cs(buffer, size, nullptr, format, args);
}

int rkvx_snprintf_cs(char *buffer, int size, rkvx_codeset codeset, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vsnprintf_cs(buffer, size, codeset, format, args);
    va_end(args);
    return n;
}

int rkvx_snprintf(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vsnprintf_cs(buffer, size, nullptr, format, args);
    va_end(args);
    return n;
}

int rkvx_vasprintf_cs(char **result, rkvx_codeset codeset, const char *format, va_list args)
{
    *result = nullptr;
    rkvx_format_context ctx;
    if (rkvx_vsnprintf_parse(&ctx, codeset, format, args) != 0)
        return -1;
    // The first render only measures. The second writes into exactly n + 1 bytes and must give the
    // same length; otherwise the text is freed, *result stays null and -1 is returned.
    int n = rkvx_vsnprintf_render(&ctx, nullptr, 0);
    char *text = n >= 0 ? static_cast<char *>(malloc(size_t(n) + 1)) : nullptr;
    if (text != nullptr && rkvx_vsnprintf_render(&ctx, text, n + 1) == n) {
        *result = text;
    } else {
        free(text);
        n = -1;
    }
    rkvx_vsnprintf_done(&ctx);
    return n;
}

int rkvx_vasprintf(char **result, const char *format, va_list args)
{
    return rkvx_vasprintf_cs(result, nullptr, format, args);
}

int rkvx_asprintf_cs(char **result, rkvx_codeset codeset, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vasprintf_cs(result, codeset, format, args);
    va_end(args);
    return n;
}

int rkvx_asprintf(char **result, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = rkvx_vasprintf_cs(result, nullptr, format, args);
    va_end(args);
    return n;
}

// Releases text made by the allocating forms, which use malloc.
void rkvx_asprintf_free(char *text)
{
    free(text);
}

} // extern "C"
