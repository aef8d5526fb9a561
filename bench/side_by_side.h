// A case and its peer timed alternately in one loop, for benchmarks whose
// peer cannot run as a case of its own (it shares the case's setup, or must
// see the same state of the process). Their times per iteration go to the
// counters the table of scripts/bench.sh reads: ours_ns, peer_ns and, when
// there is one, goal (highest acceptable ours/peer); "ratio" is ours/peer.
#ifndef BENCH_SIDE_BY_SIDE_H
#define BENCH_SIDE_BY_SIDE_H

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

// The processor time of the calling thread: what a call costs under a
// loaded machine, without the time its thread waited for a processor.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

// Times by the wall clock, or by ThreadCpuClock.
template <class Clock = std::chrono::steady_clock>
class SideBySideBy {
public:
    // Runs f as our side; its time in seconds (for SetIterationTime).
    template <class F>
    double ours(F &&f)
    {
        return timed(&ours_, f);
    }

    // Runs f as the peer; its time in seconds.
    template <class F>
    double peer(F &&f)
    {
        return timed(&peer_, f);
    }

    // Sets the counters after the loop; goal 0: none. With several threads
    // each reports its own times and the counters show their average.
    void report(benchmark::State &state, double goal = 0) const
    {
        const double n = static_cast<double>(state.iterations());
        const double ours = std::chrono::duration<double, std::nano>(ours_).count() / n;
        const double peer = std::chrono::duration<double, std::nano>(peer_).count() / n;
        const auto average = benchmark::Counter::kAvgThreads;
        state.counters["ours_ns"] = benchmark::Counter(ours, average);
        state.counters["peer_ns"] = benchmark::Counter(peer, average);
        state.counters["ratio"] = benchmark::Counter(peer > 0 ? ours / peer : 0, average);
        if (goal > 0)
            state.counters["goal"] = benchmark::Counter(goal, average);
    }

private:
    template <class F>
    static double timed(typename Clock::duration *total, F &f)
    {
        const typename Clock::time_point start = Clock::now();
        f();
        const typename Clock::duration took = Clock::now() - start;
        *total += took;
        return std::chrono::duration<double>(took).count();
    }

    typename Clock::duration ours_{}, peer_{};
};

using SideBySide = SideBySideBy<>;

#endif
