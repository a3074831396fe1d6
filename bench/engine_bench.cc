// Engine core benchmarks: the 10 ms timer's lateness, name lookups and a
// script command dispatched from Tcl.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"
#include "timer/nmmtimer.h"

namespace {

std::vector<int64_t>* stamps = nullptr;

int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void stampProc(unsigned, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    if (stamps && stamps->size() < stamps->capacity()) stamps->push_back(nowNs());
}

// 6,000 ticks of the real 10 ms timer (one minute).  Lateness is measured
// against the ideal schedule from the first tick.
void timerJitter(benchmark::State& state, bool busy) {
    const int kTicks = (int)state.range(0);
    for (auto _ : state) {
        std::vector<int64_t> v;
        v.reserve((size_t)kTicks);
        stamps = &v;
        std::atomic<bool> stop{false};
        std::thread burner;
        if (busy) {
            burner = std::thread([&] {
                volatile uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x + 1;
            });
        }
        nTimerSetManual(false);
        unsigned id = nTimeSetEvent(10, 1, stampProc, 0, N_TIME_PERIODIC);
        while (v.size() < (size_t)kTicks) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        nTimerStats st;
        nTimerGetStats(id, st);
        nTimeKillEvent(id);
        stop = true;
        if (burner.joinable()) burner.join();
        stamps = nullptr;

        // Lateness against the schedule: tick k is due at t0 + k * period;
        // t0 is taken as the earliest arrival relative to its slot (no tick
        // can come early).
        std::vector<double> late;
        const int64_t period = 10000000;
        std::vector<int64_t> offs;
        for (size_t k = 0; k < v.size(); ++k) {
            int64_t slot = (v[k] - v[0] + period / 2) / period;
            offs.push_back(v[k] - v[0] - slot * period);
        }
        int64_t base = *std::min_element(offs.begin(), offs.end());
        for (int64_t o : offs) late.push_back((double)(o - base) / 1000.0);
        std::sort(late.begin(), late.end());
        state.counters["median_us"] = late[late.size() / 2];
        state.counters["p99_us"] = late[(size_t)(late.size() * 0.99)];
        state.counters["max_us"] = late.back();
        state.counters["skipped"] = (double)st.skipped;
    }
}

void BM_TimerJitterIdle(benchmark::State& s) { timerJitter(s, false); }
void BM_TimerJitterBusy(benchmark::State& s) { timerJitter(s, true); }
BENCHMARK(BM_TimerJitterIdle)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerJitterBusy)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
