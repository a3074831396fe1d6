#ifndef N_COLLIDEREPORT_H
#define N_COLLIDEREPORT_H
// One collision found by nCollideContext::Collide, or one hit of a line
// check.
//
// Collisions: co1 and co2 are the two objects (co1 the one added to the
// context first), the contact point and each object's surface normal at
// the contact, pointing out of that object, all in world space.  The time
// stamp is the later of the two objects' last Transform times.
//
// Line checks: co1 is the object hit and co2 is null; the contact is the
// point hit, co1_normal the hit surface's normal, co2_normal the reversed
// line direction, and distance the distance from the line's start.
//
// A report whose object is released afterwards has that pointer set to
// null.  Reports live until the context's next Collide (or LineCheck).

#include "math/vector.h"

class nCollideObject;

struct nCollideReport {
    nCollideObject* co1 = nullptr;
    nCollideObject* co2 = nullptr;
    double tstamp = 0.0;
    vector3 contact;
    vector3 co1_normal;
    vector3 co2_normal;
    float distance = 0.0f;
};

#endif
