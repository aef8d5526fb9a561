// The text services' formatting engine beside the C library's vsnprintf on
// the texts the serviceability layer formats (goal: at least half its
// speed, our time at most twice its time), and a cached catalogue lookup
// beside a search of the compiled message table. Each case times both
// alternately in one loop.
#include "util/rkvxsvc/rk_msg.h"
#include "zov/lib/zov_cat.h"
#include "zov/lib/zov_fmt.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "side_by_side.h"

namespace {

// Times calls of ours and of the peer alternately and reports both; goal 0:
// none.
template <class Ours, class Peer>
void compare(benchmark::State &state, Ours ours, Peer peer, double goal)
{
    SideBySide pair;
    for (auto _ : state) {
        pair.ours(ours);
        pair.peer(peer);
    }
    pair.report(state, goal);
}

// Formatting: at least half the speed of vsnprintf.
const double kFormatGoal = 2;

char g_out[8192];

int zov_fmt(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = zov_vsnprintf(nullptr, nullptr, g_out, sizeof g_out, fmt, ap);
    va_end(ap);
    return n;
}

int c_fmt(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(g_out, sizeof g_out, fmt, ap);
    va_end(ap);
    return n;
}

void BM_FormatTraceEntry(benchmark::State &state)
{
    const char *fmt = "%s : %d \nCII ENTRY: %s\n";
    compare(state, [&] { benchmark::DoNotOptimize(zov_fmt(fmt, "src/core/vx/svxomWrap.cpp", 412, "svxomPut")); },
            [&] { benchmark::DoNotOptimize(c_fmt(fmt, "src/core/vx/svxomWrap.cpp", 412, "svxomPut")); },
            kFormatGoal);
}
BENCHMARK(BM_FormatTraceEntry);

void BM_FormatMessageThreeInserts(benchmark::State &state)
{
    const char *fmt = "KLVDM1525E   Message on queue %s was protected with %s, but the queue requires %s.";
    compare(state, [&] { benchmark::DoNotOptimize(zov_fmt(fmt, "PAYMENTS.IN", "integrity", "privacy")); },
            [&] { benchmark::DoNotOptimize(c_fmt(fmt, "PAYMENTS.IN", "integrity", "privacy")); },
            kFormatGoal);
}
BENCHMARK(BM_FormatMessageThreeInserts);

void BM_Format4KText(benchmark::State &state)
{
    std::string text(4096, 't');
    compare(state, [&] { benchmark::DoNotOptimize(zov_fmt("%s", text.c_str())); },
            [&] { benchmark::DoNotOptimize(c_fmt("%s", text.c_str())); }, kFormatGoal);
}
BENCHMARK(BM_Format4KText);

const char *table_lookup(uint32_t id)
{
    const rk_msg_entry *lo = vxm_msg_table, *hi = vxm_msg_table + vxm_msg_table_rows;
    while (lo < hi) {
        const rk_msg_entry *mid = lo + (hi - lo) / 2;
        if (mid->id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo != vxm_msg_table + vxm_msg_table_rows && lo->id == id ? lo->text : nullptr;
}

void BM_CachedCatgets(benchmark::State &state)
{
    std::string path = std::string(QGUARD_CATALOG_DIR) + "/rkvxm.cat";
    zov_cat *cat = zov_catopen(path.c_str(), 0, nullptr);
    if (!cat) {
        state.SkipWithError("no generated catalogue");
        return;
    }
    zov_cs_handle utf8 = zov_cs_new("UTF8");
    uint32_t i = 0;
    compare(state,
            [&] {
                const rk_msg_entry &e = vxm_msg_table[i % vxm_msg_table_rows];
                benchmark::DoNotOptimize(zov_catgets(cat, 1, static_cast<int>(RK_MSG_NUMBER(e.id)), "", utf8));
            },
            [&] { benchmark::DoNotOptimize(table_lookup(vxm_msg_table[i++ % vxm_msg_table_rows].id)); }, 0);
    zov_catclose(cat);
}
BENCHMARK(BM_CachedCatgets);

} // namespace
