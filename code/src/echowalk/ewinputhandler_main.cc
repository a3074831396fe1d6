#include "echowalk/ewinputhandler.h"

#include "echowalk/ewapp.h"
#include "echowalk/ewsndobjloader.h"
#include "gfx/ngfxserver.h"
#include "scene/n3dnode.h"

nKernelServer* ewInputHandler::kernelServer = nullptr;

ewInputHandler::ewInputHandler()
    : refGfx("/sys/servers/gfx"),
      refCamera("/usr/share/scene/camera"),
      refLookAt("/usr/share/scene/lookat"),
      refFeet("/usr/share/scene/avatar/feet"),
      refHead("/usr/share/scene/avatar/head"),
      refGui("/sys/servers/gui"),
      refLoader("/sys/ew/sol"),
      refApp("/sys/ew/app") {}

ewInputHandler::~ewInputHandler() = default;

void ewInputHandler::Initialize() { hxInputHandler::Initialize(); }
void ewInputHandler::handleInput() { hxInputHandler::handleInput(); }
void ewInputHandler::trigger() { hxInputHandler::trigger(); }
void ewInputHandler::setCameraFree(bool free) { cameraFree = free; }
void ewInputHandler::setCameraHeight(float h) { cameraHeight = h; }
void ewInputHandler::processEvents() {}
vector3 ewInputHandler::project(vector3 p) { return p; }
void ewInputHandler::recenterCamera() { recenterRequested = true; }
void ewInputHandler::checkCameraBounds() { checkBoundsRequested = true; }
void ewInputHandler::centerCameraOnAvatar() {}
void ewInputHandler::animateCamera() {}
ewMouseState* ewInputHandler::getMouseState() { return &mouse; }
bool ewInputHandler::isPlayLockKeyPressed() { return false; }
