#ifndef N_COLLIDEMATH_H
#define N_COLLIDEMATH_H
// Geometric tests of the collide server: triangle against triangle,
// segment against triangle, box and sphere.  Triangles count from both
// sides; touching counts as meeting.

#include "math/vector.h"

namespace ncollide {

// True when the triangles a and b meet.  p and q receive the ends of the
// segment where they meet (the same point when they touch in one point;
// for triangles lying in one plane, both receive the middle of the
// points where their outlines cross or contain each other).
bool TriTri(const vector3 a[3], const vector3 b[3], vector3& p, vector3& q);

// The segment o + t * d, 0 <= t <= tmax, against a triangle; t receives the
// first parameter at which the segment meets it.
bool SegTri(const vector3& o, const vector3& d, const vector3& v0, const vector3& v1, const vector3& v2, float tmax,
            float& t);

// True when the segment o + t * d, 0 <= t <= tmax, enters the box given by
// its centre and half extents; tenter receives the entry parameter (0 when
// it starts inside).
bool SegBox(const vector3& o, const vector3& d, const vector3& center, const vector3& extents, float tmax,
            float& tenter);

// The segment o + t * d, 0 <= t <= 1, against a sphere; t receives the
// entry parameter (0 when it starts inside).
bool SegSphere(const vector3& o, const vector3& d, const vector3& c, float r, float& t);

}  // namespace ncollide

#endif
