// The demo worlds and the chair draw their walls, obstacles, floors, boxes and
// wheels without back faces.  That is invisible only while every face is wound
// counter-clockwise seen from the side its normal points to, the solids are
// closed (open at most on the floor, where they stand) and the floors face
// up: then a back face can be seen only from inside a solid or from below
// the floor.  These tests hold the generated meshes to that.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rwcolmap/rwcolmapfile.h"
#include "scene/nobjfile.h"

namespace {

std::string stageHome() {
    const char* h = getenv("HX_HOME");
    return h ? h : "";
}

// A triangle's normal from its winding (a, b, c counter-clockwise).
vector3 windingNormal(const nObjMesh& m, size_t t) {
    const vector3& a = m.coords[m.indices[t]];
    const vector3& b = m.coords[m.indices[t + 1]];
    const vector3& c = m.coords[m.indices[t + 2]];
    return (b - a).cross(c - a);
}

using Point = std::tuple<float, float, float>;
Point key(const vector3& v) { return {v.x, v.y, v.z}; }

struct Mesh {
    const char* file;  // under the staged home
    bool solid;        // closed, but for edges on its lowest plane
};

TEST(DemoMeshes, FacesPointWhereTheirNormalsDoSolidsAreClosedFloorsFaceUp) {
    if (stageHome().empty()) GTEST_SKIP() << "HX_HOME is not set (run through ctest)";
    const Mesh meshes[] = {
        {"worlds/yard/meshes/walls.obj", true},     {"worlds/yard/meshes/obstacles.obj", true},
        {"worlds/yard/meshes/floor_a.obj", false},  {"worlds/yard/meshes/floor_b.obj", false},
        {"worlds/hall/meshes/walls.obj", true},     {"worlds/hall/meshes/obstacles.obj", true},
        {"worlds/hall/meshes/floor_a.obj", false},  {"worlds/hall/meshes/floor_b.obj", false},
        {"props/box.obj", true},
        {"avatars/chair/meshes/chair_body.obj", true},  {"avatars/chair/meshes/chair_frame.obj", true},
        {"avatars/chair/meshes/chair_wheels.obj", true},
    };
    for (const Mesh& mesh : meshes) {
        SCOPED_TRACE(mesh.file);
        nObjMesh m;
        std::string error;
        ASSERT_TRUE(n_load_obj(stageHome() + "/" + mesh.file, m, error)) << error;
        ASSERT_GT(m.NumTriangles(), 0);
        // Directed edges between welded positions.
        std::map<std::pair<Point, Point>, int> edges;
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            vector3 w = windingNormal(m, t);
            for (int k = 0; k < 3; ++k) {
                const vector3& n = m.norms[m.indices[t + (size_t)k]];
                ASSERT_GT(w.dot(n), 0.0f) << "triangle " << t / 3 << " is wound against its normal";
                edges[{key(m.coords[m.indices[t + (size_t)k]]), key(m.coords[m.indices[t + (size_t)(k + 1) % 3]])}]++;
            }
            if (!mesh.solid) {
                EXPECT_GT(w.y, 0.0f) << "floor triangle " << t / 3 << " does not face up";
            }
        }
        if (!mesh.solid) continue;
        // Every edge is crossed as often one way as the other (boxes that
        // touch share edges), but for the open rim on the floor.
        const float bottom = m.box.vmin.y;
        for (const auto& [edge, count] : edges) {
            if (std::get<1>(edge.first) == bottom && std::get<1>(edge.second) == bottom) continue;
            auto reverse = edges.find({edge.second, edge.first});
            EXPECT_EQ(reverse == edges.end() ? 0 : reverse->second, count)
                << "the edge from (" << std::get<0>(edge.first) << ", " << std::get<1>(edge.first) << ", "
                << std::get<2>(edge.first) << ") to (" << std::get<0>(edge.second) << ", "
                << std::get<1>(edge.second) << ", " << std::get<2>(edge.second) << ") leaves the solid open";
        }
    }
}

// The walls and obstacles a driver sees stand exactly on the blocked
// sub-cells of the world's collision map, however their boxes are cut: the
// centre of each sub-cell lies under a top face of one or the other exactly
// when the map blocks it.
TEST(DemoMeshes, WallsAndObstaclesCoverTheBlockedSubCellsOfTheMap) {
    if (stageHome().empty()) GTEST_SKIP() << "HX_HOME is not set (run through ctest)";
    for (const char* world : {"yard", "hall"}) {
        SCOPED_TRACE(world);
        const std::string dir = stageHome() + "/worlds/" + world;
        rwColMapHeader hdr;
        rwCellArray cells;
        ASSERT_EQ(rwReadColMap(dir + "/" + world, hdr, cells), rwColMapStatus::Ok);
        // The top faces' triangles, in the x-z plane.
        std::vector<std::array<vector3, 3>> tops;
        for (const char* part : {"walls", "obstacles"}) {
            nObjMesh m;
            std::string error;
            ASSERT_TRUE(n_load_obj(dir + "/meshes/" + part + ".obj", m, error)) << error;
            for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
                if (windingNormal(m, t).y <= 0.0f) continue;
                tops.push_back({m.coords[m.indices[t]], m.coords[m.indices[t + 1]], m.coords[m.indices[t + 2]]});
            }
        }
        auto covered = [&](float x, float z) {
            for (const auto& tri : tops) {
                // On one side of all three edges.
                int pos = 0, neg = 0;
                for (int k = 0; k < 3; ++k) {
                    const vector3& a = tri[(size_t)k];
                    const vector3& b = tri[(size_t)(k + 1) % 3];
                    const float side = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
                    pos += side > 0.0f;
                    neg += side < 0.0f;
                }
                if (pos == 0 || neg == 0) return true;
            }
            return false;
        };
        const int nx = 4 * hdr.w, nz = 4 * hdr.h;
        const float sx = (hdr.xmax - hdr.xmin) / (float)nx, sz = (hdr.zmax - hdr.zmin) / (float)nz;
        int blocked = 0;
        for (int iz = 0; iz < nz; ++iz) {
            for (int ix = 0; ix < nx; ++ix) {
                const bool b = rwSubCellBlocked(cells.get(), hdr.w, ix, iz);
                blocked += b;
                EXPECT_EQ(covered(hdr.xmin + sx * ((float)ix + 0.5f), hdr.zmin + sz * ((float)iz + 0.5f)), b)
                    << "sub-cell " << ix << ", " << iz;
            }
        }
        EXPECT_GT(blocked, 0);
    }
}

}  // namespace
