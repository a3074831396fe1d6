#ifndef HX_COLLISIONMGR_H
#define HX_COLLISIONMGR_H
// hxCollisionMgr ("hxcollisionmgr", superclass "nroot", at
// "/sys/servers/hxcollmgr"): puts pieces of the scene graph under the
// collide server and turns its collision reports into calls of the
// application's code or of Tcl procedures.
//
// The application names collide contexts, registers scene subtrees as
// collision hierarchies (hxcollhierarchy.h) in a context, each on one of two
// sides ("1" or "2") and of one kind ("exact": triangles, or "quick":
// bounding spheres), and says per context who hears about its collisions:
// CollisionHandler objects (any number, in registration order), then one
// plain function or else one script procedure.  Objects collide only
// across the two sides of a kind, never within a side.  The collision
// classes are "hxcollobj1exact", "hxcollobj2exact", "hxcollobj1quick" and
// "hxcollobj2quick".
//
//   new hxcollisionmgr /sys/servers/hxcollmgr
//   /sys/servers/hxcollmgr.createcontext doors
//   /sys/servers/hxcollmgr.regcallback doors /usr/local/scene/avatar /usr/local/scene/world/door exact door_hit
//   proc door_hit {a b n1x n1y n1z n2x n2y n2z cx cy cz t} { ... }
//
// The procedure is called with the two hierarchies' root paths, the two
// objects' normals, the contact point and the time stamp, each number
// written as "%g" would (six significant digits), every value one literal
// word.
//
// Once per frame the frame loop calls trigger(): every hierarchy follows
// its nodes (one whose subtree is gone is removed), every context collides
// (in name order) and its reports are handed out.  Nothing is handed out in
// the first frame after the manager is made or after any setEnabled.
// Picking (hxpickserver.h) tests rays against the same contexts (lineTest).
//
// Callbacks run inside trigger.  What they change in the manager's contexts,
// hierarchies and registrations (a context deleted, a hierarchy added, a
// handler registered) takes effect when the frame's dispatch is over; a
// handler unregistered during dispatch is not called again, and the rest of
// a context deleted during dispatch is not handed out.  A handler must be
// unregistered before it goes away.
//
// Script commands: regcallback CTX NODE1 NODE2 TYPE PROC, createcontext
// CTX, deletecontext CTX, setcallback CTX PROC, addhier NODE CTX TYPE SIDE,
// setenabled B, setvisenabled B.
//
// Main thread only.

#include <map>
#include <string>
#include <vector>
#include <functional>

#include "collide/ncollidereport.h"
#include "hxcore/hxcollhierarchy.h"
#include "hxcore/hxloopparts.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/line.h"

class nCollideContext;
class nCollideObject;
class nCollideServer;
class nCollideShape;
class nFileServer2;
class nGfxServer;
class nScriptServer;

// Hears the collisions of the contexts it is registered for.
class CollisionHandler {
public:
    virtual ~CollisionHandler() = default;
    virtual void handleCollision(hxCollHierarchy* first, hxCollHierarchy* second, nCollideReport* report) = 0;
};

typedef void (*hxCollisionCallback)(hxCollHierarchy* first, hxCollHierarchy* second, nCollideReport* report);

class hxCollisionMgr : public nRoot, public hxLoopCollision {
public:
    hxCollisionMgr();
    ~hxCollisionMgr() override;

    bool SaveCmds(nPersistServer* ps) override;

    // A context of that name, unless one exists.
    virtual void createNewContext(std::string name);
    // Drops the context with its hierarchies, callbacks and handlers; false
    // for an unknown name.
    virtual bool deleteContext(std::string name);
    // Hierarchies for both nodes ("exact": exact classes, anything else
    // quick), then the function for the context.  An unknown context is
    // warned about and nothing is registered.
    virtual void registerCollisionCallback(std::string ctx, std::string node1, std::string node2, std::string type,
                                           hxCollisionCallback fn);
    // The function for the context (made when needed).  The first function
    // of a context stays.
    virtual void registerCollisionCallback(std::string ctx, hxCollisionCallback fn);
    virtual void registerCollisionScriptCallback(std::string ctx, std::string node1, std::string node2,
                                                 std::string type, std::string proc);
    // The procedure for the context (made when needed).  The first
    // procedure of a context stays.
    virtual void registerCollisionScriptCallback(std::string ctx, std::string proc);
    // One hierarchy of class "hxcollobj" + side + type in the context (made
    // when needed).  A side other than "1" and "2" or a type other than
    // "exact" and "quick" names no class: a warning, nothing built.
    virtual void addHierarchy(std::string node, std::string ctx, std::string type, std::string side);
    virtual nCollideObject* createCollObj(std::string collClass, hxCollHierarchy* h, nCollideContext* ctx);
    // The shared shape of a mesh file, loaded once (null without a file name).
    virtual nCollideShape* createCollShape(std::string file);
    virtual hxCollHierarchy* createCollHierarchy(std::string node, std::string collClass, nCollideContext* ctx);
    virtual void registerCollisionHandler(CollisionHandler* handler, std::string ctx);
    // Every registration of the handler, in all contexts.
    virtual void unregisterCollisionHandler(CollisionHandler* handler);
    // Its first registration in that context.
    virtual void unregisterCollisionHandler(CollisionHandler* handler, std::string ctx);
    // Per frame: update, collide, dispatch.
    void trigger() override;
    // Draws every context (when enabled and visualisation is on).
    void visualize() override;
    virtual void setEnabled(bool b);
    virtual void setVisEnabled(bool b);
    // The hierarchy that made an object, or null.
    virtual hxCollHierarchy* getHierarchy(nCollideObject* o);
    // The segment against the context (what "hxcollobj2exact" may meet, by
    // triangles); the number of objects hit, nearest first, or -1 for an
    // unknown context (reports untouched).
    virtual int lineTest(std::string ctx, const line3& line, nCollideReport**& reports);
    // Recursion for hierarchies made from now on.
    virtual void setRecursiveHierarchies(bool b);

    // ---- state (tools and tests) ----
    bool getEnabled() const { return enabled; }
    bool getVisEnabled() const { return visEnabled; }
    bool getRecursiveHierarchies() const { return recursiveHierarchies; }
    nCollideContext* getContext(const std::string& name) const;
    std::vector<std::string> getContextNames() const;
    // The hierarchies of a context (all with null), in no particular order.
    std::vector<hxCollHierarchy*> getHierarchies(nCollideContext* ctx = nullptr) const;
    int getNumHandlers(const std::string& ctx) const;
    std::string getScriptCallback(const std::string& ctx) const;

    static nKernelServer* kernelServer;

private:
    // The named context, made when missing (with the warning unless quiet).
    nCollideContext* resolveContext(const std::string& name, bool warn);
    // The hierarchies of a five-argument registration in an existing
    // context (null, with a warning, for an unknown one).
    nCollideContext* registerPair(const std::string& ctx, const std::string& node1, const std::string& node2,
                                  const std::string& type);
    void removeContext(const std::string& name);
    void dispatch(nCollideContext* ctx);
    void runScript(const std::string& proc, hxCollHierarchy* a, hxCollHierarchy* b, nCollideReport* r);
    // Releases the hierarchy's objects (and their shapes) and forgets it.
    void dropHierarchy(hxCollHierarchy* h);
    // Runs op now, or after the current dispatch.
    void structural(std::function<void()> op);
    bool isRegistered(nCollideContext* ctx, CollisionHandler* h) const;

    nAutoRef<nCollideServer> refCollide;
    nAutoRef<nFileServer2> refFile;
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nGfxServer> refGfx;
    std::map<hxCollHierarchy*, nCollideContext*> hierarchies;
    std::map<std::string, nCollideContext*> contexts;
    std::map<nCollideObject*, hxCollHierarchy*> owners;
    std::map<nCollideContext*, hxCollisionCallback> functions;
    std::multimap<nCollideContext*, CollisionHandler*> handlers;
    std::map<nCollideContext*, std::string> scripts;
    bool enabled = true;
    bool visEnabled = false;
    bool skipNextDispatch = true;
    bool recursiveHierarchies = true;

    // Dispatch in progress: structural changes wait in 'deferred'; contexts
    // deleted meanwhile are handed out no further.
    bool dispatching = false;
    std::vector<std::function<void()>> deferred;
    std::vector<nCollideContext*> doomed;
};

bool n_hxcollisionmgr_init(nClass* cl, nKernelServer* ks);
void* n_hxcollisionmgr_new();

#endif
