/*
 * Moves an avatar through the scene, sounds its footsteps and shows how well it is aimed at a
 * target. Each frame trigger measures the time, lets walkStep advance feet and head, then turns
 * them; sceneRender later reads the resulting node matrices for the aim line and ping. Pitch, yaw
 * and roll are shared with the input thread under orientationMutex and reach the nodes only
 * through applyOrientation. Scene nodes, servers and sounds are looked up by path at each use, and
 * a missing one usually just skips that part of the work.
 */
#include "echowalk/ewavatar.h"

#include <cmath>

#include "audio/nsoundnode.h"
#include "echowalk/ewinputhandler.h"
#include "echowalk/ewlink.h"
#include "echowalk/ewsndobjloader.h"
#include "gfx/ngfxserver.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwlabel.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"
#include "time/ntimeserver.h"

nKernelServer* ewAvatar::kernelServer = nullptr;

namespace {

const char* const kPartnerFeet = "/usr/share/scene/partner/feet";
const char* const kOwnFeet = "/usr/share/scene/avatar/feet";
const float kDegPerRad = 57.29578f;

}  // namespace

// The target, the aim feet and the four footstep references get no path here. Target and footsteps
// are named later by setTarget and bindFootsteps.
ewAvatar::ewAvatar()
    : refLoader("/sys/ew/sol"),
      refLink("/sys/ew/link"),
      refGfx("/sys/servers/gfx"),
      refInput("/sys/handlers/input"),
      refFeet(kOwnFeet),
      refHead("/usr/share/scene/avatar/head"),
      refScript("/sys/servers/script"),
      refPing("/usr/local/scene/sounds/ping/snd") {}

ewAvatar::~ewAvatar() = default;

void ewAvatar::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    // Every nAutoRef member of the class is in this list; a new one has to be added here to get
    // its owner as well.
    for (nAutoRefBase* r :
         {(nAutoRefBase*)&refLoader, (nAutoRefBase*)&refLink, (nAutoRefBase*)&refGfx, (nAutoRefBase*)&refInput,
          (nAutoRefBase*)&refFeet, (nAutoRefBase*)&refHead, (nAutoRefBase*)&refTarget, (nAutoRefBase*)&refAimFeet,
          (nAutoRefBase*)&refScript, (nAutoRefBase*)&refPing, (nAutoRefBase*)&refLeftStep,
          (nAutoRefBase*)&refRightStep, (nAutoRefBase*)&refPartnerLeftStep, (nAutoRefBase*)&refPartnerRightStep})
        r->setowner(owner.c_str());
}

// ---------------------------------------------------------------------------
// Helpers

double ewAvatar::now() {
    // Without a kernel or time server the time is a constant 0, so frames have no length and the
    // avatar stays where it is.
    nKernelServer* ks = nKernelServer::ks;
    nTimeServer* ts = ks ? ks->GetTimeServer() : nullptr;
    return ts ? ts->GetTime() : 0.0;
}

void ewAvatar::run(const std::string& line) {
    nScriptServer* script = refScript.getOrNull();
    if (!script) return;
    std::string result;
    script->Run(line, result);
}

void ewAvatar::runScript(const std::string& file, nRoot* select) {
    nScriptServer* script = refScript.getOrNull();
    nKernelServer* ks = nKernelServer::ks;
    if (!script || !ks) return;
    // The push and the pop hang on the same condition, which keeps the kernel's stack of current
    // objects balanced.
    if (select) ks->PushCwd(select);
    std::string result;
    script->RunScript(file, result);
    if (select) ks->PopCwd();
}

void ewAvatar::restartSound(nAutoRef<nSoundNode>& ref) {
    nSoundNode* s = ref.getOrNull();
    if (s && s->IsA("nsoundnode")) s->Start();
}

n3DNode* ewAvatar::ensureNode(const std::string& path) {
    nKernelServer* ks = nKernelServer::ks;
    if (!ks) return nullptr;
    nRoot* o = ks->Lookup(path.c_str());
    if (!o) o = ks->New("n3dnode", path.c_str(), "n3dnode");
    // An object of another class at the path gives null instead of a wrong cast, so callers have
    // to expect null even when something exists there.
    return o && o->IsA("n3dnode") ? static_cast<n3DNode*>(o) : nullptr;
}

void ewAvatar::bindFootsteps(const std::string& feetPath, bool partner) {
    nAutoRef<nSoundNode>& left = partner ? refPartnerLeftStep : refLeftStep;
    nAutoRef<nSoundNode>& right = partner ? refPartnerRightStep : refRightStep;
    left.set(feetPath + "/left/snd");
    right.set(feetPath + "/right/snd");
}

void ewAvatar::makePartnerFeet(const std::string& avatarScript) {
    nKernelServer* ks = nKernelServer::ks;
    if (!ks) return;
    ensureNode("/usr/share/scene/partner");
    nRoot* feet = ks->Lookup(kPartnerFeet);
    if (!feet) feet = ks->New("ewsndobj", kPartnerFeet, "n3dnode");
    // The feet must exist before this, because the script builds its model and the sound nodes
    // left/snd and right/snd beneath them. Feet left from an earlier call are reused, and the
    // script runs on them again.
    runScript(avatarScript, feet);
    bindFootsteps(kPartnerFeet, true);
    walkEnabled = true;
    if (ewLink* link = refLink.getOrNull()) link->registerRemoteObject(kOwnFeet, kPartnerFeet);
}

void ewAvatar::releasePartnerFeet() {
    nKernelServer* ks = nKernelServer::ks;
    if (nRoot* feet = ks ? ks->Lookup(kPartnerFeet) : nullptr) feet->Release();
}

void ewAvatar::placeAvatar(float x, float z) {
    for (nAutoRef<n3DNode>* r : {&refFeet, &refHead}) {
        if (n3DNode* n = r->getOrNull()) {
            vector3 t = n->GetT();
            // Only x and z change, so feet and head each keep their own height.
            n->Txyz(x, t.y, z);
        }
    }
    {
        // Written directly rather than through setOrientation, which ignores a change too small to
        // matter: here the flag must be raised even if the angles are already 0, so that the nodes
        // are rewritten. The block ends before applyOrientation, which takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> l(orientationMutex);
        pitch = yaw = roll = 0.0f;
        orientationChanged = true;
    }
    applyOrientation();
    // Clearing the speed along with both flags prevents the avatar from gliding on from its new
    // place, and clearing the distance starts a full new step.
    walking = false;
    moving = false;
    currentSpeed = 0.0f;
    stepDistance = 0.0f;
    if (ewInputHandler* input = refInput.getOrNull()) input->checkCameraBounds();
}

// ---------------------------------------------------------------------------
// Frame

void ewAvatar::trigger() {
    double t = now();
    // The first frame has no predecessor and counts as 0 seconds; otherwise the whole engine time
    // so far would become one huge step.
    frameTime = haveLastTime ? (float)(t - lastTime) : 0.0f;
    lastTime = t;
    haveLastTime = true;

    // Walking comes before turning, so this step still follows the heading that the feet node
    // already had.
    walkStep();

    float rate = turnRate.load();
    if (rate != 0.0f) {
        float p, y, r;
        {
            // The block releases the mutex before setOrientation locks it again.
            std::lock_guard<std::mutex> l(orientationMutex);
            p = pitch;
            y = yaw + rate * frameTime;
            r = roll;
        }
        // One correction is enough as long as a frame turns less than a full circle. At 90 degrees
        // per second and a frame of 0.02 s, a yaw of 179.5 becomes 181.3 and is stored as -178.7.
        if (y > 180.0f) y -= 360.0f;
        if (y < -180.0f) y += 360.0f;
        setOrientation(p, y, r);
    }
    applyOrientation();
}

void ewAvatar::walkStep() {
    // The speed approaches the walking speed while moving and is held there
    // (within 0.1) as long as the avatar moves; once it stops it falls off
    // by halves.
    if (moving) {
        // From rest the speed runs 2, 3, 3.5, 3.75, 3.875, 3.9375 and stays there, the gap being
        // below 0.1. After the stop it runs 1.97, 0.98, 0.49, 0.25, 0.12, and the last value no
        // longer moves the feet. The halving is per frame and does not depend on the frame time.
        if (std::fabs(currentSpeed - walkingSpeed) > 0.1f) currentSpeed += (walkingSpeed - currentSpeed) * 0.5f;
    } else if (currentSpeed > 0.1f) {
        currentSpeed -= currentSpeed * 0.5f;
    }
    if (currentSpeed <= 0.2f) return;

    float step = frameTime * currentSpeed;
    // Added before the sign is turned, so walking backward also counts towards the next footstep.
    // At 3.9375 ft/s and 0.02 s a frame adds about 0.079 ft, and the 23rd such frame passes 1.8
    // ft.
    stepDistance += step;
    if (!forward) step = -step;

    n3DNode* feet = refFeet.getOrNull();
    if (feet) {
        float a = feet->GetR().y / kDegPerRad;
        vector3 t = feet->GetT();
        // Yaw 0 looks along negative z and yaw 90 along negative x, hence the two subtractions; a
        // negative step moves backward.
        float x = t.x - std::sin(a) * step;
        float z = t.z - std::cos(a) * step;
        feet->Txyz(x, t.y, z);
        if (n3DNode* head = refHead.getOrNull()) head->Txyz(x, head->GetT().y, z);
    }

    // The end of a step is the only place in this method where a stop takes hold. Until then
    // moving stays true and holds the speed, so a step once begun is completed. If startWalking
    // has set walking again in the meantime, the avatar simply goes on.
    if (stepDistance > stepLength) {
        stepDistance = 0.0f;
        if (ewInputHandler* input = refInput.getOrNull()) input->checkCameraBounds();
        if (walking) {
            footstep();
        } else {
            moving = false;
            stopFootsteps();
        }
    }
}

void ewAvatar::startWalking(bool fwd) {
    if (!walkEnabled.load()) return;
    forward = fwd;
    walking = true;
    moving = true;
    // The first footstep sounds at once, not after the first 1.8 ft.
    footstep();
}

// moving is left alone on purpose of the step in progress: walkStep clears it when that step is
// complete.
void ewAvatar::stopWalking() { walking = false; }

int ewAvatar::nextFoot() {
    // After the flip the flag names the foot that sounds now. It starts out false, so the first
    // foot is the left one.
    leftFootNext = !leftFootNext;
    restartSound(leftFootNext ? refLeftStep : refRightStep);
    return leftFootNext ? 1 : 2;
}

void ewAvatar::footstep() { nextFoot(); }

void ewAvatar::footstepHeardThere(bool toStudent, const std::string& who) {
    int foot = nextFoot();
    if (ewLink* link = refLink.getOrNull()) link->sendStep(foot, toStudent);
    run(who + (foot == 1 ? "_left" : "_right"));
}

void ewAvatar::footstepsStopped(bool toStudent, const std::string& who) {
    if (ewLink* link = refLink.getOrNull()) link->sendStep(0, toStudent);
    run(who + "_stop");
}

void ewAvatar::partnerFootstep(int foot, const std::string& partner) {
    // The qualified name bypasses virtual dispatch. An override of partnerStep can therefore call
    // this method without ending up in itself again.
    ewAvatar::partnerStep(foot);
    if (foot == 1) run(partner + "_left");
    else if (foot == 2) run(partner + "_right");
    else if (foot == 0) run(partner + "_stop");
}

void ewAvatar::partnerStep(int foot) {
    // Foot 0 starts no sound; it matters only to the stop procedure that partnerFootstep runs.
    if (foot == 1) restartSound(refPartnerLeftStep);
    else if (foot == 2) restartSound(refPartnerRightStep);
}

void ewAvatar::resetAvatar() { placeAvatar(0.0f, 0.0f); }

void ewAvatar::setOrientation(float p, float y, float r) {
    std::lock_guard<std::mutex> l(orientationMutex);
    // The three differences are summed, so a steady head does not mark the nodes for rewriting.
    // Comparing and storing happen under one lock, which keeps the three angles together as one
    // set.
    if (std::fabs(p - pitch) + std::fabs(y - yaw) + std::fabs(r - roll) <= 0.001f) return;
    pitch = p;
    yaw = y;
    roll = r;
    orientationChanged = true;
}

void ewAvatar::applyOrientation() {
    float p, y, r;
    {
        std::lock_guard<std::mutex> l(orientationMutex);
        if (!orientationChanged) return;
        // Flag and angles are taken together, so a change arriving after the lock is released
        // raises the flag again and is applied in the next frame. The nodes are written outside
        // the lock, and the input thread does not wait for them.
        orientationChanged = false;
        p = pitch;
        y = yaw;
        r = roll;
    }
    // The feet follow the yaw alone and stay level, which keeps the walking direction free of
    // pitch and roll.
    if (n3DNode* feet = refFeet.getOrNull()) feet->Ry(y);
    if (n3DNode* head = refHead.getOrNull()) head->Rxyz(-p, y, -r);
}

float ewAvatar::getYaw() {
    std::lock_guard<std::mutex> l(orientationMutex);
    return yaw;
}

void ewAvatar::setTurnRate(float degreesPerSecond) { turnRate = degreesPerSecond; }

void ewAvatar::inputTick() {}
void ewAvatar::partnerLeft() {}

void ewAvatar::hubLost() {
    showNotice("hub", "The connection to the Echowalk hub was lost: the partner is gone. "
                      "Quit and start Echowalk again to go on.");
}

void ewAvatar::showNotice(const std::string& key, const std::string& text) {
    n_printf("Echowalk: %s\n", text.c_str());
    // noticeKeys and notices run in parallel, and the index of a key is also its row on screen.
    // Entries are not removed here, so a row keeps its place.
    size_t row = 0;
    while (row < noticeKeys.size() && noticeKeys[row] != key) ++row;
    if (row == noticeKeys.size()) {
        noticeKeys.push_back(key);
        notices.push_back(text);
    } else {
        notices[row] = text;
    }
    nKernelServer* ks = nKernelServer::ks;
    nRoot* g = ks ? ks->Lookup("/sys/servers/gui") : nullptr;
    // Without the GUI server the notice is still in the log and in the list that getNotices
    // returns.
    if (!g || !g->IsA("hxguisrv")) return;
    hxGUIServer* gui = static_cast<hxGUIServer*>(g);
    const std::string name = "ew_notice_" + key;
    hxWidget* w = gui->getWidget(name);
    if (!w) {
        w = gui->createWidgetNode(nullptr, name, "hxwlabel");
        if (!w) return;
        // The position is set only when the label is made. Row 0 sits at 0.74, row 1 at 0.67 and
        // row 2 at 0.60.
        w->setPos(-0.97f, 0.74f - 0.07f * (float)row);
        w->setOverlay(true);
    }
    if (w->IsA("hxwlabel")) {
        hxwLabel* label = static_cast<hxwLabel*>(w);
        label->setSize(0.04f);
        label->setCentered(false);
        label->setColor(1.0f, 0.45f, 0.35f);
        label->setText(text);
    }
    w->show();
}
void ewAvatar::partnerJoined() {}
void ewAvatar::foundTarget(const char*) {}
void ewAvatar::stopFootsteps() {}
void ewAvatar::startTrialTimer() {}

// Only the path is stored; aim resolves it in each frame and does nothing while no such node
// exists.
void ewAvatar::setTarget(std::string path) { refTarget.set(path); }
void ewAvatar::setEvalMode(int mode) { evalMode = mode; }
// Of the methods here only startWalking asks for this flag, so switching it off blocks new starts
// but does not end a walk under way.
void ewAvatar::setWalkEnabled(bool enabled) { walkEnabled = enabled; }
void ewAvatar::setLocal(bool local) { localMode = local; }

// ---------------------------------------------------------------------------
// Aim line and ping

void ewAvatar::sceneRender(matrix44& view) {
    if (ewSndObjLoader* loader = refLoader.getOrNull()) loader->render();
    if (!browsing) aim(view);
}

void ewAvatar::aim(const matrix44& view) {
    n3DNode* target = refTarget.getOrNull();
    n3DNode* feet = refAimFeet.getOrNull();
    if (!target || !feet || !target->IsA("n3dnode") || !feet->IsA("n3dnode")) return;

    matrix44 fm = feet->GetM();
    vector3 f = fm.pos_component();
    vector3 t = target->GetM().pos_component();
    // A target lying lower than 1 ft gets its line at 4 ft, so a target at 0.5 is aimed at along
    // 4, while one at 3 keeps 3.
    float height = t.y < 1.0f ? 4.0f : t.y;

    // The vector runs from the target to the feet, because the feet look along their negative z
    // axis. With the feet at the origin and the target at z = -10 it is (0, 0, 1), equal to the z
    // axis, and the error is 0 degrees. Height is left out.
    vector3 v(f.x - t.x, 0.0f, f.z - t.z);
    // Standing exactly on the target gives no direction to normalise; the last error and alignment
    // then stay as they are.
    if (v.len() > 0.0f) {
        v.norm();
        // Rounding can push the product of two unit vectors slightly beyond 1, where acos would
        // answer NaN.
        float c = std::max(-1.0f, std::min(1.0f, fm.z_component().dot(v)));
        float e = std::acos(c) * kDegPerRad;
        if (e < 5.0f) {
            // The flag makes the ping sound once on entering the 5 degrees; turning out of them
            // arms it again. It is silent in evaluation trials, whose mode is above 0, but not in
            // pre-trials.
            if (!aligned) {
                aligned = true;
                if (evalMode.load() <= 0) restartSound(refPing);
            }
        } else {
            aligned = false;
        }
        // A negative error means that the target lies to the left. With unturned feet at the
        // origin and the target at x = -10, the vector is (1, 0, 0), its product with the x axis
        // is positive, and the error is -90.
        aimError = fm.x_component().dot(v) > 0.0f ? -e : e;
    }

    if (nGfxServer* gfx = refGfx.getOrNull()) drawAimLine(gfx, view, f, t, height);
}

void ewAvatar::drawAimLine(nGfxServer* gfx, const matrix44& view, const vector3& from, const vector3& to,
                           float height) {
    gfx->SetState(N_RS_LIGHTING, 0);
    gfx->SetState(N_RS_TEXTUREENABLE, 0);
    // The two ends are world positions, so the view alone serves as the model-view matrix.
    gfx->SetMatrix(N_MXM_MODELVIEW, view);
    gfx->Begin(N_PTYPE_LINE_LIST);
    gfx->Rgba(1.0f, 0.0f, 0.0f, 1.0f);
    gfx->Coord(from.x, height, from.z);
    gfx->Coord(to.x, height, to.z);
    gfx->End();
    gfx->SetState(N_RS_TEXTUREENABLE, 1);
}
