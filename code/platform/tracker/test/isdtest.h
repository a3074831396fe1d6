#ifndef N_ISDTEST_H
#define N_ISDTEST_H
// The test head-tracker library (libhxisdtest.so, CMake target hxisdtest):
// the driver's five entry points over a device that tests play.  Its file
// name is $<TARGET_FILE:hxisdtest>; point the tracker layer at it with
// nIsd::SetLibraryPath or HX_TRACKER_LIBRARY.
//
// A test reaches the device through isdTestDevice(path), which loads the
// same file (so the device and its counters outlive the layer's unloads
// while the test holds it) and returns the shared state:
//
//   IsdTestDevice* dev = isdTestDevice(HX_ISDTEST_LIBRARY);
//   dev->present = 1;  dev->yaw = 30;  dev->pitch = -10;
//
// Without a device (present 0) OpenTracker answers 0.  A present device
// opens with handle 1, 2, ... in turn.  A program in a process of its own
// (the engine shell, an application) starts with the device the
// environment describes: HX_ISDTEST_PRESENT=1 and HX_ISDTEST_ANGLES="yaw
// pitch roll" (degrees).

#include <dlfcn.h>

#include "tracker/nisd.h"

struct IsdTestDevice {
    // What the device reports.
    int present;
    float yaw, pitch, roll;
    int recordsPerSec;
    float kBitsPerSec;
    // Make the next calls fail (answer 0).
    int failGetData, failReset, failCommInfo;
    // What the library was asked.
    int opens, closes, resets, reads, infos;
    int openArgs[4];  // commPort, infoScreen, verbose, window != null
    int lastCloseHandle;
    int lastResetHandle, lastResetStation;
    int lastReadHandle;
    int openTrackers;
    int nextHandle;
};

extern "C" IsdTestDevice* isdtest_device();

// The device of the library at path (loaded and kept by the caller's
// process); null when it cannot be loaded.
inline IsdTestDevice* isdTestDevice(const char* path) {
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    auto fn = reinterpret_cast<IsdTestDevice* (*)()>(dlsym(h, "isdtest_device"));
    return fn ? fn() : nullptr;
}

// Back to no device and no calls.
inline void isdTestReset(IsdTestDevice* d) {
    *d = IsdTestDevice{};
    d->recordsPerSec = 120;
    d->kBitsPerSec = 9.6f;
    d->nextHandle = 1;
}

#endif
