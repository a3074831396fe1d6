/*
 * Recording subclasses write a line into the graphics server's call log, and those with a working
 * base class then run its behaviour, so one list shows the order of events across objects. SetUp
 * builds a fresh kernel, registers these classes under names of their own and creates the servers
 * at fixed paths; a test adds the optional collaborators and the handler itself. Lines travel
 * through note(), which finds the log by way of traceGfx and drops them while that pointer is
 * null. Ticks may come from the timer thread while the loop runs on the test's thread, so counters
 * and switches that both touch are atomics.
 */
#ifndef HXCORE_LOOPTEST_H
#define HXCORE_LOOPTEST_H
// Shared fixture for the frame-loop tests: a kernel whose collaborators
// note what they are asked to do into one trace, the recording graphics
// server's call log.  Graphics calls appear there as the server records
// them ("Trigger", "BeginScene", "SetMatrix 0", ...); everything else is
// noted with a prefix ("script.Trigger", "input.trigger", "sg.Attach
// scene", "gui.render", ...).  The handler under test is a "rechandler"
// whose hooks note themselves and whose sleep is only noted.
//
// Time is manual and the process-wide timer is manual unless a test says
// otherwise.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "gfx/nconserver.h"
#include "gfx/nnullgfxserver.h"
#include "hxcore/hxinputhandler.h"
#include "hxcore/hxloopparts.h"
#include "hxcore/hxrenderhandler.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "script/ntclserver.h"
#include "time/nchannelserver.h"
#include "time/ntimeserver.h"
#include "timer/nmmtimer.h"
#include "timer/nticktarget.h"

namespace looptest {

class RecGfx;
// The trace's owner (the graphics server of the running test).
inline std::atomic<RecGfx*> traceGfx{nullptr};
// Declared here but defined below the recording classes: its body needs RecGfx complete, while
// inline hooks before that point already call it.
void note(const std::string& line);

// Set while a test's tick work runs on the timer thread.
inline std::atomic<bool> tickWorkRunning{false};

class RecGfx : public nNullGfxServer {
public:
    // Gives note() and the v_note_s script command a public way to the recording of the base
    // class.
    void Note(const std::string& line) { record(line); }
    // A test may have it pass for a server that draws.
    const char* GetBackendName() const override { return backend.c_str(); }
    // GetBackendName hands out a pointer into this string, so a pointer taken earlier may go stale
    // once a test assigns another name.
    std::string backend = "null";
    // Samples the flag once, before the base closes anything: it catches tick work that is under
    // way when closing begins, not work that starts later during the close.
    void CloseDisplay() override {
        if (tickWorkRunning.load()) tickRanWhileClosing = true;
        nNullGfxServer::CloseDisplay();
    }
    // Sticks once set, so a test can read it after Start has returned.
    std::atomic<bool> tickRanWhileClosing{false};
};

// A scene node that notes the render-context notices.
class RecNode : public n3DNode {
public:
    void RenderContextCreated(int rc) override {
        note("node.RenderContextCreated " + std::to_string(rc));
        n3DNode::RenderContextCreated(rc);
    }
    void RenderContextDestroyed(int rc) override {
        note("node.RenderContextDestroyed " + std::to_string(rc));
        n3DNode::RenderContextDestroyed(rc);
    }
};

class RecScript : public nTclServer {
public:
    bool Trigger() override {
        note("script.Trigger");
        return nTclServer::Trigger();
    }
};

class RecSceneGraph : public nSceneGraph2 {
public:
    // The view is copied as well as noted, so a test can check the matrix the loop passed in,
    // which the trace line leaves out.
    bool BeginScene(const matrix44& v) override {
        note("sg.BeginScene");
        lastView = v;
        return nSceneGraph2::BeginScene(v);
    }
    void Attach(nVisNode* node, int rc) override {
        note(std::string("sg.Attach ") + (node ? node->GetName() : "null"));
        lastAttached = node;
        nSceneGraph2::Attach(node, rc);
    }
    void EndScene(bool render) override {
        note("sg.EndScene");
        // What the graph draws is the scene tests' business, not ours.
        nGfxServer* gfx = traceGfx.load();
        // The note above has to come before this, because it goes into the same log whose
        // recording is paused here.
        if (gfx) gfx->SetRecording(false);
        nSceneGraph2::EndScene(render);
        if (gfx) gfx->SetRecording(true);
    }
    matrix44 lastView;
    nVisNode* lastAttached = nullptr;
};

class RecInput : public hxInputHandler {
public:
    void handleInput() override {
        note("input.handleInput");
        hxInputHandler::handleInput();
    }
    void trigger() override {
        note("input.trigger");
        // Runs before the base trigger, so a pause or stop requested by the hook is in place
        // before the real input handling of that iteration.
        if (onTrigger) onTrigger();
        hxInputHandler::trigger();
    }
    std::function<void()> onTrigger;
};

// nRoot lets the kernel create the object at a path, and hxLoopGui supplies the call that is
// noted. The menu, collision, particle and effects classes below are built the same way, and their
// hooks only note.
class RecGui : public nRoot, public hxLoopGui {
public:
    void render() override { note("gui.render"); }
};
class RecMenu : public nRoot, public hxLoopMenu {
public:
    void trigger() override { note("menu.trigger"); }
};
class RecColl : public nRoot, public hxLoopCollision {
public:
    void trigger() override { note("coll.trigger"); }
    void visualize() override { note("coll.visualize"); }
};
class RecParticles : public nRoot, public hxLoopParticles {
public:
    void Trigger() override { note("particle.Trigger"); }
    void EndLoop() override { note("particle.EndLoop"); }
};
class RecFx : public nRoot, public hxLoopSpecialFx {
public:
    void BeginAttach() override { note("fx.BeginAttach"); }
    // The line tells whether a scene graph was passed, so a loop running without one can be told
    // apart in the trace.
    void EndAttach(nSceneGraph2* sg) override { note(sg ? "fx.EndAttach sg" : "fx.EndAttach null"); }
};

// preInput and postInput belong to the tick and may run on the timer thread; the render and loop
// hooks run on the thread that called Start. That is why ticks, preInputs and noteTicks are atomic
// while frames, sleeps and lastView are plain.
class RecHandler : public hxRenderHandler {
public:
    void preInput() override {
        ++preInputs;
        if (noteTicks) note("preInput");
    }
    void postInput() override {
        // Counted before tickWork runs: a test that reads 8 here may still find the work of the
        // eighth tick in progress.
        ++ticks;
        if (noteTicks) note("postInput");
        if (tickWork) tickWork();
    }
    void preRender() override {
        note("preRender");
        // Raised before the hook is called, so the first frame is passed as 1.
        ++frames;
        if (onPreRender) onPreRender(frames);
    }
    void sceneRender(matrix44& view) override {
        note("sceneRender");
        lastView = view;
    }
    void postRender() override { note("postRender"); }
    void preLoop() override { note("preLoop"); }
    void postLoop() override { note("postLoop"); }

    std::function<void(int frame)> onPreRender;
    // Assign it before ticks can arrive, since a std::function must not be changed while another
    // thread calls it.
    std::function<void()> tickWork;  // timer thread
    std::atomic<int> ticks{0};
    std::atomic<int> preInputs{0};
    std::atomic<bool> noteTicks{true};
    // When false the loop does not wait between frames, which suits tests that fire the timer by
    // hand; tests on the real timer set it to true.
    bool realSleep = false;
    int frames = 0;
    int sleeps = 0;
    matrix44 lastView;

protected:
    void sleepAfterFrame(double s) override {
        ++sleeps;
        if (realSleep) {
            hxRenderHandler::sleepAfterFrame(s);
            return;
        }
        char buf[64];
        // %g keeps six significant digits, so 0.002f widened to double still reads "sleep 0.002".
        snprintf(buf, sizeof(buf), "sleep %g", s);
        note(buf);
    }
};

// The pointer is loaded once, so the null test and the call use the same value even if it is
// cleared in between.
inline void note(const std::string& line) {
    if (RecGfx* g = traceGfx.load()) g->Note(line);
}

// Puts the class under the script class named by super, which has to match the C++ base: RecScript
// derives from nTclServer and so passes "ntclserver". The empty command block adds no commands of
// its own.
template <class T>
bool initAs(nClass* cl, nKernelServer* ks, const char* super) {
    ks->AddClass(super, cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}

// Lets a test's script write a line into the trace, so the moment the script ran can be compared
// with the calls around it.
inline void c_note(void* o, nCmd* c) { n_self<RecGfx>(o)->Note(c->In()->GetS()); }

inline void registerTestClasses(nKernelServer* ks) {
    // Spelled out instead of using initAs because this class adds a script command between
    // BeginCmds and EndCmds.
    ks->AddModule("recgfx",
                  [](nClass* cl, nKernelServer* k) {
                      k->AddClass("nnullgfxserver", cl);
                      cl->BeginCmds();
                      cl->AddCmd("v_note_s", N_FOURCC('N', 'O', 'T', 'E'), c_note);
                      cl->EndCmds();
                      return true;
                  },
                  nullptr, [] { return n_new_object<RecGfx>(); });
    ks->AddModule("recscript", [](nClass* cl, nKernelServer* k) { return initAs<RecScript>(cl, k, "ntclserver"); },
                  nullptr, [] { return n_new_object<RecScript>(); });
    ks->AddModule("recsg", [](nClass* cl, nKernelServer* k) { return initAs<RecSceneGraph>(cl, k, "nscenegraph2"); },
                  nullptr, [] { return n_new_object<RecSceneGraph>(); });
    ks->AddModule("recinput", [](nClass* cl, nKernelServer* k) { return initAs<RecInput>(cl, k, "hxinputhandler"); },
                  nullptr, [] { return n_new_object<RecInput>(); });
    ks->AddModule("recgui", [](nClass* cl, nKernelServer* k) { return initAs<RecGui>(cl, k, "nroot"); }, nullptr,
                  [] { return n_new_object<RecGui>(); });
    ks->AddModule("recmenu", [](nClass* cl, nKernelServer* k) { return initAs<RecMenu>(cl, k, "nroot"); }, nullptr,
                  [] { return n_new_object<RecMenu>(); });
    ks->AddModule("reccoll", [](nClass* cl, nKernelServer* k) { return initAs<RecColl>(cl, k, "nroot"); }, nullptr,
                  [] { return n_new_object<RecColl>(); });
    ks->AddModule("recparticles", [](nClass* cl, nKernelServer* k) { return initAs<RecParticles>(cl, k, "nroot"); },
                  nullptr, [] { return n_new_object<RecParticles>(); });
    ks->AddModule("recfx", [](nClass* cl, nKernelServer* k) { return initAs<RecFx>(cl, k, "nroot"); }, nullptr,
                  [] { return n_new_object<RecFx>(); });
    ks->AddModule("recnode", [](nClass* cl, nKernelServer* k) { return initAs<RecNode>(cl, k, "n3dnode"); }, nullptr,
                  [] { return n_new_object<RecNode>(); });
    ks->AddModule("rechandler",
                  [](nClass* cl, nKernelServer* k) { return initAs<RecHandler>(cl, k, "hxrenderhandler"); }, nullptr,
                  [] { return n_new_object<RecHandler>(); });
}

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that nothing created below can start a real timer.
        nTimerSetManual(true);
        kernel = new nKernelServer;
        registerTestClasses(kernel);
        script = make<RecScript>("recscript", "/sys/servers/script");
        script->SetFailOnError(false);
        gfx = make<RecGfx>("recgfx", "/sys/servers/gfx");
        gfx->OpenDisplay();
        // Notes made before this assignment are dropped; the server's own calls do not pass
        // through note() and do not depend on it.
        traceGfx = gfx;
        sg = make<RecSceneGraph>("recsg", "/sys/servers/sgraph2");
        input = make<nInputServer>("ninputserver", "/sys/servers/input");
        console = make<nConServer>("nconserver", "/sys/servers/console");
        scene = make<n3DNode>("n3dnode", "/usr/share/scene");
        time = kernel->GetTimeServer();
        time->SetManual(true);
        channels = static_cast<nChannelServer*>(kernel->Lookup("/sys/servers/channel"));
    }
    void TearDown() override {
        // Cleared before the kernel goes, so that a note made while objects are being destroyed
        // cannot reach a graphics server that is already gone.
        traceGfx = nullptr;
        delete kernel;
        kernel = nullptr;
        // Whatever a test left running goes with it.
        if (unsigned id = nProcessTimerId().exchange(0)) nTimeKillEvent(id);
        nTimerSetManual(false);
    }
    template <class T>
    T* make(const char* cls, const char* path) {
        // The cast is unchecked: the class name has to be one whose objects really are a T.
        return static_cast<T*>(kernel->New(cls, path, "nroot"));
    }
    RecHandler* handler(const char* path = "/observer") { return make<RecHandler>("rechandler", path); }
    // Every optional collaborator at its path.
    void addOptionals() {
        make<RecInput>("recinput", "/sys/handlers/input");
        make<RecGui>("recgui", "/sys/servers/gui");
        make<RecMenu>("recmenu", "/sys/servers/menuserver");
        make<RecColl>("reccoll", "/sys/servers/hxcollmgr");
        make<RecParticles>("recparticles", "/sys/servers/particle");
        make<RecFx>("recfx", "/sys/servers/specialfx");
    }
    // A failing script marks the test as failed but does not end it, and the caller still gets the
    // text in r.
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }
    std::vector<std::string> calls() { return gfx->GetCalls(); }
    // The trace without the graphics server's own calls (lines with a
    // prefix, and the loop's hooks).
    std::vector<std::string> noted() {
        std::vector<std::string> out;
        for (auto& c : gfx->GetCalls()) {
            // A dot anywhere keeps a line, as in "script.Trigger"; rfind(x, 0) == 0 is a prefix
            // test. "sceneRender" stays by its prefix, while "BeginScene" and "Trigger" are left
            // out.
            if (c.find('.') != std::string::npos || c.rfind("pre", 0) == 0 || c.rfind("post", 0) == 0 ||
                c.rfind("scene", 0) == 0 || c.rfind("heartbeat", 0) == 0 || c.rfind("sleep", 0) == 0)
                out.push_back(c);
        }
        return out;
    }

    // These objects live in the kernel and are deleted with it, so the pointers are not valid
    // after TearDown.
    nKernelServer* kernel = nullptr;
    RecScript* script = nullptr;
    RecGfx* gfx = nullptr;
    RecSceneGraph* sg = nullptr;
    nInputServer* input = nullptr;
    nConServer* console = nullptr;
    n3DNode* scene = nullptr;
    nTimeServer* time = nullptr;
    nChannelServer* channels = nullptr;
};

}  // namespace looptest

#endif
