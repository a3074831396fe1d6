// tarveldemo: makes the research worlds' demo data at build time, so that
// no model or map is copied from elsewhere.
//
//   tarveldemo atoll MESHDIR PICTUREDIR
//       Recall Atoll: an island of 40 ft radius in open water with distant
//       cues (a tower, a rock, a hut, palms), the target pad, the flag and
//       the compass needle as meshes in MESHDIR, and the collision-map
//       pictures (the map maker's ".colmap" text) in PICTUREDIR:
//       atollmap (the island), atollmap_target1..4 (the same island, for
//       the hidden target) and atollmap_target1..4_flag (with the flag's
//       pole, three feet beyond the target seen from the island's centre).
//   tarveldemo icon FILE
//       The launcher's window icon: an island with a flag, 32 x 32, a
//       24-bit BMP.
//   tarveldemo ridge MESHDIR PICTUREDIR
//       Ridge Crossing: a start plateau (z > 0), a bridge 1945 ft long that
//       narrows from 7 to 5 ft over a canyon 400 ft deep, an end plateau
//       (z < -1945), the canyon's floor and walls; the picture ridgemap
//       blocks everything off the plateaus and the deck.
//
// Lengths are feet; y is up and north is -z.  The targets of Recall Atoll
// lie in the middle of the island's quadrants (1 north-east, 2 north-west,
// 3 south-west, 4 south-east), 14 ft out along each axis: the worlds'
// scripts use the same places (home/worlds/Recall_Atoll/atoll.tcl).
//
// Files are written to a temporary name and renamed.  Exit status 0, or 1
// with a message on standard error.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "demofiles/demofiles.h"

namespace {

using demofiles::fail;
using demofiles::makeDir;
using demofiles::writeFile;

struct Vec {
    float x, y, z;
};

// A Wavefront OBJ mesh of flat faces: every face has vertices and a normal
// of its own, corners listed counter-clockwise seen from the front.
class Mesh {
public:
    Mesh() {
        text.imbue(std::locale::classic());
        text << "# made by tarveldemo\n";
    }

    void face(const std::vector<Vec>& corners) {
        if (corners.size() < 3) return;
        const Vec& a = corners[0];
        const Vec& b = corners[1];
        const Vec& c = corners[2];
        Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        Vec n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (len > 0.0f) n = {n.x / len, n.y / len, n.z / len};
        for (const Vec& p : corners) text << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
        text << "vn " << n.x << ' ' << n.y << ' ' << n.z << '\n';
        ++normals;
        text << 'f';
        for (size_t i = 0; i < corners.size(); ++i) text << ' ' << (vertices + 1 + (int)i) << "//" << normals;
        text << '\n';
        vertices += (int)corners.size();
    }

    // An axis-aligned box, all six faces.
    void box(float x0, float y0, float z0, float x1, float y1, float z1) {
        face({{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}});  // top
        face({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}});  // bottom
        face({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});  // +z
        face({{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}});  // -z
        face({{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}});  // +x
        face({{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}});  // -x
    }

    // A box standing on the ground at (x, z).
    void block(float x, float z, float w, float h, float d, float y = 0.0f) {
        box(x - w / 2, y, z - d / 2, x + w / 2, y + h, z + d / 2);
    }

    // A flat disc facing up.
    void disc(float cx, float cz, float r, float y, int segments) {
        std::vector<Vec> ring;
        for (int i = 0; i < segments; ++i) {
            // Counter-clockwise seen from above (+y) runs from +x toward -z.
            float a = 2.0f * (float)M_PI * (float)i / (float)segments;
            ring.push_back({cx + r * std::cos(a), y, cz - r * std::sin(a)});
        }
        face(ring);
    }

    bool write(const std::string& path) const { return writeFile(path, text.str()); }

private:
    std::ostringstream text;
    int vertices = 0;
    int normals = 0;
};

// A collision-map picture: one character per sub-cell, first row the
// minimum z, first column the minimum x.
class Picture {
public:
    Picture(float xmin, float xmax, float zmin, float zmax, int cols, int rows)
        : x0(xmin), x1(xmax), z0(zmin), z1(zmax), w(cols), h(rows), cells((size_t)cols * rows, '.') {}

    float cellW() const { return (x1 - x0) / (float)w; }
    float cellH() const { return (z1 - z0) / (float)h; }
    // Sub-cell bounds.
    float left(int c) const { return x0 + (float)c * cellW(); }
    float top(int r) const { return z0 + (float)r * cellH(); }

    void block(int c, int r) {
        if (c >= 0 && r >= 0 && c < w && r < h) cells[(size_t)r * w + c] = '#';
    }
    // Blocks the sub-cell holding (x, z).
    void blockAt(float x, float z) { block((int)std::floor((x - x0) / cellW()), (int)std::floor((z - z0) / cellH())); }
    void rim() {
        for (int c = 0; c < w; ++c) {
            block(c, 0);
            block(c, h - 1);
        }
        for (int r = 0; r < h; ++r) {
            block(0, r);
            block(w - 1, r);
        }
    }
    int cols() const { return w; }
    int rows() const { return h; }

    std::string text(const std::string& comment) const {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << "; " << comment << "\n; made by tarveldemo\n";
        out << "extent " << x0 << ' ' << x1 << ' ' << z0 << ' ' << z1 << '\n';
        for (int r = 0; r < h; ++r) out << std::string(cells.begin() + (long)r * w, cells.begin() + (long)(r + 1) * w) << '\n';
        return out.str();
    }

private:
    float x0, x1, z0, z1;
    int w, h;
    std::vector<char> cells;
};

// ---- Recall Atoll ----------------------------------------------------------

const float kIslandRadius = 40.0f;
// The chair's pivot keeps this far from the water (the footprint reaches
// about 2 ft from it).
const float kShore = 38.5f;
const Vec kTargets[4] = {{14, 0, -14}, {-14, 0, -14}, {-14, 0, 14}, {14, 0, 14}};
// The flag's pole stands this far beyond its target, on the line from the
// island's centre (where the chair starts) through the target.
const float kFlagOffset = 3.0f;

bool atoll(const std::string& meshDir, const std::string& pictureDir) {
    if (!makeDir(meshDir) || !makeDir(pictureDir)) return false;
    bool ok = true;
    {
        Mesh m;
        m.face({{-600, -0.4f, -600}, {-600, -0.4f, 600}, {600, -0.4f, 600}, {600, -0.4f, -600}});
        ok = m.write(meshDir + "/water.obj") && ok;
    }
    {
        Mesh m;
        m.disc(0, 0, kIslandRadius, 0.0f, 48);
        ok = m.write(meshDir + "/sand.obj") && ok;
    }
    {
        Mesh m;
        m.disc(0, 0, 30.0f, 0.02f, 40);
        ok = m.write(meshDir + "/grass.obj") && ok;
    }
    {
        // The cues around the island, each of its own shape and colour.
        Mesh tower, rock, hut, palms;
        tower.block(0, -110, 8, 60, 8, -0.4f);
        tower.block(0, -110, 11, 4, 11, 59.6f);
        rock.block(120, 15, 30, 14, 20, -0.4f);
        rock.block(112, 30, 14, 8, 12, -0.4f);
        hut.block(-95, 70, 16, 12, 14, -0.4f);
        hut.block(-95, 70, 19, 3, 17, 11.6f);
        for (Vec p : {Vec{-70, 0, -85}, Vec{-85, 0, -75}, Vec{-62, 0, -98}}) {
            palms.block(p.x, p.z, 1.2f, 18, 1.2f, -0.4f);
            palms.block(p.x, p.z, 9, 1, 9, 17.6f);
        }
        ok = tower.write(meshDir + "/tower.obj") && rock.write(meshDir + "/rock.obj") &&
             hut.write(meshDir + "/hut.obj") && palms.write(meshDir + "/palms.obj") && ok;
    }
    {
        // Placed by the worlds' scripts: the target's pad at the target,
        // the flag beyond it, the compass needle above the chair (it
        // points along -z).
        Mesh pad, pole, cloth, needle;
        pad.disc(0, 0, 3.0f, 0.05f, 32);
        pole.block(0, 0, 0.25f, 9, 0.25f);
        cloth.box(0.12f, 7.0f, -0.03f, 3.0f, 9.0f, 0.03f);
        needle.face({{0, 0, -1.5f}, {-0.5f, 0, 0.6f}, {0, 0, 0.2f}});
        needle.face({{0, 0, -1.5f}, {0, 0, 0.2f}, {0.5f, 0, 0.6f}});
        ok = pad.write(meshDir + "/pad.obj") && pole.write(meshDir + "/pole.obj") &&
             cloth.write(meshDir + "/cloth.obj") && needle.write(meshDir + "/needle.obj") && ok;
    }

    auto island = [] {
        Picture p(-48, 48, -48, 48, 96, 96);
        for (int r = 0; r < p.rows(); ++r)
            for (int c = 0; c < p.cols(); ++c) {
                float x = p.left(c) + p.cellW() / 2, z = p.top(r) + p.cellH() / 2;
                if (std::sqrt(x * x + z * z) > kShore) p.block(c, r);
            }
        return p;
    };
    ok = writeFile(pictureDir + "/atollmap.colmap", island().text("Recall Atoll: the island")) && ok;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        ok = writeFile(pictureDir + "/atollmap_target" + n + ".colmap",
                       island().text("Recall Atoll: the island, target " + n + " hidden")) &&
             ok;
        Picture p = island();
        const float scale = 1.0f + kFlagOffset / std::hypot(kTargets[i].x, kTargets[i].z);
        p.blockAt(kTargets[i].x * scale, kTargets[i].z * scale);
        ok = writeFile(pictureDir + "/atollmap_target" + n + "_flag.colmap",
                       p.text("Recall Atoll: the island with the flag of target " + n)) &&
             ok;
    }
    return ok;
}

// ---- Ridge Crossing --------------------------------------------------------

const float kBridgeEnd = -1945.0f;
// The deck's half width: the data server's width term (2 ft at the start,
// 1 ft at the end) and 1.5 ft more, so that the chair (2 ft wide) fits to
// the end.
float deckHalfWidth(float z) { return 2.0f + z * 0.00051413884f + 1.5f; }

bool ridge(const std::string& meshDir, const std::string& pictureDir) {
    if (!makeDir(meshDir) || !makeDir(pictureDir)) return false;
    const float depth = -400.0f;
    Mesh ground, deck, piers, floor, walls;
    ground.box(-40, depth, 0, 40, 0, 115);
    ground.box(-40, depth, -2045, 40, 0, kBridgeEnd);
    // The deck: a slab whose sides follow the narrowing.
    const float t = -0.5f;
    const float s = deckHalfWidth(0), e = deckHalfWidth(kBridgeEnd);
    deck.face({{-s, 0, 0}, {s, 0, 0}, {e, 0, kBridgeEnd}, {-e, 0, kBridgeEnd}});
    deck.face({{-s, t, 0}, {-e, t, kBridgeEnd}, {e, t, kBridgeEnd}, {s, t, 0}});
    deck.face({{s, t, 0}, {e, t, kBridgeEnd}, {e, 0, kBridgeEnd}, {s, 0, 0}});
    deck.face({{-s, t, 0}, {-s, 0, 0}, {-e, 0, kBridgeEnd}, {-e, t, kBridgeEnd}});
    for (float z = -200.0f; z > kBridgeEnd + 50.0f; z -= 200.0f) piers.block(0, z, 3, t - depth, 3, depth);
    floor.face({{-1200, depth, -2800}, {-1200, depth, 800}, {1200, depth, 800}, {1200, depth, -2800}});
    // The canyon's sides, their rims a little below the plateaus.
    walls.box(-560, depth, -2800, -420, -15, 800);
    walls.box(420, depth, -2800, 560, -15, 800);
    bool ok = ground.write(meshDir + "/ground.obj");
    ok = deck.write(meshDir + "/deck.obj") && ok;
    ok = piers.write(meshDir + "/piers.obj") && ok;
    ok = floor.write(meshDir + "/floor.obj") && ok;
    ok = walls.write(meshDir + "/walls.obj") && ok;

    // 0.5 ft across, 5 ft along: the sub-cell rows meet z = 0 and z = -1945.
    Picture p(-40, 40, -2045, 115, 160, 432);
    for (int r = 0; r < p.rows(); ++r) {
        const float z0 = p.top(r), z1 = z0 + p.cellH();
        if (z0 < -0.001f && z1 > kBridgeEnd + 0.001f) {
            // A bridge row: free only where the sub-cell lies on the deck
            // along the whole row (the deck is narrowest at its far end).
            const float hw = deckHalfWidth(z0);
            for (int c = 0; c < p.cols(); ++c) {
                const float x0 = p.left(c), x1 = x0 + p.cellW();
                if (std::max(std::fabs(x0), std::fabs(x1)) > hw + 0.001f) p.block(c, r);
            }
        }
    }
    p.rim();
    ok = writeFile(pictureDir + "/ridgemap.colmap", p.text("Ridge Crossing: plateaus and the bridge")) && ok;
    return ok;
}

// ---- the icon --------------------------------------------------------------

bool icon(const std::string& path) {
    demofiles::Image img(32, 32, 40, 90, 160);                // sea
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float dx = (float)x + 0.5f - 16.0f, dy = (float)y + 0.5f - 21.0f;
            if (dx * dx + dy * dy * 2.0f < 150.0f) img.set(x, y, 220, 200, 140);  // sand
        }
    img.rect(16, 6, 17, 21, 230, 230, 230);                    // pole
    img.rect(17, 6, 24, 11, 210, 30, 30);                      // flag
    return writeFile(path, img.bmp());
}

}  // namespace

int main(int argc, char** argv) {
    demofiles::setProgram("tarveldemo");
    if (argc == 4 && strcmp(argv[1], "atoll") == 0) return atoll(argv[2], argv[3]) ? 0 : 1;
    if (argc == 4 && strcmp(argv[1], "ridge") == 0) return ridge(argv[2], argv[3]) ? 0 : 1;
    if (argc == 3 && strcmp(argv[1], "icon") == 0) return icon(argv[2]) ? 0 : 1;
    fprintf(stderr, "usage: tarveldemo atoll|ridge MESHDIR PICTUREDIR | tarveldemo icon FILE\n");
    return 1;
}
