#ifndef N_COLLTYPE_H
#define N_COLLTYPE_H
// Collision types and classes.
//
// Every collide object has a collision class (a small number the collide
// server hands out for a class name).  For each pair of classes the server
// keeps a collision type that says how two objects of those classes are
// tested:
//   COLLTYPE_IGNORE  0  never tested (every pair that was not declared)
//   COLLTYPE_QUICK   1  bounding spheres only
//   COLLTYPE_CONTACT 2  triangles, stopping at the first touching pair
//   COLLTYPE_EXACT   3  triangles, every touching pair gathered
// An object whose class is COLLCLASS_NONE collides with nothing.

typedef int nCollClass;
const nCollClass COLLCLASS_NONE = -1;

enum nCollType {
    COLLTYPE_IGNORE = 0,
    COLLTYPE_QUICK = 1,
    COLLTYPE_CONTACT = 2,
    COLLTYPE_EXACT = 3,
};

// "ignore", "quick", "contact" or "exact".
const char* nCollTypeToString(nCollType t);
// Accepts those four names or the numbers "0" to "3"; false otherwise.
bool nCollTypeFromString(const char* s, nCollType& t);

#endif
