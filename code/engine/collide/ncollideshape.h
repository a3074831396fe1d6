#ifndef N_COLLIDESHAPE_H
#define N_COLLIDESHAPE_H
// nCollideShape: the triangles of one mesh file, with an AABB tree for
// triangle tests and a bounding sphere for quick tests.
//
// Shapes are made and shared by the collide server (NewShape returns the
// shape already made for a name), reference-counted, and released with
// nCollideServer::ReleaseShape.  An object that uses a shape holds its own
// reference, so releasing a shape never pulls it from under an object.
//
// Meshes are Wavefront OBJ files: "v x y z" vertices and "f" faces whose
// corners are "v", "v/vt", "v//vn" or "v/vt/vn" (1-based; negative indices
// count back from the last vertex so far); polygons are fanned into
// triangles.  Other lines ("vt", "vn", "g", "o", "s", "usemtl", ...) are
// skipped.  A malformed file (a bad or missing index, a non-number, a face
// with fewer than three corners, no faces at all) is refused with a warning
// naming the file and line, and the shape keeps what it held before.

#include <string>
#include <vector>

#include "collide/ncolltype.h"
#include "math/line.h"
#include "math/matrix.h"
#include "math/vector.h"

class nCollideServer;
class nCollideDrawer;
class nFileServer2;

struct nCollideTriangle {
    int v[3];
};

class nCollideShape {
public:
    // The name the server knows the shape by (the mesh file as asked for).
    const std::string& GetName() const { return name; }

    // Load an OBJ file (assigns expanded through the file server when one is
    // given).  False, with a warning and GetError() set, when it fails.
    bool Load(nFileServer2* fileServer, const char* fileName);
    // Parse OBJ text; sourceName names it in error messages.
    bool LoadFromString(const std::string& text, const char* sourceName);
    // Take triangles directly; indices are checked like a file's.
    bool SetGeometry(const std::vector<vector3>& vertices, const std::vector<nCollideTriangle>& triangles);

    bool IsLoaded() const { return !tris.empty(); }
    // Why the last Load failed ("" after a success).
    const std::string& GetError() const { return error; }

    int GetNumVertices() const { return (int)verts.size(); }
    int GetNumTriangles() const { return (int)tris.size(); }
    const std::vector<vector3>& GetVertices() const { return verts; }
    // Triangles in the tree's order (not the file's).
    const std::vector<nCollideTriangle>& GetTriangles() const { return tris; }

    // Bounding sphere and box in the shape's own frame.
    const vector3& GetCenter() const { return center; }
    float GetRadius() const { return radius; }
    const vector3& GetBoxMin() const { return boxMin; }
    const vector3& GetBoxMax() const { return boxMax; }

    int GetRefCount() const { return refCount; }

    // ---- queries in the shape's own frame ----

    // One pair of touching triangles and a point where they touch (in this
    // shape's frame).
    struct TouchingPair {
        int triA;
        int triB;
        vector3 point;
    };
    // Triangles of this shape against other's, other placed by otherToThis
    // (row vectors: a point p of other is p * otherToThis here).  With all
    // false the search stops at the first touching pair.  Returns whether
    // any pair touches.
    bool Touch(const nCollideShape& other, const matrix44& otherToThis, bool all,
               std::vector<TouchingPair>& pairs) const;

    // The nearest point where the segment (in this shape's frame) meets a
    // triangle: t along the segment and the triangle's index.
    bool LineHit(const line3& segment, float& t, int& tri) const;

    // Normal of a triangle by the right-hand rule, in the shape's frame.
    vector3 TriangleNormal(int tri) const;

private:
    friend class nCollideServer;
    nCollideShape(nCollideServer* server, const std::string& name);
    ~nCollideShape() = default;
    nCollideShape(const nCollideShape&) = delete;
    nCollideShape& operator=(const nCollideShape&) = delete;

    struct Node {
        vector3 center;
        vector3 extents;
        int left = -1;  // first of two children, -1 for a leaf
        int first = 0;  // leaf: first triangle
        int count = 0;  // leaf: number of triangles
    };

    void take(std::vector<vector3>& v, std::vector<nCollideTriangle>& t);
    void buildTree();
    void buildNode(int node, int first, int count, std::vector<int>& order, const std::vector<vector3>& centroids);
    bool fail(const std::string& message);

    nCollideServer* server;
    std::string name;
    std::string error;
    int refCount = 0;

    std::vector<vector3> verts;
    std::vector<nCollideTriangle> tris;
    std::vector<Node> nodes;
    vector3 center;
    float radius = 0.0f;
    vector3 boxMin, boxMax;
};

#endif
