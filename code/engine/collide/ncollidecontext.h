#ifndef N_COLLIDECONTEXT_H
#define N_COLLIDECONTEXT_H
// nCollideContext: a set of collide objects that are tested against each
// other.  Made by nCollideServer::NewContext, destroyed by
// nCollideServer::ReleaseContext (which destroys its objects too).
//
//   nCollideObject* o = ctx->NewObject();
//   o->SetCollClass(server->QueryCollClass("wall"));
//   o->SetShape(shape);
//   ctx->AddObject(o);
//   o->Transform(time, matrix);           // every frame
//   ctx->Collide();
//   nCollideReport** r;
//   int n = ctx->GetAllCollisions(r);     // valid until the next Collide
//
// Collide tests every pair of added objects whose classes are not ignored
// (see ncolltype.h) and whose bounding spheres overlap (found by a broad
// phase that does not try every pair), and keeps one report per colliding
// pair, in the order of the objects in the list.  Line checks
// keep their own reports, so a pick between Collide and the reports' use
// loses nothing.  Main thread only.

#include <string>
#include <vector>

#include "collide/ncollidebroadphase.h"
#include "collide/ncolltype.h"
#include "collide/ncollidereport.h"
#include "collide/ncollideshape.h"
#include "math/line.h"

class nCollideDrawer;
class nCollideObject;
class nCollideServer;

class nCollideContext {
public:
    nCollideServer* GetServer() const { return server; }

    // ---- objects ----
    // A new object of this context (not yet added).
    nCollideObject* NewObject();
    // Put an object into the collision list / take it out again.  Objects of
    // other contexts are refused with a warning.
    void AddObject(nCollideObject* o);
    void RemoveObject(nCollideObject* o);
    // Destroy an object (it leaves the list first).  Reports that name it
    // keep their place with the object pointer set to null.
    void ReleaseObject(nCollideObject* o);
    // Objects in the collision list, in the order they were added.
    int GetNumObjects() const { return (int)active.size(); }
    nCollideObject* GetObjectAt(int i) const { return active[(size_t)i]; }
    // The first object of that name (added or not), or null.
    nCollideObject* FindObject(const std::string& name) const;

    // ---- collisions ----
    // Test every pair; returns the number of collisions.
    int Collide();
    // All reports of the last Collide.
    int GetAllCollisions(nCollideReport**& reports);
    // The reports of the last Collide that name o.
    int GetCollisions(nCollideObject* o, nCollideReport**& reports);

    // The segment against every object that a filter lets through: with a
    // class, objects whose class pairs with it other than ignore; with
    // COLLCLASS_NONE, every object.  collType says how: quick tests the
    // bounding spheres, contact and exact the triangles; ignore finds
    // nothing.  One report per object hit, nearest first; they stay valid
    // until the next LineCheck.
    int LineCheck(const line3& line, nCollType collType, nCollClass collClass, nCollideReport**& reports);

    // Draw every object as a wireframe (objects in a collision in red,
    // others in grey) with the contacts and normals of the last Collide.
    void Visualize(nCollideDrawer* drawer);

private:
    friend class nCollideServer;
    explicit nCollideContext(nCollideServer* s);
    ~nCollideContext();
    nCollideContext(const nCollideContext&) = delete;
    nCollideContext& operator=(const nCollideContext&) = delete;

    bool owns(nCollideObject* o) const;
    bool touch(nCollideObject* a, nCollideObject* b, bool all, nCollideReport& r);
    static vector3 worldNormal(const nCollideObject* o, int tri);
    static bool worldLineHit(const nCollideObject* o, const line3& line, float& t, int& tri);

    nCollideServer* server;
    std::vector<nCollideObject*> objects;  // owned
    std::vector<nCollideObject*> active;
    std::vector<nCollideReport> reports;
    std::vector<nCollideReport*> reportPtrs;
    std::vector<nCollideReport> lineReports;
    std::vector<nCollideReport*> linePtrs;
    std::vector<nCollideShape::TouchingPair> pairs;  // scratch
    std::vector<vector3> scratch;                     // scratch
    std::vector<nCollideBroadPhase::Sphere> spheres;  // scratch
    std::vector<std::pair<uint32_t, uint32_t>> near;  // scratch: overlapping spheres
    nCollideBroadPhase broadPhase;
};

#endif
