#ifndef N_TICKTARGET_H
#define N_TICKTARGET_H
// The receiver of the process-wide 10 ms tick.
//
// Every main-loop class (the render handler, the wheelchair avatar, ...)
// derives from nTickTarget, calls nTickTarget::MakeCurrent() once the whole
// object is constructed (at the end of the most derived constructor, or in
// Initialize for a class that others derive from: a running timer ticks
// the object from that moment on) and nTickTarget::Forget() in its
// destructor.  The one
// process-wide timer (id in nProcessTimerId()) is started with
// nTickTargetProc as its callback, which ticks the most recently
// constructed main-loop object; a destroyed one is never ticked (objects
// are destroyed only while no tick runs, see nTimerTickMutex()).

#include <atomic>
#include <cstdint>

class nTickTarget {
public:
    virtual ~nTickTarget();
    // Timer thread: one input tick.
    virtual void OnTimerTick() = 0;

    // This object receives the ticks from now on.
    void MakeCurrent();
    // If this object receives the ticks, nothing does any more.
    void Forget();

    static nTickTarget* Current();
};

// Timer callback: ticks nTickTarget::Current(), if any.
void nTickTargetProc(unsigned id, unsigned msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

// The process-wide timer's id (0 while none runs) and the result of the
// last timer call, shared by every main-loop class.
std::atomic<unsigned>& nProcessTimerId();
std::atomic<unsigned>& nProcessTimerResult();

#endif
