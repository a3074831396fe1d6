// rwdemodata: makes the data of Rollway's demo worlds and avatar at build
// time, so that no model, picture or sound is copied from elsewhere.
//
//   rwdemodata world PICTURE OUTDIR
//       From a collision-map picture (the map maker's ".colmap" text: '#'
//       blocked, one character per sub-cell, first row = minimum z) the
//       world's meshes OUTDIR/meshes/walls.obj, obstacles.obj, floor_a.obj,
//       floor_b.obj (a chequered floor of one tile per cell) and the
//       thumbnail OUTDIR/thumb.bmp (the map seen from above, -z up).  A
//       blocked area whose extent is at most 8 sub-cells each way is an
//       obstacle (low, planted); anything longer is a wall.
//   rwdemodata avatar OUTDIR
//       The wheelchair: OUTDIR/meshes/chair_body.obj (seat and back, the
//       part that takes the user's colour), chair_frame.obj, chair_wheels.obj,
//       and a thumbnail per colour OUTDIR/thumbs/<Colour>.bmp.
//   rwdemodata sounds OUTDIR
//       OUTDIR/crash_headon.wav, crash_glance.wav, crash_corner.wav,
//       scrape.wav (loops) and portal.wav, synthesised (16-bit mono).
//
// Files are written to a temporary name and renamed.  Exit status 0, or 1
// with a message on standard error.

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "demofiles/demofiles.h"
#include "rwcolmapfile.h"

namespace {

using demofiles::fail;
using demofiles::Image;
using demofiles::makeDir;
using demofiles::writeFile;

// ---- meshes --------------------------------------------------------------

struct Obj {
    std::ostringstream text;
    int verts = 0;
    int faces = 0;
    bool normalsDone = false;

    Obj() {
        text.imbue(std::locale::classic());
        text << "# made by rwdemodata\n";
        // The six axis normals, used by every box.
        text << "vn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\nvn 0 0 1\nvn 0 0 -1\n";
    }
    int vertex(float x, float y, float z) {
        text << "v " << x << ' ' << y << ' ' << z << '\n';
        return ++verts;
    }
    // A quad a b c d counter-clockwise seen from outside, normal index n.
    void quad(int a, int b, int c, int d, int n) {
        text << "f " << a << "//" << n << ' ' << b << "//" << n << ' ' << c << "//" << n << ' ' << d << "//" << n
             << '\n';
        ++faces;
    }
    void tri(int a, int b, int c, int na, int nb, int nc) {
        text << "f " << a << "//" << na << ' ' << b << "//" << nb << ' ' << c << "//" << nc << '\n';
        ++faces;
    }
    // An axis-aligned box; the bottom face is left out when floor is true.
    void box(float x0, float y0, float z0, float x1, float y1, float z1, bool floor = false) {
        int a = vertex(x0, y0, z0), b = vertex(x1, y0, z0), c = vertex(x1, y0, z1), d = vertex(x0, y0, z1);
        int e = vertex(x0, y1, z0), f = vertex(x1, y1, z0), g = vertex(x1, y1, z1), h = vertex(x0, y1, z1);
        quad(e, h, g, f, 3);  // top (+y)
        if (!floor) quad(a, b, c, d, 4);
        quad(b, f, g, c, 1);  // +x
        quad(a, d, h, e, 2);  // -x
        quad(d, c, g, h, 5);  // +z
        quad(a, e, f, b, 6);  // -z
    }
    // A cylinder along x from x0 to x1 around (y, z) with radius r.
    void cylinderX(float x0, float x1, float y, float z, float r, int segments) {
        std::vector<int> left, right;
        std::vector<int> normals;
        for (int i = 0; i < segments; ++i) {
            float a = 2.0f * (float)M_PI * (float)i / (float)segments;
            float cy = std::cos(a), cz = std::sin(a);
            left.push_back(vertex(x0, y + r * cy, z + r * cz));
            right.push_back(vertex(x1, y + r * cy, z + r * cz));
            text << "vn 0 " << cy << ' ' << cz << '\n';
            normals.push_back(6 + (int)normals.size() + 1 + extraNormals);
        }
        extraNormals += segments;
        int cl = vertex(x0, y, z), cr = vertex(x1, y, z);
        for (int i = 0; i < segments; ++i) {
            int j = (i + 1) % segments;
            tri(left[i], right[j], right[i], normals[i], normals[j], normals[i]);
            tri(left[i], left[j], right[j], normals[i], normals[j], normals[j]);
            tri(cl, left[j], left[i], 2, 2, 2);
            tri(cr, right[i], right[j], 1, 1, 1);
        }
    }
    int extraNormals = 0;
};

// ---- worlds ----------------------------------------------------------------

bool world(const std::string& picturePath, const std::string& outDir) {
    std::ifstream in(picturePath, std::ios::binary);
    if (!in) return fail("cannot open " + picturePath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rwColMapPicture pic;
    rwColMapHeader hdr;
    std::string error;
    if (!rwParseColMapPicture(text, pic, error) || !rwPictureHeader(pic, hdr, error)) {
        return fail(picturePath + ": " + error);
    }
    std::vector<uint16_t> cells = rwPictureCells(pic, hdr);
    const int nx = 4 * hdr.w, nz = 4 * hdr.h;
    const float sx = (hdr.xmax - hdr.xmin) / (float)nx, sz = (hdr.zmax - hdr.zmin) / (float)nz;
    auto blocked = [&](int ix, int iz) { return rwSubCellBlocked(cells.data(), hdr.w, ix, iz); };

    // Connected blocked areas; each is a wall or an obstacle by its extent.
    std::vector<int> kind((size_t)nx * nz, 0);  // 0 free, 1 wall, 2 obstacle
    std::vector<int> seen((size_t)nx * nz, 0);
    for (int z0 = 0; z0 < nz; ++z0) {
        for (int x0 = 0; x0 < nx; ++x0) {
            if (!blocked(x0, z0) || seen[(size_t)z0 * nx + x0]) continue;
            std::vector<std::pair<int, int>> area, stack{{x0, z0}};
            seen[(size_t)z0 * nx + x0] = 1;
            int minx = x0, maxx = x0, minz = z0, maxz = z0;
            while (!stack.empty()) {
                auto [x, z] = stack.back();
                stack.pop_back();
                area.push_back({x, z});
                minx = std::min(minx, x), maxx = std::max(maxx, x);
                minz = std::min(minz, z), maxz = std::max(maxz, z);
                const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& dd : d) {
                    int a = x + dd[0], b = z + dd[1];
                    if (a < 0 || b < 0 || a >= nx || b >= nz) continue;
                    if (!blocked(a, b) || seen[(size_t)b * nx + a]) continue;
                    seen[(size_t)b * nx + a] = 1;
                    stack.push_back({a, b});
                }
            }
            int k = (maxx - minx < 8 && maxz - minz < 8) ? 2 : 1;
            for (auto& p : area) kind[(size_t)p.second * nx + p.first] = k;
        }
    }

    // One box per run of blocked sub-cells of a row, grown over the rows
    // below while they hold a run of the same kind with the same ends: a
    // wall along z is one box rather than a stack of thin ones, whose faces
    // inside the wall a renderer would fill for nothing.
    const float wallHeight = 4.0f, obstacleHeight = 2.5f;
    Obj walls, obstacles;
    struct Run {
        int x0, x1, kind, z0;
    };
    auto emit = [&](const Run& r, int z1) {
        float x0 = hdr.xmin + sx * r.x0, x1 = hdr.xmin + sx * r.x1;
        float z0 = hdr.zmin + sz * r.z0, zEnd = hdr.zmin + sz * z1;
        if (r.kind == 1) walls.box(x0, 0.0f, z0, x1, wallHeight, zEnd, true);
        else obstacles.box(x0, 0.0f, z0, x1, obstacleHeight, zEnd, true);
    };
    std::vector<Run> open, next;
    for (int iz = 0; iz <= nz; ++iz) {
        next.clear();
        for (int ix = 0; iz < nz && ix < nx;) {
            int k = kind[(size_t)iz * nx + ix];
            if (!k) {
                ++ix;
                continue;
            }
            int end = ix;
            while (end < nx && kind[(size_t)iz * nx + end] == k) ++end;
            Run r{ix, end, k, iz};
            for (Run& o : open) {
                if (o.kind == k && o.x0 == ix && o.x1 == end) {
                    r.z0 = o.z0;
                    o.kind = 0;  // continued
                    break;
                }
            }
            next.push_back(r);
            ix = end;
        }
        for (const Run& o : open) {
            if (o.kind) emit(o, iz);
        }
        open.swap(next);
    }
    // A chequered floor, one tile per cell.
    Obj floorA, floorB;
    const float cw = (hdr.xmax - hdr.xmin) / (float)hdr.w, ch = (hdr.zmax - hdr.zmin) / (float)hdr.h;
    for (int cz = 0; cz < hdr.h; ++cz) {
        for (int cx = 0; cx < hdr.w; ++cx) {
            Obj& o = ((cx + cz) % 2) ? floorB : floorA;
            float x0 = hdr.xmin + cw * cx, z0 = hdr.zmin + ch * cz;
            int a = o.vertex(x0, 0.0f, z0), b = o.vertex(x0 + cw, 0.0f, z0);
            int c = o.vertex(x0 + cw, 0.0f, z0 + ch), d = o.vertex(x0, 0.0f, z0 + ch);
            o.quad(a, d, c, b, 3);
        }
    }
    if (walls.faces == 0 || obstacles.faces == 0) {
        return fail(picturePath + ": a demo world needs walls and obstacles (areas longer and shorter than 8 sub-cells)");
    }
    std::string meshes = outDir + "/meshes";
    if (!makeDir(outDir) || !makeDir(meshes)) return false;
    if (!writeFile(meshes + "/walls.obj", walls.text.str()) ||
        !writeFile(meshes + "/obstacles.obj", obstacles.text.str()) ||
        !writeFile(meshes + "/floor_a.obj", floorA.text.str()) ||
        !writeFile(meshes + "/floor_b.obj", floorB.text.str())) {
        return false;
    }

    // The thumbnail: the map from above, -z up, 2 pixels per sub-cell at most
    // 160 pixels wide.
    int scale = std::max(1, std::min(4, 160 / nx));
    Image img(nx * scale, nz * scale, 0, 0, 0);
    for (int iz = 0; iz < nz; ++iz) {
        for (int ix = 0; ix < nx; ++ix) {
            int k = kind[(size_t)iz * nx + ix];
            bool tileA = ((ix / 4 + iz / 4) % 2) == 0;
            uint8_t r = tileA ? 200 : 180, g = tileA ? 200 : 185, b = tileA ? 190 : 170;
            if (k == 1) r = 90, g = 85, b = 80;
            if (k == 2) r = 70, g = 140, b = 60;
            img.rect(ix * scale, iz * scale, (ix + 1) * scale, (iz + 1) * scale, r, g, b);
        }
    }
    return writeFile(outDir + "/thumb.bmp", img.bmp());
}

// ---- the avatar --------------------------------------------------------------

struct Colour {
    const char* name;
    uint8_t r, g, b;
};
const Colour kColours[] = {{"Red", 204, 26, 26},   {"Orange", 242, 128, 26}, {"Yellow", 242, 217, 38},
                           {"Green", 38, 178, 51}, {"Blue", 38, 77, 217},    {"Violet", 140, 51, 191}};

bool avatar(const std::string& outDir) {
    // The chair in its own frame: origin at the centre of its footprint
    // (2 ft wide, 3.5 ft long), forward -z, up +y.
    Obj body, frame, wheels;
    body.box(-0.8f, 1.5f, -0.9f, 0.8f, 1.75f, 0.7f);   // seat
    body.box(-0.8f, 1.75f, 0.7f, 0.8f, 3.2f, 0.85f);   // back
    frame.box(-0.85f, 1.1f, -0.9f, -0.75f, 1.5f, 0.8f);  // side rails
    frame.box(0.75f, 1.1f, -0.9f, 0.85f, 1.5f, 0.8f);
    frame.box(-0.85f, 2.2f, -0.7f, -0.75f, 2.3f, 0.75f);  // arm rests
    frame.box(0.75f, 2.2f, -0.7f, 0.85f, 2.3f, 0.75f);
    frame.box(-0.85f, 1.5f, -0.7f, -0.75f, 2.2f, -0.6f);
    frame.box(0.75f, 1.5f, -0.7f, 0.85f, 2.2f, -0.6f);
    frame.box(-0.85f, 1.5f, 0.75f, -0.75f, 3.4f, 0.85f);  // push handles
    frame.box(0.75f, 1.5f, 0.75f, 0.85f, 3.4f, 0.85f);
    frame.box(-0.55f, 0.35f, -1.7f, 0.55f, 0.45f, -1.25f);  // foot plate
    frame.box(-0.6f, 0.45f, -1.35f, -0.5f, 1.5f, -1.25f);
    frame.box(0.5f, 0.45f, -1.35f, 0.6f, 1.5f, -1.25f);
    wheels.cylinderX(0.86f, 0.99f, 1.0f, 0.4f, 1.0f, 32);   // big wheels
    wheels.cylinderX(-0.99f, -0.86f, 1.0f, 0.4f, 1.0f, 32);
    wheels.cylinderX(0.55f, 0.65f, 0.25f, -1.3f, 0.25f, 16);  // casters
    wheels.cylinderX(-0.65f, -0.55f, 0.25f, -1.3f, 0.25f, 16);
    std::string meshes = outDir + "/meshes", thumbs = outDir + "/thumbs";
    if (!makeDir(outDir) || !makeDir(meshes) || !makeDir(thumbs)) return false;
    if (!writeFile(meshes + "/chair_body.obj", body.text.str()) ||
        !writeFile(meshes + "/chair_frame.obj", frame.text.str()) ||
        !writeFile(meshes + "/chair_wheels.obj", wheels.text.str())) {
        return false;
    }
    // Thumbnails: the chair from the side in the colour.
    for (const Colour& c : kColours) {
        Image img(96, 96, 235, 238, 242);
        img.rect(30, 50, 70, 56, c.r, c.g, c.b);  // seat
        img.rect(64, 20, 70, 50, c.r, c.g, c.b);  // back
        img.rect(68, 14, 72, 56, 120, 120, 130);  // handle
        img.rect(22, 56, 26, 78, 120, 120, 130);  // leg rest
        img.rect(16, 76, 30, 79, 120, 120, 130);  // foot plate
        img.disc(58, 62, 22, 30, 30, 30);         // big wheel
        img.disc(58, 62, 17, 235, 238, 242);
        img.disc(58, 62, 3, 120, 120, 130);
        img.disc(24, 84, 6, 30, 30, 30);          // caster
        if (!writeFile(thumbs + "/" + c.name + ".bmp", img.bmp())) return false;
    }
    return true;
}

// ---- sounds ------------------------------------------------------------------

const int kRate = 22050;

std::string wav(const std::vector<float>& samples) {
    std::string out;
    auto u16 = [&](uint16_t v) { out.push_back((char)(v & 0xff)); out.push_back((char)(v >> 8)); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back((char)((v >> (8 * i)) & 0xff)); };
    uint32_t data = (uint32_t)samples.size() * 2;
    out += "RIFF";
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(data);
    for (float s : samples) {
        float v = std::max(-1.0f, std::min(1.0f, s));
        u16((uint16_t)(int16_t)std::lround(v * 32000.0f));
    }
    return out;
}

// A crash: a thump, a noise burst and an optional ring, all decaying.
std::vector<float> crash(float seconds, float base, float cutoff, float ring, unsigned seed) {
    return demofiles::hit({seconds, base, cutoff, ring, 0.8f, 9.0f, 1.6f, 14.0f, 0.25f, 6.0f, 0.003f, 0.9f, seed},
                          kRate);
}

bool sounds(const std::string& outDir) {
    if (!makeDir(outDir)) return false;
    if (!writeFile(outDir + "/crash_headon.wav", wav(crash(0.6f, 55.0f, 900.0f, 0.0f, 1))) ||
        !writeFile(outDir + "/crash_glance.wav", wav(crash(0.35f, 110.0f, 3000.0f, 0.0f, 2))) ||
        !writeFile(outDir + "/crash_corner.wav", wav(crash(0.45f, 80.0f, 1800.0f, 940.0f, 3)))) {
        return false;
    }
    // The scrape loops: band-limited noise with a slow rasp; one second,
    // whole periods of the rasp so the loop has no seam.
    {
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> s((size_t)kRate);
        float lo = 0.0f, hi = 0.0f;
        float a1 = 1.0f - std::exp(-2.0f * (float)M_PI * 2500.0f / kRate);
        float a2 = 1.0f - std::exp(-2.0f * (float)M_PI * 300.0f / kRate);
        for (int i = 0; i < kRate; ++i) {
            float t = (float)i / kRate;
            float x = noise(rng);
            hi += a1 * (x - hi);
            lo += a2 * (hi - lo);
            float rasp = 0.6f + 0.4f * std::sin(2.0f * (float)M_PI * 13.0f * t);
            s[(size_t)i] = 1.8f * (hi - lo) * rasp;
        }
        if (!writeFile(outDir + "/scrape.wav", wav(s))) return false;
    }
    // The portal: a rising sweep.
    {
        int n = (int)(0.8f * kRate);
        std::vector<float> s((size_t)n);
        double phase = 0.0;
        for (int i = 0; i < n; ++i) {
            float t = (float)i / kRate;
            float f = 300.0f + 900.0f * t / 0.8f;
            phase += 2.0 * M_PI * f / kRate;
            float env = std::sin((float)M_PI * t / 0.8f);
            s[(size_t)i] = 0.5f * env * ((float)std::sin(phase) + 0.3f * (float)std::sin(2.0 * phase));
        }
        if (!writeFile(outDir + "/portal.wav", wav(s))) return false;
    }
    return true;
}

// The usage on standard error and 2, or, asked for with --help, on standard
// output and 0.
int usage(bool asked = false) {
    fprintf(asked ? stdout : stderr,
            "usage: rwdemodata world PICTURE OUTDIR\n"
            "       rwdemodata avatar OUTDIR\n"
            "       rwdemodata sounds OUTDIR\n");
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    demofiles::setProgram("rwdemodata");
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) return usage(true);
    if (argc < 3) return usage();
    std::string what = argv[1];
    bool ok;
    if (what == "world" && argc == 4) ok = world(argv[2], argv[3]);
    else if (what == "avatar" && argc == 3) ok = avatar(argv[2]);
    else if (what == "sounds" && argc == 3) ok = sounds(argv[2]);
    else return usage();
    return ok ? 0 : 1;
}
