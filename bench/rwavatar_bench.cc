// The wheelchair's costs: one driving tick (input, motion model, engine
// variables) alone and on the yard's collision map (footprint test and
// response, difficulty probe), the map's part alone, and frames per second
// of the yard world in a real window (only when DISPLAY names an X server
// and HX_GFX is not null, for example under Xvfb with Mesa).
//
// The tick's budget is 10 ms; the goal for one driving tick is 20 us.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "input/ninputserver.h"
#include "input/nkeys.h"
#include "kernel/nkernelserver.h"
#include "rwavatar.h"
#include "rwcolmap.h"
#include "scene/n3dnode.h"
#include "script/ntclserver.h"

#ifndef HX_STAGE_HOME_DIR
#define HX_STAGE_HOME_DIR ""
#endif

namespace {

// A headless engine with the chair's nodes and, on request, the yard's map.
struct Engine {
    nKernelServer kernel;
    nTclServer* tcl;
    nInputServer* input;
    rwAvatar* avatar;
    rwColMap* colmap = nullptr;

    explicit Engine(bool withMap) {
        kernel.GetFileServer()->SetHomeAssigns(HX_STAGE_HOME_DIR);
        tcl = static_cast<nTclServer*>(kernel.New("ntclserver", "/sys/servers/script", "nroot"));
        tcl->SetFailOnError(false);
        nGfxServer* gfx = static_cast<nGfxServer*>(kernel.New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->SetRecording(false);
        gfx->OpenDisplay();
        kernel.New("nscenegraph2", "/sys/servers/sgraph2", "nroot");
        input = static_cast<nInputServer*>(kernel.New("ninputserver", "/sys/servers/input", "nroot"));
        kernel.New("nconserver", "/sys/servers/console", "nroot");
        kernel.New("n3dnode", "/usr/share/scene", "nroot");
        kernel.New("n3dnode", "/usr/share/avatar/camera", "nroot");
        kernel.New("n3dnode", "/usr/share/avatar/lookat", "nroot");
        if (withMap) {
            colmap = static_cast<rwColMap*>(kernel.New("rwcolmap", "/sys/servers/colmap", "nroot"));
            std::string map = kernel.GetFileServer()->ManglePath("worlds:yard/yard");
            colmap->loadColMap(map.c_str());
            colmap->setSkill(0);
        }
        avatar = static_cast<rwAvatar*>(kernel.New("rwavatar", "/observer", "nroot"));
        avatar->CreateVariables();
        rwAvatar::ResetTickState();
        // The yard's start, driving a wide circle that meets the walls and
        // obstacles now and then.
        matrix44 start;
        start.m[3][2] = 18.0f;
        avatar->SetBodyMatrix(start);
        input->Map("keyb0:up.pressed", "forward");
        input->Map("keyb0:right.pressed", "right");
        input->PutKey(N_INPUT_KEY_DOWN, N_KEY_UP);
        input->PutKey(N_INPUT_KEY_DOWN, N_KEY_RIGHT);
    }
};

void drivingTick(benchmark::State& state) {
    Engine e(false);
    for (auto _ : state) e.avatar->Tick();
    state.counters["lin_vel"] = e.avatar->GetLinearVelocity();
}
BENCHMARK(drivingTick)->Unit(benchmark::kMicrosecond);

void drivingTickOnYardMap(benchmark::State& state) {
    Engine e(true);
    if (!e.colmap->isLoaded()) {
        state.SkipWithError("the yard's map is not built (build the rwdemo_data and colmaps targets)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) e.avatar->Tick();
    state.counters["free_ticks"] = e.colmap->getFreeTicks();
}
BENCHMARK(drivingTickOnYardMap)->Unit(benchmark::kMicrosecond);

// The map's share: footprint test and response, difficulty probe, sample.
void collisionMapCheck(benchmark::State& state) {
    Engine e(true);
    if (!e.colmap->isLoaded()) {
        state.SkipWithError("the yard's map is not built");
        for (auto _ : state) {
        }
        return;
    }
    // Against the middle wall at z = 0 .. 1: every test finds a contact.
    matrix44 m;
    m.m[3][2] = 3.45f;
    for (auto _ : state) {
        matrix44 body = m;
        float lin = 5.0f, ang = 10.0f;
        e.colmap->checkForCollision(body, lin, ang);
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(collisionMapCheck)->Unit(benchmark::kMicrosecond);

// The yard world as the shipped scripts build it, in a real window: a frame
// is one whole iteration of the avatar's loop (scripts, matrix exchange,
// scene, grid off, swap) without the sleep.
void yardWindowFps(benchmark::State& state) {
    const char* display = getenv("DISPLAY");
    const char* mode = getenv("HX_GFX");
    if (!display || !*display || (mode && strcmp(mode, "null") == 0)) {
        state.SkipWithError("no X display (run under Xvfb with DISPLAY set)");
        for (auto _ : state) {
        }
        return;
    }
    setenv("HX_WINDOWED", "1", 1);
    nKernelServer kernel;
    kernel.GetFileServer()->SetHomeAssigns(HX_STAGE_HOME_DIR);
    nTclServer* tcl = static_cast<nTclServer*>(kernel.New("ntclserver", "/sys/servers/script", "nroot"));
    tcl->SetFailOnError(false);
    std::string r;
    bool ok = tcl->Run("set s [/sys/servers/file2.manglepath home:apps/rollway/scripts];"
                       "source $s/startup.tcl; source $s/session.tcl; rollway::start_world yard",
                       r);
    rwAvatar* avatar = static_cast<rwAvatar*>(kernel.Lookup("/observer"));
    if (!ok || !avatar) {
        state.SkipWithError(("the yard did not load: " + r).c_str());
        for (auto _ : state) {
        }
        return;
    }
    avatar->SetSleep(0.0f);
    avatar->StartSingleStep();
    for (auto _ : state) avatar->RenderSingleStep();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    tcl->Run("rollway::end_world yard", r);
}
BENCHMARK(yardWindowFps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
