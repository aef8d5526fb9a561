// Time zones from arbitrary input: the bytes as a zone file and as a POSIX
// TZ rule. Whatever loads must keep its invariants (types and abbreviations
// in range), and a lookup at any instant must give a type of the state.
#include "util/rkvxsvc/rk_tz.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void checkState(const rk_tz_state &st)
{
    if (st.typecnt < 1 || st.typecnt > RK_TZ_MAX_TYPES || st.timecnt < 0 ||
        st.timecnt > RK_TZ_MAX_TIMES || st.charcnt < 0 || st.charcnt > RK_TZ_MAX_CHARS + 1)
        abort();
    for (int64_t t : {INT64_MIN, int64_t(INT32_MIN), int64_t(-1), int64_t(0),
                      int64_t(1600000000), int64_t(INT32_MAX), int64_t(INT32_MAX) + 1}) {
        const rk_tz_ttinfo *type = find_ttis_given_utc(&st, t);
        if (type < st.ttis || type >= st.ttis + st.typecnt)
            abort();
        if (type->abbrind < 0 || type->abbrind > st.charcnt ||
            strnlen(st.chars + type->abbrind, sizeof st.chars - size_t(type->abbrind)) ==
                sizeof st.chars - size_t(type->abbrind))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rk_tz_state st;
    if (rk_tz_decode(data, size, &st) == 0)
        checkState(st);
    std::string rule(reinterpret_cast<const char *>(data), size);
    rule = rule.c_str(); // up to the first NUL, as TZ would hold it
    if (tzparse(rule.c_str(), &st, 0) == 0)
        checkState(st);
    if (tzparse(rule.c_str(), &st, 1) != 0)
        abort();
    checkState(st);
    return 0;
}
