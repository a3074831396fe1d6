#ifndef PV_TEST_H
#define PV_TEST_H
// Shared fixture for the Pitchvane tests: the frame-loop fixture's kernel
// (recording graphics server, real Tcl, manual time and timer) with what
// the lesson's world provides: the camera, the vehicle with its sound
// place, the preview switch, the GUI server with the graph, the trial
// button, the legend rows and the splash screen, the tone synthesizer, and
// Pitchvane's input handler.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/nfileserver2.h"
#include "hxaudio/hxsynth.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"
#include "looptest.h"
#include "pitchvane/pvapp.h"
#include "pitchvane/pvinputhandler.h"
#include "pitchvane/pvrenderhandler.h"
#include "pitchvane/pvwgraph.h"
#include "test/ntestsupport.h"

namespace pvtest {

class PitchvaneTest : public looptest::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        nFileServer2* fs = kernel->GetFileServer();
        fs->SetHomeAssigns(home.slash());
        std::string staged = std::string(getenv("HX_HOME")) + "/";
        fs->SetAssign("fonts", (staged + "fonts/").c_str());
        fs->SetAssign("gui", (staged + "gui/").c_str());

        camera = node<n3DNode>("n3dnode", "/usr/share/scene/camera");
        vehicle = node<n3DNode>("n3dnode", "/usr/local/scene/vehicle");
        soundpos = node<n3DNode>("n3dnode", "/usr/local/scene/vehicle/soundpos");
        preview = node<n3DNode>("n3dnode", "/usr/local/scene/sounds/preview_enable");
        vehicle->SetActive(false);
        soundpos->SetActive(false);
        synth = make<hxSynth>("hxsynth", "/sys/servers/synth");

        gui = make<hxGUIServer>("hxguisrv", "/sys/servers/gui");
        hxWidget* graphWin = gui->createWidgetNode(nullptr, "graph_win", "hxwwindow");
        graph = static_cast<pvwGraph*>(gui->createWidgetNode(graphWin, "graph", "pvwgraph"));
        hxWidget* legend = gui->createWidgetNode(graphWin, "legend", "hxwwindow");
        for (int p = 0; p < pvwGraph::kNumPlots; ++p) {
            hxWidget* row = gui->createWidgetNode(legend, "plot" + std::to_string(p), "hxwwindow");
            for (const char* part : {"speed", "dist", "freq"}) {
                hxWidget* cell = gui->createWidgetNode(row, part, "hxwwindow");
                gui->createWidgetNode(cell, "value", "hxwlabel");
            }
        }
        hxWidget* setup = gui->createWidgetNode(nullptr, "setup_win", "hxwwindow");
        button = static_cast<hxwButton*>(gui->createWidgetNode(setup, "trial_btn", "hxwbutton"));
        button->setText("Run Trial");
        in = make<pvInputHandler>("pvinputhandler", "/sys/handlers/input");
    }
    void TearDown() override { LoopTest::TearDown(); }

    template <class T>
    T* node(const char* cls, const char* path) {
        return static_cast<T*>(kernel->New(cls, path));
    }
    pvApp* makeApp() {
        pvApp* a = make<pvApp>("pvapp", "/app");
        a->start();
        return a;
    }
    hxwWindow* makeSplash() {
        auto* s = static_cast<hxwWindow*>(gui->createWidgetNode(nullptr, "splash", "hxwwindow"));
        s->setSize(1.0f, 1.0f);
        s->setPos(-0.5f, 0.5f);
        return s;
    }
    std::string label(const std::string& path) {
        nRoot* o = kernel->Lookup(path.c_str());
        return o ? static_cast<hxwLabel*>(o)->getText() : std::string("<missing>");
    }
    // One frame of the lesson at time t (the input handler places the
    // camera first, as in the loop).
    void frame(pvApp* app, double t) {
        time->SetTime(t);
        in->trigger();
        app->render();
    }

    ntest::TempDir home{"pitchvane"};
    n3DNode* camera = nullptr;
    n3DNode* vehicle = nullptr;
    n3DNode* soundpos = nullptr;
    n3DNode* preview = nullptr;
    hxSynth* synth = nullptr;
    hxGUIServer* gui = nullptr;
    pvwGraph* graph = nullptr;
    hxwButton* button = nullptr;
    pvInputHandler* in = nullptr;
};

}  // namespace pvtest

#endif
