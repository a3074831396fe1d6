#ifndef RW_ROLLER_H
#define RW_ROLLER_H
// rwRoller ("rwroller" at "/sys/servers/roller"): the wheelchair roller.
//
// The roller is a treadmill under the real chair that measures how fast the
// user pushes the wheels.  Its device library comes from the roller's
// maker; this class is the stand-in the avatar talks to.  It measures
// nothing itself: its speeds are whatever scripts set, so tests and demos
// can drive the chair as a person on the roller would.
//
// The avatar calls init() once when it is made (the result is ignored),
// trigger() once per 10 ms tick, and while nobody steers by keyboard or
// joystick it takes getLinearVelocity() (feet per second, forward
// positive) and getAngularVelocity() (degrees per second, right positive)
// as the chair's speeds.
//
// Script commands: "b_init_v", "v_trigger_v", "f_getlinearvelocity_v",
// "f_getangularvelocity_v", "v_setlinearvelocity_f",
// "v_setangularvelocity_f", "i_getinitcount_v", "i_gettriggercount_v".
//
// Threads: the setters run on the main thread (scripts), trigger and the
// getters on the timer thread; every value is atomic.

#include <atomic>

#include "kernel/nroot.h"

class rwRoller : public nRoot {
public:
    rwRoller() = default;

    // Open the device.  The stand-in has none and always succeeds.
    virtual bool init();
    // One measurement per tick.
    virtual void trigger();
    virtual float getLinearVelocity();
    virtual float getAngularVelocity();

    // The speeds the next measurements report.
    void setLinearVelocity(float v) { linear.store(v); }
    void setAngularVelocity(float v) { angular.store(v); }
    int getInitCount() const { return initCount.load(); }
    int getTriggerCount() const { return triggerCount.load(); }

    static nKernelServer* kernelServer;

private:
    std::atomic<float> linear{0.0f};
    std::atomic<float> angular{0.0f};
    std::atomic<int> initCount{0};
    std::atomic<int> triggerCount{0};
};

#endif
