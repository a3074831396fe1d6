#ifndef ECHOWALK_EWTEST_H
#define ECHOWALK_EWTEST_H
// Shared fixture of the Echowalk tests: a kernel with the Tcl script server,
// the null graphics server, scene graph, console, input server, collide
// server, collision manager, pick server and GUI server, manual time and a
// manual timer; the staged home's assigns, with "sndobj:", "world:" and
// "data:" in a temporary folder of the test's own.
//
// The sound types there ("Cricket", "Bell", ...) are boxes whose "sndpos"
// holds a sound node.  The world's avatar scripts give the feet "left/snd"
// and "right/snd", and the world's procedures (student_left, ...,
// playRewardSound) write their names into the Tcl list "calls".
//
// The link at "/sys/ew/link" is a recording one: every call is written
// down as a line (the command lines as they would be sent, the other calls
// as "name args"), and with 'local' set it runs the lines here as the link
// does without a hub client.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "echowalk/ewapp.h"
#include "echowalk/ewavstudent.h"
#include "echowalk/ewavteacher.h"
#include "echowalk/ewdataserver.h"
#include "echowalk/ewinputhandler.h"
#include "echowalk/ewlink.h"
#include "echowalk/ewrenderhandler.h"
#include "echowalk/ewsndobj.h"
#include "echowalk/ewsndobjloader.h"
#include "file/nfileserver2.h"
#include "gfx/nnullgfxserver.h"
#include "hxcore/hxcollisionmgr.h"
#include "hxcore/hxpickserver.h"
#include "hxgui/hxguiserver.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/ntclserver.h"
#include "test/ntestsupport.h"
#include "time/ntimeserver.h"
#include "timer/nmmtimer.h"

namespace ewtest {

class RecLink : public ewLink {
public:
    static constexpr const char* kStandsFor = "ewlink";
    bool runTclCmd(const char* command, std::string& result) override {
        lines.push_back(command);
        if (!local) return true;
        return runHere(command, result);
    }
    void registerRemoteObject(std::string localPath, std::string remotePath) override {
        lines.push_back("registerRemoteObject " + localPath + " " + remotePath);
    }
    void sendLoadSndObj(std::string type, std::string path) override {
        lines.push_back("sendLoadSndObj " + type + " " + path);
    }
    void sendDeleteSndObj(std::string path) override { lines.push_back("sendDeleteSndObj " + path); }
    void sendSetSndObjPlaying(std::string path, bool p) override {
        lines.push_back("sendSetSndObjPlaying " + path + (p ? " true" : " false"));
    }
    // Steps go to a partner only: nothing runs here.
    void sendStep(int foot, bool toStudent) override {
        lines.push_back((toStudent ? "/sys/ew/avstudent.step " : "/sys/ew/avteacher.step ") + std::to_string(foot));
    }
    void sendSetTarget(std::string path) override {
        std::string line = "/sys/ew/avstudent.settarget \"" + path + "\"";
        lines.push_back(line);
        if (local) {
            std::string r;
            runHere(line.c_str(), r);
        }
    }
    void tick() override { ++ticks; }
    // The frame runs the partner's commands that came meanwhile (the
    // lines in fromPartner, here).
    void renderFrame() override {
        ++frames;
        std::vector<std::string> due;
        due.swap(fromPartner);
        std::string r;
        for (const auto& l : due) runHere(l.c_str(), r);
    }

    bool runHere(const char* command, std::string& result) {
        nKernelServer* ks = nKernelServer::ks;
        nScriptServer* s = ks ? static_cast<nScriptServer*>(ks->Lookup("/sys/servers/script")) : nullptr;
        return s && s->Run(std::string(command), result);
    }
    // The lines that begin with prefix.
    std::vector<std::string> with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    std::vector<std::string> lines;
    std::vector<std::string> fromPartner;
    bool local = false;
    int ticks = 0;
    int frames = 0;
};

// An application that notes the input handler's calls ("walk 1",
// "walk 0", "stop", "turn 120", "inputTick") instead of walking.
class RecApp : public ewApp {
public:
    static constexpr const char* kStandsFor = "ewapp";
    void startWalking(bool forward) override { note(forward ? "walk 1" : "walk 0"); }
    void stopWalking() override { note("stop"); }
    void setTurnRate(float r) override {
        lastTurn = r;
        if (r != 0.0f) note("turn " + std::to_string((int)r));
    }
    void inputTick() override { ++inputTicks; }
    void note(const std::string& s) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(s);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::string> c;
        c.swap(calls);
        return c;
    }
    std::mutex m;
    std::vector<std::string> calls;
    std::atomic<float> lastTurn{0.0f};
    std::atomic<int> inputTicks{0};
};

// A data server that counts its uploads instead of sending anything.
class RecData : public ewDataServer {
public:
    static constexpr const char* kStandsFor = "ewdataserver";
    int uploadFiles() override {
        ++uploads;
        return 0;
    }
    int uploads = 0;
};

// A stand-in class T under the module name, taking the place of the
// script class T::kStandsFor (its superclass) without commands of its own.
template <class T>
void addStandIn(nKernelServer* ks, const char* module) {
    ks->AddModule(module,
                  [](nClass* cl, nKernelServer* k) {
                      k->AddClass(T::kStandsFor, cl);
                      cl->BeginCmds();
                      cl->EndCmds();
                      return true;
                  },
                  nullptr, [] { return n_new_object<T>(); });
}

inline void registerTestClasses(nKernelServer* ks) {
    addStandIn<RecData>(ks, "recdata");
    addStandIn<RecApp>(ks, "recapp");
    addStandIn<RecLink>(ks, "reclink");
}

// A box, 2 x 2 x 2 about its centre.
inline const char* boxObj() {
    return "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
           "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 4 7 3\nf 4 8 7\nf 1 5 8\nf 1 8 4\n"
           "f 2 3 7\nf 2 7 6\n";
}

class EwTest : public ::testing::Test {
protected:
    void SetUp() override {
        nTimerSetManual(true);
        kernel = new nKernelServer;
        registerTestClasses(kernel);
        const char* home = getenv("HX_HOME");
        ASSERT_TRUE(home && *home) << "HX_HOME must name the staged home";
        files = kernel->GetFileServer();
        files->SetHomeAssigns(home);
        files->SetAssign("sndobj", own.file("sndobj").c_str());
        files->SetAssign("world", own.file("world").c_str());
        files->SetAssign("data", own.file("data").c_str());
        ntest::writeFile(own.file("box.obj"), boxObj());
        for (const char* t : {"Bell", "Cricket", "Drip"}) soundType(t);
        worldScripts();

        script = make<nTclServer>("ntclserver", "/sys/servers/script");
        script->SetFailOnError(false);
        gfx = make<nGfxServer>("nnullgfxserver", "/sys/servers/gfx");
        gfx->OpenDisplay();
        make<nRoot>("nscenegraph2", "/sys/servers/sgraph2");
        make<nRoot>("nconserver", "/sys/servers/console");
        input = make<nInputServer>("ninputserver", "/sys/servers/input");
        make<nRoot>("nopcodeserver", "/sys/servers/collide");
        collMgr = make<hxCollisionMgr>("hxcollisionmgr", "/sys/servers/hxcollmgr");
        make<hxPickServer>("hxpickserver", "/sys/servers/pick");
        gui = make<hxGUIServer>("hxguisrv", "/sys/servers/gui");
        make<n3DNode>("n3dnode", "/usr/share/scene");
        make<n3DNode>("n3dnode", "/usr/share/scene/camera");
        time = kernel->GetTimeServer();
        time->SetManual(true);
        time->SetTime(0.0);
        run("set calls {}");
        for (const char* p : {"student_left", "student_right", "student_stop", "teacher_left", "teacher_right",
                              "teacher_stop", "playRewardSound"})
            run(std::string("proc ") + p + " {} { lappend ::calls " + p + " }");
    }
    void TearDown() override {
        delete kernel;
        kernel = nullptr;
        if (unsigned id = nProcessTimerId().exchange(0)) nTimeKillEvent(id);
        nTimerSetManual(false);
    }

    template <class T>
    T* make(const char* cls, const char* path) {
        return static_cast<T*>(kernel->New(cls, path, "nroot"));
    }
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }
    // A sound type folder whose load.tcl builds a box and a silent sound.
    void soundType(const std::string& name) {
        std::string dir = own.file("sndobj/" + name);
        std::filesystem::create_directories(dir);
        ntest::writeFile(dir + "/load.tcl",
                         "new nshadernode shader\n"
                         "new nmeshnode mesh\n"
                         "mesh.setfilename " + own.file("box.obj") + "\n"
                         "new n3dnode sndpos\n"
                         "new nsoundnode sndpos/snd\n");
    }
    void worldScripts() {
        std::string dir = own.file("world");
        std::filesystem::create_directories(dir);
        std::string feet = "new n3dnode left\nnew nsoundnode left/snd\nnew n3dnode right\nnew nsoundnode right/snd\n";
        ntest::writeFile(dir + "/student_avatar.tcl", feet);
        ntest::writeFile(dir + "/teacher_avatar.tcl", feet);
        ntest::writeFile(dir + "/avatar_audio.tcl",
                         "if {![exists /usr/local/scene/sounds/ping/snd]} {\n"
                         "    new nsoundnode /usr/local/scene/sounds/ping/snd\n}\n");
        ntest::writeFile(dir + "/gui_toolbar.tcl", "");
    }
    // The Tcl list of world procedures run so far, and a fresh one.
    std::string calls() {
        std::string c = run("set calls");
        run("set calls {}");
        return c;
    }
    // The objects and the link that a world of Echowalk makes.
    void echowalkObjects(bool localLink = true, const char* appClass = "ewapp") {
        link = make<RecLink>("reclink", "/sys/ew/link");
        link->local = localLink;
        loader = make<ewSndObjLoader>("ewsndobjloader", "/sys/ew/sol");
        // The world under /usr/local/scene is drawn through a link.
        make<nRoot>("nlinknode", "/usr/share/scene/world");
        run("/usr/share/scene/world.settarget /usr/local/scene");
        app = make<ewApp>(appClass, "/sys/ew/app");
        inputHandler = make<ewInputHandler>("ewinputhandler", "/sys/handlers/input");
        render = make<ewRenderHandler>("ewrenderhandler", "/observer");
        render->SetSleep(0.0f);
        render->StartSingleStep();
    }
    // One main-loop iteration at time t (seconds), with the safe point.
    void frameAt(double t) {
        time->SetTime(t);
        EXPECT_TRUE(render->RenderSingleStep());
    }
    // Frames every dt seconds from the current time for 'seconds'.
    void frames(double seconds, double dt = 0.02) {
        double t0 = time->GetTime();
        for (double t = dt; t <= seconds + 1e-9; t += dt) frameAt(t0 + t);
    }
    // One input tick (the test thread stands in for the timer thread).
    void tick() { render->tick(); }
    // A named button in the next tick.
    void button(const char* input, const char* name) { this->input->Map(input, name); }

    ntest::TempDir own{"ew"};
    nKernelServer* kernel = nullptr;
    nFileServer2* files = nullptr;
    nTclServer* script = nullptr;
    nGfxServer* gfx = nullptr;
    nInputServer* input = nullptr;
    hxCollisionMgr* collMgr = nullptr;
    hxGUIServer* gui = nullptr;
    nTimeServer* time = nullptr;
    RecLink* link = nullptr;
    ewSndObjLoader* loader = nullptr;
    ewApp* app = nullptr;
    ewInputHandler* inputHandler = nullptr;
    ewRenderHandler* render = nullptr;
};

}  // namespace ewtest

#endif
