#ifndef HX_PICKSERVER_H
#define HX_PICKSERVER_H
// hxPickServer ("hxpickserver", superclass "nroot", at "/sys/servers/pick"):
// turns a point of the screen into a ray through the scene, finds the
// first collision hierarchy the ray meets in a context of the collision
// manager ("/sys/servers/hxcollmgr"), and finds the point of a plane under
// the cursor.  No script commands.
//
// Screen points are normalised: x from 0 (left) to 1 (right), y from 0
// (top) to 1 (bottom).  The viewer is the camera's world matrix (row
// vectors: a point p of the camera's space is p * viewer in the world).
// The ray runs from the near plane to the far plane of the graphics
// server's view volume (taken as centred on the view axis).
//
// Main thread only.

#include <string>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/line.h"
#include "math/matrix.h"
#include "math/vector.h"

class hxCollHierarchy;
class hxCollisionMgr;
class nGfxServer;

class hxPickServer : public nRoot {
public:
    hxPickServer();

    // The segment through the screen point from the near to the far plane
    // in world space, as (start, end - start); all zeros without a graphics
    // server.
    line3 shootRayIntoScene(float x, float y, const matrix44& viewer);
    // The nearest hierarchy of the context that the ray meets, or null.
    // A hit becomes the previous contact.
    hxCollHierarchy* getSelectedObject(const std::string& context, float x, float y, const matrix44& viewer);
    // On entry point is a point of the plane with that normal; on success
    // it receives where the ray meets the plane, if that lies within the
    // first fiftieth of the ray (from the near plane).  False, leaving point
    // alone, for a ray that misses that stretch or runs parallel to the
    // plane.
    bool getPointOnPlane(vector3& point, vector3 normal, float x, float y, const matrix44& viewer);
    // Where the last successful pick hit; (0, 0, 0) until then.
    vector3 getPrevContact() const { return prevContact; }

    static nKernelServer* kernelServer;

private:
    nAutoRef<hxCollisionMgr> refCollMgr;
    nAutoRef<nGfxServer> refGfx;
    vector3 prevContact{0.0f, 0.0f, 0.0f};
};

bool n_hxpickserver_init(nClass* cl, nKernelServer* ks);
void* n_hxpickserver_new();

#endif
