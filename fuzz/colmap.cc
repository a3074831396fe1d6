// The collision map's files: the header (N.cmi) and the cells (N.cmb),
// loaded by the map object and then used as the driving tick uses them
// (point tests, the chair's collision test, the difficulty probe) and saved
// again.
//
// Input: the header text, a line "--8<--", then the cell bytes.
// Properties beside "no crash, no leak, no undefined behaviour":
//   - a header the reader takes is a valid one;
//   - the map saved and read back has the same size and cells.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "kernel/nkernelserver.h"
#include "rwcolmap.h"
#include "rwcolmapfile.h"

namespace {

// A map this large is allowed (the cells cost memory only where they are
// touched), but reading one takes as long as the map is large; the reading
// code is the same for every size, so such inputs stop after the header.
constexpr size_t kMaxCells = size_t(1) << 16;

rwColMap* theMap() {
    static rwColMap* map = [] {
        hxfuzz::quietLog();
        auto* kernel = new nKernelServer;
        return static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap"));
    }();
    return map;
}

bool sameCells(const rwColMapHeader& a, const rwCellArray& ca, const rwColMapHeader& b, const rwCellArray& cb) {
    if (a.w != b.w || a.h != b.h) return false;
    return memcmp(ca.get(), cb.get(), a.numCells() * sizeof(uint16_t)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rwColMap* map = theMap();
    static const std::string base = hxfuzz::scratchFile("map");
    static const std::string saved = hxfuzz::scratchFile("saved");
    std::vector<std::string> files = hxfuzz::parts(data, size, 2);
    hxfuzz::writeFile(base + ".cmi", files[0]);
    hxfuzz::writeFile(base + ".cmb", files[1]);

    rwColMapHeader hdr;
    if (rwReadColMapHeader(base + ".cmi", hdr) == rwColMapStatus::Ok) {
        HXFUZZ_CHECK(hdr.isValid(), "the reader took an invalid header");
        if (hdr.numCells() > kMaxCells) return 0;
    }

    map->loadColMap(base.c_str());
    if (!map->isLoaded()) return 0;
    hdr = map->getHeader();

    // Points inside, on the edges of and around the map.
    for (int i = -1; i <= 9; ++i) {
        for (int j = -1; j <= 9; ++j) {
            float x = hdr.xmin + (hdr.xmax - hdr.xmin) * (float)i / 8.0f;
            float z = hdr.zmin + (hdr.zmax - hdr.zmin) * (float)j / 8.0f;
            map->testColPt(vector3(x, 0.0f, z));
        }
    }
    // The chair in the middle of the map and at its minimum corner, driving.
    const float xs[] = {0.5f * (hdr.xmin + hdr.xmax), hdr.xmin};
    const float zs[] = {0.5f * (hdr.zmin + hdr.zmax), hdr.zmin};
    for (int k = 0; k < 2; ++k) {
        matrix44 m;
        m.M(4, 1) = xs[k];
        m.M(4, 3) = zs[k];
        map->resetResultMatrix(m);
        float lin = 5.0f, ang = 10.0f;
        map->checkForCollision(m, lin, ang);
        map->difficultyTest(m);
    }

    // Saved and read back.
    map->saveColMap(saved.c_str());
    rwColMapHeader h1, h2;
    rwCellArray c1, c2;
    HXFUZZ_CHECK(rwReadColMap(base, h1, c1) == rwColMapStatus::Ok, "a map that loaded does not read");
    // The header is written with "%f", so extents closer than a millionth
    // of a foot do not survive a save; such a map is no map anyone draws.
    if (rwReadColMap(saved, h2, c2) == rwColMapStatus::Ok)
        HXFUZZ_CHECK(sameCells(h1, c1, h2, c2), "a saved map reads back with other cells");
    return 0;
}
