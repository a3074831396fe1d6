#ifndef SR_RENDERHANDLER_H
#define SR_RENDERHANDLER_H
// srRenderHandler ("srrenderhandler"): Showroom's main loop, the framework's
// render handler that can switch the scene it shows.
//
//   new srrenderhandler /observer
//   /observer.setscene /usr/scenes/hall     ;# shown from the next frame on
//   /observer.start
//
// It shows "/usr/scene" through "/usr/scene/camera" until the first
// setscene, and draws no floor grid.  setscene makes the scene node and its
// camera when the path is empty; the switch is made on the main thread at
// the start of the next iteration, before its frame.  A switch to a scene
// or camera that is not there keeps the scene shown so far (with a
// warning).  See hxcore/hxsceneswitch.h.

#include <string>

#include "hxcore/hxrenderhandler.h"
#include "hxcore/hxsceneswitch.h"

class srRenderHandler : public hxRenderHandler {
public:
    srRenderHandler();
    ~srRenderHandler() override;

    void tick() override;
    bool trigger() override;

    // Switch to the scene tree at path (and its "camera") at the next
    // iteration.
    virtual void setScene(std::string path);
    // Back to the scene shown before the last setScene.
    virtual void resetScene();
    // The camera's matrix.
    virtual matrix44 getViewer();

    // For tests and tools.
    std::string GetScenePath() const { return refSceneRoot.getname(); }
    std::string GetCameraPath() const { return refCamera.getname(); }
    hxSceneSwitch& GetSceneSwitch() { return sceneSwitch; }

    static nKernelServer* kernelServer;

private:
    hxSceneSwitch sceneSwitch;
};

#endif
