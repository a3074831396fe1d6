#ifndef RW_COLMAPTEST_H
#define RW_COLMAPTEST_H
// Shared by the collision-map tests: a kernel with the Tcl script server and
// the map at "/sys/servers/colmap", a temporary folder, maps built in memory
// and written as files, a log capture, a data server that records what the
// map reports, and sound nodes that record what they are told.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "hxdataserver.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "rwcolmap.h"
#include "rwcolmapfile.h"
#include "script/ntclserver.h"
#include "test/ntestsupport.h"

namespace cmtest {

using ntest::LogCapture;

namespace fs = std::filesystem;

using ntest::readFile;
using ntest::writeFile;
// Little-endian bytes of cell words.
inline std::string wordsLE(const std::vector<uint16_t>& words) {
    std::string s;
    for (uint16_t w : words) {
        s += (char)(w & 0xff);
        s += (char)(w >> 8);
    }
    return s;
}

// A map in memory: header and cells, with helpers that block sub-cells by
// world position (the sub-cell that holds the point, as the file format
// defines it).
struct MapFixture {
    rwColMapHeader hdr;
    std::vector<uint16_t> cells;

    MapFixture(int w, int h, float xmin, float xmax, float zmin, float zmax) {
        hdr.w = w;
        hdr.h = h;
        hdr.xmin = xmin;
        hdr.xmax = xmax;
        hdr.zmin = zmin;
        hdr.zmax = zmax;
        cells.assign((size_t)w * (size_t)h, 0);
    }
    float subW() const { return (hdr.xmax - hdr.xmin) / (4.0f * hdr.w); }
    float subH() const { return (hdr.zmax - hdr.zmin) / (4.0f * hdr.h); }
    bool subCellOf(float x, float z, int& ix, int& iz) const {
        float fx = (x - hdr.xmin) / subW(), fz = (z - hdr.zmin) / subH();
        if (fx < 0 || fz < 0 || fx >= 4 * hdr.w || fz >= 4 * hdr.h) return false;
        ix = (int)fx;
        iz = (int)fz;
        return true;
    }
    void block(float x, float z) {
        int ix, iz;
        if (subCellOf(x, z, ix, iz)) rwSetSubCell(cells.data(), hdr.w, ix, iz, true);
    }
    void block(const vector3& p) { block(p.x, p.z); }
    // Every sub-cell whose centre lies in [x0, x1] x [z0, z1].
    void blockRect(float x0, float x1, float z0, float z1) {
        for (int iz = 0; iz < 4 * hdr.h; ++iz)
            for (int ix = 0; ix < 4 * hdr.w; ++ix) {
                float cx = hdr.xmin + (ix + 0.5f) * subW(), cz = hdr.zmin + (iz + 0.5f) * subH();
                if (cx >= x0 && cx <= x1 && cz >= z0 && cz <= z1) rwSetSubCell(cells.data(), hdr.w, ix, iz, true);
            }
    }
    // Every sub-cell whose centre satisfies pred(x, z).
    template <class Pred>
    void blockWhere(Pred pred) {
        for (int iz = 0; iz < 4 * hdr.h; ++iz)
            for (int ix = 0; ix < 4 * hdr.w; ++ix) {
                float cx = hdr.xmin + (ix + 0.5f) * subW(), cz = hdr.zmin + (iz + 0.5f) * subH();
                if (pred(cx, cz)) rwSetSubCell(cells.data(), hdr.w, ix, iz, true);
            }
    }
};


// A data server that records the map's reports (any thread).
class RecordingData : public hxDataServer {
public:
    struct Initial {
        int location;
        int type;
        float lin, ang;
        matrix44 body;
    };
    struct Sample {
        float lin, ang;
        matrix44 body;
        int difficulty;
    };
    void sampleTick(float lin, float ang, const matrix44& body, int difficulty) override {
        std::lock_guard<std::mutex> l(m);
        samples.push_back({lin, ang, body, difficulty});
        events.push_back("sample");
    }
    void setMapCollisionInitialValues(colLocationEnum location, int type, float lin, float ang,
                                      const matrix44& body) override {
        std::lock_guard<std::mutex> l(m);
        initials.push_back({(int)location, type, lin, ang, body});
        events.push_back("initial " + std::to_string((int)location) + " " + std::to_string(type));
    }
    void logMapCollision() override {
        std::lock_guard<std::mutex> l(m);
        ++logged;
        events.push_back("logged");
    }
    void clear() {
        std::lock_guard<std::mutex> l(m);
        samples.clear();
        initials.clear();
        events.clear();
        logged = 0;
    }
    std::mutex m;
    std::vector<Sample> samples;
    std::vector<Initial> initials;
    std::vector<std::string> events;
    int logged = 0;
};

// A sound node stand-in: "start" and "setactive" are recorded.
class RecordingSound : public nRoot {
public:
    int starts = 0;
    bool active = false;
    std::vector<std::string> calls;
};

inline void recsound_start(void* o, nCmd*) {
    auto* s = n_self<RecordingSound>(o);
    ++s->starts;
    s->calls.push_back("start");
}
inline void recsound_setactive(void* o, nCmd* cmd) {
    auto* s = n_self<RecordingSound>(o);
    s->active = cmd->In()->GetB();
    s->calls.push_back(s->active ? "on" : "off");
}
inline bool recsound_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_start_v", N_FOURCC('S', 'T', 'R', 'T'), recsound_start);
    cl->AddCmd("v_setactive_b", N_FOURCC('S', 'A', 'C', 'T'), recsound_setactive);
    cl->EndCmds();
    return true;
}
inline void* recsound_new() { return n_new_object<RecordingSound>(); }

inline bool recdata_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("hxdata", cl);
    return true;
}
inline void* recdata_new() { return n_new_object<RecordingData>(); }

// Translation and a turn about y (radians) as a body matrix.
inline matrix44 body(float x, float z, float yaw = 0.0f) {
    matrix44 m;
    m.rotate_y(yaw);
    m.m[3][0] = x;
    m.m[3][2] = z;
    return m;
}

class ColMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        cwd = getcwd(buf, sizeof(buf)) ? buf : "/";
        kernel = new nKernelServer;
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        kernel->AddModule("testrecdata", recdata_init, nullptr, recdata_new);
        kernel->AddModule("testsound", recsound_init, nullptr, recsound_new);
        map = static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap"));
    }
    // The folder goes after TearDown, once the working folder is back.
    void TearDown() override {
        delete kernel;
        kernel = nullptr;
        if (chdir(cwd.c_str()) != 0) perror("chdir");
    }
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }
    // Writes the map as <dir>/<name>.cmi/.cmb and returns the base path.
    std::string save(const MapFixture& fixture, const std::string& name = "map") {
        std::string base = dir + "/" + name;
        EXPECT_TRUE(rwWriteColMapHeader(base + ".cmi", fixture.hdr));
        EXPECT_TRUE(rwWriteColMapCells(base + ".cmb", fixture.cells.data(), fixture.cells.size()));
        return base;
    }
    void load(const MapFixture& fixture, const std::string& name = "map") {
        map->loadColMap(save(fixture, name).c_str());
        ASSERT_TRUE(map->isLoaded());
    }
    RecordingData* makeData() { return static_cast<RecordingData*>(kernel->New("testrecdata", "/sys/servers/data")); }
    RecordingSound* makeSound(const std::string& path) {
        return static_cast<RecordingSound*>(kernel->New("testsound", path.c_str(), "nroot"));
    }
    int var(const char* path) {
        nRoot* o = kernel->Lookup(path);
        return o ? static_cast<nEnv*>(o)->GetI() : -999;
    }

    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
    rwColMap* map = nullptr;
    ntest::TempDir tmp{"colmap"};
    const std::string dir = tmp.str();
    std::string cwd;
};

}  // namespace cmtest

#endif
