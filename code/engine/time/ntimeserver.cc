/*
 * Gives the time in seconds from one of two sources: a steady clock that can be stopped and
 * resumed, or a number set by hand. Real time is kept as a sum of finished runs plus the start of
 * the current one, and nowLocked() combines them. Trigger() samples that time once per frame and
 * stores the difference, so GetFrameTime() gives the same answer until the next Trigger().
 */
#include "time/ntimeserver.h"

#include "kernel/nclass.h"
#include "kernel/nkernelserver.h"

nKernelServer* nTimeServer::kernelServer = nullptr;

nTimeServer::nTimeServer() : startedAt(Clock::now()) {}

// The caller must already hold the mutex; it is not recursive, so locking here would deadlock.
// Manual mode wins over the running state.
double nTimeServer::nowLocked() {
    if (manual) return manualTime;
    if (!running) return accumulated;
    return accumulated + std::chrono::duration<double>(Clock::now() - startedAt).count();
}

// Leaves the running state alone: a running clock goes on from zero, a stopped one stays at zero.
void nTimeServer::ResetTime() {
    std::lock_guard<std::mutex> l(mutex);
    accumulated = 0.0;
    startedAt = Clock::now();
    if (manual) manualTime = 0.0;
    lastFrame = 0.0;
    frameTime = 0.0;
}

void nTimeServer::StartTime() {
    std::lock_guard<std::mutex> l(mutex);
    // A second start must not move startedAt, or the time since the first start would be lost.
    if (running) return;
    running = true;
    startedAt = Clock::now();
}

void nTimeServer::StopTime() {
    std::lock_guard<std::mutex> l(mutex);
    if (!running) return;
    // Must come before running is cleared, while nowLocked() still adds the current run: with 2 s
    // accumulated and a start 3 s ago, 5 s are stored.
    accumulated = nowLocked();
    running = false;
}

bool nTimeServer::IsRunning() {
    std::lock_guard<std::mutex> l(mutex);
    return running;
}

double nTimeServer::GetTime() {
    std::lock_guard<std::mutex> l(mutex);
    return nowLocked();
}

void nTimeServer::Trigger() {
    std::lock_guard<std::mutex> l(mutex);
    double now = nowLocked();
    frameTime = now - lastFrame;
    // Time can go backwards through SetTime; that frame counts as zero length, and the next one is
    // measured from the new time.
    if (frameTime < 0.0) frameTime = 0.0;
    lastFrame = now;
}

double nTimeServer::GetFrameTime() {
    std::lock_guard<std::mutex> l(mutex);
    return frameTime;
}

void nTimeServer::SetManual(bool m) {
    std::lock_guard<std::mutex> l(mutex);
    // Manual time starts at the current reading, so entering the mode causes no jump. Repeating
    // the call keeps the manual time already reached.
    if (m && !manual) manualTime = nowLocked();
    manual = m;
}

bool nTimeServer::IsManual() {
    std::lock_guard<std::mutex> l(mutex);
    return manual;
}

void nTimeServer::SetTime(double t) {
    std::lock_guard<std::mutex> l(mutex);
    if (manual) {
        manualTime = t;
    } else {
        accumulated = t;
        // Restarts the current run; otherwise setting 10 four seconds after a start would read 14.
        startedAt = Clock::now();
    }
}

void nTimeServer::AdvanceTime(double dt) {
    std::lock_guard<std::mutex> l(mutex);
    // Ignored outside manual mode, where only the steady clock moves the time.
    if (manual) manualTime += dt;
}

namespace {
void n_resettime(void* o, nCmd*) { n_self<nTimeServer>(o)->ResetTime(); }
void n_starttime(void* o, nCmd*) { n_self<nTimeServer>(o)->StartTime(); }
void n_stoptime(void* o, nCmd*) { n_self<nTimeServer>(o)->StopTime(); }
void n_gettime(void* o, nCmd* c) { c->Out()->SetF((float)n_self<nTimeServer>(o)->GetTime()); }
void n_settime(void* o, nCmd* c) { n_self<nTimeServer>(o)->SetTime(c->In()->GetF()); }
void n_getframetime(void* o, nCmd* c) { c->Out()->SetF((float)n_self<nTimeServer>(o)->GetFrameTime()); }
void n_setmanual(void* o, nCmd* c) { n_self<nTimeServer>(o)->SetManual(c->In()->GetB()); }
void n_advancetime(void* o, nCmd* c) { n_self<nTimeServer>(o)->AdvanceTime(c->In()->GetF()); }
}  // namespace

bool n_timeserver_init(nClass* cl, nKernelServer* ks) {
    nTimeServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_resettime_v", N_FOURCC('R', 'S', 'T', 'T'), n_resettime);
    cl->AddCmd("v_starttime_v", N_FOURCC('S', 'T', 'R', 'T'), n_starttime);
    cl->AddCmd("v_stoptime_v", N_FOURCC('S', 'T', 'P', 'T'), n_stoptime);
    cl->AddCmd("f_gettime_v", N_FOURCC('G', 'T', 'I', 'M'), n_gettime);
    cl->AddCmd("v_settime_f", N_FOURCC('S', 'T', 'I', 'M'), n_settime);
    cl->AddCmd("f_getframetime_v", N_FOURCC('G', 'F', 'R', 'T'), n_getframetime);
    cl->AddCmd("v_setmanual_b", N_FOURCC('S', 'M', 'A', 'N'), n_setmanual);
    cl->AddCmd("v_advancetime_f", N_FOURCC('A', 'D', 'V', 'T'), n_advancetime);
    cl->EndCmds();
    return true;
}

void* n_timeserver_new() { return n_new_object<nTimeServer>(); }
