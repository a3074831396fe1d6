#ifndef N_COLLIDEOBJECT_H
#define N_COLLIDEOBJECT_H
// nCollideObject: one thing that collides: a collision class, a shape and
// where the shape stands (a matrix44, row vectors, translation in row 3).
//
// Objects are made by their context (nCollideContext::NewObject), take
// part in collisions once added (AddObject) and are destroyed by
// nCollideContext::ReleaseObject or with their context.

#include <string>
#include <vector>

#include "collide/ncolltype.h"
#include "collide/ncollidereport.h"
#include "math/matrix.h"
#include "math/vector.h"

class nCollideContext;
class nCollideShape;

class nCollideObject {
public:
    nCollideContext* GetContext() const { return context; }

    // A name for scripts and messages (optional).
    void SetName(const std::string& n) { name = n; }
    const std::string& GetName() const { return name; }

    void SetCollClass(nCollClass c) { collClass = c; }
    nCollClass GetCollClass() const { return collClass; }

    // Use a shape (the object takes its own reference; null clears).
    void SetShape(nCollideShape* shape);
    nCollideShape* GetShape() const { return shape; }
    // True when the object has a shape with triangles.
    bool HasGeometry() const;

    // Move the object: its matrix and the time of the move in seconds.
    void Transform(double t, const matrix44& m);
    const matrix44& GetTransform() const { return transform; }
    double GetTimeStamp() const { return timeStamp; }

    // Bounding sphere in world space (radius 0 without a shape).  The
    // radius grows with the largest scale of the matrix.
    vector3 GetCenter() const;
    float GetRadius() const;

    // Whatever the owner wants to find from the object.
    void SetClientData(void* d) { clientData = d; }
    void* GetClientData() const { return clientData; }

    // True while the object is in its context's collision list.
    bool IsAdded() const { return added; }

    // The reports of the context's last Collide that name this object.
    int GetCollisions(nCollideReport**& reports);

private:
    friend class nCollideContext;
    explicit nCollideObject(nCollideContext* c) : context(c) {}
    ~nCollideObject();
    nCollideObject(const nCollideObject&) = delete;
    nCollideObject& operator=(const nCollideObject&) = delete;

    nCollideContext* context;
    std::string name;
    nCollClass collClass = COLLCLASS_NONE;
    nCollideShape* shape = nullptr;
    matrix44 transform;
    double timeStamp = 0.0;
    void* clientData = nullptr;
    bool added = false;
    std::vector<nCollideReport*> collisions;
};

#endif
