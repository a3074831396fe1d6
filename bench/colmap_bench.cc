// The collision map's share of a driving tick: the 20-point footprint test
// with its response and the 80-ray difficulty probe (checkForCollision), on a
// demo-sized map (100 x 80 ft, 0.25 ft sub-cells, walls and obstacles).
// Goal: well under 20 us per tick together with the motion model.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/nkernelserver.h"
#include "rwcolmap.h"
#include "rwcolmapfile.h"

namespace {

struct Fixture {
    nKernelServer* kernel = nullptr;
    rwColMap* map = nullptr;

    Fixture() {
        kernel = new nKernelServer;
        map = static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap"));
        rwColMapHeader h;
        h.w = 100;
        h.h = 80;
        h.xmin = -50.0f;
        h.xmax = 50.0f;
        h.zmin = -40.0f;
        h.zmax = 40.0f;
        std::vector<uint16_t> cells((size_t)h.w * h.h, 0);
        auto block = [&](float x0, float x1, float z0, float z1) {
            for (int iz = 0; iz < 4 * h.h; ++iz)
                for (int ix = 0; ix < 4 * h.w; ++ix) {
                    float x = h.xmin + (ix + 0.5f) * 0.25f, z = h.zmin + (iz + 0.5f) * 0.25f;
                    if (x >= x0 && x <= x1 && z >= z0 && z <= z1) rwSetSubCell(cells.data(), h.w, ix, iz, true);
                }
        };
        block(-50, 50, -40, -39);  // outer walls
        block(-50, 50, 39, 40);
        block(-50, -49, -40, 40);
        block(49, 50, -40, 40);
        block(-10, 10, -5, -4);    // a wall 2.5 ft ahead of the chair's front
        for (int i = 0; i < 12; ++i) block(-40.0f + 6 * i, -38.0f + 6 * i, 15, 17);  // obstacles
        std::string base = "/tmp/colmap_bench_" + std::to_string(getpid());
        rwWriteColMapHeader(base + ".cmi", h);
        rwWriteColMapCells(base + ".cmb", cells.data(), cells.size());
        map->loadColMap(base.c_str());
        unlink((base + ".cmi").c_str());
        unlink((base + ".cmb").c_str());
    }
    ~Fixture() { delete kernel; }
};

matrix44 at(float x, float z) {
    matrix44 m;
    m.rotate_y(0.2f);
    m.m[3][0] = x;
    m.m[3][2] = z;
    return m;
}

// Open floor: no contact, full probe.
void BM_TickFree(benchmark::State& state) {
    Fixture f;
    f.map->setSkill(0);
    const matrix44 m0 = at(20.0f, 0.0f);
    for (auto _ : state) {
        matrix44 m = m0;
        float lin = 5.0f, ang = 10.0f;
        f.map->checkForCollision(m, lin, ang);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_TickFree);

// Pressing into the wall at skill 0: contact, push-back and the recursive
// test every tick.
void BM_TickWallPushBack(benchmark::State& state) {
    Fixture f;
    f.map->setSkill(0);
    matrix44 m0;
    m0.m[3][2] = -1.75f;
    for (auto _ : state) {
        matrix44 m = m0;
        float lin = 12.5f, ang = 30.0f;
        f.map->checkForCollision(m, lin, ang);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_TickWallPushBack);

// Deep in an obstacle: the worst case of 21 footprint computations.
void BM_TickWorstCase(benchmark::State& state) {
    Fixture f;
    f.map->setSkill(0);
    const matrix44 m0 = at(-39.0f, 16.0f);
    for (auto _ : state) {
        matrix44 m = m0;
        float lin = 12.5f, ang = 30.0f;
        f.map->checkForCollision(m, lin, ang);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_TickWorstCase);

// Stopped by the wall at skill 2.
void BM_TickWallStop(benchmark::State& state) {
    Fixture f;
    f.map->setSkill(2);
    matrix44 m0;
    m0.m[3][2] = -1.75f;
    for (auto _ : state) {
        matrix44 m = m0;
        float lin = 12.5f, ang = 30.0f;
        f.map->checkForCollision(m, lin, ang);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_TickWallStop);

void BM_DifficultyProbe(benchmark::State& state) {
    Fixture f;
    const matrix44 m = at(0.0f, 0.0f);
    for (auto _ : state) benchmark::DoNotOptimize(f.map->difficultyTest(m));
}
BENCHMARK(BM_DifficultyProbe);

}  // namespace

BENCHMARK_MAIN();
