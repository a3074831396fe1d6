#include "echowalk/ewavteacher.h"

#include "echowalk/ewrenderhandler.h"
#include "echowalk/ewsndobj.h"
#include "hxcore/hxpickserver.h"

nKernelServer* ewAvTeacher::kernelServer = nullptr;

ewAvTeacher::ewAvTeacher() : refRender("/observer"), refGui("/sys/servers/gui"), refPick("/sys/servers/pick") {}
ewAvTeacher::~ewAvTeacher() = default;
void ewAvTeacher::Initialize() { ewAvatar::Initialize(); }
void ewAvTeacher::trigger() {}
void ewAvTeacher::footstep() {}
void ewAvTeacher::partnerStep(int) {}
void ewAvTeacher::partnerLeft() {}
void ewAvTeacher::partnerJoined() {}
void ewAvTeacher::foundTarget(const char*) {}
void ewAvTeacher::setTarget(std::string path) { setTarget(path, false); }
void ewAvTeacher::setEvalMode(int mode) { ewAvatar::setEvalMode(mode); }
void ewAvTeacher::stopFootsteps() {}
void ewAvTeacher::initAvatars() {}
void ewAvTeacher::initLocalAvatar() {}
void ewAvTeacher::initRemoteAvatar() {}
void ewAvTeacher::highlightSndObj(std::string, bool) {}
void ewAvTeacher::endMenu() {}
void ewAvTeacher::startSoundBrowsing() {}
void ewAvTeacher::finishSoundBrowsing() {}
void ewAvTeacher::delCurSndObj() {}
void ewAvTeacher::delAllSndObj() {}
void ewAvTeacher::muteAllSndObj() {}
void ewAvTeacher::setCurAsTarget() {}
void ewAvTeacher::togglePlay() {}
void ewAvTeacher::setTargetNode(nRoot*, bool) {}
void ewAvTeacher::setTarget(std::string path, bool) { ewAvatar::setTarget(path); }
void ewAvTeacher::newTrial() {}
void ewAvTeacher::continueTrial() {}
void ewAvTeacher::resetTrial() {}
void ewAvTeacher::toggleEvalMode() {}
int ewAvTeacher::drawAngleStep() { return std::uniform_int_distribution<int>(0, 32767)(rng); }
ewSndObj* ewAvTeacher::getCurrentObject() { return refCurrent.getOrNull(); }
