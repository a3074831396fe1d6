// The collision manager's frame and picking against the collide server
// doing the same work by hand (the peer): 50 scene nodes with a mesh of
// 1,000 triangles each, 25 on each side of the exact pair, moved a little
// every frame; and 1,024 picking rays into them.  The ratio is the
// manager's cost over the bare collide work (walking the node paths,
// updating matrices, owner look-ups and the dispatch to a handler).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "collide/ncollidecontext.h"
#include "collide/ncollideobject.h"
#include "collide/ncollideserver.h"
#include "collide/ncollideshape.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxcollisionmgr.h"
#include "hxcore/hxpickserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nmeshnode.h"
#include "time/ntimeserver.h"

namespace {

// A lumpy ball of 1,000 triangles as an OBJ file.
std::string ballFile() {
    static std::string path;
    // The static path makes the first call write the file and later calls return the same name, so
    // all nodes and the bare shape load identical geometry.
    if (!path.empty()) return path;
    char templ[] = "/tmp/hx-collmgr-bench-XXXXXX";
    // mkstemp() replaces the X characters in templ and creates the file. Its descriptor is closed
    // at once because the stream below opens the file again by name.
    int fd = mkstemp(templ);
    if (fd >= 0) close(fd);
    path = std::string(templ);
    std::ofstream f(path);
    const int stacks = 20, slices = 25;
    // 21 rings of 25 vertices give 525 in all. Each pole is a full ring of coincident points,
    // which keeps the indexing below uniform.
    for (int i = 0; i <= stacks; ++i) {
        float th = 3.1415927f * (float)i / (float)stacks;
        for (int j = 0; j < slices; ++j) {
            float ph = 2.0f * 3.1415927f * (float)j / (float)slices;
            float r = 1.0f + 0.1f * std::sin(5.0f * ph) * std::sin(3.0f * th);
            f << "v " << r * std::sin(th) * std::cos(ph) << " " << r * std::cos(th) << " "
              << r * std::sin(th) * std::sin(ph) << "\n";
        }
    }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // OBJ indices start at 1, hence the + 1, and the modulo joins the last slice to the
            // first. For i = 0, j = 24, a is 25 and b is 1, giving faces 25 50 1 and 1 50 26.
            int a = i * slices + j + 1, b = i * slices + (j + 1) % slices + 1;
            f << "f " << a << " " << a + slices << " " << b << "\n";
            f << "f " << b << " " << a + slices << " " << b + slices << "\n";
        }
    // The stream's destructor flushes and closes the file on return, so a loader that opens the
    // name afterwards finds all its lines.
    return path;
}

// Counts the collisions handed to it and does nothing else, so the handler itself adds next to
// nothing to the measured frame.
struct Counter : CollisionHandler {
    int64_t n = 0;
    void handleCollision(hxCollHierarchy*, hxCollHierarchy*, nCollideReport*) override { ++n; }
};

// The setting shared by both sides of the comparison: a kernel with a null graphics server, a
// collide server and 50 mesh nodes. The node pointers are for use only while the kernel lives, and
// the destructor deletes it.
struct Scene {
    nKernelServer* kernel;
    std::vector<n3DNode*> nodes;
    std::vector<vector3> places;
    Scene() {
        kernel = new nKernelServer;
        kernel->GetTimeServer()->SetManual(true);
        auto* gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->OpenDisplay();
        gfx->SetViewVolume(-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 9000.0f);
        kernel->New("nopcodeserver", "/sys/servers/collide", "nroot");
        // The fixed seed gives every Scene the same places, so the manager and the bare loop have
        // the same pairs to collide.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 40.0f);
        for (int i = 0; i < 50; ++i) {
            std::string p = "/usr/local/scene/world/b" + std::to_string(i);
            auto* n = static_cast<n3DNode*>(kernel->New("n3dnode", p.c_str(), "n3dnode"));
            static_cast<nMeshNode*>(kernel->New("nmeshnode", (p + "/mesh").c_str(), "n3dnode"))
                ->SetFilename(ballFile().c_str());
            nodes.push_back(n);
            // Heights span only 0 to 0.8 while the balls have a radius of about 1, so they lie in
            // nearly one layer and close neighbours overlap.
            places.emplace_back(u(rng), u(rng) * 0.02f, u(rng));
        }
    }
    ~Scene() { delete kernel; }
    // Position and angle are set outright from the frame number, so no error builds up and both
    // benchmarks see the same poses. Node 4 in frame 10 gets the angle 0.5 * 14 = 7.
    void move(int frame) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->Txyz(places[i].x, places[i].y, places[i].z);
            nodes[i]->Ry(0.5f * (float)(frame + (int)i));
        }
    }
};

// The manager's frame: paths walked, matrices updated, collided, handed out.
void BM_ManagerFrame50x1000(benchmark::State& state) {
    Scene s;
    auto* mgr = static_cast<hxCollisionMgr*>(s.kernel->New("hxcollisionmgr", "/sys/servers/hxcollmgr", "nroot"));
    mgr->createNewContext("c");
    // Even nodes go to side 1 and odd ones to side 2, the same split as classes a and b in the
    // bare benchmark.
    for (size_t i = 0; i < s.nodes.size(); ++i)
        mgr->addHierarchy(s.nodes[i]->GetFullName(), "c", "exact", i % 2 ? "2" : "1");
    Counter counter;
    mgr->registerCollisionHandler(&counter, "c");
    int frame = 0;
    for (auto _ : state) {
        s.move(frame++);
        mgr->trigger();
    }
    state.counters["collisions/frame"] = benchmark::Counter((double)counter.n / (double)frame);
    // The counter is a local declared after the scene, so it is destroyed first. Unregistering it
    // keeps the manager from holding a dangling pointer while the kernel is deleted.
    mgr->unregisterCollisionHandler(&counter);
}

// The peer: the same objects moved to the same matrices and collided by
// hand.
void BM_BareCollideFrame50x1000(benchmark::State& state) {
    Scene s;
    auto* server = static_cast<nCollideServer*>(s.kernel->Lookup("/sys/servers/collide"));
    server->AddCollClass("a");
    server->AddCollClass("b");
    server->AddCollType("a", "b", COLLTYPE_EXACT);
    // One shape serves all 50 objects and is loaded ahead of the loop, so reading the file is not
    // timed.
    nCollideShape* shape = server->NewShape(ballFile().c_str());
    shape->Load(s.kernel->GetFileServer(), ballFile().c_str());
    nCollideContext* ctx = server->NewContext();
    std::vector<nCollideObject*> objects;
    for (size_t i = 0; i < s.nodes.size(); ++i) {
        nCollideObject* o = ctx->NewObject();
        o->SetCollClass(server->QueryCollClass(i % 2 ? "b" : "a"));
        o->SetShape(shape);
        ctx->AddObject(o);
        objects.push_back(o);
    }
    int frame = 0;
    int64_t n = 0;
    for (auto _ : state) {
        s.move(frame++);
        // move() has already taken the old value of frame, so the first time stamp is 0.01 and
        // each later one is 0.01 higher. The matrices are read after the move and before
        // Collide(), which needs the new places.
        for (size_t i = 0; i < objects.size(); ++i) objects[i]->Transform(frame * 0.01, s.nodes[i]->GetM());
        ctx->Collide();
        nCollideReport** r;
        // Fetching the reports belongs to the timed work, as the manager also has to get at its
        // collisions to hand them out.
        n += ctx->GetAllCollisions(r);
    }
    state.counters["collisions/frame"] = benchmark::Counter((double)n / (double)frame);
    server->ReleaseShape(shape);
}

// Picking through the manager, and the same line checks by hand.
void pick(benchmark::State& state, bool bare) {
    Scene s;
    auto* mgr = static_cast<hxCollisionMgr*>(s.kernel->New("hxcollisionmgr", "/sys/servers/hxcollmgr", "nroot"));
    auto* pickServer = static_cast<hxPickServer*>(s.kernel->New("hxpickserver", "/sys/servers/pick", "nroot"));
    for (n3DNode* n : s.nodes) mgr->addHierarchy(n->GetFullName(), "pickable", "exact", "1");
    s.move(0);
    // The nodes are moved before this single trigger(), which brings the manager's collide objects
    // to their matrices. Nothing moves in the loop, so all rays meet the same still scene.
    mgr->trigger();
    matrix44 viewer;
    viewer.rotate_x(-0.5f);
    viewer.set_translation(vector3(20.0f, 15.0f, 60.0f));
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.2f, 0.8f);
    std::vector<std::pair<float, float>> points;
    // The points are drawn in advance, which keeps the random generator out of the timing.
    for (int i = 0; i < 1024; ++i) points.emplace_back(u(rng), u(rng));
    size_t i = 0;
    int64_t hits = 0;
    nCollideContext* ctx = mgr->getContext("pickable");
    nCollClass cls = static_cast<nCollideServer*>(s.kernel->Lookup("/sys/servers/collide"))->QueryCollClass("hxcollobj2exact");
    for (auto _ : state) {
        // The mask wraps the index because 1024 is a power of two: pass 1024 uses point 0 again.
        auto [x, y] = points[i++ & 1023];
        if (bare) {
            nCollideReport** r;
            // The ray still comes from the pick server, so the bare side pays for building it too.
            // The comparison with 0 counts a ray once however many objects it meets, which matches
            // the null test in the other branch.
            hits += ctx->LineCheck(pickServer->shootRayIntoScene(x, y, viewer), COLLTYPE_CONTACT, cls, r) > 0;
        } else {
            hits += pickServer->getSelectedObject("pickable", x, y, viewer) != nullptr;
        }
    }
    state.counters["hit rate"] = benchmark::Counter((double)hits / (double)state.iterations());
}
void BM_PickThroughServer(benchmark::State& state) { pick(state, false); }
void BM_PickBareLineCheck(benchmark::State& state) { pick(state, true); }

BENCHMARK(BM_ManagerFrame50x1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCollideFrame50x1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickThroughServer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickBareLineCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
