#ifndef TARVEL_HEADING_H
#define TARVEL_HEADING_H
// What both research data servers share: the compass heading of a
// direction, and the time text of their samples.
//
// tarvelHeading(v) reads a direction in the floor plane as a bearing in
// degrees, 0 to 360: for the third row of a chair's body matrix (its back
// axis) that is the way the chair faces: north (-z) 0, east (+x) 90, south
// 180, west 270.  v.z is clamped to -1..1 (the vector is not normalised);
// for v.x below 0.001 the result is acos(z), otherwise acos(-z) + 180.

#include <cmath>
#include <string>

#include "hxformat.h"
#include "math/vector.h"

inline float tarvelHeading(const vector3& v) {
    double z = v.z;
    if (z < -1.0) z = -1.0;
    if (z > 1.0) z = 1.0;
    const double toDegrees = 180.0 * 0.31830987;
    if (v.x < 0.001f) return (float)(std::acos(z) * toDegrees);
    return (float)(std::acos(-z) * toDegrees + 180.0);
}

// Seconds of a count of 10 ms ticks, as the samples write it ("%2.2f").
inline std::string tarvelTickTime(int ticks) { return hxFormat("%2.2f", ticks * 0.01); }

#endif
