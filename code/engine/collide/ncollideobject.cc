/*
 * Keeps a collide object's link to its shape and its placement, and derives the world bounding
 * sphere from both. The destructor drops the shape through SetShape, so the context and its server
 * must still exist when an object dies.
 */
#include "collide/ncollideobject.h"

#include <algorithm>
#include <cmath>

#include "collide/ncollidecontext.h"
#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"

nCollideObject::~nCollideObject() { SetShape(nullptr); }

void nCollideObject::SetShape(nCollideShape* s) {
    if (s == shape) return;
    nCollideServer* server = context->GetServer();
    // The new reference is taken before the old one is dropped, and the member is already switched
    // when ReleaseShape may delete the old shape.
    if (s) server->AddShapeRef(s);
    nCollideShape* old = shape;
    shape = s;
    if (old) server->ReleaseShape(old);
}

bool nCollideObject::HasGeometry() const { return shape && shape->IsLoaded(); }

void nCollideObject::Transform(double t, const matrix44& m) {
    timeStamp = t;
    transform = m;
}

vector3 nCollideObject::GetCenter() const {
    if (!shape) return transform.pos_component();
    return transform.transform_coord(shape->GetCenter());
}

float nCollideObject::GetRadius() const {
    if (!shape) return 0.0f;
    float s = std::max(transform.x_component().len(), std::max(transform.y_component().len(), transform.z_component().len()));
    return shape->GetRadius() * s;
}

int nCollideObject::GetCollisions(nCollideReport**& reports) {
    reports = collisions.data();
    return (int)collisions.size();
}
