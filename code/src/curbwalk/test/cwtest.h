#ifndef CW_TEST_H
#define CW_TEST_H
// Shared fixture for the Curbwalk tests: the frame-loop fixture's kernel
// (recording graphics server, real Tcl, manual time and timer) with what a
// Curbwalk world provides: a home whose "sounds:" holds the six engine
// sounds, the avatar's feet and head with their foot-step sounds, the curb
// sound, the camera, the GUI server with the world's windows and labels,
// and Curbwalk's input handler.  makeApp() then makes "/app".

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "audio/nwavfile.h"
#include "curbwalk/cwapp.h"
#include "curbwalk/cwdataserver.h"
#include "curbwalk/cwinputhandler.h"
#include "curbwalk/cwrenderhandler.h"
#include "curbwalk/cwvehicle.h"
#include "file/nfileserver2.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwlabel.h"
#include "looptest.h"
#include "scene/nlinknode.h"
#include "test/ntestsupport.h"

namespace cwtest {

class CurbwalkTest : public looptest::LoopTest {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        LoopTest::SetUp();
        nFileServer2* fs = kernel->GetFileServer();
        fs->SetHomeAssigns(home.slash());
        // Fonts and the cursor image come from the staged home.
        std::string staged = std::string(getenv("HX_HOME")) + "/";
        fs->SetAssign("fonts", (staged + "fonts/").c_str());
        fs->SetAssign("gui", (staged + "gui/").c_str());
        std::filesystem::create_directories(home.path / "sounds" / "vehicle");
        nSoundData hum;
        hum.sampleRate = 22050;
        hum.numChannels = 1;
        hum.samples.assign(2205, 0);
        std::string err;
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(nSaveWav(home.file("sounds/vehicle/" + std::to_string(i) + ".wav"), hum, err)) << err;

        feet = node<n3DNode>("n3dnode", "/usr/share/scene/avatar/feet");
        head = node<n3DNode>("n3dnode", "/usr/share/scene/avatar/head");
        camera = node<n3DNode>("n3dnode", "/usr/share/scene/camera");
        left = node<nSoundNode>("nsoundnode", "/usr/share/scene/avatar/feet/left/snd");
        right = node<nSoundNode>("nsoundnode", "/usr/share/scene/avatar/feet/right/snd");
        curb = node<nSoundNode>("nsoundnode", "/usr/local/scene/sounds/hit/snd");
        gui = make<hxGUIServer>("hxguisrv", "/sys/servers/gui");
        gui->createWidgetNode(nullptr, "traffic_win", "hxwwindow");
        hxWidget* street = gui->createWidgetNode(nullptr, "data_street", "hxwwindow");
        gui->createWidgetNode(street, "angle", "hxwlabel");
        hxWidget* waypt = gui->createWidgetNode(nullptr, "data_waypt", "hxwwindow");
        gui->createWidgetNode(waypt, "time", "hxwlabel");
        gui->createWidgetNode(waypt, "dir", "hxwlabel");
        in = make<cwInputHandler>("cwinputhandler", "/sys/handlers/input");
    }

    // A node with 3-D nodes as the missing parents (so that a scene pass
    // reaches it).
    template <class T>
    T* node(const char* cls, const char* path) {
        return static_cast<T*>(kernel->New(cls, path));
    }
    cwApp* makeApp() { return make<cwApp>("cwapp", "/app"); }
    cwDataServer* makeData() {
        auto* d = static_cast<cwDataServer*>(kernel->New("cwdataserver", "/sys/servers/data", "nroot"));
        d->getLogger()->setClock(&clock);
        d->setStopwatchClock(&clock);
        return d;
    }
    cwVehicle* vehicle(int n) {
        return static_cast<cwVehicle*>(kernel->Lookup(("/usr/local/scene/vehicles/" + std::to_string(n)).c_str()));
    }
    // Times a sound node was started.
    static uint32_t starts(nSoundNode* n) { return n->Sample(0.0).startCount; }
    std::string label(const char* path) {
        return static_cast<hxwLabel*>(kernel->Lookup(path))->getText();
    }
    bool shown(const char* path) { return static_cast<hxWidget*>(kernel->Lookup(path))->getVisibleFlag(); }

    ntest::TempDir home{"curbwalk"};
    hxManualClock clock{1719792303, 7};   // 2024-07-01 00:05:03.007 UTC
    n3DNode* feet = nullptr;
    n3DNode* head = nullptr;
    n3DNode* camera = nullptr;
    nSoundNode* left = nullptr;
    nSoundNode* right = nullptr;
    nSoundNode* curb = nullptr;
    hxGUIServer* gui = nullptr;
    cwInputHandler* in = nullptr;
};

}  // namespace cwtest

#endif
