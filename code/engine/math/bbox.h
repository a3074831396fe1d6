/*
 * Keeps a box as its lowest and highest corner and builds it by growing over points or other
 * boxes. An empty box has its corners inverted, so the first point grown in becomes both corners.
 */
#ifndef N_BBOX_H
#define N_BBOX_H
// bbox3: an axis-aligned box.

#include <algorithm>
#include <cfloat>

#include "math/matrix.h"
#include "math/vector.h"

class bbox3 {
public:
    vector3 vmin{FLT_MAX, FLT_MAX, FLT_MAX};
    vector3 vmax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bbox3() = default;
    bbox3(const vector3& a, const vector3& b) : vmin(a), vmax(b) {}
    void begin_grow() {
        vmin.set(FLT_MAX, FLT_MAX, FLT_MAX);
        vmax.set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    }
    void grow(const vector3& p) {
        vmin.set(std::min(vmin.x, p.x), std::min(vmin.y, p.y), std::min(vmin.z, p.z));
        vmax.set(std::max(vmax.x, p.x), std::max(vmax.y, p.y), std::max(vmax.z, p.z));
    }
    void grow(const bbox3& b) {
        // An empty box is skipped; its corners at plus and minus FLT_MAX would otherwise stretch
        // this box over everything.
        if (!b.valid()) return;
        grow(b.vmin);
        grow(b.vmax);
    }
    bool valid() const { return vmin.x <= vmax.x && vmin.y <= vmax.y && vmin.z <= vmax.z; }
    vector3 center() const { return (vmin + vmax) * 0.5f; }
    // Half sizes, measured from the center: corners (0,0,0) and (4,2,2) give (2,1,1).
    vector3 extents() const { return (vmax - vmin) * 0.5f; }
    bool contains(const vector3& p) const {
        return p.x >= vmin.x && p.x <= vmax.x && p.y >= vmin.y && p.y <= vmax.y && p.z >= vmin.z && p.z <= vmax.z;
    }
    // Boxes that merely touch count as intersecting.
    bool intersects(const bbox3& o) const {
        return vmin.x <= o.vmax.x && vmax.x >= o.vmin.x && vmin.y <= o.vmax.y && vmax.y >= o.vmin.y &&
               vmin.z <= o.vmax.z && vmax.z >= o.vmin.z;
    }
    // The box around this box's corners transformed by m.
    bbox3 transformed(const matrix44& m) const {
        bbox3 r;
        for (int i = 0; i < 8; ++i) {
            // Each bit of i picks one axis's side: i = 5 takes max x, min y, max z.
            vector3 c((i & 1) ? vmax.x : vmin.x, (i & 2) ? vmax.y : vmin.y, (i & 4) ? vmax.z : vmin.z);
            r.grow(m.transform_coord(c));
        }
        return r;
    }
};

#endif
