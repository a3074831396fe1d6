#ifndef HX_COLLHIERARCHY_H
#define HX_COLLHIERARCHY_H
// hxCollHierarchy: the collide objects built for one scene subtree in one
// collide context of the collision manager (hxcollisionmgr.h).
//
// Building walks the subtree from its root node: every mesh node ("nmeshnode")
// becomes one collide object of the hierarchy's collision class with the
// shape of its mesh file; a link node ("nlinknode") stands for its target;
// the children of a mesh node are not visited.  Without recursion only the
// first mesh found depth-first is taken.  The 3-D ancestors of the root
// (every "n3dnode" above it up to the first node of another class) place
// the subtree in the world.
//
// Each frame updateNodes moves every object to its mesh node's world matrix.
// The hierarchy keeps names, never pointers, of the nodes it walks: a world
// that is cleared and loaded again (a portal) leaves nothing dangling.  The
// hierarchy is gone (updateNodes false) once its root or an ancestor has
// left the name tree, its root path names another object than the one it
// was built from, or one of its meshes is not found where it was with the
// same mesh file; the manager then removes it.  A mesh reached twice through
// links is two objects, one per way it was reached; a link that leads back
// into the nodes being walked is not followed again.
//
// Main thread only.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "math/matrix.h"

class hxCollisionMgr;
class nCollideContext;
class nCollideObject;
class nKernelServer;
class nMeshNode;
class nRoot;

class hxCollHierarchy {
public:
    hxCollHierarchy(nKernelServer* ks, hxCollisionMgr* mgr, const std::string& rootPath, const std::string& collClass,
                    nCollideContext* ctx, bool recursive);

    // Moves every object to its node's place; false when the subtree is gone.
    bool updateNodes();
    // The root node's path (what script lines and picking report).
    std::string getName() const { return rootPath; }

    // ---- for the manager and tests ----
    nCollideContext* getContext() const { return context; }
    const std::string& getCollClass() const { return collClass; }
    double getTimeStamp() const { return timeStamp; }
    // The objects, by the way their mesh was reached (the mesh node's path,
    // or a link's path followed by the path inside its target).
    const std::map<std::string, nCollideObject*>& getObjects() const { return objects; }
    const std::vector<std::string>& getAncestors() const { return ancestors; }
    bool isEmpty() const { return objects.empty(); }

private:
    // The node a link stands for (the node itself for anything else);
    // null for a link without a target.
    static nRoot* resolveLink(nRoot* node);
    void build(nRoot* node, const std::string& key, std::set<nRoot*>& walking);
    void update(nRoot* node, const std::string& key, const matrix44& parent, std::set<nRoot*>& walking);
    // The object was built from a mesh of that file.
    static bool sameMesh(const nCollideObject* o, const nMeshNode* mesh);

    nKernelServer* kernelServer;
    hxCollisionMgr* mgr;
    double timeStamp = 0.0;
    std::string rootPath;
    // The object the root path named when the hierarchy was built (compared,
    // never used).
    const nRoot* rootObject = nullptr;
    std::vector<std::string> ancestors;  // paths, topmost first
    std::map<std::string, nCollideObject*> objects;
    std::string collClass;
    nCollideContext* context;
    bool recursive;
    bool meshFound = false;
    bool meshUpdated = false;
    size_t followed = 0;  // objects moved by the current update
};

#endif
