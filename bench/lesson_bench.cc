// Curbwalk's and Pitchvane's frame work: the Doppler lesson's graph drawn
// with all eight plots full (a 10 s trial each, one point per frame), and
// the street with forty vehicles on the road (each moves, writes its
// Doppler velocity and is attached to the scene), on the null graphics
// backend.  Nothing on the same work exists outside to compare with.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "curbwalk/cwapp.h"
#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxgui/hxguiserver.h"
#include "kernel/nkernelserver.h"
#include "pitchvane/pvwgraph.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "time/ntimeserver.h"

namespace {

struct Engine {
    nKernelServer kernel;
    nGfxServer* gfx = nullptr;
    nSceneGraph2* sg = nullptr;
    Engine() {
        const char* home = getenv("HX_HOME");
        kernel.GetFileServer()->SetHomeAssigns(home && *home ? home : HX_STAGE_HOME_DIR);
        gfx = static_cast<nGfxServer*>(kernel.New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->SetRecording(false);
        gfx->OpenDisplay();
        sg = static_cast<nSceneGraph2*>(kernel.New("nscenegraph2", "/sys/servers/sgraph2", "nroot"));
        kernel.New("ninputserver", "/sys/servers/input", "nroot");
        kernel.New("ntclserver", "/sys/servers/script", "nroot");
    }
};

void BM_GraphFrameEightFullPlots(benchmark::State& state) {
    Engine e;
    auto* gui = static_cast<hxGUIServer*>(e.kernel.New("hxguisrv", "/sys/servers/gui", "nroot"));
    hxWidget* win = gui->createWidgetNode(nullptr, "graph_win", "hxwwindow");
    auto* graph = static_cast<pvwGraph*>(gui->createWidgetNode(win, "graph", "pvwgraph"));
    graph->setSize(0.8f, 0.6f);
    win->show();
    graph->show();
    for (int p = 0; p < pvwGraph::kNumPlots; ++p) {
        for (int i = 0; i < 1000; ++i) graph->plotPoint(i * 0.01f, 440.0f + 30.0f * (float)(p + 1) * (i < 500 ? 1 : -1));
        graph->endPlot();
    }
    for (auto _ : state) {
        e.gfx->BeginScene();
        gui->render();
        e.gfx->EndScene();
    }
    state.SetItemsProcessed(state.iterations() * pvwGraph::kNumPlots * 1000);
}
BENCHMARK(BM_GraphFrameEightFullPlots)->Unit(benchmark::kMicrosecond);

void BM_StreetFrameFortyVehicles(benchmark::State& state) {
    Engine e;
    nKernelServer& k = e.kernel;
    k.New("n3dnode", "/usr/share/scene/avatar/feet");
    k.New("n3dnode", "/usr/share/scene/avatar/head");
    k.New("n3dnode", "/usr/share/scene/camera");
    k.New("nsoundnode", "/usr/share/scene/avatar/feet/left/snd");
    k.New("nsoundnode", "/usr/share/scene/avatar/feet/right/snd");
    k.New("nsoundnode", "/usr/local/scene/sounds/hit/snd");
    k.New("cwinputhandler", "/sys/handlers/input", "nroot");
    auto* app = static_cast<cwApp*>(k.New("cwapp", "/app", "nroot"));
    nTimeServer* time = k.GetTimeServer();
    time->SetManual(true);
    app->setSeed(1);
    app->setTrafficAmount(1.0f);
    for (int i = 0; i < 40; ++i) app->addVehicle();
    matrix44 view;
    double t = 0.0;
    for (auto _ : state) {
        // Traffic flows but no vehicle reaches the end or arrives.
        t += 0.001;
        time->SetTime(t);
        app->trigger();
        e.gfx->BeginScene();
        if (e.sg->BeginScene(view)) {
            e.sg->Attach(static_cast<nVisNode*>(k.Lookup("/usr/local/scene")), 0);
            e.sg->EndScene(true);
        }
        e.gfx->EndScene();
        if (t > 5.0) t = 0.0;
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_StreetFrameFortyVehicles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
