// Parsing of a format into literal and conversion segments, and the listing
// of the arguments a format uses.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zov/lib/zov_fmt_internal.h"

namespace zovfmt {
namespace {

// Each growth adds 20 segments, so the first overflow moves the 20 inline segments into a heap
// array of 40.
constexpr int SEGMENT_STEP = 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits, saturating just above the largest argument number
// and width an output can have.
int read_number(const char **p)
{
    // The 64-bit total is clamped at INT32_MAX after every digit, so n * 10 + 9 can never overflow
    // and a long run such as "99999999999" reads as INT32_MAX, which explicit_arg then rejects as
    // an argument number.
    int64_t n = 0;
    while (is_digit(**p)) {
        n = n * 10 + (**p - '0');
        if (n > INT32_MAX)
            n = INT32_MAX;
        ++*p;
    }
    return static_cast<int>(n);
}

Segment *new_segment(Parsed *p)
{
    // The first growth must malloc and copy the inline segments; later growths realloc the heap
    // array. On failure the old array stays in p for free_parsed, and no_memory makes parse_format
    // return false.
    if (p->count == p->room) {
        int room = p->room + SEGMENT_STEP;
        void *grown = p->segs == p->inline_segs ? std::malloc(sizeof(Segment) * room)
                                                : std::realloc(p->segs, sizeof(Segment) * room);
        if (!grown) {
            p->no_memory = true;
            return nullptr;
        }
        if (p->segs == p->inline_segs)
            std::memcpy(grown, p->inline_segs, sizeof p->inline_segs);
        p->segs = static_cast<Segment *>(grown);
        p->room = room;
    }
    // Zeroing gives kind 0, no argument and no flags; precision -1 marks no precision.
    Segment *s = &p->segs[p->count++];
    std::memset(s, 0, sizeof *s);
    s->precision = -1;
    return s;
}

// Empty runs add no segment, so "%d%d" parses into exactly two segments. The text points into the
// format, which must outlive the parse.
bool add_text(Parsed *p, const char *text, size_t len)
{
    if (len == 0)
        return true;
    Segment *s = new_segment(p);
    if (!s)
        return false;
    s->text = text;
    s->length = static_cast<unsigned>(len);
    return true;
}

unsigned type_code(char conv, char len)
{
    switch (conv) {
    case 'd':
        // 'L' here means both "ll" and "L", because read_spec stores "ll" as 'L'; so %lld and %Ld
        // are both ZOV_ARG_LLONG.
        return len == 'h' ? ZOV_ARG_SHORT : len == 'l' ? ZOV_ARG_LONG : len == 'L' ? ZOV_ARG_LLONG : ZOV_ARG_INT;
    case 'o': case 'u': case 'x': case 'X':
        return len == 'h' ? ZOV_ARG_USHORT : len == 'l' ? ZOV_ARG_ULONG : len == 'L' ? ZOV_ARG_ULLONG : ZOV_ARG_UINT;
    case 'c':
        return ZOV_ARG_INT;
    case 'C':
        return ZOV_ARG_WCHAR;
    case 's':
        return ZOV_ARG_STRING;
    case 'S':
        return ZOV_ARG_WSTRING;
    case 'p':
        return ZOV_ARG_POINTER;
    case 'n':
        return len == 'h' ? ZOV_ARG_PSHORT : len == 'l' ? ZOV_ARG_PLONG : len == 'L' ? ZOV_ARG_PLLONG : ZOV_ARG_PINT;
    default: // e E f g G
        return len == 'L' ? ZOV_ARG_LDOUBLE : ZOV_ARG_DOUBLE;
    }
}

// Argument counters of a parse: the next sequential argument and the
// highest explicit argument number.
struct Counters {
    // sequential counts unnumbered arguments; highest is the largest number taken either way;
    // numbered records any "n$".
    int sequential = 0;
    int highest = 0;
    bool numbered = false;
};

// Notes an explicit argument number; false beyond the limit.
bool explicit_arg(Parsed *p, Counters *c, int n)
{
    // Sequential numbers also pass through here, so a format with 4097 unnumbered conversions
    // fails as well.
    if (n > ZOV_FMT_MAX_ARG) {
        p->failed = true;
        return false;
    }
    if (n > c->highest)
        c->highest = n;
    return true;
}

bool numbered_arg(Parsed *p, Counters *c, int n)
{
    c->numbered = true;
    return explicit_arg(p, c, n);
}

bool next_arg(Parsed *p, Counters *c, int *n)
{
    *n = ++c->sequential;
    return explicit_arg(p, c, *n);
}

enum class Step { Done, Broken, Failed };

// A '*' width or precision: "*n$" or '*' alone; "*n" without '$' breaks.
Step star_arg(const char **q, Parsed *p, Counters *c, int *arg)
{
    ++*q;
    if (is_digit(**q)) {
        int n = read_number(q);
        // "*0$", or "*3" with no '$', breaks the conversion, and parse_format turns it into
        // literal text.
        if (n == 0 || **q != '$')
            return Step::Broken;
        ++*q;
        *arg = n;
        return numbered_arg(p, c, n) ? Step::Done : Step::Failed;
    }
    return next_arg(p, c, arg) ? Step::Done : Step::Failed;
}

// The F_* bit of a flag character; 0 for any other.
unsigned flag_bit(char c)
{
    switch (c) {
    case '-': return F_LEFT;
    case '+': return F_PLUS;
    case ' ': return F_SPACE;
    case '#': return F_ALT;
    case '0': return F_ZERO;
    case '\'': return F_GROUP;
    default: return 0;
    }
}

bool is_conversion(char c)
{
    switch (c) {
    case '%': case 'C': case 'E': case 'G': case 'S': case 'X': case 'c': case 'd': case 'e':
    case 'f': case 'g': case 'i': case 'n': case 'o': case 'p': case 's': case 'u': case 'x':
        return true;
    default:
        return false;
    }
}

// Reads one conversion after its '%' into s; *q ends after it.
Step read_spec(const char **q, Parsed *p, Counters *c, Segment *s)
{
    const char *f = *q;
    int position = 0;
    // A leading nonzero run is an argument position when '$' follows, else a width; '0' is
    // excluded because it is a flag.
    if (*f != '0' && is_digit(*f)) {
        int n = read_number(&f);
        if (*f == '$') {
            ++f;
            position = n;
            if (!numbered_arg(p, c, n))
                return Step::Failed;
        } else {
            s->width = n;
        }
    }
    const char *flags = f;
    for (unsigned bit; (bit = flag_bit(*f)) != 0; ++f)
        s->flags |= bit;
    // For example "%5-d" reads width 5 and then the '-' flag.
    if (s->width && (f != flags || *f == '*'))
        p->nonstandard = true; // C printf takes no flags or '*' after the width
    if (*f == '*') {
        Step st = star_arg(&f, p, c, &s->width_arg);
        if (st != Step::Done)
            return (*q = f, st);
        s->kind |= KIND_WIDTH_ARG;
    } else if (is_digit(*f)) {
        int n = read_number(&f);
        if (n)
            s->width = n;
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            Step st = star_arg(&f, p, c, &s->prec_arg);
            if (st != Step::Done)
                return (*q = f, st);
            s->kind |= KIND_PREC_ARG;
        } else {
            bool negative = *f == '-';
            if (negative) {
                ++f;
                p->nonstandard = true;
            }
            int n = read_number(&f);
            // A negative precision is stored as -n - 1, so even ".-0" becomes -1 and ".-3" becomes
            // -4; a '.' with no digits gives 0.
            s->precision = negative ? -n - 1 : n;
        }
    }
    // "hh" is not recognized: the second 'h' is taken as the conversion character, which breaks
    // the conversion.
    if (*f == 'h' || *f == 'L') {
        s->length_mod = *f++;
    } else if (*f == 'l') {
        ++f;
        s->length_mod = 'l';
        if (*f == 'l') {
            ++f;
            s->length_mod = 'L';
        }
    }
    char conv = *f;
    // The broken text ends after the bad character, or at the terminator, so a trailing "%5"
    // becomes the literal "%5".
    if (!is_conversion(conv)) {
        *q = conv ? f + 1 : f;
        return Step::Broken;
    }
    *q = f + 1;
    if (conv == 'i')
        conv = 'd';
    // %lc and %ls become the wide conversions 'C' and 'S'.
    if (s->length_mod == 'l' && (conv == 'c' || conv == 's'))
        conv = conv == 'c' ? 'C' : 'S';
    s->conversion = conv;
    // "%%" takes no argument. "%1$%" still records argument 1 as used, so argument_types later
    // finds it has no type and the format is refused.
    if (conv == '%')
        return Step::Done;
    s->kind |= KIND_VALUE;
    // Any '*' arguments were numbered first, so "%*d" has width argument 1 and value argument 2.
    if (position) {
        s->value_arg = position;
    } else if (!next_arg(p, c, &s->value_arg)) {
        return Step::Failed;
    }
    s->type = type_code(conv, s->length_mod);
    return Step::Done;
}

} // namespace

bool parse_format(const char *fmt, Parsed *p)
{
    Counters c;
    const char *f = fmt;
    while (*f) {
        const char *pct = std::strchr(f, '%');
        if (!pct)
            pct = f + std::strlen(f);
        if (!add_text(p, f, pct - f))
            return false;
        if (!*pct)
            break;
        // The snapshot lets a broken conversion give back the argument numbers it had already
        // taken.
        Counters before = c;
        Segment *s = new_segment(p);
        if (!s)
            return false;
        const char *q = pct + 1;
        Step st = read_spec(&q, p, &c, s);
        if (st == Step::Failed)
            return false;
        if (st == Step::Broken) {
            // Literal text through the breaking character (or to the end of
            // the format); the conversion used no arguments.
            c = before;
            p->nonstandard = true;
            // The segment becomes literal text from the '%' through the breaking character, so
            // "%y" prints as "%y".
            std::memset(s, 0, sizeof *s);
            s->text = pct;
            s->length = static_cast<unsigned>(q - pct);
        }
        f = q;
    }
    // For "%3$d %d", sequential is 1 and highest is 3, so nargs is 3. The format is also
    // nonstandard, and argument 2 is never used, so argument_types fails.
    p->nargs = std::max(c.sequential, c.highest);
    if (c.numbered && c.sequential > 0)
        p->nonstandard = true;
    return true;
}

void free_parsed(Parsed *p)
{
    // free_parsed resets p to its inline array, so p can be parsed into again.
    if (p->segs != p->inline_segs)
        std::free(p->segs);
    p->segs = p->inline_segs;
    p->count = 0;
    p->room = INLINE_SEGMENTS;
}

namespace {

// How an argument of a type is taken from the list: types of one class
// may share an argument number, types of different classes may not (an
// integer would be taken for a pointer).
unsigned fetch_class(unsigned type)
{
    // Int-sized types share one class and long and long long share another, so "%1$d %1$u" is
    // accepted but "%1$d %1$s" is not.
    switch (type) {
    case ZOV_ARG_INT: case ZOV_ARG_SHORT: case ZOV_ARG_UINT: case ZOV_ARG_USHORT: case ZOV_ARG_WCHAR:
        return ZOV_ARG_INT;
    case ZOV_ARG_LONG: case ZOV_ARG_ULONG: case ZOV_ARG_LLONG: case ZOV_ARG_ULLONG:
        return ZOV_ARG_LLONG;
    default:
        return type;
    }
}

bool set_type(unsigned *types, int arg, unsigned type)
{
    if (types[arg] && fetch_class(types[arg]) != fetch_class(type))
        return false;
    // Within a class the later use wins: "%1$hd %1$d" leaves ZOV_ARG_INT.
    types[arg] = type;
    return true;
}

} // namespace

bool argument_types(const Parsed &p, unsigned *types)
{
    for (int i = 0; i <= p.nargs; ++i)
        types[i] = 0;
    for (int i = 0; i < p.count; ++i) {
        const Segment &s = p.segs[i];
        if (((s.kind & KIND_WIDTH_ARG) && !set_type(types, s.width_arg, ZOV_ARG_INT))
            || ((s.kind & KIND_PREC_ARG) && !set_type(types, s.prec_arg, ZOV_ARG_INT))
            || ((s.kind & KIND_VALUE) && !set_type(types, s.value_arg, s.type)))
            return false;
    }
    // An argument number that no conversion uses leaves its entry 0; such a gap means later
    // arguments cannot be fetched.
    for (int i = 1; i <= p.nargs; ++i)
        if (!types[i])
            return false;
    return true;
}

} // namespace zovfmt

using namespace zovfmt;

extern "C" int zov_fmt_list(const char *fmt, unsigned options, zov_fmt_use *uses, int max)
{
    // A null format, a failed parse, a failed allocation, a strict-mode refusal or a type conflict
    // all return -1.
    if (!fmt)
        return -1;
    Parsed p;
    int n = -1;
    if (parse_format(fmt, &p)) {
        // nargs + 1 entries keep types indexed by argument number; a format with no arguments
        // still allocates one.
        unsigned *types = static_cast<unsigned *>(std::malloc(sizeof(unsigned) * (p.nargs + 1)));
        bool refused = (options & ZOV_FMT_STRICT) && p.nonstandard;
        if (types && !refused && argument_types(p, types)) {
            n = 0;
            for (int i = 0; i < p.count && n >= 0; ++i) {
                const Segment &s = p.segs[i];
                if ((options & ZOV_FMT_REFUSE_N) && s.conversion == 'n') {
                    n = -1;
                    break;
                }
                // Uses past max are counted but not stored, so a call with max 0 returns the
                // number of entries needed.
                auto put = [&](int arg, unsigned type) {
                    if (n < max)
                        uses[n] = zov_fmt_use{arg, type};
                    ++n;
                };
                // Width, precision, then value: the order in which one conversion takes its
                // arguments.
                if (s.kind & KIND_WIDTH_ARG)
                    put(s.width_arg, ZOV_ARG_INT);
                if (s.kind & KIND_PREC_ARG)
                    put(s.prec_arg, ZOV_ARG_INT);
                if (s.kind & KIND_VALUE)
                    put(s.value_arg, s.type);
            }
        }
        std::free(types);
    }
    // The parse is freed even after a failure, since a grown segment array may already be
    // allocated.
    free_parsed(&p);
    return n;
}
