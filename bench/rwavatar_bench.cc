// The wheelchair's costs: one driving tick (input, motion model, engine
// variables) alone and on the yard's collision map (footprint test and
// response, difficulty probe), the map's part alone, and frames per second
// of the yard world in a real window, alone and side by side with glxgears
// (only when DISPLAY names an X server and HX_GFX is not null, for example
// under Xvfb with Mesa).
//
// The tick's budget is 10 ms; the goal for one driving tick is 20 us.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

extern char** environ;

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

// The yard world as the shipped scripts build it, in a real window (only
// under an X display), with the chair's loop ready to step.
struct Yard {
    nKernelServer kernel;
    nTclServer* tcl = nullptr;
    rwAvatar* avatar = nullptr;
    std::string error;

    Yard() {
        const char* display = getenv("DISPLAY");
        const char* mode = getenv("HX_GFX");
        if (!display || !*display || (mode && strcmp(mode, "null") == 0)) {
            error = "no X display (run under Xvfb with DISPLAY set)";
            return;
        }
        setenv("HX_WINDOWED", "1", 1);
        kernel.GetFileServer()->SetHomeAssigns(HX_STAGE_HOME_DIR);
        tcl = static_cast<nTclServer*>(kernel.New("ntclserver", "/sys/servers/script", "nroot"));
        tcl->SetFailOnError(false);
        std::string r;
        bool ok = tcl->Run("set s [/sys/servers/file2.manglepath home:apps/rollway/scripts];"
                           "source $s/startup.tcl; source $s/session.tcl; rollway::start_world yard",
                           r);
        avatar = static_cast<rwAvatar*>(kernel.Lookup("/observer"));
        if (!ok || !avatar) {
            error = "the yard did not load: " + r;
            avatar = nullptr;
            return;
        }
        avatar->StartSingleStep();
    }
    ~Yard() {
        std::string r;
        if (avatar) tcl->Run("rollway::end_world yard", r);
    }
    // Frames per second of whole iterations of the loop, with the given
    // sleep after each frame, over about the given time.
    double fps(float sleep, double seconds) {
        avatar->SetSleep(sleep);
        for (int i = 0; i < 10; ++i) avatar->RenderSingleStep();
        auto t0 = std::chrono::steady_clock::now();
        int frames = 0;
        double elapsed = 0.0;
        do {
            avatar->RenderSingleStep();
            ++frames;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } while (elapsed < seconds);
        return frames / elapsed;
    }
};

bool skipWithout(benchmark::State& state, const Yard& yard) {
    if (yard.avatar) return false;
    state.SkipWithError(yard.error.c_str());
    for (auto _ : state) {
    }
    return true;
}

// A frame is one whole iteration of the avatar's loop (scripts, matrix
// exchange, scene, grid off, swap); range(0) is the sleep after each frame
// in milliseconds (10: the loop's own setting).
void yardWindowFps(benchmark::State& state) {
    Yard yard;
    if (skipWithout(state, yard)) return;
    yard.avatar->SetSleep((float)state.range(0) / 1000.0f);
    for (auto _ : state) yard.avatar->RenderSingleStep();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(yardWindowFps)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// glxgears (mesa-utils) on the same display in a window of the given size:
// the frame rate of its second five-second report (the first includes its
// start).  0 when it cannot run.
double glxgearsFps(int w, int h) {
    int out[2];
    if (pipe(out) != 0) return 0.0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string geometry = std::to_string(w) + "x" + std::to_string(h);
    std::vector<std::string> args = {"glxgears", "-geometry", geometry};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("vblank_mode", "0", 1);  // never wait for a screen refresh
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "glxgears", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return 0.0;
    }
    FILE* f = fdopen(out[0], "r");
    double fps = 0.0;
    int reports = 0;
    char line[256];
    while (reports < 2 && f && fgets(line, sizeof line, f)) {
        const char* eq = strstr(line, "FPS");
        const char* at = strrchr(line, '=');
        if (eq && at) {
            fps = atof(at + 1);
            ++reports;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (f) fclose(f);
    return reports == 2 ? fps : 0.0;
}

// The yard and glxgears side by side in one run, on the same display and
// in windows of the same size (1024 x 768, the program's default), taken
// in turns so that both see the same moments of a busy machine: the
// yard's frames per second without the loop's sleep and with it, glxgears'
// rate, and the ratio.  glxgears' rate in its own default window (300 x
// 300) is given too.
void yardAgainstGlxgears(benchmark::State& state) {
    Yard yard;
    if (skipWithout(state, yard)) return;
    for (auto _ : state) {
        double gears = 0.0, plain = 0.0, slept = 0.0;
        const int rounds = 2;
        for (int r = 0; r < rounds; ++r) {
            gears += glxgearsFps(1024, 768) / rounds;
            plain += yard.fps(0.0f, 5.0) / rounds;
            slept += yard.fps(0.01f, 5.0) / rounds;
        }
        state.counters["yard_fps"] = plain;
        state.counters["yard_fps_sleep10ms"] = slept;
        if (gears > 0.0) {
            state.counters["glxgears_fps"] = gears;
            state.counters["yard/glxgears"] = plain / gears;
            state.counters["glxgears_300x300_fps"] = glxgearsFps(300, 300);
        } else {
            state.SetLabel("glxgears did not run (install mesa-utils): the yard only");
        }
    }
}
BENCHMARK(yardAgainstGlxgears)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
