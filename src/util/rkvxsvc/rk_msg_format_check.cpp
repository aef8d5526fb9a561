// Whether a looked-up message text may serve as the printf format of its
// id's arguments. Catalogue texts come from files outside the program: one
// that writes through %n, reads an argument the program does not pass, or
// reads an argument as another type must never reach a formatter.
#include "util/rkvxsvc/rk_msg_print.h"

#include "zov/lib/zov_fmt.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Distinct argument uses of a format: argument number and type code.
using Uses = std::vector<std::pair<int, unsigned>>;

// The uses of a format in argument order, or false when the format cannot
// be listed under the options.
bool listUses(const char *format, unsigned options, Uses &uses)
{
    std::vector<zov_fmt_use> list(16);
    int count = zov_fmt_list(format, options, list.data(), static_cast<int>(list.size()));
    if (count > static_cast<int>(list.size())) {
        list.resize(static_cast<size_t>(count));
        count = zov_fmt_list(format, options, list.data(), count);
    }
    if (count < 0)
        return false;
    for (int i = 0; i < count; i++)
        uses.emplace_back(list[i].arg, list[i].type);
    std::sort(uses.begin(), uses.end());
    uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
    return true;
}

} // namespace

extern "C" int rk_print__format_fits(const char *text, const char *compiled)
{
    Uses given;
    Uses wanted;
    if (!listUses(text, ZOV_FMT_REFUSE_N | ZOV_FMT_STRICT, given))
        return 0;
    if (compiled != nullptr && !listUses(compiled, 0, wanted))
        return 0;
    return given == wanted ? 1 : 0;
}
