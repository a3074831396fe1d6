// rwAvatar: construction, the main loop, the tick and the matrix exchange.

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "gfx/nconserver.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxframe.h"
#include "hxcore/hxloopparts.h"
#include "hxdataserver.h"
#include "input/ninputserver.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "rwavatar.h"
#include "rwavatarlinks.h"
#include "rwroller.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "script/nscriptserver.h"
#include "time/nchannelserver.h"
#include "time/ntimeserver.h"
#include "timer/nmmtimer.h"

nKernelServer* rwAvatar::kernelServer = nullptr;

namespace {

const char* const kVarPaths[] = {
    "/sys/var/tmp_JX", "/sys/var/tmp_JY", "/sys/var/tmp_LV", "/sys/var/tmp_AV", "/sys/var/tmp_LP",
    "/sys/var/tmp_AP", "/sys/var/tmp_XP", "/sys/var/tmp_YP", "/sys/var/tmp_ZP", "/sys/var/tmp_DEBUG",
};

const char* const kWarnSource = "rwavatar_main";

}  // namespace

rwAvatar::rwAvatar()
    : refGfx("/sys/servers/gfx"),
      refInput("/sys/servers/input"),
      refConsole("/sys/servers/console"),
      refScript("/sys/servers/script"),
      refSceneGraph("/sys/servers/sgraph2"),
      refChannel("/sys/servers/channel"),
      refParticle("/sys/servers/particle"),
      refSpecialFx("/sys/servers/specialfx"),
      refColMap("/sys/servers/colmap"),
      refNetwork("/sys/network"),
      refTracker("/sys/servers/tracker"),
      refRoller("/sys/servers/roller"),
      refData("/sys/servers/data"),
      refSceneRoot("/usr/share/scene"),
      refAvModel("/usr/share/scene/avmodel"),
      refAvatar("/usr/share/avatar"),
      refCamera("/usr/share/avatar/camera"),
      refLookAt("/usr/share/avatar/lookat"),
      refGui("/sys/servers/gui"),
      refCollMgr("/sys/servers/hxcollmgr"),
      refChat("/sys/servers/chat"),
      refMenu("/sys/servers/menuserver"),
      refAudio("/sys/servers/audio"),
      links(&rwAvatarLinks::standard()) {
    for (int i = 0; i < VAR_NUM; ++i) {
        vars[i].set(kVarPaths[i]);
        varQueued[i].store(false);
    }
    nAutoRefBase* refs[] = {&refGfx,    &refInput,  &refConsole,  &refScript,  &refSceneGraph, &refChannel,
                            &refParticle, &refSpecialFx, &refColMap, &refNetwork, &refTracker, &refRoller,
                            &refData,   &refSceneRoot, &refAvModel, &refAvatar, &refCamera, &refLookAt,
                            &refGui,    &refCollMgr, &refChat,   &refMenu,   &refAudio};
    for (nAutoRefBase* r : refs) r->setowner("rwavatar");
    refScript->SetFailOnError(false);
    if (refRoller.isvalid() && refRoller.getOrNull()->IsA("rwroller")) {
        static_cast<rwRoller*>(refRoller.getOrNull())->init();
    }
    // The ticks come here from now on (a running timer ticks this object as
    // soon as it is current, so it is made current once it is complete).
    MakeCurrent();
}

rwAvatar::~rwAvatar() {
    Forget();
    EndInterruptedFade();
}

void rwAvatar::SetSleep(float s) { sleepTime.store((double)s); }
double rwAvatar::GetSleep() { return sleepTime.load(); }
void rwAvatar::SetGrid(bool b) { grid.store(b); }
bool rwAvatar::GetGrid() { return grid.load(); }

void rwAvatar::SetLinPower(float p) {
    // The steering factor divides by the power: keep it positive.
    const float minPower = 0.001f;
    if (!(p >= minPower)) p = minPower;
    linPower.store(p);
}

void rwAvatar::AttachCamera() {
    refCamera.set("/usr/share/avatar/camera");
    cameraDetached.store(false);
}

void rwAvatar::DetachCamera() {
    refCamera.set("/usr/share/scene/free_camera");
    cameraDetached.store(true);
}

void rwAvatar::SetLinks(rwAvatarLinks* l) { links = l ? l : &rwAvatarLinks::standard(); }

int rwAvatar::GetChannel(int which) const {
    switch (which) {
        case 0: return chnTime;
        case 1: return chnGTime;
        case 2: return chnLinVel.load();
        case 3: return chnAngVel.load();
        default: return 0;
    }
}

matrix44 rwAvatar::GetBodyMatrix() {
    std::lock_guard<std::mutex> l(matrixMutex);
    return body.value;
}

void rwAvatar::SetBodyMatrix(const matrix44& m) {
    std::lock_guard<std::mutex> l(matrixMutex);
    body.value = m;
}

matrix44 rwAvatar::GetCameraMatrix() {
    std::lock_guard<std::mutex> l(matrixMutex);
    return camera.value;
}

matrix44 rwAvatar::GetLookAtMatrix() {
    std::lock_guard<std::mutex> l(matrixMutex);
    return lookAt.value;
}

void rwAvatar::SetLookMatrices(const matrix44& c, const matrix44& la) {
    std::lock_guard<std::mutex> l(matrixMutex);
    camera.value = c;
    lookAt.value = la;
}

// ---------------------------------------------------------------------------
// Engine variables and script lines
// ---------------------------------------------------------------------------

void rwAvatar::CreateVariables() {
    for (int i = 0; i < VAR_NUM; ++i) {
        if (!kernelServer->Lookup(kVarPaths[i])) kernelServer->New("nenv", kVarPaths[i], "nroot");
        vars[i].invalidate();
        varQueued[i].store(false);
    }
}

void rwAvatar::setVar(int which, float v) {
    nAutoRef<nEnv>& ref = vars[which];
    if (nEnv* e = ref.getOrNull()) {
        e->SetF(v);
        return;
    }
    // Missing (a script deleted it, or the loop was not started): make it
    // on the main thread, never here.
    if (kernelServer->IsMainThread()) {
        kernelServer->New("nenv", kVarPaths[which], "nroot");
        ref.invalidate();
        if (nEnv* e = ref.getOrNull()) e->SetF(v);
    } else if (!varQueued[which].exchange(true)) {
        runLine(nScriptServer::MergeWords({"new", "nenv", kVarPaths[which]}));
    }
}

void rwAvatar::runLine(const std::string& line) {
    nScriptServer* s = refScript.getOrNull();
    if (!s) return;
    std::string result;
    s->Run(line, result);
}

void rwAvatar::startSound(const char* path) {
    nRoot* o = kernelServer->Lookup(path);
    if (o && o->IsA("nsoundnode")) static_cast<nSoundNode*>(o)->Start();
}

// ---------------------------------------------------------------------------
// The main loop
// ---------------------------------------------------------------------------

bool rwAvatar::Start() {
    stopRequested.store(false);
    paused.store(false);

    nTimeServer* time = kernelServer->GetTimeServer();
    time->ResetTime();
    time->StartTime();

    nChannelServer* chn = refChannel.get();
    chnTime = chn->GenChannel("time");
    chnGTime = chn->GenChannel("gtime");
    chnLinVel.store(chn->GenChannel("lin_vel"));
    chnAngVel.store(chn->GenChannel("ang_vel"));

    CreateVariables();
    // The ticks start from where the world's script placed the chair: a
    // tick that runs before the first frame (it may place the chair among
    // the other users) is kept, not overridden by that place.
    SyncMatrices();

    std::atomic<unsigned>& timerId = nProcessTimerId();
    if (timerId.load() == 0) {
        unsigned r = nTimeBeginPeriod(1);
        nProcessTimerResult().store(r);
        if (r != 0) {
            n_warn_at(kWarnSource, __LINE__, "Timer resolution could not be set.");
            return false;
        }
        unsigned id = nTimeSetEvent(10, 1, nTickTargetProc, 0, N_TIME_PERIODIC);
        if (id == 0) {
            n_warn_at(kWarnSource, __LINE__, "Timer could not be started.");
            // The raised resolution goes with the timer that never ran.
            nTimeEndPeriod(1);
            return false;
        }
        timerId.store(id);
    }

    // A script may delete this object while the loop runs (a heartbeat, a
    // world script run by a portal): it stays alive until the loop is over.
    AddRef();

    refSceneRoot->RenderContextCreated(0);

    {
        // While the loop runs, Ctrl-C, a closed terminal or a kill ends the
        // session as Esc does (Trigger): the program saves it as usual.
        nEndSignalScope endSignals;
        while (Trigger()) {
        }
    }

    refSceneRoot->RenderContextDestroyed(0);

    // No tick may run once the world is cleared: pause and wait for a
    // running tick, then remove the timer, which joins its thread (a tick
    // that slipped past the pause test ends before the removal returns).
    paused.store(true);
    while (inTick.load()) n_sleep(0.01);

    n_printf("-- rwAvatar::Start   EndMainLoop\n");

    unsigned id = timerId.exchange(0);
    if (id != 0) {
        unsigned r = nTimeKillEvent(id);
        nProcessTimerResult().store(r);
        if (r != 0) n_warn_at(kWarnSource, __LINE__, "Timer not shut down");
        r = nTimeEndPeriod(1);
        nProcessTimerResult().store(r);
        if (r != 0) n_warn_at(kWarnSource, __LINE__, "timeEndPeriod failed");
    }
    while (inTick.load()) n_sleep(0.01);

    if (hxLoopParticles* p = hxLoopPart<hxLoopParticles>(optional(refParticle))) p->EndLoop();
    Release();
    return true;
}

void rwAvatar::Stop() {
    n_printf("\n-- rwAvatar::Stop called\n");
    stopRequested.store(true);
    kernelServer->GetTimeServer()->StopTime();
}

bool rwAvatar::EndedBySignal() {
    // The stop that Esc makes, also while paused.
    return hxEndSignalEndsLoop(stopRequested.load(), "rwAvatar", "the session ends", [this] { Stop(); });
}

void rwAvatar::StartSingleStep() {
    kernelServer->GetTimeServer()->StartTime();
    nChannelServer* chn = refChannel.get();
    chnTime = chn->GenChannel("time");
    chnGTime = chn->GenChannel("gtime");
    stopRequested.store(false);
    SyncMatrices();
}

bool rwAvatar::RenderSingleStep() {
    if (portalPending.load()) return false;
    return Trigger();
}

void rwAvatar::Tick() {
    // After a stop no tick runs until the loop has ended: the chair moves no
    // further and the data server counts no tick after the one that ended
    // the session (a stop asked for from a tick reaches the loop a frame
    // later).
    if (paused.load() || stopRequested.load()) return;
    bool expected = false;
    if (!inTick.compare_exchange_strong(expected, true)) return;
    kernelServer->Trigger();
    nInputServer* input = refInput.get();
    input->Trigger(0.0);
    UpdateMotion();
    input->FlushEvents();
    inTick.store(false);
}

bool rwAvatar::Trigger() {
    nScriptServer* script = refScript.get();
    if (!script->Trigger()) return false;
    if (EndedBySignal()) return false;

    nTimeServer* time = kernelServer->GetTimeServer();
    if (!heartbeat.empty()) {
        std::string result;
        script->Run(hxHeartbeatLine(heartbeat, time->GetTime()), result);
    }

    refInput->RunScripts();
    ShowPendingNotice();

    if (paused.load()) return true;

    PortalFade();

    if (nRoot* menu = optional(refMenu)) links->menuTrigger(menu);

    if (stopRequested.load()) return false;

    if (!refGfx->Trigger()) return false;

    time->Trigger();

    if (nRoot* chat = optional(refChat)) links->chatTrigger(chat);

    SyncMatrices();

    time->GetFrameTime();

    if (nRoot* mgr = optional(refCollMgr)) links->collMgrTrigger(mgr);

    SyncMatrices();

    n3DNode* avatar = refAvatar.get();
    avatar->updateMatrix();
    frameAvatar = avatar->GetM();

    time->GetFrameTime();
    float t = (float)time->GetTime();

    RenderFrame(t);
    return true;
}

void rwAvatar::exchange(n3DNode* node, Shared& s) {
    node->updateMatrix();
    matrix44 m = node->GetM();
    if (m == s.last) {
        // Nobody else moved the node since the last exchange.
        node->M(s.value);
    } else {
        // A script, the selection tool or the portal placed the node: the
        // tick continues from there.
        s.value = m;
        ++s.adopted;
    }
    s.last = s.value;
}

void rwAvatar::SyncMatrices() {
    n3DNode* avatar = refAvatar.get();
    n3DNode* cam = refCamera.get();
    n3DNode* look = refLookAt.get();
    {
        std::lock_guard<std::mutex> l(matrixMutex);
        exchange(avatar, body);
        exchange(cam, camera);
        exchange(look, lookAt);
    }
    UpdateModelMatrix();
}

void rwAvatar::UpdateModelMatrix() {
    n3DNode* avatar = refAvatar.get();
    avatar->updateMatrix();
    matrix44 model;
    model.m[3][2] = center.load();
    model = model * avatar->GetM();
    if (n3DNode* m = refAvModel.getOrNull()) m->M(model);
}

void rwAvatar::RenderFrame(float t) {
    if (nRoot* d = optional(refData)) {
        if (d->IsA("hxdata")) static_cast<hxDataServer*>(d)->renderLabels();
    }

    nGfxServer* gfx = refGfx.get();
    refSceneGraph.get();
    nConServer* console = refConsole.get();
    nRoot* audioObj = optional(refAudio);
    nAudioServer* audio = (audioObj && audioObj->IsA("naudioserver")) ? static_cast<nAudioServer*>(audioObj) : nullptr;

    if (nRoot* net = optional(refNetwork)) links->netRenderFrame(net);

    if (!gfx->BeginScene()) return;

    if (audio) audio->BeginScene(t);

    if (hxLoopParticles* p = hxLoopPart<hxLoopParticles>(optional(refParticle))) p->Trigger();

    n3DNode* avatar = refAvatar.get();
    avatar->updateMatrix();
    matrix44 avatarM = avatar->GetM();
    if (avatarM != frameAvatar) n_printf("current matrix not equal to last good matrix\n");

    n3DNode* cam = refCamera.get();
    cam->updateMatrix();
    matrix44 viewer = cam->GetM();
    if (!cameraDetached.load()) viewer = viewer * avatarM;

    gfx->SetMatrix(N_MXM_VIEWER, viewer);

    if (toolsMode.load() && !cmEditMode.load()) {
        if (leftClickPending.exchange(false)) {
            if (nRoot* tools = kernelServer->Lookup("/sys/servers/tools")) {
                links->toolsLeftClick(tools, viewer, cursorX.load(), cursorY.load());
            }
        }
        if (rightClickPending.exchange(false)) {
            if (nRoot* tools = kernelServer->Lookup("/sys/servers/tools")) links->toolsRightClick(tools);
        }
    }

    matrix44 view = viewer;
    view.invert_simple();

    RenderScene(refSceneRoot.get(), view, t);

    if (nRoot* gui = optional(refGui)) links->guiRender(gui);

    if (grid.load()) RenderGrid(gfx, view);

    if (nRoot* mgr = optional(refCollMgr)) links->collMgrVisualize(mgr);

    if (nRoot* map = optional(refColMap)) links->colmapRender(map, gfx, view);

    console->Render();

    if (audio) audio->EndScene();

    gfx->EndScene();

    double s = sleepTime.load();
    if (s > 0.0) n_sleep(s);
}

void rwAvatar::RenderScene(nVisNode* node, matrix44& view, float t) {
    hxLoopSpecialFx* fx = hxLoopPart<hxLoopSpecialFx>(optional(refSpecialFx));
    hxRenderSceneTree(refChannel.get(), chnTime, chnGTime, refSceneGraph.get(), fx, node, view, t);
}

void rwAvatar::RenderGrid(nGfxServer* gfx, matrix44& view) { hxRenderFloorGrid(gfx, view); }
