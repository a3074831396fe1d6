// Wavefront OBJ meshes, read by both readers: the scene's mesh reader
// (n_parse_obj, for drawing) and the collide server's shapes (triangles,
// AABB tree, bounding sphere), with a line check and a touch test of the
// shape against itself moved a little.
//
// Input: the bytes of an OBJ file.
// Properties beside "no crash, no leak, no undefined behaviour":
//   - a mesh that reads has whole triangles whose indices name vertices;
//   - a shape that loads has triangles whose indices name its vertices.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"
#include "fuzzsupport.h"
#include "kernel/nkernelserver.h"
#include "math/line.h"
#include "scene/nobjfile.h"

namespace {

nCollideServer* theServer() {
    static nCollideServer* server = [] {
        hxfuzz::quietLog();
        auto* kernel = new nKernelServer;
        return static_cast<nCollideServer*>(kernel->New("nopcodeserver", "/sys/servers/collide"));
    }();
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The drawing mesh.
    {
        std::istringstream in(text);
        nObjMesh mesh;
        std::string error;
        if (n_parse_obj(in, mesh, error)) {
            HXFUZZ_CHECK(mesh.indices.size() % 3 == 0, "a mesh with a broken triangle");
            for (uint32_t i : mesh.indices) HXFUZZ_CHECK(i < mesh.coords.size(), "an index past the vertices");
            HXFUZZ_CHECK(mesh.norms.size() == mesh.coords.size(), "normals do not match the vertices");
            HXFUZZ_CHECK(mesh.uvs.size() == mesh.coords.size(), "texture coordinates do not match the vertices");
        }
    }

    // The collide shape.
    nCollideServer* server = theServer();
    nCollideShape* shape = server->NewShape("fuzz.obj");
    if (shape->LoadFromString(text, "fuzz.obj")) {
        const int nv = shape->GetNumVertices();
        for (const nCollideTriangle& t : shape->GetTriangles())
            for (int v : t.v) HXFUZZ_CHECK(v >= 0 && v < nv, "a triangle index past the vertices");
        // A segment through the middle of the box, and the shape against
        // itself a little moved.
        const vector3 lo = shape->GetBoxMin(), hi = shape->GetBoxMax();
        float t = 0.0f;
        int tri = -1;
        shape->LineHit(line3(lo - vector3(1, 1, 1), hi + vector3(1, 1, 1)), t, tri);
        matrix44 m;
        m.M(4, 1) = 0.25f;
        m.M(4, 2) = 0.125f;
        std::vector<nCollideShape::TouchingPair> pairs;
        shape->Touch(*shape, m, true, pairs);
        if (tri >= 0) shape->TriangleNormal(tri);
    }
    server->ReleaseShape(shape);
    return 0;
}
