#ifndef EW_RENDERHANDLER_H
#define EW_RENDERHANDLER_H
// ewRenderHandler ("ewrenderhandler", superclass "hxrenderhandler"):
// Echowalk's main loop, made by the world script at "/observer".
//
// It adds to the framework's loop (hxcore/hxrenderhandler.h):
//   tick()         timer thread: the base tick, then the link's tick
//                  ("/sys/ew/link": the hub client's update);
//   trigger()      main thread, every iteration: a pending scene switch,
//                  the application's avatars of a newly learnt role, the
//                  link's renderFrame (remote objects and the partner's
//                  commands), the
//                  application's trigger ("/sys/ew/app"), then the base
//                  iteration;
//   sceneRender()  the application's sceneRender with the frame's view.
// A missing link or application skips its call.  No floor grid.
//
//   setScene(path)   shows the scene tree at path from the next iteration
//                    (made when nothing is there; a 3-D node there without
//                    a "camera" child gets one);
//   resetScene()     back to the scene shown before;
//   getViewer()      the camera's matrix, brought up to date.
// A switch to a scene or camera that is not there keeps the scene shown so
// far, with a warning (hxcore/hxsceneswitch.h).
//
// Script command: setscene PATH.

#include <string>

#include "hxcore/hxrenderhandler.h"
#include "hxcore/hxsceneswitch.h"

class ewApp;
class ewLink;

class ewRenderHandler : public hxRenderHandler {
public:
    ewRenderHandler();
    ~ewRenderHandler() override;

    void sceneRender(matrix44& view) override;
    void tick() override;
    bool trigger() override;

    virtual void setScene(std::string path);
    virtual void resetScene();
    virtual matrix44 getViewer();

    // For tools and tests.
    std::string getScenePath() const { return refSceneRoot.getname(); }
    std::string getCameraPath() const { return refCamera.getname(); }
    hxSceneSwitch& getSceneSwitch() { return sceneSwitch; }

    static nKernelServer* kernelServer;

protected:
    nAutoRef<ewLink> refLink;
    nAutoRef<ewApp> refApp;
    // The previous and pending scene paths and the pending flag.
    hxSceneSwitch sceneSwitch;
};

#endif
