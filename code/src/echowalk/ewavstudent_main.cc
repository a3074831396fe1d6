#include "echowalk/ewavstudent.h"

#include "echowalk/ewdataserver.h"
#include "hxcore/hxtracker.h"

nKernelServer* ewAvStudent::kernelServer = nullptr;

ewAvStudent::ewAvStudent() : refTracker("/sys/servers/tracker"), refData("/sys/servers/data") {}
ewAvStudent::~ewAvStudent() = default;
void ewAvStudent::Initialize() { ewAvatar::Initialize(); }
void ewAvStudent::trigger() {}
void ewAvStudent::footstep() {}
void ewAvStudent::partnerStep(int) {}
void ewAvStudent::setTurnRate(float r) { ewAvatar::setTurnRate(r); }
void ewAvStudent::inputTick() {}
void ewAvStudent::partnerLeft() {}
void ewAvStudent::partnerJoined() {}
void ewAvStudent::setEvalMode(int mode) { ewAvatar::setEvalMode(mode); }
void ewAvStudent::setWalkEnabled(bool b) { ewAvatar::setWalkEnabled(b); }
void ewAvStudent::stopFootsteps() {}
void ewAvStudent::startTrialTimer() {}
void ewAvStudent::initAvatars() {}
void ewAvStudent::initLocalAvatar() {}
void ewAvStudent::initRemoteAvatar() {}
void ewAvStudent::endTrial(float) {}
