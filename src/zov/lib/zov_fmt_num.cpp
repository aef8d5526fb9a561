// Integer and floating-point conversions of the formatting engine, with the
// locale's decimal point and digit grouping.
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zov/lib/zov_fmt_internal.h"

namespace zovfmt {
namespace {

// Significant digits the floating-point conversions take from the C library.
constexpr int MAX_DIGITS = 16;
// Integer digits of a double (DBL_MAX has 309) plus a carry, and fraction
// digits down to the smallest subnormal (324 places) plus MAX_DIGITS.
constexpr int MAX_INT_DIGITS = DBL_MAX_10_EXP + 2;
constexpr int MAX_FRAC_DIGITS = 330 + MAX_DIGITS;

// Positions (digits from the left) after which a separator goes, for a run
// of n digits grouped by the locale; returns how many, 0 without grouping.
int group_splits(size_t n, int *splits, size_t *sep_len)
{
    const struct lconv *lc = std::localeconv();
    *sep_len = std::strlen(lc->thousands_sep);
    const char *g = lc->grouping;
    auto ends = [](char v) { return v <= 0 || v == CHAR_MAX || static_cast<unsigned char>(v) >= 255; };
    if (!*sep_len || ends(*g))
        return 0;
    int from_right[MAX_INT_DIGITS];
    int count = 0;
    size_t left = n;
    int size = *g;
    while (left > static_cast<size_t>(size)) {
        left -= size;
        from_right[count++] = static_cast<int>(left);
        if (g[1])
            ++g;
        if (ends(*g))
            break;
        size = *g;
    }
    for (int i = 0; i < count; ++i)
        splits[i] = from_right[count - 1 - i];
    return count;
}

} // namespace

size_t grouped_length(size_t ndigits)
{
    int splits[MAX_INT_DIGITS];
    size_t sep_len;
    return ndigits + group_splits(ndigits, splits, &sep_len) * sep_len;
}

bool put_grouped(Sink *s, const char *digits, size_t ndigits)
{
    int splits[MAX_INT_DIGITS];
    size_t sep_len;
    int count = group_splits(ndigits, splits, &sep_len);
    const char *sep = std::localeconv()->thousands_sep;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (!sink_put(s, digits + at, splits[i] - at, 0, ' ') || !sink_put(s, sep, sep_len, 0, ' '))
            return false;
        at = splits[i];
    }
    return sink_put(s, digits + at, ndigits - at, 0, ' ');
}

namespace {

// The parts of a converted number in output order; the sign and any
// padding come first, zero padding between the sign and the integer digits.
struct Parts {
    char sign[1];
    size_t sign_len = 0;
    const char *prefix = "";      // "0x" / "0X"
    int64_t zeros = 0;            // zeros before the integer digits
    const char *digits = "";
    size_t ndigits = 0;
    bool grouped = false;
    bool point = false;
    const char *frac = "";
    size_t frac_len = 0;
    int64_t frac_zeros = 0;
    const char *exp = "";
    size_t exp_len = 0;
};

int64_t body_length(const Parts &p, size_t point_len)
{
    return static_cast<int64_t>(p.sign_len + std::strlen(p.prefix)) + p.zeros
         + static_cast<int64_t>(p.grouped ? grouped_length(p.ndigits) : p.ndigits)
         + (p.point ? static_cast<int64_t>(point_len) : 0) + static_cast<int64_t>(p.frac_len)
         + p.frac_zeros + static_cast<int64_t>(p.exp_len);
}

// Pads to the width and writes the parts: spaces, sign or prefix, zeros,
// digits, point, fraction, zeros, exponent, spaces.
bool emit(Sink *s, Parts p, unsigned flags, int width, bool zero_pad)
{
    const char *point = p.point ? std::localeconv()->decimal_point : "";
    size_t point_len = std::strlen(point);
    int64_t pad = width - body_length(p, point_len);
    int64_t before = 0, after = 0;
    if (pad > 0) {
        if (flags & F_LEFT)
            after = pad;
        else if (zero_pad)
            p.zeros += pad;
        else
            before = pad;
    }
    bool ok = sink_fill(s, before, ' ') && sink_put(s, p.sign, p.sign_len, 0, ' ')
           && sink_put(s, p.prefix, std::strlen(p.prefix), 0, ' ') && sink_fill(s, p.zeros, '0')
           && (p.grouped ? put_grouped(s, p.digits, p.ndigits) : sink_put(s, p.digits, p.ndigits, 0, ' '))
           && (!p.point || sink_put(s, point, point_len, 0, ' '))
           && sink_put(s, p.frac, p.frac_len, 0, ' ') && sink_fill(s, p.frac_zeros, '0')
           && sink_put(s, p.exp, p.exp_len, 0, ' ');
    return ok && sink_fill(s, after, ' ');
}

void set_sign(Parts *p, bool negative, unsigned flags)
{
    char c = negative ? '-' : (flags & F_PLUS) ? '+' : (flags & F_SPACE) ? ' ' : 0;
    if (c) {
        p->sign[0] = c;
        p->sign_len = 1;
    }
}

} // namespace

bool print_integer(Sink *s, const Segment &seg, int width, int precision, int64_t value)
{
    char conv = seg.conversion == 'p' ? 'X' : seg.conversion;
    unsigned flags = seg.flags;
    if (precision < 0)
        precision = 1;
    else
        flags &= ~F_ZERO;
    if (precision == 0 && value == 0)
        return true;
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char *set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    bool negative = conv == 'd' && value < 0;
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buf[24];
    char *end = buf + sizeof buf, *d = end;
    for (; mag; mag /= base)
        *--d = set[mag % base];
    Parts p;
    p.digits = d;
    p.ndigits = static_cast<size_t>(end - d);
    if (conv == 'd')
        set_sign(&p, negative, flags);
    p.zeros = precision > static_cast<int>(p.ndigits) ? precision - static_cast<int64_t>(p.ndigits) : 0;
    if (flags & F_ALT) {
        if (conv == 'o' && p.zeros == 0)
            p.zeros = 1;
        if (base == 16 && p.ndigits)
            p.prefix = conv == 'X' ? "0X" : "0x";
    }
    p.grouped = (flags & F_GROUP) && (conv == 'd' || conv == 'u');
    if (!p.grouped && p.zeros == 0 && !*p.prefix
        && width <= static_cast<int64_t>(p.sign_len + p.ndigits)) {
        // Nothing to pad or group: the sign and digits go out in one piece.
        if (p.sign_len)
            *--d = p.sign[0];
        return sink_put(s, d, static_cast<size_t>(end - d), 0, ' ');
    }
    return emit(s, p, flags, width, flags & F_ZERO);
}

namespace {

// n significant digits of the magnitude x (n <= MAX_DIGITS), rounded by the
// C library, and the decimal exponent d: x = 0.digits x 10^d. Zero gives
// zeros and d = 1.
int gen_digits(double x, int n, char *out)
{
    if (x == 0) {
        std::memset(out, '0', n);
        return 1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", n - 1, static_cast<long double>(x));
    const char *t = text;
    int got = 0;
    for (; *t && *t != 'e' && got < n; ++t)
        if (*t >= '0' && *t <= '9')
            out[got++] = *t;
    std::memset(out + got, '0', n - got);
    const char *e = std::strchr(text, 'e');
    return (e ? std::atoi(e + 1) : 0) + 1;
}

// Writes the exponent part: the character, its sign, at least two digits.
size_t format_exponent(char *out, char echar, int e)
{
    return static_cast<size_t>(std::snprintf(out, 8, "%c%c%02d", echar, e < 0 ? '-' : '+', e < 0 ? -e : e));
}

// Rounds the digit run [digits, digits + keep) half-up by the digit after
// it; a carry out of the first digit is written in digits[-1] and reported.
bool round_at(char *digits, int keep, int avail)
{
    if (keep >= avail || digits[keep] <= '4')
        return false;
    for (int i = keep - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits[-1] = '1';
    return true;
}

// Strips trailing zeros of the fraction (and the point with no fraction).
void strip_fraction(Parts *p)
{
    p->frac_zeros = 0;
    while (p->frac_len && p->frac[p->frac_len - 1] == '0')
        --p->frac_len;
    if (!p->frac_len)
        p->point = false;
}

struct FloatWork {
    char digits[MAX_DIGITS + 1];
    char exp[8];
    // spare position, integer digits and fraction digits of 'f' and 'g'
    char fixed[1 + MAX_INT_DIGITS + MAX_FRAC_DIGITS];
};

// The exponential form: one digit, fraction places, exponent.
void exponential(Parts *p, FloatWork *w, double x, int n, int places, char echar, bool alt)
{
    int d = gen_digits(x, n, w->digits + 1);
    p->digits = w->digits + 1;
    p->ndigits = 1;
    p->point = places > 0 || alt;
    p->frac = w->digits + 2;
    p->frac_len = places < n - 1 ? places : n - 1;
    p->frac_zeros = places - static_cast<int64_t>(p->frac_len);
    p->exp = w->exp;
    p->exp_len = format_exponent(w->exp, echar, x == 0 ? 0 : d - 1);
}

// The fixed form of 'f' with places fraction digits from MAX_DIGITS
// significant digits, rounded at the cut.
void fixed_f(Parts *p, FloatWork *w, double x, int places)
{
    char gen[MAX_DIGITS];
    int d = gen_digits(x, MAX_DIGITS, gen);
    char *start = w->fixed + 1;
    int int_len, frac_avail;
    if (d > 0) {
        int take = d < MAX_DIGITS ? d : MAX_DIGITS;
        std::memcpy(start, gen, take);
        std::memset(start + take, '0', d - take);
        int_len = d;
        frac_avail = MAX_DIGITS - take;
        std::memcpy(start + int_len, gen + take, frac_avail);
    } else {
        start[0] = '0';
        int_len = 1;
        std::memset(start + 1, '0', -d);
        std::memcpy(start + 1 - d, gen, MAX_DIGITS);
        frac_avail = MAX_DIGITS - d;
    }
    int keep = places < frac_avail ? places : frac_avail;
    if (round_at(start, int_len + keep, int_len + frac_avail)) {
        --start;
        ++int_len;
    }
    p->digits = start;
    p->ndigits = int_len;
    p->point = true;
    p->frac = start + int_len;
    p->frac_len = keep;
    p->frac_zeros = places - static_cast<int64_t>(keep);
}

// The fixed form of 'g': P significant digits of which n are generated.
void fixed_g(Parts *p, FloatWork *w, int d, int n, int P)
{
    const char *gen = w->digits + 1;
    char *start = w->fixed + 1;
    if (d <= 0) {
        start[0] = '0';
        std::memset(start + 1, '0', -d);
        std::memcpy(start + 1 - d, gen, n);
        p->ndigits = 1;
        p->frac_len = n - d;
        p->frac_zeros = P - n;
    } else {
        int take = d < n ? d : n;
        std::memcpy(start, gen, take);
        std::memset(start + take, '0', d - take);
        std::memcpy(start + d, gen + take, n - take);
        p->ndigits = d;
        p->frac_len = n - take;
        p->frac_zeros = P - d - static_cast<int64_t>(p->frac_len);
    }
    p->digits = start;
    p->frac = start + p->ndigits;
    p->point = true;
}

bool print_special(Sink *s, const Segment &seg, int width, double value)
{
    bool upper = seg.conversion == 'E' || seg.conversion == 'G';
    Parts p;
    set_sign(&p, std::signbit(value), seg.flags);
    p.digits = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    p.ndigits = 3;
    return emit(s, p, seg.flags, width, false);
}

} // namespace

bool print_float(Sink *s, const Segment &seg, int width, int precision, double value)
{
    if (!std::isfinite(value))
        return print_special(s, seg, width, value);
    Parts p;
    set_sign(&p, value < 0.0, seg.flags);
    double x = std::fabs(value);
    if (precision < 0)
        precision = 6;
    bool alt = seg.flags & F_ALT;
    FloatWork w;
    switch (seg.conversion) {
    case 'e':
    case 'E': {
        int n = precision > MAX_DIGITS - 2 ? MAX_DIGITS : precision + 1;
        exponential(&p, &w, x, n, precision, seg.conversion, alt);
        break;
    }
    case 'f':
        fixed_f(&p, &w, x, precision);
        if (precision == 0 && !alt)
            p.point = false;
        break;
    default: { // g G
        int P = precision ? precision : 1;
        int n = P < MAX_DIGITS ? P : MAX_DIGITS;
        int d = gen_digits(x, n, w.digits + 1);
        if (d > P || d <= -4)
            exponential(&p, &w, x, n, P - 1, seg.conversion == 'g' ? 'e' : 'E', alt);
        else
            fixed_g(&p, &w, d, n, P);
        if (!alt)
            strip_fraction(&p);
        break;
    }
    }
    p.grouped = (seg.flags & F_GROUP) && seg.conversion != 'e' && seg.conversion != 'E';
    return emit(s, p, seg.flags, width, seg.flags & F_ZERO);
}

} // namespace zovfmt
