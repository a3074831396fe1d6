/*
 * Turns input into walking, turning, mouse state and GUI events on the timer thread, and moves the
 * camera on the main thread. The tick reads the buttons first, then hands each event to the GUI,
 * and last runs the application's input step. The camera calls for bounds and height only raise
 * atomic flags; trigger picks them up in the next frame, where a recentering comes before the
 * glide and the first-person copy comes last. Nodes are looked up through auto references, and a
 * step whose camera or head node is absent is skipped.
 */
#include "echowalk/ewinputhandler.h"

#include <cmath>

#include "echowalk/ewapp.h"
#include "echowalk/ewsndobjloader.h"
#include "gfx/ngfxserver.h"
#include "hxgui/hxguiserver.h"
#include "input/ninputevent.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "time/ntimeserver.h"

nKernelServer* ewInputHandler::kernelServer = nullptr;

namespace {

const float kTurnRate = 120.0f;
// The glide's frame time is at most this: a long frame (a file loaded, a
// window dragged) would otherwise carry the camera past its goal, and from
// two seconds on ever farther away.
const float kMaxGlideStep = 0.1f;

hxGUIServer* guiOf(nAutoRef<nRoot>& ref) {
    // The class is checked before the cast, so an object of another class at the GUI's path counts
    // as no GUI.
    nRoot* o = ref.getOrNull();
    return o && o->IsA("hxguisrv") ? static_cast<hxGUIServer*>(o) : nullptr;
}

}  // namespace

ewInputHandler::ewInputHandler()
    : refGfx("/sys/servers/gfx"),
      refCamera("/usr/share/scene/camera"),
      refLookAt("/usr/share/scene/lookat"),
      refFeet("/usr/share/scene/avatar/feet"),
      refHead("/usr/share/scene/avatar/head"),
      refGui("/sys/servers/gui"),
      refLoader("/sys/ew/sol"),
      refApp("/sys/ew/app") {}

ewInputHandler::~ewInputHandler() = default;

void ewInputHandler::Initialize() {
    hxInputHandler::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : {(nAutoRefBase*)&refGfx, (nAutoRefBase*)&refCamera, (nAutoRefBase*)&refLookAt,
                            (nAutoRefBase*)&refFeet, (nAutoRefBase*)&refHead, (nAutoRefBase*)&refGui,
                            (nAutoRefBase*)&refLoader, (nAutoRefBase*)&refApp})
        r->setowner(owner.c_str());
}

// ---------------------------------------------------------------------------
// Timer thread

void ewInputHandler::handleInput() {
    nInputServer* input = getInputServer();
    input->Trigger(0.0);
    processEvents();
    // Runs also when processEvents returned early for want of a GUI, so that tick's events do not
    // pile up for the next one.
    input->FlushEvents();
    if (ewApp* app = refApp.getOrNull()) app->inputTick();
}

void ewInputHandler::processEvents() {
    hxGUIServer* gui = guiOf(refGui);
    nInputServer* input = refInputServer.getOrNull();
    // Without a GUI the whole tick is skipped, walking and turning included, and the mouse state
    // keeps its last values.
    if (!gui || !input) return;

    mouse.leftPressed = input->GetButton("left_mouse_btn_pressed");
    mouse.rightPressed = input->GetButton("right_mouse_btn_pressed");
    if (input->GetButton("left_mouse_btn_clicked")) mouse.leftClicked = true;
    if (input->GetButton("left_mouse_btn_double_clicked")) mouse.leftDoubleClicked = true;
    if (input->GetButton("right_mouse_btn_clicked")) mouse.rightClicked = true;

    if (ewApp* app = refApp.getOrNull()) {
        bool fwd = input->GetButton("forward");
        // Forward wins when both buttons are down, because fwd is passed as the direction.
        if (fwd || input->GetButton("backward")) app->startWalking(fwd);
        // Checked after the start, so a press and a release seen in the same tick leave the avatar
        // stopped.
        if (input->GetButton("forward_up") || input->GetButton("backward_up")) app->stopWalking();
        float rate = 0.0f;
        if (input->GetButton("left")) rate = kTurnRate;
        else if (input->GetButton("right")) rate = -kTurnRate;
        // Set every tick, zero included: this is what ends a turn once the button is let go.
        app->setTurnRate(rate);
    }

    if (input->GetButton("test1")) n_printf(gui->getCurrentFocusWidget() ? "***  yes\n" : "***  no\n");

    gui->checkFocusRequest();
    nInputEvent* e = input->FirstEvent();
    while (e) {
        // The successor is fetched first, because e is unlinked below and may be deleted.
        nInputEvent* next = input->NextEvent(e);
        if (e->GetType() == N_INPUT_MOUSE_MOVE && e->IsMouse()) {
            mouse.x = e->GetRelPosX();
            mouse.y = e->GetRelPosY();
            mouse.moved = true;
        }
        input->UnlinkEvent(e);
        // An event the GUI takes (true) is no longer deleted here; a refused one is still owned by
        // this loop and is freed.
        if (!gui->handleInput(e)) delete e;
        e = next;
    }
}

// ---------------------------------------------------------------------------
// Main thread

void ewInputHandler::trigger() {
    double now = 0.0;
    if (nKernelServer* ks = nKernelServer::ks) {
        if (nTimeServer* ts = ks->GetTimeServer()) now = ts->GetTime();
    }
    // The first call has no earlier time and yields 0, as does a kernel without a time server; a
    // glide then stands still for that frame.
    frameTime = haveLastTime ? (float)(now - lastTime) : 0.0f;
    lastTime = now;
    haveLastTime = true;

    // The exchange comes first, so a request made in first person is used up and does not start a
    // glide when the camera is freed later.
    if (checkBoundsRequested.exchange(false) && cameraFree.load()) {
        if (n3DNode* head = refHead.getOrNull()) {
            vector3 p = project(head->GetM().pos_component());
            if (std::fabs(p.x) > 0.75f || std::fabs(p.y) > 0.75f || p.z > 1.0f) animating = true;
        }
    }
    // Not tied to cameraFree: in first person the camera is moved here too, but the head copy
    // below overwrites it in the same frame. Recentering also clears animating, so no glide
    // follows it.
    if (recenterRequested.load()) {
        centerCameraOnAvatar();
        recenterRequested = false;
    }
    if (animating.load()) animateCamera();

    // First person: the camera is the head, copied here, on the main
    // thread, where the frame reads it.
    if (!cameraFree.load()) {
        n3DNode* head = refHead.getOrNull();
        n3DNode* camera = refCamera.getOrNull();
        if (head && camera) camera->M(head->GetM());
    }

    hxInputHandler::trigger();
}

vector3 ewInputHandler::project(vector3 point) {
    nGfxServer* gfx = refGfx.getOrNull();
    if (!gfx) return point;
    vector4 v(point, 1.0f);
    v = gfx->GetMatrix(N_MXM_VIEW) * v;
    v = gfx->GetMatrix(N_MXM_PROJECTION) * v;
    // A w of 0 cannot be divided by, so the undivided values are returned. Otherwise (3, 1, 4)
    // with w 4 gives (0.75, 0.25, 1), which is just inside the limits in trigger and starts no
    // glide.
    if (v.w == 0.0f) return vector3(v.x, v.y, v.z);
    return vector3(v.x / v.w, v.y / v.w, v.z / v.w);
}

void ewInputHandler::centerCameraOnAvatar() {
    n3DNode* head = refHead.getOrNull();
    n3DNode* camera = refCamera.getOrNull();
    if (head && camera) {
        vector3 h = head->GetM().pos_component();
        matrix44 m;
        // The offset lies along the scene's fixed axes and does not turn with the head: a head at
        // (2, 1, 3) with height 10 puts the camera at (2, 11, 8).
        m.translate(h + vector3(0.0f, cameraHeight.load(), cameraSetBack));
        m.lookat(h, vector3(0.0f, 1.0f, 0.0f));
        camera->M(m);
    }
    animating = false;
}

void ewInputHandler::animateCamera() {
    n3DNode* head = refHead.getOrNull();
    n3DNode* camera = refCamera.getOrNull();
    if (!cameraFree.load() || !head || !camera) {
        animating = false;
        return;
    }
    vector3 goal = head->GetM().pos_component() + vector3(0.0f, cameraHeight.load(), cameraSetBack);
    matrix44 m = camera->GetM();
    vector3 pos = m.pos_component();
    // The lower bound keeps the camera from moving away from its goal if the clock steps back.
    float dt = std::min(std::max(frameTime, 0.0f), kMaxGlideStep);
    // With 10 units to go, a frame of 0.02 s moves 0.2 and a frame of 0.5 s, capped to 0.1, moves
    // 1. Only the position changes; the camera keeps the direction it had.
    pos += (goal - pos) * dt;
    m.set_translation(pos);
    camera->M(m);
    // Each step covers just a fraction of the remaining way and would never quite arrive, hence
    // the tolerance.
    if ((goal - pos).len() < 0.5f) animating = false;
}

void ewInputHandler::setCameraFree(bool free) {
    cameraFree = free;
    // Moves the camera at once instead of raising a flag, so it belongs on the main thread.
    if (free) centerCameraOnAvatar();
}

void ewInputHandler::setCameraHeight(float height) {
    cameraHeight = height;
    recenterRequested = true;
}

void ewInputHandler::recenterCamera() { recenterRequested = true; }

void ewInputHandler::checkCameraBounds() { checkBoundsRequested = true; }

// Hands out the live state, not a copy: consumers clear the flags in it, and the pointer is good
// only as long as this handler exists.
ewMouseState* ewInputHandler::getMouseState() { return &mouse; }

bool ewInputHandler::isPlayLockKeyPressed() {
    nInputServer* input = refInputServer.getOrNull();
    return input && input->GetButton("play_lock");
}
