/*
 * Reads triangle meshes from Wavefront OBJ text or from arrays, builds a tree of boxes over them,
 * and answers whether two shapes touch or where a segment first hits. Both ways in check
 * everything into local vectors and hand them to take only at the end, so a failed load leaves the
 * former geometry in place. take computes the bounds and calls buildTree, which also reorders the
 * triangles. Touch and LineHit then walk the tree from node 0, skip boxes that cannot meet, and
 * test triangles in the leaves.
 */
#include "collide/ncollideshape.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

#include "collide/ncollidemath.h"
#include "file/nfileserver2.h"
#include "math/bbox.h"
#include "kernel/ntypes.h"

namespace {

// Triangles per leaf of the tree.
const int kLeafSize = 2;

// The whole token must be a finite number: "1.5x", "nan" and "inf" are refused. from_chars does
// not accept a leading plus sign, so that is stepped over first.
bool parseFloat(std::string_view tok, float& out) {
    const char* b = tok.data();
    const char* e = b + tok.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e && b != e && std::isfinite(out);
}

bool parseIndex(std::string_view tok, long& out) {
    const char* b = tok.data();
    const char* e = b + tok.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

// The words are views into the text being read, so they are valid only as long as it is. Counting
// '\r' as a blank lets files with CRLF line ends through.
void splitWords(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\f' || line[i] == '\v')) ++i;
        size_t s = i;
        while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\f' || line[i] == '\v')) ++i;
        if (i > s) words.push_back(line.substr(s, i - s));
    }
}

// Calls f(lineNumber, words) for every line without its comment.
template <class F>
bool forEachLine(const std::string& text, F f) {
    std::vector<std::string_view> words;
    std::string_view all(text);
    size_t pos = 0;
    int number = 0;
    while (pos <= all.size()) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string_view::npos) nl = all.size();
        std::string_view line = all.substr(pos, nl - pos);
        // Blank lines and pure comment lines are counted too, so the numbers in error messages
        // match those of an editor.
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        splitWords(line, words);
        if (!words.empty() && !f(number, words)) return false;
        if (nl == all.size()) break;
        pos = nl + 1;
    }
    return true;
}

// Makes a token fit for a message: at most 40 characters, with bytes outside printable ASCII shown
// as question marks.
std::string quoted(std::string_view s) {
    std::string r = "'";
    for (char c : s.substr(0, 40)) r += (c >= 32 && c < 127) ? c : '?';
    if (s.size() > 40) r += "...";
    return r + "'";
}

}  // namespace

nCollideShape::nCollideShape(nCollideServer* s, const std::string& n) : server(s), name(n) {}

// Returns false so that callers can end with "return fail(...)". It touches only the error text,
// not the geometry.
bool nCollideShape::fail(const std::string& message) {
    error = message;
    n_warn(("cannot load collide shape: " + message).c_str());
    return false;
}

bool nCollideShape::Load(nFileServer2* fileServer, const char* fileName) {
    std::string file = fileName ? fileName : "";
    if (file.empty()) return fail("no mesh file given");
    std::string path = fileServer ? fileServer->ManglePath(file) : file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(path + ": cannot open file");
    std::stringstream ss;
    // An empty file makes this insertion set the fail state of ss, not of in. It therefore passes
    // the read check and ends as "no faces" in LoadFromString.
    ss << in.rdbuf();
    if (in.bad()) return fail(path + ": read error");
    return LoadFromString(ss.str(), path.c_str());
}

bool nCollideShape::LoadFromString(const std::string& text, const char* sourceName) {
    std::string src = (sourceName && *sourceName) ? sourceName : name;
    // First pass: how many vertices, texture coordinates and normals there
    // are, so that indices can be checked whatever their order in the file.
    long nv = 0, nvt = 0, nvn = 0;
    forEachLine(text, [&](int, const std::vector<std::string_view>& w) {
        if (w[0] == "v") ++nv;
        else if (w[0] == "vt") ++nvt;
        else if (w[0] == "vn") ++nvn;
        return true;
    });

    std::vector<vector3> v;
    v.reserve((size_t)nv);
    std::vector<nCollideTriangle> t;
    long cv = 0, cvt = 0, cvn = 0;  // counts so far, for negative indices
    std::string err;
    std::vector<int> corners;
    auto resolve = [&](std::string_view tok, long sofar, long total, const char* what, const char* plural, int line,
                       long& out) {
        long i = 0;
        if (!parseIndex(tok, i)) {
            err = src + " line " + std::to_string(line) + ": " + what + " index " + quoted(tok) + " is not a number";
            return false;
        }
        // Positive indices count from 1 and may point to entries further down the file. Negative
        // ones count back from what has been read so far: after 4 vertices, -1 gives 3 and -4
        // gives 0, while -5 gives -1 and is refused. Index 0 would come out as sofar, so it is
        // tested on its own.
        long r = i > 0 ? i - 1 : sofar + i;
        if (i == 0 || r < 0 || r >= total) {
            err = src + " line " + std::to_string(line) + ": " + what + " index " + std::to_string(i) +
                  " out of range (" + std::to_string(i < 0 ? sofar : total) + " " + plural + ")";
            return false;
        }
        out = r;
        return true;
    };
    bool ok = forEachLine(text, [&](int line, const std::vector<std::string_view>& w) {
        if (w[0] == "v") {
            if (w.size() < 4) {
                err = src + " line " + std::to_string(line) + ": a vertex needs three coordinates";
                return false;
            }
            float c[3] = {0, 0, 0};
            for (size_t i = 1; i < w.size(); ++i) {
                float f;
                if (!parseFloat(w[i], f)) {
                    err = src + " line " + std::to_string(line) + ": " + quoted(w[i]) + " is not a number";
                    return false;
                }
                // Values after the third must be numbers too, but are dropped: "v 1 2 3 0.5"
                // stores (1, 2, 3).
                if (i <= 3) c[i - 1] = f;
            }
            v.emplace_back(c[0], c[1], c[2]);
            ++cv;
        } else if (w[0] == "vt") {
            ++cvt;
        } else if (w[0] == "vn") {
            ++cvn;
        } else if (w[0] == "f") {
            if (w.size() < 4) {
                err = src + " line " + std::to_string(line) + ": a face needs at least three corners";
                return false;
            }
            corners.clear();
            for (size_t i = 1; i < w.size(); ++i) {
                std::string_view c = w[i];
                std::string_view parts[3];
                int np = 0;
                size_t s = 0;
                while (true) {
                    size_t slash = c.find('/', s);
                    // Three parts are stored and there was yet another slash, so np becomes 4 to
                    // mark the error. "7//3" gives the parts 7, empty and 3 with np = 3, which is
                    // allowed.
                    if (np == 3) {
                        np = 4;
                        break;
                    }
                    parts[np++] = c.substr(s, slash == std::string_view::npos ? std::string_view::npos : slash - s);
                    if (slash == std::string_view::npos) break;
                    s = slash + 1;
                }
                if (np > 3) {
                    err = src + " line " + std::to_string(line) + ": face corner " + quoted(c) + " has too many parts";
                    return false;
                }
                long vi = 0, unused = 0;
                if (!resolve(parts[0], cv, nv, "vertex", "vertices", line, vi)) return false;
                // Texture and normal indices are only checked for range; collision uses nothing
                // but the vertex index. An empty part counts as left out.
                if (np > 1 && !parts[1].empty() && !resolve(parts[1], cvt, nvt, "texture coordinate", "texture coordinates", line, unused))
                    return false;
                if (np > 2 && !parts[2].empty() && !resolve(parts[2], cvn, nvn, "normal", "normals", line, unused)) return false;
                corners.push_back((int)vi);
            }
            // Splits the face into a fan around its first corner: corners a b c d e give (a, b,
            // c), (a, c, d) and (a, d, e).
            for (size_t i = 1; i + 1 < corners.size(); ++i) {
                nCollideTriangle tri{{corners[0], corners[i], corners[i + 1]}};
                // A triangle that uses a vertex twice has no area and no normal, so it is left out
                // without an error. A mesh made only of such triangles fails below as having no
                // faces.
                if (tri.v[0] == tri.v[1] || tri.v[1] == tri.v[2] || tri.v[0] == tri.v[2]) continue;
                t.push_back(tri);
            }
        }
        return true;
    });
    if (!ok) return fail(err);
    if (t.empty()) return fail(src + ": no faces");
    error.clear();
    take(v, t);
    return true;
}

// Applies the same rules to ready arrays as the reader does to text. An index out of range or a
// vertex that is not finite refuses the whole mesh, since the bounds and the tree could not be
// computed from it.
bool nCollideShape::SetGeometry(const std::vector<vector3>& vertices, const std::vector<nCollideTriangle>& triangles) {
    for (const auto& p : vertices)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return fail(name + ": a vertex is not finite");
    std::vector<nCollideTriangle> t;
    t.reserve(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i) {
        const nCollideTriangle& tri = triangles[i];
        for (int k = 0; k < 3; ++k)
            if (tri.v[k] < 0 || tri.v[k] >= (int)vertices.size())
                return fail(name + ": triangle " + std::to_string(i) + " has vertex index " + std::to_string(tri.v[k]) +
                            " out of range (" + std::to_string(vertices.size()) + " vertices)");
        if (tri.v[0] == tri.v[1] || tri.v[1] == tri.v[2] || tri.v[0] == tri.v[2]) continue;
        t.push_back(tri);
    }
    if (t.empty()) return fail(name + ": no faces");
    // take swaps its arguments away, so the caller's vertices are copied first.
    std::vector<vector3> v = vertices;
    error.clear();
    take(v, t);
    return true;
}

// Takes the geometry over by swapping, which leaves the old one in v and t for the caller to
// destroy. It does no checks: indices must be in range and t must not be empty.
void nCollideShape::take(std::vector<vector3>& v, std::vector<nCollideTriangle>& t) {
    verts.swap(v);
    tris.swap(t);
    bbox3 box;
    // Only vertices used by a triangle count for the box and the radius, so stray vertices do not
    // enlarge them.
    for (const auto& tri : tris)
        for (int k = 0; k < 3; ++k) box.grow(verts[(size_t)tri.v[k]]);
    boxMin = box.vmin;
    boxMax = box.vmax;
    center = box.center();
    // The sphere is centred on the box and reaches the farthest used vertex. For (0,0,0), (4,0,0)
    // and (0,2,0) the centre is (2,1,0), r2 is 5 and the radius about 2.24.
    float r2 = 0.0f;
    for (const auto& tri : tris)
        for (int k = 0; k < 3; ++k) r2 = std::max(r2, (verts[(size_t)tri.v[k]] - center).len_squared());
    radius = std::sqrt(r2);
    buildTree();
}

void nCollideShape::buildTree() {
    nodes.clear();
    if (tris.empty()) return;
    std::vector<vector3> centroids(tris.size());
    for (size_t i = 0; i < tris.size(); ++i)
        centroids[i] = (verts[(size_t)tris[i].v[0]] + verts[(size_t)tris[i].v[1]] + verts[(size_t)tris[i].v[2]]) * (1.0f / 3.0f);
    std::vector<int> order(tris.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = (int)i;
    nodes.reserve(tris.size() * 2);
    nodes.emplace_back();
    buildNode(0, 0, (int)tris.size(), order, centroids);
    // Leaves store a range of places in order, so the triangles are put into that order and a leaf
    // can index tris directly. Triangle numbers from Touch, LineHit and TriangleNormal refer to
    // this order, not to that of the file.
    std::vector<nCollideTriangle> sorted(tris.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = tris[(size_t)order[i]];
    tris.swap(sorted);
}

// Fills one node for order[first] to order[first + count - 1] and recurses. The node's box
// encloses whole triangles, while cbox spans only their centroids and serves to choose the split
// axis.
void nCollideShape::buildNode(int node, int first, int count, std::vector<int>& order,
                              const std::vector<vector3>& centroids) {
    bbox3 box, cbox;
    for (int i = first; i < first + count; ++i) {
        const nCollideTriangle& tri = tris[(size_t)order[(size_t)i]];
        for (int k = 0; k < 3; ++k) box.grow(verts[(size_t)tri.v[k]]);
        cbox.grow(centroids[(size_t)order[(size_t)i]]);
    }
    nodes[(size_t)node].center = box.center();
    nodes[(size_t)node].extents = box.extents();
    if (count <= kLeafSize) {
        nodes[(size_t)node].first = first;
        nodes[(size_t)node].count = count;
        return;
    }
    vector3 ce = cbox.vmax - cbox.vmin;
    int axis = (ce.x >= ce.y && ce.x >= ce.z) ? 0 : (ce.y >= ce.z ? 1 : 2);
    int half = count / 2;
    // Reads x, y or z by index, which relies on vector3 keeping the three floats next to each
    // other.
    auto key = [&](int i) { return (&centroids[(size_t)i].x)[axis]; };
    // Puts the lower half by centroid in front without sorting fully. Splitting by count keeps
    // both sides non-empty even when all centroids coincide, so the recursion ends: 5 triangles
    // become 2 and 3, and the 3 become 1 and 2.
    std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                     [&](int a, int b) { return key(a) < key(b); });
    // Both children are added together, so the right one is always left + 1. Adding nodes may move
    // the vector, which is why nodes are addressed by index and no reference is held across this.
    int left = (int)nodes.size();
    nodes.emplace_back();
    nodes.emplace_back();
    nodes[(size_t)node].left = left;
    buildNode(left, first, half, order, centroids);
    buildNode(left + 1, first + half, count - half, order, centroids);
}

// The normal is in the shape's own space and its side follows the corner order: (0,0,0), (1,0,0),
// (0,1,0) gives (0,0,1).
vector3 nCollideShape::TriangleNormal(int tri) const {
    const nCollideTriangle& t = tris[(size_t)tri];
    const vector3& a = verts[(size_t)t.v[0]];
    vector3 n = (verts[(size_t)t.v[1]] - a).cross(verts[(size_t)t.v[2]] - a);
    n.norm();
    return n;
}

namespace {

// Overlap test between boxes of two trees, the second placed in the first's
// frame by a 3x3 part (rows u) and a translation.  It tries the six face
// normals as separating axes and leaves out the nine edge-pair axes: a pair
// that only those would separate is opened further down the trees, which
// costs less on the whole than testing them every time.  Any axis that
// separates is a correct answer, so the test is sound for scaled and
// sheared placements too.
struct BoxTest {
    vector3 u[3];
    vector3 t;
    float absU[3][3];  // |u[i] along A's axis k|
    vector3 faceB[3];  // normals of B's faces in A's frame
    float faceBAbsA[3][3];
    float faceBRb[3];  // |u[i] . faceB[i]|

    explicit BoxTest(const matrix44& m) {
        for (int i = 0; i < 3; ++i) u[i] = vector3(m.m[i][0], m.m[i][1], m.m[i][2]);
        t = vector3(m.m[3][0], m.m[3][1], m.m[3][2]);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) absU[i][k] = std::fabs((&u[i].x)[k]);
        for (int i = 0; i < 3; ++i) {
            // The cross product of the other two axes stays perpendicular to B's face even under
            // shear. It is not normalised, because distance and radii in overlap are all scaled by
            // its length alike.
            faceB[i] = u[(i + 1) % 3].cross(u[(i + 2) % 3]);
            for (int k = 0; k < 3; ++k) faceBAbsA[i][k] = std::fabs((&faceB[i].x)[k]);
            // The other two axes of B lie in the face and add nothing along its normal, so a
            // single term gives B's reach there.
            faceBRb[i] = std::fabs(u[i].dot(faceB[i]));
        }
    }

    // The slack keeps rounding from parting boxes that just touch, and the absolute part covers
    // flat boxes with r = 0. For r = 2 the limit is 2.0000201.
    static bool apart(float dist, float r) { return std::fabs(dist) > r * 1.00001f + 1e-7f; }

    bool overlap(const vector3& ac, const vector3& ae, const vector3& bc, const vector3& be) const {
        vector3 c = t + u[0] * bc.x + u[1] * bc.y + u[2] * bc.z;
        vector3 d = c - ac;
        const float* pd = &d.x;
        const float* pa = &ae.x;
        const float* pb = &be.x;
        for (int k = 0; k < 3; ++k) {
            // How far B's box reaches along A's axis k. Half extents (3, 1, 1) turned 90 degrees
            // about z reach 1 along x and 3 along y.
            float rb = pb[0] * absU[0][k] + pb[1] * absU[1][k] + pb[2] * absU[2][k];
            if (apart(pd[k], pa[k] + rb)) return false;
        }
        for (int i = 0; i < 3; ++i) {
            float ra = pa[0] * faceBAbsA[i][0] + pa[1] * faceBAbsA[i][1] + pa[2] * faceBAbsA[i][2];
            if (apart(d.dot(faceB[i]), ra + pb[i] * faceBRb[i])) return false;
        }
        return true;
    }
};

}  // namespace

bool nCollideShape::Touch(const nCollideShape& other, const matrix44& otherToThis, bool all,
                          std::vector<TouchingPair>& pairs) const {
    if (nodes.empty() || other.nodes.empty()) return false;
    // Walk with the smaller shape's vertices moved into the larger's frame.
    if (other.verts.size() > verts.size()) {
        matrix44 back = otherToThis;
        if (back.invert_simple()) {
            // The pairs come back with the roles exchanged and points in the other shape's frame,
            // so both are turned round. Entries the caller already had in the list stay untouched.
            // The inner call cannot swap again, as its other shape is the one with fewer vertices.
            // If the matrix has no inverse, the walk below runs unswapped.
            size_t before = pairs.size();
            bool hit = other.Touch(*this, back, all, pairs);
            for (size_t i = before; i < pairs.size(); ++i) {
                std::swap(pairs[i].triA, pairs[i].triB);
                pairs[i].point = otherToThis.transform_coord(pairs[i].point);
            }
            return hit;
        }
    }
    // All vertices are moved once in advance, since neighbouring triangles share them and a leaf
    // may be visited many times.
    std::vector<vector3> bv(other.verts.size());
    for (size_t i = 0; i < bv.size(); ++i) bv[i] = otherToThis.transform_coord(other.verts[i]);
    BoxTest test(otherToThis);

    bool hit = false;
    std::vector<std::pair<int, int>> stack;
    stack.reserve(128);
    stack.emplace_back(0, 0);
    while (!stack.empty()) {
        auto [ia, ib] = stack.back();
        stack.pop_back();
        const Node& na = nodes[(size_t)ia];
        const Node& nb = other.nodes[(size_t)ib];
        if (!test.overlap(na.center, na.extents, nb.center, nb.extents)) continue;
        bool leafA = na.left < 0, leafB = nb.left < 0;
        if (leafA && leafB) {
            for (int i = na.first; i < na.first + na.count; ++i) {
                const nCollideTriangle& ta = tris[(size_t)i];
                const vector3 a[3] = {verts[(size_t)ta.v[0]], verts[(size_t)ta.v[1]], verts[(size_t)ta.v[2]]};
                for (int j = nb.first; j < nb.first + nb.count; ++j) {
                    const nCollideTriangle& tb = other.tris[(size_t)j];
                    const vector3 b[3] = {bv[(size_t)tb.v[0]], bv[(size_t)tb.v[1]], bv[(size_t)tb.v[2]]};
                    vector3 p, q;
                    if (ncollide::TriTri(a, b, p, q)) {
                        pairs.push_back(TouchingPair{i, j, (p + q) * 0.5f});
                        hit = true;
                        if (!all) return true;
                    }
                }
            }
        } else if (leafB || (!leafA && na.extents.len_squared() >= nb.extents.len_squared())) {
            // Opens A when only A can be opened, or when its box is at least as large as B's. The
            // sizes are taken in each shape's own units, so a scale can change the order of the
            // walk but not the pairs found.
            stack.emplace_back(na.left, ib);
            stack.emplace_back(na.left + 1, ib);
        } else {
            stack.emplace_back(ia, nb.left);
            stack.emplace_back(ia, nb.left + 1);
        }
    }
    return hit;
}

// Finds the nearest hit, with t as the fraction of the segment from its start, 0 to 1. On a miss
// neither t nor tri is written.
bool nCollideShape::LineHit(const line3& segment, float& t, int& tri) const {
    if (nodes.empty()) return false;
    const vector3& o = segment.b;
    const vector3& d = segment.m;
    float best = 1.0f;
    bool found = false;
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes[(size_t)stack[--top]];
        float te;
        // best is the limit for boxes as well as triangles: after a hit at 0.4, a box entered at
        // 0.6 is skipped with all below it.
        if (!ncollide::SegBox(o, d, n.center, n.extents, best, te)) continue;
        if (n.left < 0) {
            for (int i = n.first; i < n.first + n.count; ++i) {
                const nCollideTriangle& tr = tris[(size_t)i];
                float th;
                if (ncollide::SegTri(o, d, verts[(size_t)tr.v[0]], verts[(size_t)tr.v[1]], verts[(size_t)tr.v[2]], best, th)) {
                    best = th;
                    tri = i;
                    found = true;
                }
            }
        } else if (top + 2 <= 128) {
            // Taking one node off and putting two on adds one entry per level, and the halving in
            // buildNode keeps the depth near log2 of the triangle count, far below 128. The left
            // child is pushed last and so visited first.
            stack[top++] = n.left + 1;
            stack[top++] = n.left;
        }
    }
    if (found) t = best;
    return found;
}
