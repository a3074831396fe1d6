/*
 * Keeps one atomic pointer to the object that receives the ticks; the timer callback reads it
 * afresh on every tick, so a switch takes effect without restarting the timer.
 */
#include "timer/nticktarget.h"

namespace {
std::atomic<nTickTarget*> current{nullptr};
}

nTickTarget::~nTickTarget() { Forget(); }

void nTickTarget::MakeCurrent() { current.store(this, std::memory_order_release); }

void nTickTarget::Forget() {
    nTickTarget* self = this;
    // Clears the pointer only if it still names this object, so destroying an older target leaves
    // a newer one ticking.
    current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

nTickTarget* nTickTarget::Current() { return current.load(std::memory_order_acquire); }

void nTickTargetProc(unsigned, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    if (nTickTarget* t = nTickTarget::Current()) t->OnTimerTick();
}

std::atomic<unsigned>& nProcessTimerId() {
    static std::atomic<unsigned> id{0};
    return id;
}

std::atomic<unsigned>& nProcessTimerResult() {
    static std::atomic<unsigned> r{0};
    return r;
}
