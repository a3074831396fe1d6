// Graphics, scene and input benchmarks: the frame cost of a 500-node scene
// on the null backend (what the engine itself spends per frame), reading
// OBJ meshes, the input tick, and frames per second of the scene demo in a
// real window (only when DISPLAY names an X server and HX_GFX is not null,
// for example under Xvfb with Mesa).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gfx/ngfxserver.h"
#include "input/ninputserver.h"
#include "input/nkeys.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nmeshnode.h"
#include "scene/nobjfile.h"
#include "scene/nscenegraph2.h"
#include "scene/nshadernode.h"
#include "script/ntclserver.h"

#ifndef HX_STAGE_HOME_DIR
#define HX_STAGE_HOME_DIR ""
#endif

namespace {

// A grid of n x n quads as OBJ text (2 n^2 triangles).
std::string gridObj(int n) {
    std::ostringstream o;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) o << "v " << x << " 0 " << z << "\nvt " << (float)x / n << " " << (float)z / n << "\n";
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            int a = z * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
            o << "f " << a << "/" << a << " " << d << "/" << d << " " << c << "/" << c << " " << b << "/" << b << "\n";
        }
    return o.str();
}

std::string tempObj(const std::string& text) {
    std::string p = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/gfx_bench_" +
                    std::to_string(getpid()) + ".obj";
    std::ofstream(p) << text;
    return p;
}

// 500 3-D nodes: 50 groups of 10, each node with a 12-triangle mesh, every
// group with its own shader.
void nullFrame500(benchmark::State& state) {
    nKernelServer kernel;
    kernel.New("ntclserver", "/sys/servers/script", "nroot");
    nGfxServer* gfx = static_cast<nGfxServer*>(kernel.New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
    gfx->SetRecording(false);
    gfx->OpenDisplay();
    nSceneGraph2* sg = static_cast<nSceneGraph2*>(kernel.New("nscenegraph2", "/sys/servers/sgraph2", "nroot"));
    std::string obj = tempObj(gridObj(2) );
    kernel.New("n3dnode", "/usr/scene", "nroot");
    for (int g = 0; g < 50; ++g) {
        std::string group = "/usr/scene/g" + std::to_string(g);
        n3DNode* gn = static_cast<n3DNode*>(kernel.New("n3dnode", group.c_str(), "nroot"));
        gn->Txyz((float)g, 0.0f, 0.0f);
        static_cast<nShaderNode*>(kernel.New("nshadernode", (group + "/shader").c_str(), "nroot"))->Desc().diffuse.set(1, 0, 0, 1);
        for (int i = 0; i < 9; ++i) {
            std::string node = group + "/n" + std::to_string(i);
            n3DNode* n = static_cast<n3DNode*>(kernel.New("n3dnode", node.c_str(), "nroot"));
            n->Txyz(0.0f, (float)i, 0.0f);
            n->Ry((float)(i * 10));
            static_cast<nMeshNode*>(kernel.New("nmeshnode", (node + "/mesh").c_str(), "nroot"))->SetFilename(obj.c_str());
        }
    }
    unlink(obj.c_str());
    nVisNode* root = static_cast<nVisNode*>(kernel.Lookup("/usr/scene"));
    matrix44 viewer;
    viewer.translate(vector3(25.0f, 5.0f, 40.0f));
    float t = 0.0f;
    for (auto _ : state) {
        gfx->Trigger();
        gfx->BeginScene();
        gfx->SetMatrix(N_MXM_VIEWER, viewer);
        matrix44 view = gfx->GetMatrix(N_MXM_VIEW);
        // Something moves every frame, as in a world.
        static_cast<n3DNode*>(kernel.Lookup("/usr/scene/g0"))->Ry(t += 1.0f);
        if (sg->BeginScene(view)) {
            sg->Attach(root, 0);
            sg->EndScene(true);
        }
        gfx->EndScene();
    }
    state.counters["contexts"] = sg->GetNumContexts();
    state.counters["computed"] = sg->GetNumComputed();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(nullFrame500)->Unit(benchmark::kMicrosecond);

void objParse(benchmark::State& state) {
    const int n = (int)state.range(0);
    std::string text = gridObj(n);
    for (auto _ : state) {
        std::istringstream in(text);
        nObjMesh m;
        std::string err;
        benchmark::DoNotOptimize(n_parse_obj(in, m, err));
    }
    state.counters["triangles"] = 2.0 * n * n;
}
BENCHMARK(objParse)->Arg(70)->Unit(benchmark::kMillisecond);

// One input tick of a world: 10 events against the 20 mappings a Rollway
// world makes, with the buttons read.
void inputTick(benchmark::State& state) {
    nKernelServer kernel;
    nInputServer* in = static_cast<nInputServer*>(kernel.New("ninputserver", "/sys/servers/input", "nroot"));
    const char* keys[] = {"up", "down", "left", "right", "w", "s", "a", "d", "space", "esc"};
    const char* buttons[] = {"forward", "backward", "left", "right", "forward", "backward", "left", "right", "togglelook", "shutdown"};
    for (int i = 0; i < 10; ++i) {
        in->Map((std::string("keyb0:") + keys[i]).c_str(), buttons[i]);
        in->Map((std::string("keyb0:") + keys[i] + ".down").c_str(), (std::string(buttons[i]) + "_down").c_str());
    }
    int k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) in->PutKey((k + i) % 2 ? N_INPUT_KEY_UP : N_INPUT_KEY_DOWN, n_key_by_name(keys[i]));
        ++k;
        in->Trigger(0.0);
        for (const char* b : buttons) benchmark::DoNotOptimize(in->GetButton(b));
        in->FlushEvents();
    }
}
BENCHMARK(inputTick)->Unit(benchmark::kMicrosecond);

// The scene demo in a real window: frames per second (a frame is a whole
// renderframe: events, scene, swap).
void demoWindowFps(benchmark::State& state) {
    const char* display = getenv("DISPLAY");
    const char* mode = getenv("HX_GFX");
    if (!display || !*display || (mode && strcmp(mode, "null") == 0)) {
        state.SkipWithError("no X display (run under Xvfb with DISPLAY set)");
        for (auto _ : state) {
        }
        return;
    }
    nKernelServer kernel;
    nTclServer* tcl = static_cast<nTclServer*>(kernel.New("ntclserver", "/sys/servers/script", "nroot"));
    tcl->SetFailOnError(false);
    std::string home = HX_STAGE_HOME_DIR;
    std::string r;
    tcl->Run("set demo_build_only 1; set argv {}", r);
    if (!tcl->RunScript(home + "/demos/scene.tcl", r)) {
        state.SkipWithError(("the demo did not load: " + r).c_str());
        for (auto _ : state) {
        }
        return;
    }
    nSceneGraph2* sg = static_cast<nSceneGraph2*>(kernel.Lookup("/sys/servers/sgraph2"));
    n3DNode* cube = static_cast<n3DNode*>(kernel.Lookup("/usr/share/scene/cube"));
    float t = 0.0f;
    for (auto _ : state) {
        cube->Ry(t += 0.5f);
        sg->RenderFrame("/usr/share/scene", "/usr/share/scene/camera");
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(demoWindowFps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
