#include "curbwalk/cwinputhandler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curbwalk/cwapp.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxtracker.h"
#include "hxgui/hxguiserver.h"
#include "input/ninputevent.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "time/ntimeserver.h"

nKernelServer* cwInputHandler::kernelServer = nullptr;

namespace {
// Degrees per second while "left" or "right" is held.
const float kTurnRate = 120.0f;
// Free camera: drag scale (feet per pixel), the view's edge for the glide,
// and how close the glide gets.
const float kDragScale = 0.1f;
const float kViewEdge = 0.75f;
const float kGlideDone = 0.5f;
// The lowest the free camera goes: this many feet above the ground (y 0).
const float kLowestCamera = 1.0f;
}  // namespace

cwInputHandler::cwInputHandler()
    : refGui("/sys/servers/gui"),
      refApp("/app"),
      refFeet("/usr/share/scene/avatar/feet"),
      refHead("/usr/share/scene/avatar/head"),
      refCamera("/usr/share/scene/camera"),
      refLookat("/usr/share/scene/lookat"),
      refTracker("/sys/servers/tracker"),
      refGfx("/sys/servers/gfx") {}

cwInputHandler::~cwInputHandler() = default;

void cwInputHandler::Initialize() {
    hxInputHandler::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : std::vector<nAutoRefBase*>{&refGui, &refApp, &refFeet, &refHead, &refCamera, &refLookat,
                                                      &refTracker, &refGfx})
        r->setowner(owner.c_str());
}

double cwInputHandler::now() {
    nTimeServer* t = kernelServer ? kernelServer->GetTimeServer() : nullptr;
    return t ? t->GetTime() : 0.0;
}

cwApp* cwInputHandler::app() {
    nRoot* o = refApp.getOrNull();
    return (o && o->IsA("cwapp")) ? static_cast<cwApp*>(o) : nullptr;
}

bool cwInputHandler::readTracker(vector3& angles) {
    nRoot* o = refTracker.getOrNull();
    if (!o || !o->IsA("hxtracker")) return false;
    hxTracker* tracker = static_cast<hxTracker*>(o);
    if (!tracker->IsAvailable()) return false;
    angles = tracker->GetAngles();
    return true;
}

// ---------------------------------------------------------------------------
// The tick (timer thread)

void cwInputHandler::handleInput() {
    nInputServer* input = getInputServer();
    input->Trigger(0.0);
    processEvents();
    input->FlushEvents();
    vector3 angles;
    if (readTracker(angles)) {
        std::lock_guard<std::mutex> l(trackedMutex);
        trackedAngles = angles;
        tracked.store(true);
    } else {
        tracked.store(false);
    }
}

void cwInputHandler::processEvents() {
    nInputServer* input = getInputServer();
    pointerDeltaX = 0;
    pointerDeltaY = 0;
    while (nInputEvent* e = input->FirstEvent()) {
        input->UnlinkEvent(e);
        cwApp* a = app();
        if (a && (input->GetButton("forward") || input->GetButton("backward")))
            a->startWalking(input->GetButton("forward"));
        if (a && (input->GetButton("forward_up") || input->GetButton("backward_up"))) a->stopWalking();

        float rate = 0.0f;
        if (input->GetButton("left")) rate = kTurnRate;
        if (input->GetButton("right")) rate = -kTurnRate;
        turnRate.store(rate);

        // A press or release of a mouse button ends a drag: the next drag
        // starts where its own first move is, wherever the pointer went
        // in between.
        if ((e->GetType() == N_INPUT_BUTTON_DOWN || e->GetType() == N_INPUT_BUTTON_UP) &&
            e->GetDeviceId() == N_INPUT_MOUSE_BASE)
            lastPointerX = lastPointerY = 0;
        if (e->GetType() == N_INPUT_MOUSE_MOVE && e->GetDeviceId() == N_INPUT_MOUSE_BASE &&
            input->GetButton("movecamera")) {
            int x = e->GetAbsPosX(), y = e->GetAbsPosY();
            // The first move of a drag only gives the start.
            if (lastPointerX > 0 && lastPointerY > 0) {
                pointerDeltaX = x - lastPointerX;
                pointerDeltaY = y - lastPointerY;
            }
            lastPointerX = x;
            lastPointerY = y;
            // The drag is added before the request is raised, and the frame
            // takes the request before the drag, so a frame that sees the
            // request always sees the drag that went with it.
            if (cameraFree.load()) {
                pendingDragY.fetch_add(pointerDeltaY);
                recenterRequested.store(true);
            }
        }

        hxGUIServer* gui = refGui.getOrNull();
        if (!gui || !gui->handleInput(e)) delete e;
    }
}

// ---------------------------------------------------------------------------
// The frame (main thread)

void cwInputHandler::trigger() {
    double t = now();
    frameTime = std::max(0.0f, (float)(t - lastTime));
    lastTime = t;

    if (tracked.load()) {
        std::lock_guard<std::mutex> l(trackedMutex);
        headAngles = trackedAngles;
    } else {
        float yaw = headAngles.y + turnRate.load() * frameTime;
        if (yaw > 180.0f) yaw -= 360.0f;
        else if (yaw < -180.0f) yaw += 360.0f;
        headAngles.y = yaw;
    }
    n3DNode* head = refHead.get();
    const bool recenter = recenterRequested.exchange(false);
    if (int dy = pendingDragY.exchange(0)) {
        cameraHeight -= (float)dy * kDragScale;
        // Dragged below the ground, the camera stays on its lowest place, and
        // a drag back up raises it at once.
        head->updateMatrix();
        cameraHeight = heightAboveGround(head->GetM().pos_component().y);
    }

    // The avatar faces the heading; a first-person camera sits in the head.
    refFeet->Ry(headAngles.y);
    head->Rx(-headAngles.x);
    head->Ry(headAngles.y);
    head->Rz(-headAngles.z);
    if (!cameraFree.load()) {
        head->updateMatrix();
        refCamera->M(head->GetM());
    }

    if (boundsCheckRequested.exchange(false) && cameraFree.load()) {
        head->updateMatrix();
        vector3 p = project(head->GetM().pos_component());
        if (std::fabs(p.x) > kViewEdge || std::fabs(p.y) > kViewEdge || p.z > 1.0f) animating = true;
    }
    if (recenter) centerCameraOnAvatar();
    if (animating) animateCamera();
    hxInputHandler::trigger();
}

void cwInputHandler::recenterCamera() { recenterRequested.store(true); }

void cwInputHandler::checkCameraBounds() { boundsCheckRequested.store(true); }

void cwInputHandler::setCameraFree(bool b) {
    cameraFree.store(b);
    if (b) centerCameraOnAvatar();
}

void cwInputHandler::setCameraHeight(float h) {
    if (!std::isfinite(h)) {
        n_warn_at("cwinputhandler", __LINE__, "cwInputHandler::setCameraHeight() refused: not a number");
        return;
    }
    cameraHeight = h;
    recenterRequested.store(true);
}

float cwInputHandler::heightAboveGround(float headY) const {
    return std::max(cameraHeight, kLowestCamera - headY);
}

vector3 cwInputHandler::project(const vector3& p) {
    nGfxServer* gfx = refGfx.get();
    vector4 v(p.x, p.y, p.z, 1.0f);
    v = gfx->GetMatrix(N_MXM_VIEW).transform(v);
    v = gfx->GetMatrix(N_MXM_PROJECTION).transform(v);
    if (v.w == 0.0f) return vector3(v.x, v.y, v.z);
    return vector3(v.x / v.w, v.y / v.w, v.z / v.w);
}

void cwInputHandler::centerCameraOnAvatar() {
    n3DNode* head = refHead.get();
    head->updateMatrix();
    matrix44 m = head->GetM();
    vector3 at = m.pos_component();
    m.set_translation(at + vector3(0.0f, heightAboveGround(at.y), cameraSetback));
    m.lookat(at, vector3(0.0f, 1.0f, 0.0f));
    refCamera->M(m);
    animating = false;
}

void cwInputHandler::animateCamera() {
    if (!cameraFree.load()) {
        animating = false;
        return;
    }
    n3DNode* camera = refCamera.get();
    n3DNode* head = refHead.get();
    head->updateMatrix();
    const vector3 headAt = head->GetM().pos_component();
    matrix44 m = camera->GetM();
    vector3 target = m.pos_component() - vector3(0.0f, heightAboveGround(headAt.y), cameraSetback);
    vector3 d = headAt - target;
    m.set_translation(m.pos_component() + d * frameTime);
    camera->M(m);
    if (d.len() < kGlideDone) animating = false;
}
