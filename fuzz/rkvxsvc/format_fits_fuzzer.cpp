// The check that lets a catalogue text stand for a compiled message text as
// a printf format: whenever it passes, the C library's own format parser
// reads the same arguments from the text as from the compiled text (by
// position, each fetched as the same kind), so printing it with the
// compiled text's arguments reads nothing else. The first byte picks the
// compiled text; the rest is the catalogue text.
#include "util/rkvxsvc/rk_msg_print.h"

#include <printf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const compiledTexts[] = {
    nullptr, "plain", "%s", "%s %s", "%d and %s", "%ld %lu %p",
    "%1$s %2$d", "%.*s", "%c %hd %f %Lf %S",
};

// How the C library takes an argument of a parsed type from the list.
int fetchKind(int type)
{
    if (type & PA_FLAG_PTR)
        return PA_POINTER;
    switch (type & ~PA_FLAG_MASK) {
    case PA_INT:
    case PA_CHAR:
    case PA_WCHAR:
        return (type & (PA_FLAG_LONG | PA_FLAG_LONG_LONG)) ? PA_FLAG_LONG_LONG : PA_INT;
    case PA_DOUBLE:
        return (type & PA_FLAG_LONG_DOUBLE) ? PA_FLAG_LONG_DOUBLE : PA_DOUBLE;
    case PA_STRING:
    case PA_WSTRING:
    case PA_POINTER:
        return PA_POINTER;
    default:
        return type;
    }
}

// The kinds of the arguments a format reads, by position.
std::vector<int> argumentKinds(const char *format)
{
    std::vector<int> types(64, 0);
    size_t count = parse_printf_format(format, types.size(), types.data());
    if (count > types.size())
        abort(); // the check lets no text through that reads this many
    types.resize(count);
    for (int &t : types)
        t = fetchKind(t);
    return types;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *compiled = compiledTexts[data[0] % (sizeof compiledTexts / sizeof *compiledTexts)];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.c_str(); // up to the first NUL, as a catalogue holds it
    if (!rk_print__format_fits(text.c_str(), compiled))
        return 0;
    if (argumentKinds(text.c_str()) != argumentKinds(compiled != nullptr ? compiled : ""))
        abort();
    return 0;
}
