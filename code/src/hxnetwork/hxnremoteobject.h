#ifndef HXN_REMOTEOBJECT_H
#define HXN_REMOTEOBJECT_H
// hxnRemoteObject: a scene node that shows another machine's object,
// glided toward each received pose by waypoints (hxnSmoothedPose).
//
// Calling order: init (binds the node's path), update whenever a pose
// arrives and tick on every 10 ms tick (the network thread), render_frame
// on every frame (the main thread), release once when the object goes.
// The next render_frame then deletes the node and reports the object
// ready to delete; the owner erases it.

#include <atomic>
#include <string>

#include "hxnwaypoint.h"
#include "kernel/nautoref.h"

class n3DNode;
class nKernelServer;
class nRoot;

class hxnRemoteObject {
public:
    hxnRemoteObject() = default;
    hxnRemoteObject(const hxnRemoteObject&) = delete;
    hxnRemoteObject& operator=(const hxnRemoteObject&) = delete;

    // Binds the node reference to a kernel, a root and the node's path.
    void init(nKernelServer* kernel, nRoot* root, std::string path);
    void setPath(std::string path);
    std::string getPath();
    void setID(int id) { this->id = id; }
    int getID() const { return id; }

    void update(const vector3& position, const vector3& heading);
    void tick();
    // Writes the matrix to the node (switching it on after the first
    // pose).  False when the node is missing, or when a release deleted it
    // now (the object is then ready to delete).
    bool render_frame();
    void release() { releaseRequested = true; }
    bool isReadyToDelete() const { return readyToDelete; }

    matrix44 getMatrix() { return pose.getMatrix(); }
    hxnSmoothedPose& getPose() { return pose; }

private:
    nAutoRef<n3DNode> node;
    std::mutex pathMutex;
    hxnSmoothedPose pose;
    int id = -1;
    std::atomic<bool> releaseRequested{false};
    std::atomic<bool> readyToDelete{false};
};

#endif
