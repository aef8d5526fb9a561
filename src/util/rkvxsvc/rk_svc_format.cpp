// Message formatting one conversion at a time, so that each insert can be
// seen on its own as well as in the whole text.
#include "util/rkvxsvc/rk_svc_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace {

// Splits a printf text into literal runs and single conversions, formats each conversion
// separately with snprintf, and appends every piece to the body, also collecting each argument's
// piece as an insert. parseConversion reads the flags, width, precision, length modifier and
// letter; formatArgument picks the va_arg type from the letter and the length; formatOne runs
// snprintf and takes a second, exactly sized pass when a 128-byte buffer is too small. One copy of
// the va_list is advanced conversion by conversion, so the argument types must match the text.
enum class Length { None, Char, Short, Long, LongLong, Size, Max, Diff, LongDouble };

struct Conversion {
    std::string spec; // the whole conversion, '%' to the letter
    Length length = Length::None;
    char letter = 0;
};

// Parses the conversion that starts at text[0] == '%'; returns its length,
// 0 when it is not a conversion this formatter knows.
size_t parseConversion(const char *text, Conversion *conv)
{
    // Only literal digits are taken for width and precision; a '*' matches nothing here and then
    // fails the letter check, so "%*d" is not known.
    const char *p = text + 1;
    p += strspn(p, "-+ #0");
    p += strspn(p, "0123456789");
    if (*p == '.') {
        p++;
        p += strspn(p, "0123456789");
    }
    conv->length = Length::None;
    // The two-letter modifiers are tested before the one-letter ones, so "hh" is not read as 'h'
    // followed by a conversion letter 'h'.
    if (p[0] == 'h' && p[1] == 'h') { conv->length = Length::Char; p += 2; }
    else if (p[0] == 'l' && p[1] == 'l') { conv->length = Length::LongLong; p += 2; }
    else if (*p == 'h') { conv->length = Length::Short; p++; }
    else if (*p == 'l') { conv->length = Length::Long; p++; }
    else if (*p == 'z') { conv->length = Length::Size; p++; }
    else if (*p == 'j') { conv->length = Length::Max; p++; }
    else if (*p == 't') { conv->length = Length::Diff; p++; }
    else if (*p == 'L') { conv->length = Length::LongDouble; p++; }
    // Example: "%08lx" takes flag "0", width "8", modifier 'l' (Long) and letter 'x', giving a
    // length of 5.
    if (*p == '\0' || strchr("diouxXcspeEfgG%", *p) == nullptr)
        return 0;
    conv->letter = *p;
    // The spec keeps the length modifier, so snprintf reads the value with the same type that
    // va_arg fetched.
    conv->spec.assign(text, static_cast<size_t>(p + 1 - text));
    return conv->spec.size();
}

template <typename T>
std::string formatOne(const std::string &spec, T value)
{
    char small[128];
    // snprintf returns the length the whole text needs, without the terminator; a negative result
    // (an encoding error) gives an empty piece.
    int n = snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // The second pass gets n + 1 bytes for the terminator, which the resize then drops.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    snprintf(&big[0], big.size(), spec.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string formatSigned(const Conversion &c, va_list *args)
{
    switch (c.length) {
    case Length::Long: return formatOne(c.spec, va_arg(*args, long));
    case Length::LongLong: return formatOne(c.spec, va_arg(*args, long long));
    case Length::Size: return formatOne(c.spec, va_arg(*args, ssize_t));
    case Length::Max: return formatOne(c.spec, va_arg(*args, intmax_t));
    case Length::Diff: return formatOne(c.spec, va_arg(*args, ptrdiff_t));
    // Char and Short also land here, because default argument promotion passes them as int; the hh
    // or h kept in the spec makes snprintf narrow the value again.
    default: return formatOne(c.spec, va_arg(*args, int));
    }
}

std::string formatUnsigned(const Conversion &c, va_list *args)
{
    switch (c.length) {
    case Length::Long: return formatOne(c.spec, va_arg(*args, unsigned long));
    case Length::LongLong: return formatOne(c.spec, va_arg(*args, unsigned long long));
    case Length::Size: return formatOne(c.spec, va_arg(*args, size_t));
    case Length::Max: return formatOne(c.spec, va_arg(*args, uintmax_t));
    case Length::Diff: return formatOne(c.spec, va_arg(*args, ptrdiff_t));
    default: return formatOne(c.spec, va_arg(*args, unsigned int));
    }
}

std::string formatArgument(const Conversion &c, va_list *args)
{
    switch (c.letter) {
    case 'd': case 'i':
        return formatSigned(c, args);
    case 'o': case 'u': case 'x': case 'X':
        return formatUnsigned(c, args);
    case 'c':
        return formatOne(c.spec, va_arg(*args, int));
    case 's': {
        const char *s = va_arg(*args, const char *);
        // A null string argument is printed as "(null)" instead of being passed to snprintf.
        return formatOne(c.spec, s != nullptr ? s : "(null)");
    }
    case 'p':
        return formatOne(c.spec, va_arg(*args, void *));
    // The letters left are e, E, f, g and G; only the L modifier selects long double.
    default:
        if (c.length == Length::LongDouble)
            return formatOne(c.spec, va_arg(*args, long double));
        return formatOne(c.spec, va_arg(*args, double));
    }
}

} // namespace

void rk_svc_format_message(const char *text, va_list args, std::string *body,
                           std::vector<std::string> *inserts)
{
    va_list ap;
    // Working on a copy leaves the caller's va_list unadvanced; the va_end below closes only this
    // copy.
    va_copy(ap, args);
    const char *p = text;
    while (*p != '\0') {
        const char *percent = strchr(p, '%');
        if (percent == nullptr) {
            body->append(p);
            break;
        }
        body->append(p, static_cast<size_t>(percent - p));
        Conversion conv;
        size_t len = parseConversion(percent, &conv);
        // The first unknown conversion ends the formatting: the text from its '%' on is copied
        // unchanged and any remaining arguments are not read.
        if (len == 0) {
            body->append(percent);
            break;
        }
        // A '%' conversion takes no argument and is not an insert; a spec such as "%5%" also lands
        // here and yields a single '%'.
        if (conv.letter == '%') {
            body->push_back('%');
        } else {
            std::string piece = formatArgument(conv, &ap);
            body->append(piece);
            // Inserts receive exactly the pieces appended to the body, in text order.
            if (inserts != nullptr)
                inserts->push_back(piece);
        }
        p = percent + len;
    }
    va_end(ap);
}
