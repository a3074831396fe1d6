#include "echowalk/ewavatar.h"

#include "audio/nsoundnode.h"
#include "echowalk/ewinputhandler.h"
#include "echowalk/ewlink.h"
#include "echowalk/ewsndobjloader.h"
#include "gfx/ngfxserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"

nKernelServer* ewAvatar::kernelServer = nullptr;

ewAvatar::ewAvatar()
    : refLoader("/sys/ew/sol"),
      refLink("/sys/ew/link"),
      refGfx("/sys/servers/gfx"),
      refInput("/sys/handlers/input"),
      refFeet("/usr/share/scene/avatar/feet"),
      refHead("/usr/share/scene/avatar/head"),
      refScript("/sys/servers/script"),
      refPing("/usr/local/scene/sounds/ping/snd") {}
ewAvatar::~ewAvatar() = default;
void ewAvatar::Initialize() { nRoot::Initialize(); }
void ewAvatar::trigger() {}
void ewAvatar::sceneRender(matrix44&) {}
void ewAvatar::startWalking(bool) {}
void ewAvatar::stopWalking() {}
void ewAvatar::walkStep() {}
void ewAvatar::footstep() {}
void ewAvatar::partnerStep(int) {}
void ewAvatar::resetAvatar() {}
void ewAvatar::setOrientation(float, float, float) {}
void ewAvatar::applyOrientation() {}
void ewAvatar::setTurnRate(float r) { turnRate = r; }
void ewAvatar::inputTick() {}
void ewAvatar::partnerLeft() {}
void ewAvatar::partnerJoined() {}
void ewAvatar::foundTarget(const char*) {}
void ewAvatar::setTarget(std::string path) { refTarget.set(path); }
void ewAvatar::setEvalMode(int mode) { evalMode = mode; }
void ewAvatar::setWalkEnabled(bool b) { walkEnabled = b; }
void ewAvatar::stopFootsteps() {}
void ewAvatar::startTrialTimer() {}
void ewAvatar::setLocal(bool b) { localMode = b; }
float ewAvatar::getYaw() {
    std::lock_guard<std::mutex> l(orientationMutex);
    return yaw;
}
