#ifndef N_MMTIMER_H
#define N_MMTIMER_H
// The process-wide periodic timer that drives the 10 ms input tick.
//
// The calls mirror the multimedia-timer calls the main loops were written
// against: raise the resolution, set a periodic event, kill it, lower the
// resolution.  A real timer runs its callback on its own thread, woken by
// clock_nanosleep on an absolute monotonic deadline; a period that is missed
// is skipped, never run late in a burst, and callbacks never overlap.
// nTimeKillEvent joins the thread: once it returns no callback runs.
//
// Every callback runs while holding nTimerTickMutex(), taken with try_lock:
// whoever holds that mutex (the kernel, while it deletes objects) makes the
// timer skip a period instead of running a tick.  In manual mode (tests) no
// thread is started; nTimerFireManual runs the callbacks on the caller's
// thread.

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

// Statistics of a timer (real backend): callbacks run, periods skipped,
// and lateness of the callbacks in microseconds.
struct nTimerStats {
    uint64_t ticks = 0;
    uint64_t skipped = 0;
    double maxLateUs = 0.0;
};
bool nTimerGetStats(unsigned id, nTimerStats& out);

#endif
