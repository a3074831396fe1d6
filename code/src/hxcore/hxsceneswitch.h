#ifndef HX_SCENESWITCH_H
#define HX_SCENESWITCH_H
// hxSceneSwitch: switching a render handler's scene tree and its camera,
// for the handlers that can show another scene (Showroom, Echowalk).
//
//   setScene(path)   main thread (where scripts run): when nothing is at
//                    path, make an n3dnode
//                    there and an n3dnode "camera" under it (an object
//                    already there is used as it is, whatever its class);
//                    the previous scene := the scene the handler shows now;
//                    the switch to path waits for the next iteration.
//   resetScene()     back to the previous scene at the next iteration (the
//                    previous scene stays the same, so repeated resets keep
//                    going back to it); nothing when there is none.
//   apply()          main thread, at the start of an iteration, before the
//                    frame: points the handler's scene-root and camera
//                    references at the pending path and path + "/camera".
//                    When either does not resolve to a 3-D node (a path
//                    without a "camera" child, a node released before the
//                    switch, an object of another class), the handler keeps showing the scene it showed, with a
//                    warning, and the previous scene is what it was before
//                    the request: a frame is never drawn from a scene or
//                    camera that is not there.
//   getViewer()      the camera node's matrix, brought up to date (a
//                    missing camera ends the program with the null-reference
//                    report).
//
// Two requests before one iteration: only the second is switched to.
// The request state is guarded by a mutex (it may be read from any
// thread); the references are changed only by apply(), on the main thread,
// so a frame never sees them change.

#include <mutex>
#include <string>

#include "kernel/nautoref.h"
#include "math/matrix.h"

class n3DNode;

class hxSceneSwitch {
public:
    // The handler's scene-root and camera references (they outlive this).
    hxSceneSwitch(nAutoRef<n3DNode>& sceneRoot, nAutoRef<n3DNode>& camera);

    void setScene(const std::string& path);
    void resetScene();
    // True when a switch was made.
    bool apply();
    matrix44 getViewer();

    bool isPending();
    std::string getPreviousPath();
    std::string getPendingPath();

private:
    nAutoRef<n3DNode>& refSceneRoot;
    nAutoRef<n3DNode>& refCamera;

    std::mutex mutex;
    std::string previousPath;
    std::string pendingPath;
    bool pending = false;
    // The previous path before the first request that is still waiting:
    // restored when that switch fails.
    std::string previousBeforeRequest;
};

#endif
