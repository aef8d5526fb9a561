// The insert check of saytext: a text it passes never needs more string
// arguments than given (none at all beyond four inserts), as the C
// library's own format parser counts them.
#include "cmd/saytext/svxtsInsertCheck.h"

#include <printf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int inserts = data[0] % 7;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.c_str(); // up to the first NUL, as the program sees it
    if (!svxtsCheckInserts(text.c_str(), inserts))
        return 0;
    std::vector<int> types(64, -1); // left as they are for unreferenced positions
    size_t needed = parse_printf_format(text.c_str(), types.size(), types.data());
    size_t passed = inserts <= SVXTS_MAX_INSERTS ? static_cast<size_t>(inserts) : 0;
    if (needed > passed)
        abort();
    for (size_t i = 0; i < needed && i < types.size(); i++)
        if (types[i] != PA_STRING && types[i] != -1)
            abort();
    return 0;
}
