#include "echowalk/ewrenderhandler.h"

#include "echowalk/ewapp.h"
#include "echowalk/ewlink.h"

nKernelServer* ewRenderHandler::kernelServer = nullptr;

ewRenderHandler::ewRenderHandler()
    : refLink("/sys/ew/link"), refApp("/sys/ew/app"), sceneSwitch(refSceneRoot, refCamera) {
    grid = false;
}

ewRenderHandler::~ewRenderHandler() = default;

void ewRenderHandler::tick() {
    hxRenderHandler::tick();
    if (ewLink* link = refLink.getOrNull()) link->tick();
}

bool ewRenderHandler::trigger() {
    sceneSwitch.apply();
    if (ewLink* link = refLink.getOrNull()) link->renderFrame();
    if (ewApp* app = refApp.getOrNull()) app->trigger();
    return hxRenderHandler::trigger();
}

void ewRenderHandler::sceneRender(matrix44& view) {
    if (ewApp* app = refApp.getOrNull()) app->sceneRender(view);
}

void ewRenderHandler::setScene(std::string path) { sceneSwitch.setScene(path); }

void ewRenderHandler::resetScene() { sceneSwitch.resetScene(); }

matrix44 ewRenderHandler::getViewer() { return sceneSwitch.getViewer(); }
