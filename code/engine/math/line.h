#ifndef N_LINE_H
#define N_LINE_H
// line3: a segment from b along m (points b + t*m, t in 0..1).

#include "math/vector.h"

class line3 {
public:
    vector3 b;  // start
    vector3 m;  // direction and length
    line3() = default;
    line3(const vector3& start, const vector3& end) : b(start), m(end - start) {}
    void set(const vector3& start, const vector3& end) {
        b = start;
        m = end - start;
    }
    const vector3& start() const { return b; }
    vector3 end() const { return b + m; }
    const vector3& vec() const { return m; }
    float len() const { return m.len(); }
    vector3 ipol(float t) const { return b + m * t; }
    // Parameter of the point on the infinite line nearest p.
    float closestpoint(const vector3& p) const {
        float l2 = m.dot(m);
        if (l2 == 0.0f) return 0.0f;
        return (p - b).dot(m) / l2;
    }
    // Distance from p to the segment.
    float distance(const vector3& p) const {
        float t = closestpoint(p);
        if (t < 0.0f) t = 0.0f;
        if (t > 1.0f) t = 1.0f;
        return (p - ipol(t)).len();
    }
};

#endif
