#ifndef N_MMTIMER_H
#define N_MMTIMER_H
// The process-wide periodic timer that drives the 10 ms input tick.
//
// The calls mirror the multimedia-timer calls the main loops were written
// against: raise the resolution, set a periodic event, kill it, lower the
// resolution.  A real timer runs its callback on its own thread, woken by
// clock_nanosleep on an absolute monotonic deadline.  Ticks keep simulated
// time: tick n is due at start + n * period, and when the thread wakes a
// period or more late (a busy machine, no real-time priority) it runs the
// ticks it owes back to back, so the number of ticks run follows the time
// elapsed.  At most nTimerMaxCatchUp() owed ticks are run in one burst;
// older ones are dropped, the schedule moves on and one warning gives the
// count.  Callbacks never overlap.  nTimeKillEvent joins the thread: once
// it returns no callback runs.
//
// nTimeSetEvent asks for real-time priority (SCHED_FIFO) for the thread.
// Refused (an ordinary user without CAP_SYS_NICE or an rtprio limit), the
// timer runs as it is and the first refusal in the process logs one line
// saying how to grant it.
//
// Every callback runs while holding nTimerTickMutex(), taken with try_lock:
// whoever holds that mutex (the kernel, while it deletes objects) makes the
// timer put the tick off; it stays owed and runs once the mutex is free.
// In manual mode (tests) no thread is started; nTimerFireManual runs the
// callbacks on the caller's thread.

#include <cstdint>
#include <mutex>

typedef void (*nTimerProc)(unsigned id, unsigned msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

enum { N_TIME_ONESHOT = 0, N_TIME_PERIODIC = 1 };

// 0 on success (mirrors TIMERR_NOERROR).
unsigned nTimeBeginPeriod(unsigned ms);
unsigned nTimeEndPeriod(unsigned ms);
// Timer id (never 0) or 0 on failure.
unsigned nTimeSetEvent(unsigned delayMs, unsigned resolutionMs, nTimerProc proc, uintptr_t user, unsigned flags);
// 0 on success; joins the timer's thread.  Calling it from inside the
// timer's own callback is refused (returns nonzero).
unsigned nTimeKillEvent(unsigned id);

// Number of live timers.
int nTimerCount();

// Manual backend for tests.
void nTimerSetManual(bool manual);
bool nTimerIsManual();
// Runs every live timer's callback once per tick, on this thread; returns
// how many callbacks ran (a tick is skipped while the tick mutex is held).
int nTimerFireManual(int ticks = 1);

std::mutex& nTimerTickMutex();

// Tests of the callers' failure paths: the next call of the named kind
// fails once (nTimeBeginPeriod returns 1, nTimeSetEvent returns 0).
enum class nTimerFault { BeginPeriod, SetEvent };
void nTimerFailNext(nTimerFault which);

// The most owed ticks a real timer runs in one burst: one second's worth
// of its period (at least 1).
unsigned nTimerMaxCatchUp(unsigned periodMs);

// Statistics of a timer (real backend).
struct nTimerStats {
    uint64_t ticks = 0;     // callbacks run
    uint64_t skipped = 0;   // ticks dropped for good (a burst beyond nTimerMaxCatchUp)
    uint64_t caughtUp = 0;  // ticks run a whole period or more after their deadline
    uint64_t resyncs = 0;   // times the schedule was moved on
    double maxLateUs = 0.0; // worst lateness of a tick against its deadline
    int64_t startNs = 0;    // CLOCK_MONOTONIC deadline of tick 0 (0 until the thread runs)
    int64_t periodNs = 0;
    int realtime = -1;      // 1: real-time priority granted, 0: refused, -1: not known yet
};
bool nTimerGetStats(unsigned id, nTimerStats& out);

// Inside a real timer's callback: the running tick's number on the fixed
// schedule and its deadline (CLOCK_MONOTONIC ns, start + number * period).
// False on any other thread.
struct nTimerTickInfo {
    uint64_t number = 0;
    int64_t dueNs = 0;
};
bool nTimerCurrentTick(nTimerTickInfo& out);

// Gives up, for the threads started while it lives, the right to ask for
// real-time priority, as an ordinary user lacks it: this thread's effective
// CAP_SYS_NICE is dropped (new threads inherit that) and the process's
// soft RLIMIT_RTPRIO is set to 0.  Both are restored on destruction.  Tests
// and benchmarks use it to see the timer refused.
class nRealtimeRightDrop {
public:
    nRealtimeRightDrop();
    ~nRealtimeRightDrop();
    nRealtimeRightDrop(const nRealtimeRightDrop&) = delete;
    nRealtimeRightDrop& operator=(const nRealtimeRightDrop&) = delete;

private:
    bool capDropped = false;
    bool limitSet = false;
    uint64_t oldSoft = 0;
};

#endif
