#include "echowalk/ewrenderhandler.h"

#include "echowalk/ewapp.h"
#include "echowalk/ewlink.h"
#include "kernel/nkernelserver.h"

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
    // The avatars first: the partner's commands of this frame may be for
    // them.
    if (ewApp* app = refApp.getOrNull()) app->makePendingAvatars();
    if (ewLink* link = refLink.getOrNull()) link->renderFrame();
    if (ewApp* app = refApp.getOrNull()) app->trigger();
    return hxRenderHandler::trigger();
}

void ewRenderHandler::sceneRender(matrix44& view) {
    if (ewApp* app = refApp.getOrNull()) app->sceneRender(view);
}

void ewRenderHandler::setScene(std::string path) {
    // A scene node made by someone else (the browser's, which the loader
    // makes for its objects) gets the camera it is seen through.
    nKernelServer* ks = nKernelServer::ks;
    nRoot* scene = ks ? ks->Lookup(path.c_str()) : nullptr;
    if (scene && scene->IsA("n3dnode") && !scene->Find("camera"))
        ks->New("n3dnode", (path + "/camera").c_str(), "n3dnode");
    sceneSwitch.setScene(path);
}

void ewRenderHandler::resetScene() { sceneSwitch.resetScene(); }

matrix44 ewRenderHandler::getViewer() { return sceneSwitch.getViewer(); }
