#ifndef RW_LANDMARK_H
#define RW_LANDMARK_H
// rwLandmark ("rwlandmark", superclass "hxproximity"): a place in a Rollway
// world for the user to find.
//
//   new rwlandmark /usr/share/scene/yard/fountain/lm
//   /usr/share/scene/yard/fountain/lm.setlandmarkname fountain
//   /usr/share/scene/yard/fountain/lm.setradius 3
//   /usr/share/scene/yard/fountain/lm.setcallback {puts "found the fountain"}
//   /usr/share/scene/yard/fountain/lm.setrepeatdelay 60     ;# default -1: once
//
// When the wheelchair comes near (the proximity test of hxProximity), the
// landmark is marked found for the current user and world
// (rwLandmarkInformation) and its callback runs as a whole script line
// (no "enter" or "exit" is added).  Leaving does nothing.  A landmark that
// the user has found before (also in an earlier session) fires again only
// with a repeat delay >= 0, and then only when more than that many seconds
// passed since it last fired in this session.

#include <cstdint>
#include <string>

#include "hxclock.h"
#include "hxcore/hxproximity.h"

class rwLandmark : public hxProximity {
public:
    rwLandmark() = default;

    void proxTrigger(bool entered) override;

    void setRepeatDelay(int seconds) { repeatDelay = seconds; }
    int getRepeatDelay() const { return repeatDelay; }
    void setName(std::string name) { landmarkName = std::move(name); }
    const std::string& getLandmarkName() const { return landmarkName; }

    // The calendar clock of every landmark (tests set a manual one; null
    // restores the system clock).
    static void setClock(hxClock* clock);

    static nKernelServer* kernelServer;

protected:
    int64_t lastTriggerTime = 0;
    int repeatDelay = -1;
    std::string landmarkName;
};

bool n_rwlandmark_init(nClass* cl, nKernelServer* ks);
void* n_rwlandmark_new();

#endif
