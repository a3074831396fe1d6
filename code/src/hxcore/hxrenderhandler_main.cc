#include "hxcore/hxrenderhandler.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "audio/naudioserver.h"
#include "gfx/nconserver.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxframe.h"
#include "hxcore/hxloopparts.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "script/nscriptserver.h"
#include "time/nchannelserver.h"
#include "time/ntimeserver.h"
#include "timer/nmmtimer.h"

nKernelServer* hxRenderHandler::kernelServer = nullptr;
std::atomic<hxRenderHandler*> hxRenderHandler::instance{nullptr};

namespace {

nTimeServer* timeServer() {
    nKernelServer* ks = nKernelServer::ks;
    nTimeServer* t = ks ? ks->GetTimeServer() : nullptr;
    if (!t) n_error_at("hxrenderhandler_main", __LINE__, "no time server");
    return t;
}


}  // namespace

hxRenderHandler::hxRenderHandler()
    : refGfx("/sys/servers/gfx"),
      refInputHandler("/sys/handlers/input"),
      refConsole("/sys/servers/console"),
      refScript("/sys/servers/script"),
      refSceneGraph("/sys/servers/sgraph2"),
      refChannel("/sys/servers/channel"),
      refParticle("/sys/servers/particle"),
      refSpecialFx("/sys/servers/specialfx"),
      refSceneRoot("/usr/share/scene"),
      refCamera("/usr/share/scene/camera"),
      refGui("/sys/servers/gui"),
      refCollMgr("/sys/servers/hxcollmgr"),
      refMenu("/sys/servers/menuserver"),
      refAudio("/sys/servers/audio") {
    // A failing script line must not end the program.
    refScript->SetFailOnError(false);
}

hxRenderHandler::~hxRenderHandler() {
    // Never tick a handler that is going away.
    Forget();
    hxRenderHandler* self = this;
    instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void hxRenderHandler::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : std::vector<nAutoRefBase*>{&refGfx, &refInputHandler, &refConsole, &refScript,
                                                      &refSceneGraph, &refChannel, &refParticle, &refSpecialFx,
                                                      &refSceneRoot, &refCamera, &refGui, &refCollMgr, &refMenu,
                                                      &refAudio}) {
        r->setowner(owner.c_str());
    }
    // The ticks come here from now on.  Not in the constructor: a timer
    // that already runs would tick an application's handler before its own
    // constructor has made its members.
    instance.store(this, std::memory_order_release);
    MakeCurrent();
}

// ---------------------------------------------------------------------------
// Hooks

void hxRenderHandler::preInput() {}
void hxRenderHandler::postInput() {}
void hxRenderHandler::preRender() {}
void hxRenderHandler::sceneRender(matrix44&) {}
void hxRenderHandler::postRender() {}
void hxRenderHandler::preLoop() {}
void hxRenderHandler::postLoop() {}

// ---------------------------------------------------------------------------
// Settings

void hxRenderHandler::SetSleep(float s) { sleep = s; }
float hxRenderHandler::GetSleep() { return (float)sleep; }
void hxRenderHandler::SetGrid(bool b) { grid = b; }
bool hxRenderHandler::GetGrid() { return grid; }
void hxRenderHandler::setFreeze(bool b) { freeze = b; }
void hxRenderHandler::SetPause(bool b) { paused.store(b); }
void hxRenderHandler::setHeartBeatFunc(const char* name) { heartBeatFunc = name ? name : ""; }

void hxRenderHandler::sleepAfterFrame(double seconds) { n_sleep(seconds); }

// ---------------------------------------------------------------------------
// The loop

bool hxRenderHandler::Start() {
    stopRequested = false;
    paused = false;

    nTimeServer* ts = timeServer();
    ts->ResetTime();
    ts->StartTime();

    timeChannel = refChannel->GenChannel("time");
    gtimeChannel = refChannel->GenChannel("gtime");

    // One timer per process: a running one (of another loop) is used as it is.
    if (nProcessTimerId().load() == 0) {
        unsigned r = nTimeBeginPeriod(1);
        nProcessTimerResult() = r;
        if (r != 0) {
            n_warn("Timer resolution could not be set.");
            return false;
        }
        unsigned id = nTimeSetEvent(10, 1, nTickTargetProc, 0, N_TIME_PERIODIC);
        nProcessTimerId() = id;
        if (id == 0) {
            n_warn("Timer could not be started.");
            return false;
        }
    }

    // A script may delete this object while the loop runs: keep it alive
    // until the loop is over.
    AddRef();

    refSceneRoot->RenderContextCreated(0);
    preLoop();
    {
        // While the loop runs, Ctrl-C, a closed terminal or a kill ends it
        // as Esc does (trigger), and the program goes on to its end.
        nEndSignalScope endSignals;
        while (trigger()) {
        }
    }
    postLoop();
    refSceneRoot->RenderContextDestroyed(0);

    // No tick may run from here on: the timer's thread is joined before the
    // display closes (and before this object can go away).
    paused = true;
    stopTimer();
    while (inTick.load()) n_sleep(0.01);

    n_printf("-- hxRenderHandler::Start   EndMainLoop\n");
    refGfx->CloseDisplay();

    if (hxLoopParticles* p = hxLoopPart<hxLoopParticles>(refParticle.getOrNull())) p->EndLoop();

    Release();
    return true;
}

void hxRenderHandler::stopTimer() {
    unsigned id = nProcessTimerId().exchange(0);
    if (id == 0) return;
    unsigned r = nTimeKillEvent(id);
    nProcessTimerResult() = r;
    if (r != 0) n_warn("Timer not shut down");
    r = nTimeEndPeriod(1);
    nProcessTimerResult() = r;
    if (r != 0) n_warn("timeEndPeriod failed");
}

void hxRenderHandler::Stop() {
    n_printf("\n-- hxRenderHandler::Stop called\n");
    stopRequested = true;
    timeServer()->StopTime();
}

bool hxRenderHandler::endedBySignal() {
    // The stop a person's Esc makes, also while paused.
    return hxEndSignalEndsLoop(stopRequested.load(), "hxRenderHandler", "the loop ends", [this] { Stop(); });
}

void hxRenderHandler::StartSingleStep() {
    timeServer()->StartTime();
    preLoop();
    timeChannel = refChannel->GenChannel("time");
    gtimeChannel = refChannel->GenChannel("gtime");
    stopRequested = false;
}

bool hxRenderHandler::RenderSingleStep() { return trigger(); }

void hxRenderHandler::RenderFrame(float t) { render_frame(t); }

void hxRenderHandler::OnTimerTick() { tick(); }

void hxRenderHandler::tick() {
    if (paused.load() || inTick.load()) return;
    preInput();
    inTick = true;
    if (nKernelServer* ks = nKernelServer::ks) ks->Trigger();
    if (hxInputHandler* input = refInputHandler.getOrNull()) input->handleInput();
    inTick = false;
    postInput();
}

void hxRenderHandler::runHeartBeat() {
    // The world script's own words, then the time: a heartbeat may be a
    // command prefix.
    std::string result;
    refScript->Run(hxHeartbeatLine(heartBeatFunc, timeServer()->GetTime()), result);
}

bool hxRenderHandler::trigger() {
    if (!refScript->Trigger()) return false;
    if (endedBySignal()) return false;
    if (!heartBeatFunc.empty()) runHeartBeat();
    if (hxInputHandler* input = refInputHandler.getOrNull()) input->trigger();
    if (paused.load()) return true;

    if (hxLoopMenu* menu = hxLoopPart<hxLoopMenu>(refMenu.getOrNull())) menu->trigger();
    if (stopRequested.load()) return false;
    if (!refGfx->Trigger()) return false;

    nTimeServer* ts = timeServer();
    ts->Trigger();
    (void)ts->GetFrameTime();

    if (hxLoopCollision* coll = hxLoopPart<hxLoopCollision>(refCollMgr.getOrNull())) coll->trigger();

    float t = (float)ts->GetTime();
    preRender();
    render_frame(t);
    postRender();
    return true;
}

void hxRenderHandler::render_frame(float t) {
    nGfxServer* gfx = refGfx.get();
    refSceneGraph.get();
    nConServer* console = refConsole.get();
    nAudioServer* audio = dynamic_cast<nAudioServer*>(refAudio.getOrNull());

    if (!gfx->BeginScene()) return;
    if (audio) audio->BeginScene(t);
    if (hxLoopParticles* p = hxLoopPart<hxLoopParticles>(refParticle.getOrNull())) p->Trigger();

    matrix44 camera;
    if (n3DNode* cam = refCamera.getOrNull()) {
        cam->updateMatrix();
        camera = cam->GetM();
    } else {
        camera.translate(vector3(0.0f, 5.0f, 5.0f));
    }
    gfx->SetMatrix(N_MXM_VIEWER, camera);

    matrix44 view = camera;
    view.invert_simple();

    if (grid) render_grid(gfx, view);
    if (hxLoopCollision* coll = hxLoopPart<hxLoopCollision>(refCollMgr.getOrNull())) coll->visualize();
    render_node(refSceneRoot.get(), view, t);
    sceneRender(view);
    if (hxLoopGui* gui = hxLoopPart<hxLoopGui>(refGui.getOrNull())) gui->render();
    console->Render();
    if (audio) audio->EndScene();
    gfx->EndScene();

    if (sleep > 0.0) sleepAfterFrame(sleep);
}

void hxRenderHandler::render_node(n3DNode* node, matrix44& view, float t) {
    hxLoopSpecialFx* fx = hxLoopPart<hxLoopSpecialFx>(refSpecialFx.getOrNull());
    hxRenderSceneTree(refChannel.get(), timeChannel, gtimeChannel, refSceneGraph.get(), fx, node, view, t);
}

void hxRenderHandler::render_grid(nGfxServer* gfx, matrix44& view) { hxRenderFloorGrid(gfx, view); }
