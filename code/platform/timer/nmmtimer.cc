#include "timer/nmmtimer.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/ntypes.h"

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
    std::atomic<bool> refusalLogged{false};
};

Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

// The tick the timer thread is running (number, deadline); valid while
// inTick is set.
thread_local bool inTick = false;
thread_local nTimerTickInfo currentTick;

int64_t toNs(const timespec& t) { return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec; }
timespec fromNs(int64_t ns) {
    timespec t;
    t.tv_sec = (time_t)(ns / 1000000000LL);
    t.tv_nsec = (long)(ns % 1000000000LL);
    return t;
}
int64_t nowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return toNs(now);
}

// One tick: false (nothing run) while someone holds the tick mutex.  The
// lateness is taken as the callback starts.
bool runTick(Timer& t, uint64_t number, int64_t due) {
    std::mutex& tick = nTimerTickMutex();
    if (!tick.try_lock()) return false;
    const int64_t late = nowNs() - due;
    currentTick.number = number;
    currentTick.dueNs = due;
    inTick = true;
    t.proc(t.id, 0, t.user, 0, 0);
    inTick = false;
    tick.unlock();
    std::lock_guard<std::mutex> l(t.statsMutex);
    t.stats.ticks++;
    if (late >= t.stats.periodNs) t.stats.caughtUp++;
    const double lateUs = (double)late / 1000.0;
    if (lateUs > t.stats.maxLateUs) t.stats.maxLateUs = lateUs;
    return true;
}

// Manual ticks have no schedule.
bool runManualTick(Timer& t) {
    std::mutex& tick = nTimerTickMutex();
    if (!tick.try_lock()) return false;
    t.proc(t.id, 0, t.user, 0, 0);
    tick.unlock();
    std::lock_guard<std::mutex> l(t.statsMutex);
    t.stats.ticks++;
    return true;
}

// The tick is short and bounded; where the system allows it, its thread
// runs at a modest real-time priority so that busy threads cannot delay it
// (as a time-critical multimedia timer did).  The notice names the rtprio
// limit only: a capability on the program (setcap) would make the loader
// ignore the program's own library path ($ORIGIN), and it would not start.  Asked for by the thread that
// starts the timer (its rights decide), so that the one notice of a refusal
// comes in order with that thread's own log lines.
bool requestRealtime(std::thread& thread) {
    sched_param sp{};
    sp.sched_priority = 10;
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &sp) == 0;
}

void noteRefusedOnce() {
    if (reg().refusalLogged.exchange(true)) return;
    n_printf(
        "nTimer: the 10 ms timer runs without real-time priority (SCHED_FIFO was refused). Late ticks "
        "are run back to back, so driving keeps time, but on a busy machine the chair can move in jerks. "
        "To grant it: an rtprio limit for the user ('USER - rtprio 20' in /etc/security/limits.conf, "
        "then log in again).\n");
}

const int64_t kSpinNs = 200000;

// Sleep to just before the deadline, then wait out the rest awake: the
// wake-up of a sleeping thread is often late by a tenth of a millisecond,
// the spin costs about 2 % of one core.
void waitUntil(int64_t due, const std::atomic<bool>& stop) {
    timespec early = fromNs(due - kSpinNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &early, nullptr) != 0) {
    }
    while (nowNs() < due && !stop.load(std::memory_order_relaxed)) {
    }
}

void threadLoop(std::shared_ptr<Timer> t) {
    // Wake as close to the deadline as the kernel allows (the default slack
    // of 50 us is a quarter of our lateness budget).
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    const int64_t period = (int64_t)t->periodMs * 1000000LL;
    const uint64_t maxBurst = nTimerMaxCatchUp(t->periodMs);
    // Tick n is due at start + n * period.
    int64_t start = nowNs() + period;
    {
        std::lock_guard<std::mutex> l(t->statsMutex);
        t->stats.startNs = start;
        t->stats.periodNs = period;
    }
    uint64_t next = 0;  // the first tick not yet run
    while (!t->stop.load(std::memory_order_acquire)) {
        waitUntil(start + (int64_t)next * period, t->stop);
        if (t->stop.load(std::memory_order_acquire)) break;
        // Every tick due by now is owed: next .. last.
        const uint64_t last = (uint64_t)((nowNs() - start) / period);
        if (last >= next && last - next + 1 > maxBurst) {
            // Too far behind to catch up: the oldest are dropped.
            const uint64_t dropped = last - next + 1 - maxBurst;
            next += dropped;
            {
                std::lock_guard<std::mutex> l(t->statsMutex);
                t->stats.skipped += dropped;
                t->stats.resyncs++;
            }
            std::string msg = "The 10 ms timer fell " + std::to_string(dropped + maxBurst) + " ticks behind; " +
                              std::to_string(dropped) + " ticks were dropped and the schedule moved on.";
            n_warn(msg.c_str());
        }
        bool putOff = false;
        while (next <= last && !t->stop.load(std::memory_order_acquire)) {
            if (!runTick(*t, next, start + (int64_t)next * period)) {
                putOff = true;
                break;
            }
            ++next;
            if (!t->periodic) return;
        }
        // The tick mutex is held: the tick stays owed; look again shortly.
        if (putOff) {
            timespec ms = fromNs(1000000);
            nanosleep(&ms, nullptr);
        }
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
        const bool realtime = requestRealtime(t->thread);
        {
            std::lock_guard<std::mutex> l(t->statsMutex);
            t->stats.realtime = realtime ? 1 : 0;
        }
        if (!realtime) noteRefusedOnce();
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
            if (runManualTick(*t)) ++ran;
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

unsigned nTimerMaxCatchUp(unsigned periodMs) { return periodMs == 0 || periodMs >= 1000 ? 1u : 1000u / periodMs; }

bool nTimerCurrentTick(nTimerTickInfo& out) {
    if (!inTick) return false;
    out = currentTick;
    return true;
}

// ---------------------------------------------------------------------------
// The right to real-time priority, given up for a while.

nRealtimeRightDrop::nRealtimeRightDrop() {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[2] = {};
    const uint32_t bit = 1u << CAP_SYS_NICE;
    if (syscall(SYS_capget, &h, d) == 0 && (d[0].effective & bit)) {
        d[0].effective &= ~bit;
        capDropped = syscall(SYS_capset, &h, d) == 0;
    }
    rlimit rl;
    if (getrlimit(RLIMIT_RTPRIO, &rl) == 0) {
        oldSoft = (uint64_t)rl.rlim_cur;
        rl.rlim_cur = 0;
        limitSet = setrlimit(RLIMIT_RTPRIO, &rl) == 0;
    }
}

nRealtimeRightDrop::~nRealtimeRightDrop() {
    if (capDropped) {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct d[2] = {};
        if (syscall(SYS_capget, &h, d) == 0) {
            d[0].effective |= 1u << CAP_SYS_NICE;  // still permitted: it can be raised again
            syscall(SYS_capset, &h, d);
        }
    }
    rlimit rl;
    if (limitSet && getrlimit(RLIMIT_RTPRIO, &rl) == 0) {
        rl.rlim_cur = (rlim_t)oldSoft;
        setrlimit(RLIMIT_RTPRIO, &rl);
    }
}
