// rwAvatar: the driving tick - buttons, input events, the motion model,
// collisions with the map and with other users' chairs.

#include <chrono>
#include <cmath>

#include "gfx/ngfxserver.h"
#include "hxdataserver.h"
#include "input/ninputevent.h"
#include "input/ninputserver.h"
#include "kernel/nkernelserver.h"
#include "rwavatar.h"
#include "rwavatarlinks.h"
#include "rwroller.h"
#include "time/nchannelserver.h"

namespace {

// State of the driving tick kept for the whole process (shared by all
// avatars).  Only the tick touches it.
struct TickState {
    // Last answer of the GUI, kept when guiIsCursorVisible returns false or there is no GUI. While
    // it is set, UpdateMotion zeroes the joystick every tick.
    bool cursorVisible = false;
    // Eats one "togglelook" press. It stays armed after the cursor has gone, until such a press
    // uses it up.
    bool swallowToggleLook = false;
    bool menuHeld = false;
    long long menuPressTime = 0;
    // Chooses who sets the speeds in step 10: the motion model while true, otherwise the roller if
    // there is one. It drops only when the targets and both speeds are near zero, so a released
    // chair coasts down by the model first.
    bool driving = false;
    // The offsets grow with the mouse while the button is held and are applied in full on every
    // tick, so they act as a speed rather than a distance. Releasing the button clears them.
    float moveOffsetX = 0.0f;
    float moveOffsetZ = 0.0f;
    float moveOffsetY = 0.0f;
};
TickState tickState;

// Whole seconds on the monotonic clock (the menu hold must not jump with
// the wall clock).
long long monotonicSeconds() {
    using namespace std::chrono;
    // The cast cuts off the fraction, so differences between two readings can be off by almost a
    // second.
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

long long (*secondsClock)() = monotonicSeconds;

// Gives null for a missing object as well as for one of another class, so callers need just one
// test before using the cast pointer.
hxDataServer* dataServer(nRoot* o) { return (o && o->IsA("hxdata")) ? static_cast<hxDataServer*>(o) : nullptr; }

rwRoller* roller(nRoot* o) { return (o && o->IsA("rwroller")) ? static_cast<rwRoller*>(o) : nullptr; }

}  // namespace

// Clears held buttons, offsets and the driving flag for every avatar, as they share one state. The
// clock set by SetSecondsClock stays.
void rwAvatar::ResetTickState() { tickState = TickState(); }

// Replaces the time source of the menu hold; null brings the monotonic clock back.
void rwAvatar::SetSecondsClock(long long (*clock)()) { secondsClock = clock ? clock : monotonicSeconds; }

bool rwAvatar::guiPresent() { return refGui.isvalid(); }

// Runs inside Tick, between the input server's Trigger and FlushEvents. It copies the shared body
// matrix, works on that copy without holding the lock, and writes it back near the end. The order
// matters: events must be pumped before the joystick and mouse deltas are read, and the roller
// must measure before its speeds are taken.
void rwAvatar::UpdateMotion() {
    TickState& st = tickState;
    nInputServer* input = refInput.get();
    nRoot* gui = optional(refGui);

    // 1. Buttons and flags.
    if (gui) {
        bool visible = false;
        if (links->guiIsCursorVisible(gui, visible)) st.cursorVisible = visible;
    }
    if (input->GetButton("left_mouse_btn_clicked")) leftClickPending.store(true);
    if (input->GetButton("right_mouse_btn_clicked")) rightClickPending.store(true);
    if (input->GetButton("shutdown")) Stop();
    if (cameraLevelReached.load()) {
        runLine("reset_cam");
        cameraLevelReached.store(false);
    }
    const bool bMove = input->GetButton("move");
    const bool bMoveUp = input->GetButton("move_up");
    const bool bResetY = input->GetButton("reset_y");
    const bool bForward = input->GetButton("forward");
    const bool bBackward = input->GetButton("backward");
    const bool bLeft = input->GetButton("left");
    const bool bRight = input->GetButton("right");

    // 2. Camera tilt flags.
    if (st.cursorVisible) st.swallowToggleLook = true;
    // Flips between looking down and up. The two active flags are set as opposites, so just one
    // direction is being moved to.
    if (input->GetButton("togglelook")) {
        if (st.swallowToggleLook) {
            st.swallowToggleLook = false;
        } else if (lookingDown.load()) {
            lookDownActive.store(false);
            lookUpActive.store(true);
            lookingDown.store(false);
        } else {
            lookDownActive.store(true);
            lookUpActive.store(false);
            lookingDown.store(true);
        }
    }
    // Comes after the toggle so that an explicit direction overrides it in the same tick. Down
    // wins if both are pressed.
    if (input->GetButton("lookdown")) {
        lookingDown.store(true);
        lookDownActive.store(true);
        lookUpActive.store(false);
    } else if (input->GetButton("lookup")) {
        lookingDown.store(false);
        lookDownActive.store(false);
        lookUpActive.store(true);
    }

    // 3. Main menu after holding the menu button.
    if (input->GetButton("menubtndown")) {
        st.menuHeld = true;
        st.menuPressTime = secondsClock();
    }
    if (input->GetButton("menubtnup")) st.menuHeld = false;
    // With whole seconds the wait is between one and two seconds: a press at 10.9 counts as 10 and
    // fires at 12.0, after 1.1 seconds.
    if (st.menuHeld && secondsClock() >= st.menuPressTime + 2 && gui) {
        // The GUI changes on the main thread.
        runLine("if {[exists /usr/share/gui/mainmenu/widget]} {/sys/servers/gui.togglefocus mainmenu}");
        st.menuHeld = false;
        st.swallowToggleLook = true;
        // The joystick values change only on axis events, so without this a deflected stick would
        // go on driving the chair behind the menu until its next event.
        joyX.store(0.0f);
        joyY.store(0.0f);
    }

    // 4. Input events.
    PumpInputEvents(input);

    // 5. Focus requests.
    if (gui) links->guiCheckFocusRequest(gui);

    // 6. Start of the motion step.
    float P = linPower.load();
    float A = angPower.load();
    matrix44 M;
    uint64_t adoptedAtRead;
    {
        // The matrix and its adoption count are read under one lock, so they belong together. Step
        // 16 relies on this to tell whether the body was replaced meanwhile.
        std::lock_guard<std::mutex> l(matrixMutex);
        M = body.value;
        adoptedAtRead = body.adopted;
    }
    nRoot* colmap = optional(refColMap);
    if (adoptedAtRead != bodyAdoptedSeen) {
        // The frame took a place that a script gave the avatar node: a
        // stopped chair stays there, not where the map saw it last.
        if (colmap) links->colmapAdoptBody(colmap, M);
        bodyAdoptedSeen = adoptedAtRead;
    }
    float lv = linVel.load();
    float av = angVel.load();
    hxDataServer* data = dataServer(optional(refData));
    bool collided = false;
    // After a hit the chair stays weakened for the next 100 ticks, and the collision code is not
    // looked at during them. A code still above zero afterwards starts another bounce.
    if (netColCountdown.load() > 0) {
        netColCountdown.fetch_sub(1);
        collided = true;
    } else if (netColCode.load() > 0) {
        netColCountdown.store(100);
        // Bounces back at half speed: 3 becomes -1.5. The log call below gets this reversed speed.
        lv = -0.5f * lv;
        startSound("/usr/share/scene/sounds/collision/crash/net/sound");
        if (netColToLog.load() && data) data->logNetCollision(lv, av, M);
        collided = true;
    }
    // Cleared only after logging, because the location was set by step 15 of the previous tick and
    // belongs to the hit just handled.
    if (data) data->setNetCollisionAvatarLocation("");
    if (collided) {
        // Scales the local copies only; linPower and angPower keep their values, so full power
        // returns once the collision is over.
        P = P * 0.02f;
        A = A * 0.1f;
    }
    if (st.cursorVisible) {
        joyX.store(0.0f);
        joyY.store(0.0f);
    }
    const float jx = joyX.load();
    const float jy = joyY.load();
    setVar(VAR_JX, jx);
    setVar(VAR_JY, jy);

    // 7. Targets: keys beat the joystick, "forward" beats "backward" and
    // "left" beats "right".
    float lt = P * jy;
    // Keys give full power whatever the joystick says; the joystick gives a share of it.
    if (bForward) lt = P;
    else if (bBackward) lt = -P;
    float at = A * jx;
    if (bLeft) at = -A;
    else if (bRight) at = A;

    // 8. Driving flag.
    if (std::fabs(lt) > 0.01f || std::fabs(at) > 0.01f) {
        st.driving = true;
    } else if (lv > -0.01f && lv < 0.01f && av > -0.01f && av < 0.01f) {
        st.driving = false;
    }

    // 9. The roller measures.
    rwRoller* rol = roller(optional(refRoller));
    if (rol) rol->trigger();

    // 10. Velocities.
    if (!st.driving && !collided) {
        // At rest the measured speeds replace the model's, so pushing the real device moves the
        // chair. With neither roller nor freeze, the speeds stay as they were.
        if (rol) {
            lv = rol->getLinearVelocity();
            av = rol->getAngularVelocity();
        } else if (freeze.load()) {
            lv = 0.0f;
            av = 0.0f;
        }
    } else {
        // Each tick keeps 88 percent of the speed and adds the target, so the speed settles at lt
        // / 0.12. From rest with lt = 1 it goes 1, 1.88, 2.65 and on towards 8.33.
        lv = lv + (lt - 0.12f * lv);
        // Steering weakens with speed. P * 8.333334 is the top speed for full power, where k is
        // 0.6; at rest it is 1. The floor of 0.4 matters when the chair is faster than P allows,
        // as after a hit has cut P to a fiftieth. P must not be zero here, which SetLinPower
        // ensures.
        float k = 1.0f - 0.4f * std::fabs(lv) / (P * 8.333334f);
        if (k < 0.4f) k = 0.4f;
        at = k * at;
        // Same scheme as the linear speed, with 90 percent kept, so turning settles at ten times
        // the reduced target.
        av = av + (at - 0.1f * av);
    }
    linTarget.store(lt);
    angTarget.store(at);
    setVar(VAR_LV, lv);
    setVar(VAR_AV, av);
    setVar(VAR_LP, lt);
    setVar(VAR_AP, at);
    if (nChannelServer* chn = refChannel.getOrNull()) {
        chn->SetChannel1f(chnLinVel.load(), lv);
        chn->SetChannel1f(chnAngVel.load(), av);
    }

    // 11. Moving the body in its own frame.
    if (lv > -0.01f && lv < 0.01f) {
        // Cuts off the endless tail of the decay, so the chair really stops. The variables and
        // channels above have already received the uncut value.
        lv = 0.0f;
    } else {
        matrix44 T;
        // One tick stands for 0.01 seconds and forward is negative z: lv = 2 moves the body by
        // -0.02. Multiplying T from the left makes this the chair's own z axis, not the world's.
        T.m[3][2] = -0.01f * lv;
        M = T * M;
    }
    if (av > -0.01f && av < 0.01f) {
        av = 0.0f;
    } else {
        matrix44 R;
        // Degrees per second become radians per tick, with the sign turned: av = 90 gives -0.9
        // degrees, about -0.0157. The turn comes after the translation, so the step follows the
        // old heading.
        R.rotate_y((float)((double)(-0.01f * av * 3.1415927f) * (1.0 / 180.0)));
        M = R * M;
    }

    // 12. Free movement by mouse.
    const int mdx = mouseDeltaX.load();
    const int mdy = mouseDeltaY.load();
    if (bResetY) {
        // Sets the world height directly and takes precedence over both mouse moves in this tick.
        M.m[3][1] = 0.0f;
    } else if (bMoveUp) {
        // A steady mouse delta of 10 gives offsets of 0.1, 0.2 and 0.3, so the body has risen 0.6
        // after three ticks.
        st.moveOffsetY = st.moveOffsetY + 0.01f * (float)mdy;
        matrix44 T;
        T.m[3][1] = st.moveOffsetY;
        M = T * M;
    } else if (bMove) {
        // The last factor makes the offset grow faster the larger it is. With a delta of 10 the
        // first tick adds 0.036, the second about 0.038. The 0.6 lets it start from zero.
        st.moveOffsetX = st.moveOffsetX + 0.006f * (float)mdx * (std::fabs(st.moveOffsetX) + 0.6f);
        st.moveOffsetZ = st.moveOffsetZ + 0.008f * (float)mdy * (std::fabs(st.moveOffsetZ) + 0.6f);
        matrix44 T;
        T.m[3][0] = st.moveOffsetX;
        T.m[3][2] = st.moveOffsetZ;
        M = T * M;
    }
    if (!bMove) {
        st.moveOffsetX = 0.0f;
        st.moveOffsetZ = 0.0f;
    }
    if (!bMoveUp) st.moveOffsetY = 0.0f;
    // Published before steps 14 and 15, so these show the position the chair asked for.
    setVar(VAR_XP, M.m[3][0]);
    setVar(VAR_YP, M.m[3][1]);
    setVar(VAR_ZP, M.m[3][2]);

    // 13. Collision-map editor keys.
    if (input->GetButton("cmedit_enable_toggle")) {
        if (cmEditMode.load()) {
            // RenderFrame leaves clicks pending during map editing. Dropping them here keeps an
            // old click from reaching the tools as soon as editing ends.
            leftClickPending.store(false);
            rightClickPending.store(false);
            cmEditMode.store(false);
            if (gui) runLine("/sys/servers/gui.showcursor");
        } else {
            cmEditMode.store(true);
            if (gui) runLine("/sys/servers/gui.hidecursor");
        }
        if (colmap) links->colmapSetEditEnable(colmap, cmEditMode.load());
        SetMouseCapture(cmEditMode.load());
    }
    if (input->GetButton("cmedit_save") && colmap) SaveColMap(colmap);
    if (input->GetButton("cmedit_load") && colmap) links->colmapLoad(colmap);
    // The editor works on the speeds of this tick.
    linVel.store(lv);
    angVel.store(av);
    if (cmEditMode.load()) EditColMap(input);

    // 14. The collision map tests and corrects the move.
    if (colmap) links->colmapCheck(colmap, M, lv, av);

    // 15. The network session.
    if (nRoot* net = optional(refNetwork)) {
        int code = 0;
        if (links->netTick(net, M, center.load(), code)) {
            // Takes effect in step 6 of the next tick. When netTick returns false, the previous
            // code stays in force.
            netColCode.store(code);
            netColToLog.store(false);
            // Only a hit in the direction of travel faster than 2 is marked for the log: code 2
            // going forward, code 3 going backward.
            if (code == 2 && lv > 2.0f) {
                if (data) data->setNetCollisionAvatarLocation("Front");
                netColToLog.store(true);
            }
            if (code == 3 && lv < -2.0f) {
                if (data) data->setNetCollisionAvatarLocation("Rear");
                netColToLog.store(true);
            }
        }
    }
    linVel.store(lv);
    angVel.store(av);

    // 16. Store the body for the next frame, unless frozen or a script
    // placed the chair while this tick ran (that place wins).
    if (!freeze.load()) {
        // If the count was 4 at the read and a frame has since adopted a placed node, it is now 5
        // and M is dropped. The next tick then starts from the new place.
        std::lock_guard<std::mutex> l(matrixMutex);
        if (body.adopted == adoptedAtRead) body.value = M;
    }

    // 17. Camera.
    if (!cameraDetached.load()) {
        matrix44 cam;
        nRoot* tracker = optional(refTracker);
        if (tracker && links->trackerFillCamera(tracker, cam)) {
            std::lock_guard<std::mutex> l(matrixMutex);
            camera.value = cam;
            lookAt.value = matrix44();
            // Remembers the source of the camera, so the handover below is done once, when the
            // tracker stops, and not on every tick.
            trackerCamera = true;
        } else {
            if (trackerCamera) {
                // The tracker stopped giving the camera (switched off, a
                // failed read, gone).  Its look-at is the chair's origin on
                // the floor, and the mouse camera, which keeps its distance
                // from the look-at, would go on from there at floor level:
                // the view stays where the head left it until "reset_cam"
                // has put the camera back behind the chair.
                trackerCamera = false;
                {
                    std::lock_guard<std::mutex> l(matrixMutex);
                    lookAt.value = camera.value;
                }
                runLine("reset_cam");
            }
            UpdateLook(input);
        }
    }
}

// Empties the event queue and leaves the results in the mouse and joystick members. Deltas start
// at zero each tick, while the joystick keeps its last value if no axis event arrives.
void rwAvatar::PumpInputEvents(nInputServer* input) {
    mouseDeltaX.store(0);
    mouseDeltaY.store(0);
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    bool axisX = false, axisY = false;
    nRoot* gui = optional(refGui);

    while (nInputEvent* e = input->FirstEvent()) {
        input->UnlinkEvent(e);
        const int type = e->GetType();
        const int dev = e->GetDeviceId();
        if (type == N_INPUT_BUTTON_DOWN && dev == N_INPUT_MOUSE_BASE) {
            if (input->GetButton("orbit") || input->GetButton("dolly") || input->GetButton("pan") ||
                input->GetButton("move") || input->GetButton("move_up")) {
                SetMouseCapture(true);
            }
        } else if (type == N_INPUT_BUTTON_UP && dev == N_INPUT_MOUSE_BASE) {
            // In map editing the capture belongs to the edit mode, so releasing a mouse button
            // must not end it.
            if (!cmEditMode.load()) {
                mouseCaptured.store(false);
                captureX.store(0);
                captureY.store(0);
            }
        } else if (type == N_INPUT_MOUSE_MOVE && dev == N_INPUT_MOUSE_BASE) {
            mouseX = e->GetAbsPosX();
            mouseY = e->GetAbsPosY();
            cursorX.store(e->GetRelPosX());
            cursorY.store(e->GetRelPosY());
            const int cx = captureX.load(), cy = captureY.load();
            // Zero means not captured, so no delta arises. Otherwise the delta is the distance
            // from the capture point, to which the cursor is then returned; a later event in the
            // same tick replaces the value.
            if (cx != 0) mouseDeltaX.store(mouseX - cx);
            if (cy != 0) mouseDeltaY.store(mouseY - cy);
            if (mouseCaptured.load()) {
                if (nGfxServer* gfx = refGfx.getOrNull()) gfx->SetCursorPos(cx, cy);
            }
        } else if (type == N_INPUT_AXIS_MOVE && dev == N_INPUT_JOYSTICK_BASE) {
            switch (e->GetAxis()) {
                case 0: a0 = e->GetAxisValue(); axisX = true; break;
                case 1: a1 = e->GetAxisValue(); axisX = true; break;
                case 2: a2 = e->GetAxisValue(); axisY = true; break;
                case 3: a3 = e->GetAxisValue(); axisY = true; break;
                default: break;
            }
        }
        // Once unlinked, the event is ours to delete unless the GUI reports it as handled. It must
        // not be used after this line.
        if (!(gui && links->guiHandleInput(gui, e))) delete e;
    }
    // Two axes form one direction by difference: 0.7 on axis 1 and 0.2 on axis 0 give 0.5.
    if (axisX) joyX.store(a1 - a0);
    if (axisY) joyY.store(a2 - a3);
}

void rwAvatar::SetMouseCapture(bool on) {
    if (on) {
        mouseCaptured.store(true);
        if (nGfxServer* gfx = refGfx.getOrNull()) {
            int x, y, w, h;
            gfx->GetDisplayDesc(x, y, w, h);
            // The centre of the display leaves room to move in all directions: 800 by 600 gives
            // 400, 300. Moving the cursor there at once avoids a jump in the first delta.
            captureX.store(w / 2);
            captureY.store(h / 2);
            gfx->SetCursorPos(captureX.load(), captureY.load());
        }
    } else {
        mouseCaptured.store(false);
        captureX.store(0);
        captureY.store(0);
    }
}
