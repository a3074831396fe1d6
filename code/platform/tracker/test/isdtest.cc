// The test head-tracker library: the driver's entry points over a device
// that tests play (see isdtest.h).

#include "isdtest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A program in a process of its own gets its device from the environment:
// HX_ISDTEST_PRESENT=1 and HX_ISDTEST_ANGLES="yaw pitch roll".
IsdTestDevice device = [] {
    // Value initialisation zeroes the failure switches and the call counters.
    IsdTestDevice d{};
    d.recordsPerSec = 120;
    d.kBitsPerSec = 9.6f;
    d.nextHandle = 1;
    const char* present = getenv("HX_ISDTEST_PRESENT");
    d.present = present && strcmp(present, "1") == 0;
    if (const char* angles = getenv("HX_ISDTEST_ANGLES")) {
        // Fewer than three numbers reset all the angles: "30 -10" gives 0, 0, 0 and not a
        // half-filled pose.
        if (sscanf(angles, "%f %f %f", &d.yaw, &d.pitch, &d.roll) != 3) d.yaw = d.pitch = d.roll = 0.0f;
    }
    return d;
}();

}  // namespace

extern "C" {

// Default visibility keeps the symbol exported, so dlsym finds it even in a build that hides
// symbols by default.
__attribute__((visibility("default"))) IsdTestDevice* isdtest_device() { return &device; }

__attribute__((visibility("default"))) int ISD_OpenTracker(void* window, int commPort, int infoScreen, int verbose) {
    // Counted before the check for a device, so a test can tell a driver that was asked and found
    // nothing from one that was never reached.
    ++device.opens;
    device.openArgs[0] = commPort;
    device.openArgs[1] = infoScreen;
    device.openArgs[2] = verbose;
    device.openArgs[3] = window != nullptr;
    if (!device.present) return 0;
    ++device.openTrackers;
    // The handle is the value before the increment: starting from 1, two opens return 1 and 2. A
    // close does not give a number back.
    return device.nextHandle++;
}

__attribute__((visibility("default"))) int ISD_CloseTracker(int handle) {
    ++device.closes;
    device.lastCloseHandle = handle;
    if (handle == 0) {
        device.openTrackers = 0;
        return 1;
    }
    // The handle is recorded but not matched against the open ones; the count stops at 0.
    if (device.openTrackers > 0) --device.openTrackers;
    return 1;
}

__attribute__((visibility("default"))) int ISD_ResetHeading(int handle, int station) {
    ++device.resets;
    device.lastResetHandle = handle;
    device.lastResetStation = station;
    return (device.present && !device.failReset) ? 1 : 0;
}

__attribute__((visibility("default"))) int ISD_GetData(int handle, nIsdTrackerData* data) {
    ++device.reads;
    device.lastReadHandle = handle;
    if (!device.present || device.failGetData || !data) return 0;
    // Only station 0 is filled in below, so stations 1 to 7 read as all zero, including
    // trackingStatus.
    std::memset(data, 0, sizeof(*data));
    nIsdStation& s = data->station[0];
    s.trackingStatus = 1;
    s.newData = 1;
    s.commIntegrity = 100;
    s.orientation[0] = device.yaw;
    s.orientation[1] = device.pitch;
    s.orientation[2] = device.roll;
    return 1;
}

__attribute__((visibility("default"))) int ISD_GetCommInfo(int, nIsdCommInfo* info) {
    ++device.infos;
    if (!device.present || device.failCommInfo || !info) return 0;
    std::memset(info, 0, sizeof(*info));
    info->recordsPerSec = device.recordsPerSec;
    info->kBitsPerSec = device.kBitsPerSec;
    return 1;
}

}  // extern "C"
