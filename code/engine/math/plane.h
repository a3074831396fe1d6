#ifndef N_PLANE_H
#define N_PLANE_H
// plane: a*x + b*y + c*z + d = 0 with (a, b, c) the unit normal.

#include <cmath>

#include "math/line.h"
#include "math/vector.h"

class plane {
public:
    float a = 0.0f, b = 1.0f, c = 0.0f, d = 0.0f;
    plane() = default;
    plane(float _a, float _b, float _c, float _d) : a(_a), b(_b), c(_c), d(_d) {}
    plane(const vector3& p0, const vector3& p1, const vector3& p2) { set(p0, p1, p2); }
    // Through three points, normal by the right-hand rule (p1-p0) x (p2-p0).
    void set(const vector3& p0, const vector3& p1, const vector3& p2) {
        vector3 n = (p1 - p0).cross(p2 - p0);
        n.norm();
        a = n.x;
        b = n.y;
        c = n.z;
        d = -n.dot(p0);
    }
    vector3 normal() const { return vector3(a, b, c); }
    float distance(const vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // Where the line meets the plane: t along the line; false when parallel.
    bool intersect(const line3& l, float& t) const {
        float denom = normal().dot(l.m);
        if (std::fabs(denom) < 1e-12f) return false;
        t = -distance(l.b) / denom;
        return true;
    }
};

#endif
