#ifndef N_OBJFILE_H
#define N_OBJFILE_H
// Wavefront OBJ meshes: positions ("v"), texture coordinates ("vt"),
// normals ("vn") and polygon faces ("f" with v, v/t, v//n or v/t/n
// indices, 1-based or negative from the end).  Polygons are split into
// triangles as fans.  Other statements (o, g, s, usemtl, mtllib, ...) are
// skipped.  Every distinct position/texture/normal triple becomes one
// vertex.  Texture coordinates are turned to the engine's convention
// (v = 0 at the image's top: v' = 1 - v).  Faces without normals get the
// area-weighted average of the normals of the faces around their
// positions.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "math/bbox.h"
#include "math/vector.h"

struct nObjMesh {
    std::vector<vector3> coords;
    std::vector<vector3> norms;
    std::vector<vector2> uvs;
    std::vector<uint32_t> indices;  // triangle list
    bbox3 box;
    bool hasUvs = false;  // the file had texture coordinates
    int NumVertices() const { return (int)coords.size(); }
    int NumTriangles() const { return (int)indices.size() / 3; }
    void Clear() { *this = nObjMesh(); }
};

// Read a mesh.  False with a reason ("line 12: face index 9 out of range",
// "no faces", "cannot open ...") on a malformed or empty file; out is then
// empty.
bool n_parse_obj(std::istream& in, nObjMesh& out, std::string& error);
bool n_load_obj(const std::string& path, nObjMesh& out, std::string& error);

#endif
