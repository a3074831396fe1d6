#ifndef CW_INPUTHANDLER_H
#define CW_INPUTHANDLER_H
// cwInputHandler ("cwinputhandler" at "/sys/handlers/input"): Curbwalk's
// input handler and camera.
//
// On the 10 ms tick it turns the world's named buttons into walk commands
// for the application ("forward", "backward" start a walk, "forward_up",
// "backward_up" end it), a turning rate ("left" 120, "right" -120 degrees
// per second; right wins) and camera drags ("movecamera" held while the
// mouse moves: 10 pixels down lower the free camera by 1 foot); it hands
// every event to the GUI and reads the head tracker's angles when one is
// available.
//
// On the main thread (trigger, every frame) it integrates the heading from
// the turning rate (without a tracker; kept within -180..180), turns the
// avatar's feet and head to the heading (or the tracker's angles), and
// drives the camera: first person (the camera sits in the head) or free
// (the default: 20 feet above and 5 behind the head, looking at it, gliding
// after the learner when a footstep takes the head near the edge of the
// view; never lower than 1 foot above the ground, y 0).  The nodes and the camera are written only here, on the thread
// that draws them; the tick hands over its angles, rate and drags through
// atomics and one small lock.

#include <atomic>
#include <mutex>

#include "hxcore/hxinputhandler.h"
#include "kernel/nautoref.h"
#include "math/vector.h"

class cwApp;
class hxGUIServer;
class n3DNode;
class nGfxServer;

class cwInputHandler : public hxInputHandler {
public:
    cwInputHandler();
    ~cwInputHandler() override;

    void Initialize() override;
    // Timer thread: events, buttons and the tracker.
    void handleInput() override;
    // Main thread: heading, avatar, camera, then the input scripts.
    void trigger() override;

    // Timer thread: the tick's events.
    virtual void processEvents();
    // Place the free camera over the learner at the next frame.
    virtual void recenterCamera();
    // At the next frame, glide the free camera after the learner when the
    // head nears the edge of the view.
    virtual void checkCameraBounds();
    // Main thread: the free camera above and behind the head, at once.
    virtual void centerCameraOnAvatar();
    // Main thread: one step of the glide.
    virtual void animateCamera();
    // A point in normalised view coordinates (inside the view when |x| and
    // |y| are at most 1), by the graphics server's view and projection.
    virtual vector3 project(const vector3& p);
    virtual void setCameraFree(bool b);
    // Feet above the head (a height that is not a number is refused).  The
    // free camera never goes below 1 foot above the ground: a lower height
    // places it there.
    virtual void setCameraHeight(float h);

    // ---- state (tests and tools) ----
    // Pitch, yaw, roll in degrees (main thread).
    vector3 getHeadAngles() const { return headAngles; }
    float getTurnRate() const { return turnRate.load(); }
    bool getCameraFree() const { return cameraFree.load(); }
    float getCameraHeight() const { return cameraHeight; }
    bool isAnimating() const { return animating; }
    bool isRecenterRequested() const { return recenterRequested.load(); }
    float getFrameTime() const { return frameTime; }

    static nKernelServer* kernelServer;

private:
    double now();
    cwApp* app();
    // The tracker's angles when a tracker is there and available.
    bool readTracker(vector3& angles);
    // The camera height in use over a head at headY: the one set, or what
    // keeps the camera 1 foot above the ground.
    float heightAboveGround(float headY) const;

    nAutoRef<hxGUIServer> refGui;
    nAutoRef<nRoot> refApp;
    nAutoRef<n3DNode> refFeet;
    nAutoRef<n3DNode> refHead;
    nAutoRef<n3DNode> refCamera;
    nAutoRef<n3DNode> refLookat;
    nAutoRef<nRoot> refTracker;
    nAutoRef<nGfxServer> refGfx;

    // Timer thread only.
    int lastPointerX = 0, lastPointerY = 0;
    int pointerDeltaX = 0, pointerDeltaY = 0;

    // Handed from the tick to the frame.
    std::mutex trackedMutex;
    vector3 trackedAngles;
    std::atomic<bool> tracked{false};
    std::atomic<float> turnRate{0.0f};
    std::atomic<int> pendingDragY{0};
    std::atomic<bool> boundsCheckRequested{false};
    std::atomic<bool> recenterRequested{false};
    std::atomic<bool> cameraFree{true};

    // Main thread only.
    vector3 headAngles{0.0f, 0.0f, 0.0f};
    bool animating = false;
    float cameraHeight = 20.0f;
    float cameraSetback = 5.0f;
    float frameTime = 0.0f;
    double lastTime = 0.0;
};

#endif
