#include "collide/ncollidebroadphase.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this a centre or radius is not trusted to a box: squares of such
// values leave the range of float, and the sphere test then says things
// that no box can.
const double kTrusted = 1e18;
// How much a box is widened: relative to its centre and radius (far more
// than float rounding of the sphere test can err), and absolute (squares
// below about 1e-38 lose their value; |d| < 2e-18 is within it).
const double kRelMargin = 1e-5;
const double kAbsMargin = 1e-18;

enum Kind : uint8_t { Out, Trusted, Wide };

// The sphere test, word for word as a loop over every pair makes it.
inline bool overlap(const nCollideBroadPhase::Sphere& a, const nCollideBroadPhase::Sphere& b) {
    vector3 d = b.c - a.c;
    float rs = a.r + b.r;
    return d.len_squared() <= rs * rs;  // apart, or not finite
}

Kind kindOf(const nCollideBroadPhase::Sphere& s) {
    // A NaN centre or radius makes every test false.
    if (!s.geometry || std::isnan(s.c.x) || std::isnan(s.c.y) || std::isnan(s.c.z) || std::isnan(s.r)) return Out;
    if (std::fabs(s.c.x) <= kTrusted && std::fabs(s.c.y) <= kTrusted && std::fabs(s.c.z) <= kTrusted && s.r >= 0.0f &&
        s.r <= kTrusted)
        return Trusted;
    return Wide;
}

inline uint64_t pairKey(uint32_t i, uint32_t j) { return i < j ? ((uint64_t)i << 32) | j : ((uint64_t)j << 32) | i; }

const uint32_t kLeafSize = 4;

inline bool boxesMeet(const double* alo, const double* ahi, const double* blo, const double* bhi) {
    return alo[0] <= bhi[0] && blo[0] <= ahi[0] && alo[1] <= bhi[1] && blo[1] <= ahi[1] && alo[2] <= bhi[2] &&
           blo[2] <= ahi[2];
}

}  // namespace

void nCollideBroadPhase::test(uint32_t i, uint32_t j) {
    const Box& a = boxes[i];
    const Box& b = boxes[j];
    if (!boxesMeet(a.lo, a.hi, b.lo, b.hi)) return;
    const uint32_t lo = std::min(i, j), hi = std::max(i, j);
    if (overlap((*spheres)[lo], (*spheres)[hi])) found.push_back(pairKey(lo, hi));
}

uint32_t nCollideBroadPhase::build(uint32_t first, uint32_t count) {
    const uint32_t index = (uint32_t)nodes.size();
    nodes.emplace_back();
    Box box = boxes[items[first]];
    for (uint32_t k = first + 1; k < first + count; ++k) unite(box, boxes[items[k]]);
    if (count <= kLeafSize) {
        nodes[index] = Node{box, first, count, 0, 0};
        return index;
    }
    // Split at the median along the longest side.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (box.hi[a] - box.lo[a] > box.hi[axis] - box.lo[axis]) axis = a;
    const uint32_t half = count / 2;
    auto begin = items.begin() + first;
    std::nth_element(begin, begin + half, begin + count, [&](uint32_t x, uint32_t y) {
        return boxes[x].lo[axis] + boxes[x].hi[axis] < boxes[y].lo[axis] + boxes[y].hi[axis];
    });
    const uint32_t left = build(first, half);
    const uint32_t right = build(first + half, count - half);
    nodes[index] = Node{box, first, 0, left, right};
    return index;
}

// Every node's box anew from the spheres' boxes, children before parents
// (they come after them in the list); returns the sum of the boxes' sizes.
double nCollideBroadPhase::refit() {
    double total = 0.0;
    for (size_t k = nodes.size(); k-- > 0;) {
        Node& node = nodes[k];
        if (node.count) {
            node.box = boxes[items[node.first]];
            for (uint32_t x = node.first + 1; x < node.first + node.count; ++x) unite(node.box, boxes[items[x]]);
        } else {
            node.box = nodes[node.left].box;
            unite(node.box, nodes[node.right].box);
        }
        total += boxSize(node.box);
    }
    return total;
}

// Every pair of spheres under one node.
void nCollideBroadPhase::self(uint32_t node) {
    const Node n = nodes[node];
    if (n.count) {
        for (uint32_t a = n.first; a < n.first + n.count; ++a)
            for (uint32_t b = a + 1; b < n.first + n.count; ++b) test(items[a], items[b]);
        return;
    }
    self(n.left);
    self(n.right);
    cross(n.left, n.right);
}

// Every pair with one sphere under each node.
void nCollideBroadPhase::cross(uint32_t a, uint32_t b) {
    const Node& na = nodes[a];
    const Node& nb = nodes[b];
    if (!boxesMeet(na.box.lo, na.box.hi, nb.box.lo, nb.box.hi)) return;
    if (na.count && nb.count) {
        for (uint32_t x = na.first; x < na.first + na.count; ++x)
            for (uint32_t y = nb.first; y < nb.first + nb.count; ++y) test(items[x], items[y]);
        return;
    }
    // Open the larger node (a leaf cannot be opened).
    if (na.count || (!nb.count && boxSize(nb.box) > boxSize(na.box))) {
        const uint32_t l = nb.left, r = nb.right;
        cross(a, l);
        cross(a, r);
    } else {
        const uint32_t l = na.left, r = na.right;
        cross(l, b);
        cross(r, b);
    }
}

void nCollideBroadPhase::Find(const std::vector<Sphere>& in, std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    pairs.clear();
    found.clear();
    wide.clear();
    spheres = &in;
    const size_t n = in.size();
    boxes.resize(n);
    kinds.resize(n);

    // Boxes of the trusted spheres.
    size_t trusted = 0;
    for (size_t i = 0; i < n; ++i) {
        const Sphere& s = in[i];
        Kind k = kindOf(s);
        kinds[i] = k;
        if (k == Wide) wide.push_back((uint32_t)i);
        if (k != Trusted) continue;
        ++trusted;
        const double c[3] = {s.c.x, s.c.y, s.c.z};
        for (int a = 0; a < 3; ++a) {
            double r = (double)s.r + kRelMargin * (std::fabs(c[a]) + (double)s.r) + kAbsMargin;
            boxes[i].lo[a] = c[a] - r;
            boxes[i].hi[a] = c[a] + r;
        }
    }
    if (trusted > 1) {
        // The last call's tree serves, its boxes brought up to date, while
        // it holds the same spheres and has not grown much looser than
        // when it was built; otherwise a new one is built.
        bool refit = !nodes.empty() && items.size() == trusted &&
                     std::all_of(items.begin(), items.end(), [&](uint32_t i) { return i < n && kinds[i] == Trusted; });
        if (refit && this->refit() > 2.0 * builtSize) refit = false;
        if (!refit) {
            items.clear();
            for (size_t i = 0; i < n; ++i)
                if (kinds[i] == Trusted) items.push_back((uint32_t)i);
            nodes.clear();
            nodes.reserve(2 * items.size());
            build(0, (uint32_t)items.size());
            builtSize = 0.0;
            for (const Node& node : nodes) builtSize += boxSize(node.box);
        }
        self(0);
    } else {
        items.clear();
        nodes.clear();
    }
    // Spheres no box can stand for, against every other.
    for (uint32_t w : wide) {
        for (size_t o = 0; o < n; ++o) {
            if (o == w || kinds[o] == Out || (kinds[o] == Wide && o < w)) continue;
            const uint32_t lo = std::min(w, (uint32_t)o), hi = std::max(w, (uint32_t)o);
            if (overlap(in[lo], in[hi])) found.push_back(pairKey(lo, hi));
        }
    }
    spheres = nullptr;
    std::sort(found.begin(), found.end());
    pairs.reserve(found.size());
    for (uint64_t k : found) pairs.emplace_back((uint32_t)(k >> 32), (uint32_t)(k & 0xffffffffu));
}
