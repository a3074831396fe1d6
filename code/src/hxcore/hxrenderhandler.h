#ifndef HX_RENDERHANDLER_H
#define HX_RENDERHANDLER_H
// hxRenderHandler ("hxrenderhandler"): the main loop of every application
// of the framework (Rollway has its own twin, rwAvatar).
//
// A world script makes the handler (or an application's subclass) at
// "/observer" and sends "/observer.start".  Start then runs on the main
// thread until the loop ends; every iteration (trigger) is:
//
//   script server Trigger          (false ends the loop)
//   an end signal came?            (SIGINT, SIGTERM, SIGHUP: Stop, as Esc
//                                   does, and the loop ends, also paused)
//   heartbeat procedure            "PROC TIME" (time in seconds, "%f")
//   input handler trigger          (input scripts)
//   -- while paused, nothing more: no frame, no sleep --
//   menu server trigger
//   stop requested?                (ends the loop)
//   graphics server Trigger        (false ends the loop)
//   time server step, collision manager trigger
//   preRender(); render_frame(t); postRender()
//
// and render_frame is: BeginScene (false: skip the frame, no sleep), audio
// BeginScene, particles, the camera (the node "camera" under the scene
// root, else the identity moved to (0, 5, 5)) as the viewer, the floor
// grid, collision drawing, the scene tree, sceneRender(view), the GUI, the
// console, audio EndScene, EndScene, then the sleep (none when <= 0).
//
// Meanwhile the process-wide 10 ms timer (one per process, shared with the
// wheelchair avatar: nProcessTimerId) runs tick() on the timer thread:
// preInput(), the kernel trigger and the input handler's handleInput()
// (with the in-tick flag set), postInput().  Ticks go to the most recently
// made main-loop object, from its Initialize on (the kernel calls it once
// the whole object, subclass included, is constructed; never earlier, or a
// running timer would tick a subclass whose members are not made yet); a
// destroyed handler is never ticked.
//
// Start ends with: the render-context notice, paused := true, the timer
// stopped (its thread joined, so no tick runs any more; a timer that was
// already running when Start began is removed too), the display closed.
// Paused stays true afterwards.
//
// Optional collaborators (input handler, GUI, menu server, collision
// manager, particle and special-effects servers, audio server) are looked
// up by path and skipped while absent; see hxloopparts.h.  The graphics
// server, console, script server, scene graph, channel server and scene
// root are required: a missing one ends the program with the null-reference
// report.
//
// Threads: trigger, render_frame and the hooks pre/postRender, sceneRender,
// pre/postLoop run on the main thread; tick, preInput and postInput on the
// timer thread.  The flags both threads read (paused, in tick, stop
// requested) are atomic.

#include <atomic>
#include <string>

#include "hxcore/hxinputhandler.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"
#include "timer/nticktarget.h"

class n3DNode;
class nChannelServer;
class nConServer;
class nGfxServer;
class nSceneGraph2;
class nScriptServer;

class hxRenderHandler : public nRoot, public nTickTarget {
public:
    hxRenderHandler();
    ~hxRenderHandler() override;

    void Initialize() override;

    // ---- hooks for applications (empty here) ----
    // Timer thread, before and after the tick's triggers.
    virtual void preInput();
    virtual void postInput();
    // Main thread, around render_frame.
    virtual void preRender();
    // Main thread, after the scene and before the GUI, with the frame's view.
    virtual void sceneRender(matrix44& view);
    virtual void postRender();
    // Before the loop (and in StartSingleStep), after the loop.
    virtual void preLoop();
    virtual void postLoop();

    // ---- settings and control ----
    // Seconds slept after each rendered frame (default 0.01; <= 0: none).
    virtual void SetSleep(float s);
    virtual float GetSleep();
    // Floor grid (default on).
    virtual void SetGrid(bool b);
    virtual bool GetGrid();
    // Run the main loop; false when the timer could not be set up.
    virtual bool Start();
    // Ask the loop to end (seen at the next iteration that is not paused).
    virtual void Stop();
    // Prepare stepping by hand: no loop, no timer.
    virtual void StartSingleStep();
    // One iteration (trigger()); false when the loop would end.
    virtual bool RenderSingleStep();
    // One frame at time t (render_frame).
    virtual void RenderFrame(float t);
    // Stored only.
    virtual void setFreeze(bool b);
    virtual void SetPause(bool b);
    // Procedure run every iteration with the time as its one argument;
    // empty: none.  The name is one command word.
    virtual void setHeartBeatFunc(const char* name);

    // ---- the loop ----
    // Timer thread: one input tick.
    virtual void tick();
    // Main thread: one iteration; false ends the loop.
    virtual bool trigger();
    virtual void render_grid(nGfxServer* gfx, matrix44& view);
    virtual void render_node(n3DNode* node, matrix44& view, float t);
    virtual void render_frame(float t);

    // nTickTarget: the process-wide timer's callback lands here.
    void OnTimerTick() override;

    // State (for applications and tests).
    bool GetPause() const { return paused.load(); }
    bool GetFreeze() const { return freeze; }
    bool IsStopRequested() const { return stopRequested.load(); }
    bool IsInTick() const { return inTick.load(); }
    const std::string& GetHeartBeatFunc() const { return heartBeatFunc; }
    int GetTimeChannel() const { return timeChannel; }
    int GetGTimeChannel() const { return gtimeChannel; }

    // The most recently made render handler, set by Initialize (null once it
    // is gone).
    static std::atomic<hxRenderHandler*> instance;
    static nKernelServer* kernelServer;

protected:
    // The sleep after a frame (tests count these calls).
    virtual void sleepAfterFrame(double seconds);

    nAutoRef<nGfxServer> refGfx;
    nAutoRef<hxInputHandler> refInputHandler;
    nAutoRef<nConServer> refConsole;
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nSceneGraph2> refSceneGraph;
    nAutoRef<nChannelServer> refChannel;
    nAutoRef<nRoot> refParticle;
    nAutoRef<nRoot> refSpecialFx;
    nAutoRef<n3DNode> refSceneRoot;
    nAutoRef<n3DNode> refCamera;
    nAutoRef<nRoot> refGui;
    nAutoRef<nRoot> refCollMgr;
    nAutoRef<nRoot> refMenu;
    nAutoRef<nRoot> refAudio;

    double sleep = 0.01;
    bool grid = true;
    std::atomic<bool> stopRequested{false};
    int timeChannel = 0;
    int gtimeChannel = 0;
    std::string heartBeatFunc;
    std::atomic<bool> paused{false};
    bool freeze = false;
    std::atomic<bool> inTick{false};

private:
    void runHeartBeat();
    // An end signal came (os/nendsignal.h): the loop stops as on Esc.
    bool endedBySignal();
    void stopTimer();
};

bool n_hxrenderhandler_init(nClass* cl, nKernelServer* ks);
void* n_hxrenderhandler_new();

#endif
