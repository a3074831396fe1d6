#ifndef HX_TRACKER_H
#define HX_TRACKER_H
// hxTracker ("hxtracker", superclass "nroot", at "/sys/servers/tracker"):
// the orientation of the user's head from an inertial head tracker, as
// three angles or as a ready camera matrix at eye height.
//
//   new hxtracker /sys/servers/tracker      ;# opens the tracker
//   /sys/servers/tracker.reset              ;# the current heading is straight ahead
//   /sys/servers/tracker.toggle             ;# off / on (answers the new state)
//   /sys/servers/tracker.flipxz             ;# pitch and roll change sign
//   /sys/servers/tracker.printstats         ;# records and kilobits per second
//
// The tracker is driven through the driver library that the tracker layer
// (tracker/nisd.h) loads from the absolute path of the setting
// HX_TRACKER_LIBRARY ("head-tracker-library" in the global settings, which
// the start-up script "scripts:intertrax.tcl" hands on).  Without a
// library or a device the object exists but finds nothing: it warns
// "Unable to find head tracker device", IsAvailable is false and every
// read warns and yields zeros.
//
// Angles: yaw is the turn about the vertical axis, then pitch and roll, in
// degrees, of station 0.  GetAngles answers (s * pitch, -yaw, -s * roll)
// with s = -1 while flipped, else 1; FillCameraMatrix turns an identity
// about x by s * pitch, about y by -yaw and about z by a fifth of -s * roll,
// then lifts it to eye height (y + 2.8) and moves it forward (z - 0.7).
//
// Threads: the frame loops read it on the 10 ms timer thread; the flags the
// script commands change are atomic, and the driver calls are serialised
// by the tracker layer.

#include <atomic>

#include "kernel/nroot.h"
#include "math/matrix.h"
#include "math/vector.h"

class hxTracker : public nRoot {
public:
    hxTracker();
    ~hxTracker() override;

    // Writes "reset".
    bool SaveCmds(nPersistServer* ps) override;

    // A tracker is open and enabled.
    bool IsAvailable();
    // (pitch, -yaw, -roll) in degrees, or zeros with a warning.
    vector3 GetAngles();
    // The head's camera matrix; unchanged (with a warning, answering
    // false) without a reading.
    bool FillCameraMatrix(matrix44& m);
    // The current heading becomes straight ahead.
    void ResetTrackerAngles();
    void PrintStats();
    // Enabled := not enabled; the new value.
    bool ToggleEnabled();
    // Flip := not flip.
    void FlipXZ();

    int GetHandle() const { return handle; }
    bool GetFlip() const { return flip.load(); }
    bool GetEnabled() const { return enabled.load(); }

    static nKernelServer* kernelServer;

private:
    bool ready() const { return handle > 0 && enabled.load(); }
    // Station 0's yaw, pitch and roll, or false.
    bool read(float& yaw, float& pitch, float& roll);

    int handle = 0;
    std::atomic<bool> flip{false};
    std::atomic<bool> enabled{true};
};

bool n_hxtracker_init(nClass* cl, nKernelServer* ks);
void* n_hxtracker_new();

#endif
