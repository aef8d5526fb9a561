// The text services' formatting engine beside the C library's vsnprintf on
// the texts the serviceability layer formats (goal: at least half its
// speed), and a cached catalogue lookup beside a search of the compiled
// message table. Each case reports both times and the ratio
// peer time / our time (1 = as fast as the peer).
#include "util/rkvxsvc/rk_msg.h"
#include "zov/lib/zov_cat.h"
#include "zov/lib/zov_fmt.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Times calls of ours and of the peer alternately and reports both.
template <class Ours, class Peer>
void compare(benchmark::State &state, Ours ours, Peer peer)
{
    Clock::duration ours_t{}, peer_t{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        peer();
        auto t2 = Clock::now();
        ours_t += t1 - t0;
        peer_t += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    double o = std::chrono::duration<double, std::nano>(ours_t).count() / n;
    double p = std::chrono::duration<double, std::nano>(peer_t).count() / n;
    state.counters["ours_ns"] = o;
    state.counters["peer_ns"] = p;
    state.counters["ratio"] = o > 0 ? p / o : 0;
}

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
            [&] { benchmark::DoNotOptimize(c_fmt(fmt, "src/core/vx/svxomWrap.cpp", 412, "svxomPut")); });
}
BENCHMARK(BM_FormatTraceEntry);

void BM_FormatMessageThreeInserts(benchmark::State &state)
{
    const char *fmt = "KLVDM1525E   Message on queue %s was protected with %s, but the queue requires %s.";
    compare(state, [&] { benchmark::DoNotOptimize(zov_fmt(fmt, "PAYMENTS.IN", "integrity", "privacy")); },
            [&] { benchmark::DoNotOptimize(c_fmt(fmt, "PAYMENTS.IN", "integrity", "privacy")); });
}
BENCHMARK(BM_FormatMessageThreeInserts);

void BM_Format4KText(benchmark::State &state)
{
    std::string text(4096, 't');
    compare(state, [&] { benchmark::DoNotOptimize(zov_fmt("%s", text.c_str())); },
            [&] { benchmark::DoNotOptimize(c_fmt("%s", text.c_str())); });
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
            [&] { benchmark::DoNotOptimize(table_lookup(vxm_msg_table[i++ % vxm_msg_table_rows].id)); });
    zov_catclose(cat);
}
BENCHMARK(BM_CachedCatgets);

} // namespace
