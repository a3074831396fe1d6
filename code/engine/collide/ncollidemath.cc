#include "collide/ncollidemath.h"

#include <algorithm>
#include <cmath>

namespace ncollide {

namespace {

float maxAbs(const vector3& v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// Points of triangle v where it meets a plane, given the vertices' signed
// distances d to that plane (distances within tolerance already set to 0).
// At most two points when the triangle does not lie in the plane.
int planeCut(const vector3 v[3], const float d[3], vector3 out[3]) {
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (d[i] == 0.0f) out[n++] = v[i];
    for (int i = 0; i < 3 && n < 3; ++i) {
        int j = (i + 1) % 3;
        if ((d[i] < 0.0f && d[j] > 0.0f) || (d[i] > 0.0f && d[j] < 0.0f)) {
            out[n++] = v[i] + (v[j] - v[i]) * (d[i] / (d[i] - d[j]));
        }
    }
    return n;
}

// Signed distances of v to the plane (n, p0), snapped to 0 within eps.
// Returns -1 when all are below, 1 when all are above, 0 otherwise.
int distances(const vector3 v[3], const vector3& n, const vector3& p0, float eps, float d[3]) {
    float off = n.dot(p0);
    bool anyNeg = false, anyPos = false;
    for (int i = 0; i < 3; ++i) {
        d[i] = n.dot(v[i]) - off;
        if (std::fabs(d[i]) <= eps) d[i] = 0.0f;
        if (d[i] < 0.0f) anyNeg = true;
        if (d[i] > 0.0f) anyPos = true;
    }
    if (anyNeg && !anyPos && d[0] != 0.0f && d[1] != 0.0f && d[2] != 0.0f) return -1;
    if (anyPos && !anyNeg && d[0] != 0.0f && d[1] != 0.0f && d[2] != 0.0f) return 1;
    return 0;
}

struct P2 {
    float x, y;
};

float cross2(const P2& a, const P2& b, const P2& c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

bool inside2(const P2& p, const P2 t[3], float eps) {
    float c0 = cross2(t[0], t[1], p), c1 = cross2(t[1], t[2], p), c2 = cross2(t[2], t[0], p);
    return (c0 >= -eps && c1 >= -eps && c2 >= -eps) || (c0 <= eps && c1 <= eps && c2 <= eps);
}

// Triangles in one plane: project on the plane of the two axes where the
// normal is smallest and look for crossing edges and contained corners.
bool coplanar(const vector3 a[3], const vector3 b[3], const vector3& n, float eps, vector3& p, vector3& q) {
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    auto proj = [&](const vector3& v) -> P2 {
        if (ax >= ay && ax >= az) return P2{v.y, v.z};
        if (ay >= az) return P2{v.x, v.z};
        return P2{v.x, v.y};
    };
    P2 pa[3], pb[3];
    for (int i = 0; i < 3; ++i) {
        pa[i] = proj(a[i]);
        pb[i] = proj(b[i]);
    }
    // Tolerance for the 2-D area tests: eps times the longest edge.
    float size = 0.0f;
    for (int i = 0; i < 3; ++i) {
        size = std::max(size, (a[(i + 1) % 3] - a[i]).len());
        size = std::max(size, (b[(i + 1) % 3] - b[i]).len());
    }
    float eps2 = 4.0f * eps * size;
    vector3 sum;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        int i2 = (i + 1) % 3;
        P2 r{pa[i2].x - pa[i].x, pa[i2].y - pa[i].y};
        for (int j = 0; j < 3; ++j) {
            int j2 = (j + 1) % 3;
            P2 s{pb[j2].x - pb[j].x, pb[j2].y - pb[j].y};
            float den = r.x * s.y - r.y * s.x;
            if (std::fabs(den) <= eps2) continue;
            P2 w{pb[j].x - pa[i].x, pb[j].y - pa[i].y};
            float t = (w.x * s.y - w.y * s.x) / den;
            float u = (w.x * r.y - w.y * r.x) / den;
            if (t >= -1e-6f && t <= 1.0f + 1e-6f && u >= -1e-6f && u <= 1.0f + 1e-6f) {
                sum += a[i] + (a[i2] - a[i]) * t;
                ++count;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (inside2(pa[i], pb, eps2)) {
            sum += a[i];
            ++count;
        }
        if (inside2(pb[i], pa, eps2)) {
            sum += b[i];
            ++count;
        }
    }
    if (count == 0) return false;
    p = q = sum * (1.0f / (float)count);
    return true;
}

}  // namespace

bool TriTri(const vector3 a[3], const vector3 b[3], vector3& p, vector3& q) {
    // Tolerance from the size and position of the triangles.
    float scale = 0.0f;
    for (int i = 0; i < 3; ++i) scale = std::max(scale, std::max(maxAbs(a[i]), maxAbs(b[i])));
    float eps = 1e-6f * (scale + 1e-3f);

    // Most pairs part here: a lies wholly on one side of b's plane.
    vector3 n2 = (b[1] - b[0]).cross(b[2] - b[0]);
    float l2 = n2.len();
    if (!(l2 > 0.0f)) return false;  // degenerate (or not finite)
    n2 *= 1.0f / l2;
    float da[3], db[3];
    if (distances(a, n2, b[0], eps, da) != 0) return false;

    vector3 n1 = (a[1] - a[0]).cross(a[2] - a[0]);
    float l1 = n1.len();
    if (!(l1 > 0.0f)) return false;
    n1 *= 1.0f / l1;
    if (distances(b, n1, a[0], eps, db) != 0) return false;
    if (da[0] == 0.0f && da[1] == 0.0f && da[2] == 0.0f) return coplanar(a, b, n1, eps, p, q);
    if (db[0] == 0.0f && db[1] == 0.0f && db[2] == 0.0f) return coplanar(a, b, n2, eps, p, q);

    vector3 dir = n1.cross(n2);
    if (dir.len() < 1e-6f) {
        // Nearly parallel planes that still pass the distance tests lie
        // within tolerance of each other.
        return coplanar(a, b, n1, eps, p, q);
    }

    // Where each triangle meets the other's plane: two segments on the line
    // where the planes meet.  They overlap when the triangles meet.
    vector3 ca[3], cb[3];
    int na = planeCut(a, da, ca);
    int nb = planeCut(b, db, cb);
    if (na == 0 || nb == 0) return false;
    auto range = [&](const vector3* pts, int n, float& lo, float& hi, vector3& plo, vector3& phi) {
        lo = hi = dir.dot(pts[0]);
        plo = phi = pts[0];
        for (int i = 1; i < n; ++i) {
            float s = dir.dot(pts[i]);
            if (s < lo) { lo = s; plo = pts[i]; }
            if (s > hi) { hi = s; phi = pts[i]; }
        }
    };
    float alo, ahi, blo, bhi;
    vector3 palo, pahi, pblo, pbhi;
    range(ca, na, alo, ahi, palo, pahi);
    range(cb, nb, blo, bhi, pblo, pbhi);
    float tol = eps * dir.len();
    if (alo > bhi + tol || blo > ahi + tol) return false;
    p = (alo >= blo) ? palo : pblo;
    q = (ahi <= bhi) ? pahi : pbhi;
    if ((alo >= blo ? alo : blo) > (ahi <= bhi ? ahi : bhi)) q = p;  // touching within tolerance
    return true;
}

bool SegTri(const vector3& o, const vector3& d, const vector3& v0, const vector3& v1, const vector3& v2, float tmax,
            float& t) {
    vector3 e1 = v1 - v0, e2 = v2 - v0;
    vector3 pv = d.cross(e2);
    float det = e1.dot(pv);
    float ref = d.len() * e1.len() * e2.len();
    if (!(std::fabs(det) > 1e-7f * ref)) return false;  // parallel, degenerate or not finite
    float inv = 1.0f / det;
    vector3 s = o - v0;
    float u = s.dot(pv) * inv;
    const float e = 1e-6f;
    if (u < -e || u > 1.0f + e) return false;
    vector3 qv = s.cross(e1);
    float v = d.dot(qv) * inv;
    if (v < -e || u + v > 1.0f + e) return false;
    float tt = e2.dot(qv) * inv;
    if (tt < 0.0f || tt > tmax) return false;
    t = tt;
    return true;
}

bool SegBox(const vector3& o, const vector3& d, const vector3& center, const vector3& extents, float tmax,
            float& tenter) {
    float t0 = 0.0f, t1 = tmax;
    const float* po = &o.x;
    const float* pd = &d.x;
    const float* pc = &center.x;
    const float* pe = &extents.x;
    for (int k = 0; k < 3; ++k) {
        float lo = pc[k] - pe[k], hi = pc[k] + pe[k];
        if (pd[k] == 0.0f) {
            if (po[k] < lo || po[k] > hi) return false;
            continue;
        }
        float inv = 1.0f / pd[k];
        float ta = (lo - po[k]) * inv, tb = (hi - po[k]) * inv;
        if (ta > tb) std::swap(ta, tb);
        if (ta > t0) t0 = ta;
        if (tb < t1) t1 = tb;
        if (t0 > t1) return false;
    }
    tenter = t0;
    return true;
}

bool SegSphere(const vector3& o, const vector3& d, const vector3& c, float r, float& t) {
    vector3 m = o - c;
    float cc = m.dot(m) - r * r;
    if (!std::isfinite(cc) || !std::isfinite(d.dot(d))) return false;
    if (cc <= 0.0f) {
        t = 0.0f;
        return true;
    }
    float a = d.dot(d);
    if (a == 0.0f) return false;
    float b = m.dot(d);
    if (b > 0.0f) return false;  // moving away
    float disc = b * b - a * cc;
    if (disc < 0.0f) return false;
    float tt = (-b - std::sqrt(disc)) / a;
    if (tt > 1.0f) return false;
    t = tt < 0.0f ? 0.0f : tt;
    return true;
}

}  // namespace ncollide
