#ifndef N_COLLIDESERVER_H
#define N_COLLIDESERVER_H
// nCollideServer: collision classes and types, shapes and contexts.  The
// engine's collide server is class "nopcodeserver" at
// "/sys/servers/collide" (nOpcodeServer, the same server under the name the
// applications ask for).
//
// Collision classes are declared by name and get small numbers; collision
// types are then declared per pair of classes:
//   server->BeginCollClasses();
//   server->AddCollClass("wall");
//   server->AddCollClass("chair");
//   server->EndCollClasses();
//   server->BeginCollTypes();
//   server->AddCollType("wall", "chair", COLLTYPE_EXACT);
//   server->EndCollTypes();
// Pairs never declared are ignored.  Declaring a class again keeps its
// number; declaring a type again replaces it.
//
// Shapes are shared per mesh file: NewShape returns the shape made before
// for the same name (with one more reference) and the caller loads it when
// it is not loaded yet:
//   nCollideShape* s = server->NewShape(file);
//   if (!s->IsLoaded()) s->Load(fileServer, file);
//   ...
//   server->ReleaseShape(s);      // once per NewShape
//
// Script commands declare classes and types, and work on named contexts so
// that a script can collide meshes on its own (see docs/engine.md).
//
// Everything here belongs to the main thread.

#include <map>
#include <string>
#include <vector>

#include "collide/ncolltype.h"
#include "kernel/nroot.h"

class nCollideContext;
class nCollideShape;

class nCollideServer : public nRoot {
public:
    nCollideServer();
    ~nCollideServer() override;

    // ---- collision classes and types ----
    void BeginCollClasses();
    void AddCollClass(const char* name);
    void EndCollClasses();
    void BeginCollTypes();
    // Both classes must be declared; the pair is symmetric.
    void AddCollType(const char* class1, const char* class2, nCollType type);
    void EndCollTypes();
    // The number of a declared class, or COLLCLASS_NONE (with a warning).
    nCollClass QueryCollClass(const char* name);
    // The type of a pair; COLLTYPE_IGNORE for undeclared pairs and classes.
    nCollType QueryCollType(nCollClass a, nCollClass b) const {
        if (a < 0 || b < 0 || a >= numClasses || b >= numClasses) return COLLTYPE_IGNORE;
        return (nCollType)types[(size_t)(a * numClasses + b)];
    }
    nCollType QueryCollType(const char* class1, const char* class2);
    int GetNumCollClasses() const { return numClasses; }
    // Name of a class number ("" when out of range).
    const char* GetCollClassName(nCollClass c) const;

    // ---- contexts ----
    nCollideContext* NewContext();
    // Destroys the context with its objects.
    void ReleaseContext(nCollideContext* ctx);
    int GetNumContexts() const { return (int)contexts.size(); }

    // ---- shapes ----
    // The shape for that name, made when new; one more reference either
    // way.  An empty name makes a shape of its own that is never shared.
    nCollideShape* NewShape(const char* name);
    // Drop one reference; the shape goes when none is left.
    void ReleaseShape(nCollideShape* shape);
    // Another reference to a shape of this server (objects take one).
    void AddShapeRef(nCollideShape* shape);
    // The shared shape of that name, or null (no reference taken).
    nCollideShape* FindShape(const char* name) const;
    int GetNumShapes() const { return (int)shapes.size(); }

    // ---- contexts by name (script commands) ----
    nCollideContext* NewNamedContext(const std::string& name);
    nCollideContext* FindNamedContext(const std::string& name) const;
    bool ReleaseNamedContext(const std::string& name);

    static nKernelServer* kernelServer;

private:
    std::vector<std::string> classNames;
    std::map<std::string, nCollClass> classByName;
    std::vector<unsigned char> types;  // numClasses x numClasses
    int numClasses = 0;
    std::vector<nCollideContext*> contexts;
    std::map<std::string, nCollideContext*> namedContexts;
    std::vector<nCollideShape*> shapes;
    std::map<std::string, nCollideShape*> shapeByName;
};

// The collide server under the class name the applications create.
class nOpcodeServer : public nCollideServer {
public:
    static nKernelServer* kernelServer;
};

#endif
