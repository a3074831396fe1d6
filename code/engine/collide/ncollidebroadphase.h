#ifndef N_COLLIDEBROADPHASE_H
#define N_COLLIDEBROADPHASE_H
// nCollideBroadPhase: which bounding spheres of a set overlap, without
// testing every pair.
//
// It keeps a tree of boxes over the spheres (built top down: a node's
// spheres are split at the median of their centres along the node's
// longest side, a few spheres per leaf; from one call to the next only its
// boxes are brought up to date, until the spheres change or the tree has
// grown twice as loose) and tests the tree against itself:
// only spheres whose boxes overlap meet the sphere test, which is the one a
// plain test of every pair makes (|c2 - c1|^2 <= (r1 + r2)^2 in float), so
// both find the same pairs.  Boxes are widened a little so that rounding
// can never make them miss a pair the sphere test finds.  Spheres too large
// or too far out for a box to be trusted (or infinite) are tested against
// every other one.
//
// Cost: about N for N spheres that moved a little (N log N when the tree
// is built), plus the pairs whose boxes overlap; nothing is allocated once
// the buffers have grown to the scene.

#include <cstdint>
#include <utility>
#include <vector>

#include "math/vector.h"

class nCollideBroadPhase {
public:
    struct Sphere {
        vector3 c;
        float r;
        bool geometry;  // false: takes part in no pair
    };
    // The pairs (i, j), i < j, of spheres with geometry that overlap, in
    // the order a loop over i, then j > i, meets them.
    void Find(const std::vector<Sphere>& spheres, std::vector<std::pair<uint32_t, uint32_t>>& pairs);

private:
    struct Box {
        double lo[3], hi[3];
    };
    struct Node {
        Box box;
        uint32_t first, count;  // leaf: items[first, first + count)
        uint32_t left, right;   // inner node (count 0): children
    };
    static void unite(Box& a, const Box& b) {
        for (int k = 0; k < 3; ++k) {
            if (b.lo[k] < a.lo[k]) a.lo[k] = b.lo[k];
            if (b.hi[k] > a.hi[k]) a.hi[k] = b.hi[k];
        }
    }
    static double boxSize(const Box& b) { return (b.hi[0] - b.lo[0]) + (b.hi[1] - b.lo[1]) + (b.hi[2] - b.lo[2]); }
    uint32_t build(uint32_t first, uint32_t count);
    double refit();
    void self(uint32_t node);
    void cross(uint32_t a, uint32_t b);
    void test(uint32_t i, uint32_t j);

    const std::vector<Sphere>* spheres = nullptr;  // during Find
    std::vector<Box> boxes;       // per sphere (trusted ones)
    std::vector<uint8_t> kinds;   // per sphere: out, trusted to its box, or tested against all
    std::vector<uint32_t> items;  // trusted spheres, in tree order
    std::vector<Node> nodes;
    std::vector<uint32_t> wide;   // spheres tested against every other
    std::vector<uint64_t> found;  // i << 32 | j
    double builtSize = 0.0;       // sum of the node boxes' sizes when the tree was built
};

#endif
