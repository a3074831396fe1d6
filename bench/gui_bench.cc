// The in-world GUI: a frame of a GUI with 50 widgets and 500 glyphs on the
// null backend, and a label's text change until its glyphs are rebuilt.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"
#include "input/ninputevent.h"
#include "kernel/nkernelserver.h"

namespace {

// Holds an engine on the null backend for one benchmark: the constructor makes the servers,
// build() fills the GUI and frame() draws it once. The raw pointers refer to objects made through
// kernel; nothing here deletes them.
struct Gui {
    nKernelServer kernel;
    nGfxServer* gfx = nullptr;
    hxGUIServer* gui = nullptr;
    std::vector<hxwLabel*> labels;

    Gui() {
        const char* home = getenv("HX_HOME");
        // An empty HX_HOME counts as unset: both fall back to HX_STAGE_HOME_DIR.
        kernel.GetFileServer()->SetHomeAssigns(home && *home ? home : HX_STAGE_HOME_DIR);
        gfx = static_cast<nGfxServer*>(kernel.New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->SetRecording(false);
        gfx->OpenDisplay();
        kernel.New("nscenegraph2", "/sys/servers/sgraph2", "nroot");
        kernel.New("ninputserver", "/sys/servers/input", "nroot");
        gui = static_cast<hxGUIServer*>(kernel.New("hxguisrv", "/sys/servers/gui", "nroot"));
    }
    // 25 windows, each with a label of 20 characters: 50 widgets, 500 glyphs.
    void build() {
        for (int i = 0; i < 25; ++i) {
            std::string n = "w" + std::to_string(i);
            auto* w = static_cast<hxwWindow*>(gui->createWidgetNode(nullptr, n, "hxwwindow"));
            // Each step moves 0.07 on both axes, from (-1.0, 1.0) at i = 0 to (0.68, -0.68) at i =
            // 24. That is less than the 0.6 by 0.15 size, so neighbours overlap.
            w->setPos(-1.0f + 0.07f * (float)i, 1.0f - 0.07f * (float)i);
            w->setSize(0.6f, 0.15f);
            w->show();
            auto* l = static_cast<hxwLabel*>(gui->createWidgetNode(w, "text", "hxwlabel"));
            l->setText("Twenty characters!!!");
            l->setSize(0.05f);
            l->show();
            labels.push_back(l);
        }
        gui->showCursor();
    }
    void frame() {
        gfx->BeginScene();
        gui->render();
        gfx->EndScene();
    }
};

void BM_RenderFiftyWidgetsFiveHundredGlyphs(benchmark::State& state) {
    Gui g;
    g.build();
    // Each call of this function builds a new Gui, so without this frame the one-off work would be
    // timed.
    g.frame();  // glyphs and buffers made
    float x = 0.0f;
    for (auto _ : state) {
        // A pointer move per frame, as a user would give.
        auto* e = new nInputEvent;
        e->SetType(N_INPUT_MOUSE_MOVE);
        e->SetDeviceId(N_INPUT_MOUSE_BASE);
        // Climbs by 0.01 until it passes 0.9, then restarts at 0.1, so the pointer moves in every
        // frame.
        x = x > 0.9f ? 0.1f : x + 0.01f;
        e->SetRelPos(x, 0.5f);
        g.gui->handleInput(e);
        g.frame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderFiftyWidgetsFiveHundredGlyphs)->Unit(benchmark::kMicrosecond);

void BM_LabelTextChangeRebuildsGlyphs(benchmark::State& state) {
    Gui g;
    auto* l = static_cast<hxwLabel*>(g.gui->createWidgetNode(nullptr, "label", "hxwlabel"));
    // Both texts have 19 characters and differ only in the digits; i ^= 1 picks 1, 0, 1 and so on,
    // so no two calls in a row set the same text.
    const std::string texts[2] = {"Score: 12345 points", "Score: 67890 points"};
    int i = 0;
    for (auto _ : state) {
        l->setText(texts[i ^= 1]);
        float w, h;
        // No frame is rendered in this loop; the size query makes the label answer for its new
        // text.
        l->getSize(&w, &h);
        benchmark::DoNotOptimize(w);
    }
    // Items are characters here, 19 per text change.
    state.SetItemsProcessed(state.iterations() * 19);
}
BENCHMARK(BM_LabelTextChangeRebuildsGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
