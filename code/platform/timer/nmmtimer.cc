#include "timer/nmmtimer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Timer {
    unsigned id = 0;
    unsigned periodMs = 10;
    bool periodic = true;
    nTimerProc proc = nullptr;
    uintptr_t user = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex statsMutex;
    nTimerStats stats;
};

struct Registry {
    std::mutex mutex;
    std::map<unsigned, std::shared_ptr<Timer>> timers;
    unsigned nextId = 1;
    std::atomic<bool> manual{false};
    std::atomic<bool> failBeginPeriod{false};
    std::atomic<bool> failSetEvent{false};
};

Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

int64_t toNs(const timespec& t) { return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec; }
timespec fromNs(int64_t ns) {
    timespec t;
    t.tv_sec = (time_t)(ns / 1000000000LL);
    t.tv_nsec = (long)(ns % 1000000000LL);
    return t;
}

void runTick(Timer& t) {
    std::mutex& tick = nTimerTickMutex();
    if (!tick.try_lock()) {
        std::lock_guard<std::mutex> l(t.statsMutex);
        t.stats.skipped++;
        return;
    }
    t.proc(t.id, 0, t.user, 0, 0);
    tick.unlock();
    std::lock_guard<std::mutex> l(t.statsMutex);
    t.stats.ticks++;
}

const int64_t kSpinNs = 200000;

void threadLoop(std::shared_ptr<Timer> t) {
    // Wake as close to the deadline as the kernel allows (the default slack
    // of 50 us is a quarter of our lateness budget).
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    // The tick is short and bounded; where the system allows it, it runs at
    // a modest real-time priority so that busy threads cannot delay it (as
    // a time-critical multimedia timer did).  Refused: it stays as it is.
    sched_param sp{};
    sp.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    const int64_t period = (int64_t)t->periodMs * 1000000LL;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t next = toNs(now) + period;
    while (!t->stop.load(std::memory_order_acquire)) {
        // Sleep to just before the deadline, then wait out the rest awake:
        // the wake-up of a sleeping thread is often late by a tenth of a
        // millisecond, the spin costs about 2 % of one core.
        timespec early = fromNs(next - kSpinNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, nullptr) != 0) {
        }
        do {
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (toNs(now) < next && !t->stop.load(std::memory_order_relaxed));
        if (t->stop.load(std::memory_order_acquire)) break;
        // now: the clock as the wait above ended.
        int64_t late = toNs(now) - next;
        {
            std::lock_guard<std::mutex> l(t->statsMutex);
            if (late >= period) {
                // Missed whole periods are skipped, not made up in a burst.
                int64_t missed = late / period;
                next += missed * period;
                late -= missed * period;
                t->stats.skipped += (uint64_t)missed;
            }
            double lateUs = (double)late / 1000.0;
            if (lateUs > t->stats.maxLateUs) t->stats.maxLateUs = lateUs;
        }
        runTick(*t);
        if (!t->periodic) break;
        next += period;
    }
}

}  // namespace

std::mutex& nTimerTickMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

unsigned nTimeBeginPeriod(unsigned ms) {
    if (reg().failBeginPeriod.exchange(false)) return 1;
    return ms == 0 ? 1u : 0u;
}
unsigned nTimeEndPeriod(unsigned ms) { return ms == 0 ? 1u : 0u; }

unsigned nTimeSetEvent(unsigned delayMs, unsigned, nTimerProc proc, uintptr_t user, unsigned flags) {
    Registry& r = reg();
    if (r.failSetEvent.exchange(false)) return 0;
    if (!proc || delayMs == 0) return 0;
    auto t = std::make_shared<Timer>();
    t->periodMs = delayMs;
    t->periodic = (flags & N_TIME_PERIODIC) != 0;
    t->proc = proc;
    t->user = user;
    {
        std::lock_guard<std::mutex> l(r.mutex);
        t->id = r.nextId++;
        if (r.nextId == 0) r.nextId = 1;
        r.timers[t->id] = t;
    }
    if (!r.manual.load()) {
        try {
            t->thread = std::thread(threadLoop, t);
        } catch (...) {
            std::lock_guard<std::mutex> l(r.mutex);
            r.timers.erase(t->id);
            return 0;
        }
    }
    return t->id;
}

unsigned nTimeKillEvent(unsigned id) {
    Registry& r = reg();
    std::shared_ptr<Timer> t;
    {
        std::lock_guard<std::mutex> l(r.mutex);
        auto it = r.timers.find(id);
        if (it == r.timers.end()) return 1;
        // The timer's own thread cannot join itself.
        if (it->second->thread.joinable() && it->second->thread.get_id() == std::this_thread::get_id()) return 1;
        t = it->second;
        r.timers.erase(it);
    }
    t->stop.store(true, std::memory_order_release);
    if (t->thread.joinable()) t->thread.join();
    return 0;
}

int nTimerCount() {
    Registry& r = reg();
    std::lock_guard<std::mutex> l(r.mutex);
    return (int)r.timers.size();
}

void nTimerFailNext(nTimerFault which) {
    if (which == nTimerFault::BeginPeriod)
        reg().failBeginPeriod.store(true);
    else
        reg().failSetEvent.store(true);
}

void nTimerSetManual(bool manual) { reg().manual.store(manual); }
bool nTimerIsManual() { return reg().manual.load(); }

int nTimerFireManual(int ticks) {
    Registry& r = reg();
    int ran = 0;
    for (int i = 0; i < ticks; ++i) {
        std::vector<std::shared_ptr<Timer>> live;
        {
            std::lock_guard<std::mutex> l(r.mutex);
            for (auto& kv : r.timers) {
                if (!kv.second->thread.joinable()) live.push_back(kv.second);
            }
        }
        for (auto& t : live) {
            {
                std::lock_guard<std::mutex> l(r.mutex);
                if (!r.timers.count(t->id)) continue;  // killed by an earlier callback
            }
            uint64_t before;
            {
                std::lock_guard<std::mutex> l(t->statsMutex);
                before = t->stats.ticks;
            }
            runTick(*t);
            std::lock_guard<std::mutex> l(t->statsMutex);
            if (t->stats.ticks > before) ++ran;
        }
    }
    return ran;
}

bool nTimerGetStats(unsigned id, nTimerStats& out) {
    Registry& r = reg();
    std::shared_ptr<Timer> t;
    {
        std::lock_guard<std::mutex> l(r.mutex);
        auto it = r.timers.find(id);
        if (it == r.timers.end()) return false;
        t = it->second;
    }
    std::lock_guard<std::mutex> l(t->statsMutex);
    out = t->stats;
    return true;
}
