// Collide server benchmarks: one Collide() over 50 objects of about 1,000
// triangles each; the broad phase on 50 to 2,000 small objects, apart and
// touching, side by side with FCL (when the build found it) on the same
// scenes; and line checks against a 10,000-triangle world.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#ifdef HX_HAVE_FCL
#include <fcl/fcl.h>
#endif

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

// ---------------------------------------------------------------------------
// The broad phase: n boxes of 1 x 1 x 1 (12 triangles) on a floor, each
// turned a little every frame.  Apart: on a grid 3 units apart, so no
// bounding spheres meet and nothing reaches the triangles.  Touching: at
// random on a floor sized so that each box meets about two others.  One
// frame moves every object and collides them all (contact mode: the first
// touching triangle pair decides).  Each iteration runs one frame of ours
// and one of FCL's dynamic AABB tree (its update and collide, with FCL's
// own mesh test on pairs whose boxes overlap), timed apart, so the ratio
// comes from the same moments of a busy machine.

void boxMesh(std::vector<vector3>& v, std::vector<nCollideTriangle>& t) {
    v.clear();
    t.clear();
    for (int i = 0; i < 8; ++i) v.emplace_back((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
    const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : q) {
        t.push_back({{f[0], f[1], f[2]}});
        t.push_back({{f[0], f[2], f[3]}});
    }
}

std::vector<vector3> floorPlaces(int n, bool touching) {
    std::vector<vector3> p;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    if (touching) {
        const float side = std::sqrt((float)n * N_PI / 2.0f);
        for (int i = 0; i < n; ++i) p.emplace_back(u(rng) * side, u(rng) * 0.5f, u(rng) * side);
    } else {
        const int row = (int)std::ceil(std::sqrt((float)n));
        for (int i = 0; i < n; ++i) p.emplace_back(3.0f * (float)(i % row), u(rng) * 0.5f, 3.0f * (float)(i / row));
    }
    return p;
}

float turnOf(int frame, size_t i) { return 0.01f * (float)(frame + (int)i); }

// Ours: one frame.  Kept out of line so that an instruction count can name it.
__attribute__((noinline)) int ourFrame(nCollideContext* ctx, const std::vector<nCollideObject*>& objects,
                                       const std::vector<vector3>& places, int frame) {
    for (size_t i = 0; i < objects.size(); ++i) {
        matrix44 m;
        m.rotate_y(turnOf(frame, i));
        m.set_translation(places[i]);
        objects[i]->Transform(frame * 0.01, m);
    }
    return ctx->Collide();
}

#ifdef HX_HAVE_FCL
struct FclScene {
    std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> model;
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> objects;
    fcl::DynamicAABBTreeCollisionManagerd manager;

    FclScene(const std::vector<vector3>& v, const std::vector<nCollideTriangle>& t, size_t n) {
        model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
        std::vector<fcl::Vector3d> pts;
        std::vector<fcl::Triangle> tris;
        for (const vector3& x : v) pts.emplace_back(x.x, x.y, x.z);
        for (const nCollideTriangle& x : t) tris.emplace_back(x.v[0], x.v[1], x.v[2]);
        model->beginModel();
        model->addSubModel(pts, tris);
        model->endModel();
        std::vector<fcl::CollisionObjectd*> raw;
        for (size_t i = 0; i < n; ++i) {
            objects.push_back(std::make_unique<fcl::CollisionObjectd>(model));
            raw.push_back(objects.back().get());
        }
        manager.registerObjects(raw);
        manager.setup();
    }
};

bool fclPair(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
    fcl::CollisionRequestd request;  // stops at the first contact
    fcl::CollisionResultd result;
    fcl::collide(a, b, request, result);
    if (result.isCollision()) ++*static_cast<int*>(data);
    return false;  // go on
}

__attribute__((noinline)) int fclFrame(FclScene& s, const std::vector<vector3>& places, int frame) {
    for (size_t i = 0; i < s.objects.size(); ++i) {
        fcl::Transform3d tf = fcl::Transform3d::Identity();
        tf.translation() = fcl::Vector3d(places[i].x, places[i].y, places[i].z);
        tf.linear() = fcl::AngleAxisd(turnOf(frame, i), fcl::Vector3d::UnitY()).toRotationMatrix();
        s.objects[i]->setTransform(tf);
        s.objects[i]->computeAABB();
    }
    s.manager.update();
    int count = 0;
    s.manager.collide(&count, fclPair);
    return count;
}
#endif

void broadPhase(benchmark::State& state, bool touching) {
    const int n = (int)state.range(0);
    World w;
    std::vector<vector3> v;
    std::vector<nCollideTriangle> t;
    boxMesh(v, t);
    nCollideShape* shape = w.server->NewShape("box");
    shape->SetGeometry(v, t);
    nCollideContext* ctx = w.server->NewContext();
    std::vector<nCollideObject*> objects;
    for (int i = 0; i < n; ++i) {
        nCollideObject* o = ctx->NewObject();
        o->SetCollClass(w.server->QueryCollClass("touch"));
        o->SetShape(shape);
        ctx->AddObject(o);
        objects.push_back(o);
    }
    const std::vector<vector3> places = floorPlaces(n, touching);
#ifdef HX_HAVE_FCL
    FclScene fcl(v, t, (size_t)n);
#endif
    using clock = std::chrono::steady_clock;
    double ours = 0.0, peer = 0.0;
    int64_t oursHits = 0, peerHits = 0;
    int frame = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        oursHits += ourFrame(ctx, objects, places, frame);
        auto t1 = clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
#ifdef HX_HAVE_FCL
        peerHits += fclFrame(fcl, places, frame);
        peer += std::chrono::duration<double>(clock::now() - t1).count();
#endif
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        ++frame;
    }
    state.counters["ours_us"] = ours / frame * 1e6;
    state.counters["collisions"] = (double)oursHits / frame;
#ifdef HX_HAVE_FCL
    state.counters["fcl_us"] = peer / frame * 1e6;
    state.counters["fcl_collisions"] = (double)peerHits / frame;
    state.counters["ours/fcl"] = ours / peer;
#else
    state.SetLabel("FCL not built (install libfcl-dev): ours only");
    (void)peer;
    (void)peerHits;
#endif
    w.server->ReleaseShape(shape);
}
void BM_BroadPhaseApart(benchmark::State& state) { broadPhase(state, false); }
void BM_BroadPhaseTouching(benchmark::State& state) { broadPhase(state, true); }
BENCHMARK(BM_BroadPhaseApart)->Arg(50)->Arg(200)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BroadPhaseTouching)->Arg(50)->Arg(200)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
