// Collide server benchmarks: one Collide() over 50 objects of about 1,000
// triangles each, and line checks against a 10,000-triangle world.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "collide/ncollidecontext.h"
#include "collide/ncollideobject.h"
#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"
#include "kernel/nkernelserver.h"

namespace {

// A lumpy ball of 2 * stacks * slices triangles (poles included as thin
// triangles so the count is exact).
void ball(int stacks, int slices, std::vector<vector3>& v, std::vector<nCollideTriangle>& t) {
    v.clear();
    t.clear();
    for (int i = 0; i <= stacks; ++i) {
        float th = N_PI * (float)i / (float)stacks;
        for (int j = 0; j < slices; ++j) {
            float ph = 2.0f * N_PI * (float)j / (float)slices;
            float r = 1.0f + 0.1f * std::sin(5.0f * ph) * std::sin(3.0f * th);
            v.emplace_back(r * std::sin(th) * std::cos(ph), r * std::cos(th), r * std::sin(th) * std::sin(ph));
        }
    }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            int a = i * slices + j, b = i * slices + (j + 1) % slices;
            int c = a + slices, d = b + slices;
            t.push_back({{a, c, b}});
            t.push_back({{b, c, d}});
        }
}

struct World {
    nKernelServer* kernel;
    nCollideServer* server;
    World() {
        kernel = new nKernelServer;
        server = static_cast<nCollideServer*>(kernel->New("nopcodeserver", "/sys/servers/collide", "nroot"));
        server->AddCollClass("thing");
        server->AddCollType("thing", "thing", COLLTYPE_EXACT);
        server->AddCollClass("touch");
        server->AddCollType("touch", "touch", COLLTYPE_CONTACT);
    }
    ~World() { delete kernel; }
};

// 50 balls of 1,000 triangles scattered over a floor of 40 x 40, turned a
// little every frame; about a dozen pairs overlap, some of them deeply.
void collide(benchmark::State& state, const char* cls) {
    World w;
    std::vector<vector3> v;
    std::vector<nCollideTriangle> t;
    ball(20, 25, v, t);
    nCollideShape* shape = w.server->NewShape("ball");
    shape->SetGeometry(v, t);
    nCollideContext* ctx = w.server->NewContext();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 40.0f);
    std::vector<nCollideObject*> objects;
    std::vector<vector3> places;
    for (int i = 0; i < 50; ++i) {
        nCollideObject* o = ctx->NewObject();
        o->SetCollClass(w.server->QueryCollClass(cls));
        o->SetShape(shape);
        ctx->AddObject(o);
        objects.push_back(o);
        places.emplace_back(u(rng), u(rng) * 0.02f, u(rng));
    }
    int frame = 0;
    int64_t collisions = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < objects.size(); ++i) {
            matrix44 m;
            m.rotate_y(0.01f * (float)(frame + (int)i));
            m.set_translation(places[i]);
            objects[i]->Transform(frame * 0.01, m);
        }
        collisions += ctx->Collide();
        ++frame;
    }
    state.counters["collisions/frame"] = benchmark::Counter((double)collisions / (double)frame);
    state.counters["triangles"] = (double)shape->GetNumTriangles();
    w.server->ReleaseShape(shape);
}
void BM_Collide50x1000Exact(benchmark::State& state) { collide(state, "thing"); }
void BM_Collide50x1000Contact(benchmark::State& state) { collide(state, "touch"); }
BENCHMARK(BM_Collide50x1000Exact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Collide50x1000Contact)->Unit(benchmark::kMicrosecond);

// A 10,000-triangle terrain (50 x 100 cells) as one object; picking rays
// from above and level rays across it.
void lineCheck(benchmark::State& state, bool level) {
    World w;
    const int nx = 100, nz = 50;
    std::vector<vector3> v;
    std::vector<nCollideTriangle> t;
    for (int z = 0; z <= nz; ++z)
        for (int x = 0; x <= nx; ++x)
            v.emplace_back((float)x, std::sin(x * 0.3f) * std::cos(z * 0.2f) * 2.0f, (float)z);
    for (int z = 0; z < nz; ++z)
        for (int x = 0; x < nx; ++x) {
            int a = z * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
            t.push_back({{a, c, b}});
            t.push_back({{b, c, d}});
        }
    nCollideShape* shape = w.server->NewShape("terrain");
    shape->SetGeometry(v, t);
    nCollideContext* ctx = w.server->NewContext();
    nCollideObject* o = ctx->NewObject();
    o->SetCollClass(w.server->QueryCollClass("thing"));
    o->SetShape(shape);
    ctx->AddObject(o);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> ux(0.0f, (float)nx), uz(0.0f, (float)nz), uy(-2.0f, 2.0f);
    std::vector<line3> rays;
    for (int i = 0; i < 1024; ++i) {
        if (level) rays.emplace_back(vector3(-5.0f, uy(rng), uz(rng)), vector3(nx + 5.0f, uy(rng), uz(rng)));
        else rays.emplace_back(vector3(ux(rng), 50.0f, uz(rng)), vector3(ux(rng), -50.0f, uz(rng)));
    }
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        nCollideReport** r;
        hits += ctx->LineCheck(rays[i++ & 1023], COLLTYPE_EXACT, COLLCLASS_NONE, r);
    }
    state.counters["hit rate"] = benchmark::Counter((double)hits / (double)state.iterations());
    w.server->ReleaseShape(shape);
}
void BM_LineCheck10kDown(benchmark::State& state) { lineCheck(state, false); }
void BM_LineCheck10kLevel(benchmark::State& state) { lineCheck(state, true); }
BENCHMARK(BM_LineCheck10kDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineCheck10kLevel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
