#ifndef RW_LANDMARKRECORDS_H
#define RW_LANDMARKRECORDS_H
// rwLandmarkRecords ("rwlandmarkrecords"): the landmark records
// (rwLandmarkInformation) for scripts, for sessions run without the main
// program (the engine shell, tests, demos).
//
//   new rwlandmarkrecords /sys/servers/landmarks
//   /sys/servers/landmarks.setuser anna      ;# getInstance(kernel, "anna")
//   /sys/servers/landmarks.setworld yard     ;# setCurrentWorld
//   /sys/servers/landmarks.getnumfound       ;# 1
//   /sys/servers/landmarks.getnumlandmarks   ;# 3
//   /sys/servers/landmarks.save              ;# trySaveLandmarkInfo (false: failed, logged)
//
// The object holds nothing itself: every command works on the one
// process-wide instance, which outlives the object.

#include "kernel/nroot.h"

class rwLandmarkRecords : public nRoot {
public:
    static nKernelServer* kernelServer;
};

bool n_rwlandmarkrecords_init(nClass* cl, nKernelServer* ks);
void* n_rwlandmarkrecords_new();

#endif
