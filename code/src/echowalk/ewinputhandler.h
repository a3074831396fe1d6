#ifndef EW_INPUTHANDLER_H
#define EW_INPUTHANDLER_H
// ewInputHandler ("ewinputhandler", superclass "hxinputhandler", at
// "/sys/handlers/input"): Echowalk's input.
//
// Timer thread, every 10 ms tick (handleInput): the input server's
// buttons walk and turn the local avatar through the application
// ("/sys/ew/app": "forward"/"backward" start walking, "forward_up"/
// "backward_up" stop it, "left" turns at +120 degrees per second, else
// "right" at -120, else no turn), the mouse buttons and moves fill the
// mouse state that the teacher's tools read and clear (getMouseState), and
// every event is offered to the GUI ("/sys/servers/gui"); then the
// application's per-tick input step.
//
// Main thread, every iteration (trigger): the camera.  Either it is the
// avatar's head (setcamfree false: the head's matrix is copied to the
// camera here, on the main thread, never by the tick), or it follows the
// head from above and behind (camera height, default 10, and set-back 5):
// after a footstep the avatar asks for a bounds check, and when the head
// has left the middle of the screen (|x| or |y| beyond 0.75, or behind the
// far plane) the camera glides back toward its place behind the head.
// The glide moves by the frame time (at most a tenth of a second, so a
// long frame cannot overshoot) times the remaining way, and ends within
// 0.5 of its goal.  Then the base trigger (input scripts).
//
// Script commands: setcamfree B, setcamheight H.
//
// Threads: the tick and the frame share only atomic flags and the mouse
// state, whose fields are atomic.

#include <atomic>

#include "hxcore/hxinputhandler.h"
#include "kernel/nautoref.h"
#include "math/vector.h"

class ewApp;
class ewSndObjLoader;
class n3DNode;
class nGfxServer;

// The mouse as the last ticks saw it.  x and y: the relative pointer
// position of the last mouse move (0..1 from the top left of the window).
// Pressed flags follow the buttons every tick; clicked flags are set when
// their buttons fire and stay set until a consumer clears them; moved is
// set by a mouse move and cleared by its consumer.
struct ewMouseState {
    std::atomic<float> x{0.0f};
    std::atomic<float> y{0.0f};
    std::atomic<bool> leftClicked{false};
    std::atomic<bool> leftPressed{false};
    std::atomic<bool> leftDoubleClicked{false};
    std::atomic<bool> rightClicked{false};
    std::atomic<bool> rightPressed{false};
    std::atomic<bool> moved{false};
};

class ewInputHandler : public hxInputHandler {
public:
    ewInputHandler();
    ~ewInputHandler() override;

    void Initialize() override;

    void handleInput() override;
    void trigger() override;

    virtual void setCameraFree(bool free);
    virtual void setCameraHeight(float height);
    // Timer thread: buttons, walking and events of one tick.
    virtual void processEvents();
    // The point through the graphics server's view and projection:
    // normalised screen coordinates (x, y in -1..1) and depth.
    virtual vector3 project(vector3 point);
    virtual void recenterCamera();
    virtual void checkCameraBounds();
    virtual void centerCameraOnAvatar();
    virtual void animateCamera();
    virtual ewMouseState* getMouseState();
    virtual bool isPlayLockKeyPressed();

    // For tests.
    bool isCameraFree() const { return cameraFree.load(); }
    bool isAnimating() const { return animating.load(); }
    float getCameraHeight() const { return cameraHeight.load(); }
    float getFrameTime() const { return frameTime; }

    static nKernelServer* kernelServer;

protected:
    nAutoRef<nGfxServer> refGfx;
    nAutoRef<n3DNode> refCamera;
    nAutoRef<n3DNode> refLookAt;
    nAutoRef<n3DNode> refFeet;
    nAutoRef<n3DNode> refHead;
    nAutoRef<nRoot> refGui;
    nAutoRef<ewSndObjLoader> refLoader;
    nAutoRef<ewApp> refApp;

    ewMouseState mouse;
    std::atomic<bool> cameraFree{true};
    std::atomic<bool> checkBoundsRequested{false};
    std::atomic<bool> recenterRequested{false};
    std::atomic<bool> animating{false};
    std::atomic<float> cameraHeight{10.0f};
    float cameraSetBack = 5.0f;
    // Main thread: seconds since the previous trigger.
    float frameTime = 0.0f;
    double lastTime = 0.0;
    bool haveLastTime = false;
};

#endif
