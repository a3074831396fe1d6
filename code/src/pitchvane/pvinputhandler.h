#ifndef PV_INPUTHANDLER_H
#define PV_INPUTHANDLER_H
// pvInputHandler ("pvinputhandler" at "/sys/handlers/input"): Pitchvane's
// input handler.
//
// It keeps the listener's camera where the lesson put it (at (0, 1, 4)
// facing -z; setdistance moves it along z, resetcam back) and gives that
// matrix to the camera every frame; the lesson may then turn it toward the
// vehicle.  It hands every event to the GUI, and a left click inside the
// middle of the screen (|x| and |y| below 0.5) while the splash screen is
// shown opens the product's web page (seturl; default
// "home:apps/pitchvane/about.html") in the user's browser.
//
// Threads: the tick (handleInput, processEvents) only reads and passes on
// events and notes a click on the splash; the click is looked at, and the
// page opened, on the main thread (trigger), where the GUI's cursor lives.

#include <atomic>
#include <string>

#include "hxcore/hxinputhandler.h"
#include "kernel/nautoref.h"
#include "math/matrix.h"

class hxGUIServer;
class hxWidget;
class n3DNode;

class pvInputHandler : public hxInputHandler {
public:
    // The farthest the listener may stand from the road, in metres (the
    // edge of the meadow).
    static constexpr float kMaxDistance = 500.0f;

    pvInputHandler();
    ~pvInputHandler() override;

    void Initialize() override;
    // Timer thread.
    void handleInput() override;
    // Main thread: the camera, a pending splash click, the input scripts.
    void trigger() override;

    // Timer thread: the tick's events.
    virtual void processEvents();
    virtual void resetCamera();
    virtual void setCamLock(bool b);
    // Refused (with a line) unless 0 to kMaxDistance.
    virtual void setDistance(float d);

    void setUrl(const std::string& u) { url = u; }
    const std::string& getUrl() const { return url; }
    const matrix44& getCameraMatrix() const { return cameraMatrix; }
    bool getCamLock() const { return camLock; }

    static nKernelServer* kernelServer;

private:
    void handleSplashClick();

    nAutoRef<n3DNode> refCamera;
    nAutoRef<n3DNode> refLookat;
    nAutoRef<hxGUIServer> refGui;
    nAutoRef<hxWidget> refSplash;
    float distance = 20.0f;
    matrix44 cameraMatrix;
    bool camLock = false;
    std::atomic<bool> splashClicked{false};
    std::string url = "home:apps/pitchvane/about.html";
};

#endif
