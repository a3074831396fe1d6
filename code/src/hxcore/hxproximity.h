#ifndef HX_PROXIMITY_H
#define HX_PROXIMITY_H
// hxProximity ("hxproximity", superclass "nvisnode"): an invisible scene
// node that watches the avatar and tells a script when the avatar comes
// into a region around the node and when it leaves it.
//
//   new hxproximity /usr/share/scene/yard/gate/prox
//   /usr/share/scene/yard/gate/prox.setradius 4
//   /usr/share/scene/yard/gate/prox.setcallback gate_bell   ;# "gate_bell enter" / "gate_bell exit"
//
// The test runs each time the scene graph visits the node (once per
// rendered frame, main thread); a node that is not rendered keeps its state.
// The node's place is its world position (the model-view of the enclosing
// 3-D node times the viewer); the avatar's is the translation of the avatar
// node ("/usr/share/avatar" unless setavatar names another 3-D node).
//
// Modes (case does not matter):
//   "circle"       distance on the ground plane (height ignored), the default
//   "aabb..."      any text beginning with "aabb": a box on the ground plane,
//                  -b0 < dx < b1 and -b3 < dz < b2
//   "aabb3d"       the box with the height too: -b4 < dy < b5
//   anything else  distance in three dimensions
// The distance test has a hysteresis of 0.01 on each side of the radius:
// it enters below radius - 0.01 and leaves above radius + 0.01.  The box
// test has none (strict comparisons).
//
// Commands: setradius/getradius, setcallback/getcallback, setmode/getmode,
// setbounds2d b0 b1 b2 b3 (b4 = b5 = 10), getbounds with six arguments sets
// all six bounds and getbounds without arguments returns them (the two are
// told apart by their argument count), setavatar PATH.
//
// Subclasses (Rollway's landmarks) override proxTrigger.

#include <string>

#include "kernel/nautoref.h"
#include "math/vector.h"
#include "scene/nvisnode.h"

class n3DNode;
class nScriptServer;
class nSceneGraph2;

class hxProximity : public nVisNode {
public:
    hxProximity();
    ~hxProximity() override;

    // Runs the test; attaches nothing for drawing.  Always true.
    bool Attach(nSceneGraph2* sg) override;
    // The avatar entered (true) or left (false) the region.  The base runs
    // "<callback> enter" or "<callback> exit" when a callback is set.
    virtual void proxTrigger(bool entered);

    // The callback (null: none).  Setting it makes the node count as
    // outside, so an avatar standing inside is announced again.
    void setCallback(const char* callback);
    // The callback, or null when none is set.
    const char* getCallback() const;
    void setRadius(float r) { radius = r; }
    float getRadius() const { return radius; }
    void setMode(const char* mode);
    const char* getMode() const { return mode.c_str(); }
    void setBounds(float b0, float b1, float b2, float b3, float b4, float b5);
    void getBounds(float& b0, float& b1, float& b2, float& b3, float& b4, float& b5) const;
    // The avatar node's path (the node keeps its own copy).
    void setAvatar(const char* path);
    const char* getAvatar() const { return refAvatar.getname(); }

    // The tests, with the avatar's offset from the node.
    void AABBCheck(const vector3& d);
    void sphereCheck(const vector3& d);

    bool isInside() const { return inside; }

    static nKernelServer* kernelServer;

protected:
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nRoot> refAvatar;  // used when it is a 3-D node
    float radius = 4.0f;
    float bounds[6] = {4.0f, 4.0f, 4.0f, 4.0f, 4.0f, 4.0f};
    bool inside = false;
    bool hasCallback = false;
    std::string callback;
    std::string mode = "circle";
};

bool n_hxproximity_init(nClass* cl, nKernelServer* ks);
void* n_hxproximity_new();

#endif
