/*
 * Puts a scene switch in front of the inherited main loop: setScene() and resetScene() only hand
 * requests to sceneSwitch, and trigger() applies them before the base class runs the iteration, so
 * a frame never sees a half-made switch.
 */
#include "showroom/srrenderhandler.h"

nKernelServer* srRenderHandler::kernelServer = nullptr;

srRenderHandler::srRenderHandler() : sceneSwitch(refSceneRoot, refCamera) {
    grid = false;
    refSceneRoot.set("/usr/scene");
    refCamera.set("/usr/scene/camera");
}

srRenderHandler::~srRenderHandler() = default;

void srRenderHandler::tick() { hxRenderHandler::tick(); }

bool srRenderHandler::trigger() {
    sceneSwitch.apply();
    return hxRenderHandler::trigger();
}

void srRenderHandler::setScene(std::string path) { sceneSwitch.setScene(path); }

void srRenderHandler::resetScene() { sceneSwitch.resetScene(); }

matrix44 srRenderHandler::getViewer() { return sceneSwitch.getViewer(); }
