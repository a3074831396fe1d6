// Engine core benchmarks: the 10 ms timer's schedule (ticks run against
// time elapsed, lateness), name lookups and a script command dispatched
// from Tcl.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"
#include "timer/nmmtimer.h"

namespace {

int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Each tick's lateness against its own deadline on the timer's fixed
// schedule (start + n * period), in nanoseconds.
struct Lateness {
    std::vector<int64_t> late;
    std::atomic<size_t> n{0};
};
Lateness* lateness = nullptr;

void latenessProc(unsigned, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    const int64_t now = nowNs();
    nTimerTickInfo info;
    if (!lateness || !nTimerCurrentTick(info)) return;
    size_t i = lateness->n.load(std::memory_order_relaxed);
    if (i < lateness->late.size()) {
        lateness->late[i] = now - info.dueNs;
        lateness->n.store(i + 1, std::memory_order_release);
    }
}

double percentileUs(std::vector<int64_t>& v, double p) {
    if (v.empty()) return 0.0;
    size_t k = std::min(v.size() - 1, (size_t)(p * (double)v.size()));
    std::nth_element(v.begin(), v.begin() + (long)k, v.end());
    return (double)v[k] / 1000.0;
}

// The real 10 ms timer for range(0) ticks (3,000: 30 s): ticks run against
// the time elapsed, ticks dropped, ticks run a period or more late (caught
// up), and lateness p50/p99/max against each tick's own deadline.  busy: a
// spinning thread on every core.  realtime false: the timer is started
// without the right to real-time priority, as an ordinary user would.
void timerSchedule(benchmark::State& state, bool busy, bool realtime) {
    const size_t kTicks = (size_t)state.range(0);
    for (auto _ : state) {
        Lateness l;
        l.late.assign(kTicks, 0);
        lateness = &l;
        std::atomic<bool> stop{false};
        std::vector<std::thread> burners;
        if (busy) {
            unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            for (unsigned i = 0; i < cores; ++i)
                burners.emplace_back([&] {
                    volatile uint64_t x = 0;
                    while (!stop.load(std::memory_order_relaxed)) x = x + 1;
                });
        }
        nTimerSetManual(false);
        unsigned id;
        {
            std::unique_ptr<nRealtimeRightDrop> drop;
            if (!realtime) drop = std::make_unique<nRealtimeRightDrop>();
            id = nTimeSetEvent(10, 1, latenessProc, 0, N_TIME_PERIODIC);
        }
        while (l.n.load(std::memory_order_acquire) < kTicks) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        nTimerStats st;
        nTimerGetStats(id, st);
        const int64_t end = nowNs();
        nTimeKillEvent(id);
        stop = true;
        for (auto& b : burners) b.join();
        lateness = nullptr;

        // Ticks due from the start up to now, and how many ran.
        const double due = (double)((end - st.startNs) / st.periodNs + 1);
        std::vector<int64_t> v(l.late.begin(), l.late.begin() + (long)l.n.load());
        state.counters["realtime"] = st.realtime;
        state.counters["ticks_due"] = due;
        state.counters["ticks_run"] = (double)st.ticks;
        state.counters["run/due"] = (double)st.ticks / due;
        state.counters["lost"] = (double)st.skipped;
        state.counters["caught_up"] = (double)st.caughtUp;
        state.counters["p50_us"] = percentileUs(v, 0.50);
        state.counters["p99_us"] = percentileUs(v, 0.99);
        state.counters["max_us"] = st.maxLateUs;
    }
}
BENCHMARK_CAPTURE(timerSchedule, idle_realtime, false, true)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(timerSchedule, busy_realtime, true, true)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(timerSchedule, idle_refused, false, false)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(timerSchedule, busy_refused, true, false)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Lookup5Levels(benchmark::State& state) {
    nKernelServer k;
    k.New("nroot", "/usr/local/scene/world/node", "nroot");
    for (int i = 0; i < 20; ++i) k.New("nroot", ("/usr/local/scene/world/sibling" + std::to_string(i)).c_str(), "nroot");
    for (auto _ : state) benchmark::DoNotOptimize(k.Lookup("/usr/local/scene/world/node"));
}
BENCHMARK(BM_Lookup5Levels);

void BM_TclDispatchedCommand(benchmark::State& state) {
    nKernelServer k;
    auto* tcl = static_cast<nTclServer*>(k.New("ntclserver", "/sys/servers/script", "nroot"));
    k.New("nenv", "/sys/var/tmp_LV", "nroot");
    // A Tcl loop calls the command; the cost per call includes Tcl's
    // command lookup, argument conversion and the dispatch.
    std::string r;
    tcl->Run("proc bench {n} { for {set i 0} {$i < $n} {incr i} { /sys/var/tmp_LV.setf 1.5 } }", r);
    const int n = 1000;
    for (auto _ : state) tcl->Run("bench " + std::to_string(n), r);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TclDispatchedCommand);

}  // namespace

BENCHMARK_MAIN();
