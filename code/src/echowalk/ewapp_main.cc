#include "echowalk/ewapp.h"

#include "echowalk/ewavstudent.h"
#include "echowalk/ewavteacher.h"

nKernelServer* ewApp::kernelServer = nullptr;

ewApp::ewApp() : refTeacher("/sys/ew/avteacher"), refStudent("/sys/ew/avstudent") {}
ewApp::~ewApp() = default;
void ewApp::Initialize() { nRoot::Initialize(); }
void ewApp::initAvatars(std::string) {}
void ewApp::trigger() {}
void ewApp::sceneRender(matrix44&) {}
void ewApp::partnerJoined() {}
void ewApp::partnerLeft() {}
void ewApp::inputTick() {}
void ewApp::startWalking(bool) {}
void ewApp::setTurnRate(float) {}
void ewApp::stopWalking() {}
ewAvatar* ewApp::localAvatar() { return nullptr; }
void ewApp::createAvatars() {}
