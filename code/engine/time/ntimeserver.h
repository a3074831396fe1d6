#ifndef N_TIMESERVER_H
#define N_TIMESERVER_H
// nTimeServer ("ntimeserver" at "/sys/servers/time"): the engine clock.
//
// A main loop calls ResetTime() and StartTime() before its first frame
// (single stepping calls StartTime() alone), Trigger() once per frame,
// GetFrameTime() for the last frame's length, and StopTime() when it is
// asked to stop.  GetTime() is the current time in seconds: it rises while
// the clock runs and holds while it is stopped.  In manual mode (tests) the
// time moves only by SetTime/AdvanceTime.

#include <chrono>
#include <mutex>

#include "kernel/nroot.h"

class nTimeServer : public nRoot {
public:
    nTimeServer();

    void ResetTime();
    void StartTime();
    void StopTime();
    bool IsRunning();
    double GetTime();
    void Trigger();
    double GetFrameTime();

    void SetManual(bool manual);
    bool IsManual();
    void SetTime(double t);
    void AdvanceTime(double dt);

    static nKernelServer* kernelServer;

private:
    double nowLocked();
    typedef std::chrono::steady_clock Clock;
    std::mutex mutex;
    bool manual = false;
    bool running = false;
    double accumulated = 0.0;  // time gathered before the last start
    Clock::time_point startedAt;
    double manualTime = 0.0;
    double lastFrame = 0.0;
    double frameTime = 0.0;
};

bool n_timeserver_init(nClass* cl, nKernelServer* ks);
void* n_timeserver_new();

#endif
