#ifndef RW_AVATAR_H
#define RW_AVATAR_H
// rwAvatar ("rwavatar", normally at "/observer"): Rollway's main loop and,
// at the same time, the wheelchair the user drives.
//
// A world's "go.tcl" makes the object; "/observer.start" then runs the
// loop on the main thread until the user leaves.  Each iteration of the
// loop renders one frame; the process-wide 10 ms timer runs the driving
// tick on its own thread:
//
//   main thread (Trigger, RenderFrame)      timer thread (Tick, UpdateMotion)
//   scripts, heartbeat, input scripts       input server trigger
//   matrix exchange with the scene nodes    buttons, events, joystick
//   collision manager, chat, rendering      motion model, collision map,
//                                           network, camera
//
// The two threads meet in three shared matrices (body, camera, look-at)
// under one mutex.  The frame copies them into the avatar node
// "/usr/share/avatar" and its children "camera" and "lookat"; when a script
// (or any other code) has placed one of those nodes since the last
// exchange, the exchange takes the node's matrix instead, and the driving
// goes on from there.  The loop makes one exchange before the first tick,
// so the ticks start from where the world's script placed the nodes.
//
// Chair frame: the body matrix's rows are the chair's right (+x), up (+y)
// and back (+z) axes and its position; forward is -z.  Lengths are feet,
// angles of the motion model degrees, and the model's rates are per tick
// of 0.01 s.
//
// Threads: the flags shared with the tick are atomic; object creation,
// script lines and GUI changes asked for by the tick go through the script
// server's main-thread queue.  Start removes the timer (joining its thread)
// before it returns, so no tick runs once the world is cleared.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"
#include "timer/nticktarget.h"

class nChannelServer;
class nConServer;
class nEnv;
class nGfxServer;
class nInputServer;
class nScriptServer;
class nSceneGraph2;
class nVisNode;
class n3DNode;
class hxDataServer;
class rwAvatarLinks;

class rwAvatar : public nRoot, public nTickTarget {
public:
    rwAvatar();
    ~rwAvatar() override;

    virtual void SetSleep(float s);
    virtual double GetSleep();
    virtual void SetGrid(bool b);
    virtual bool GetGrid();
    // Run the main loop; false when the timer could not be set up.
    virtual bool Start();
    // Ask the loop to end (seen by the next iteration past the pause test).
    virtual void Stop();
    // Prepare stepping without a loop or timer.
    virtual void StartSingleStep();
    // One iteration, unless a portal is pending (then false).
    virtual bool RenderSingleStep();

    // ---- the loop (main thread) ----
    bool Trigger();
    // An end signal came (SIGINT, SIGTERM, SIGHUP; os/nendsignal.h): the
    // session stops as on Esc, also while paused.  True from then on.
    bool EndedBySignal();
    void SyncMatrices();
    void UpdateModelMatrix();
    void RenderFrame(float t);
    void RenderScene(nVisNode* node, matrix44& view, float t);
    void RenderGrid(nGfxServer* gfx, matrix44& view);

    // ---- the tick (timer thread) ----
    void OnTimerTick() override { Tick(); }
    void Tick();
    void UpdateMotion();
    void PumpInputEvents(nInputServer* input);
    void SetMouseCapture(bool on);

    // ---- camera, portal, selection tool and map editor ----
    // Camera control by mouse and tilt buttons (timer thread).
    void UpdateLook(nInputServer* input);
    // Arm a move to (x, z) in the world named (main thread); "same" stays
    // in this world.
    void SetPortal(const char* world, float x, float z);
    // The portal's fade, one step per frame while one is pending (main
    // thread); it carries out the move half-way.
    void PortalFade();
    void Portal();
    // A portal still fading when the chair goes (the session ended during
    // it): the fade starts afresh next time and the view is the usual one
    // again, so that neither outlives this session.
    void EndInterruptedFade();
    // Hand mouse clicks to the selection tool from now on.
    void UseTools();
    // The collision-map editor's keys (timer thread, while editing).
    void EditColMap(nInputServer* input);
    // The editor's save key (timer thread): a save that fails is told in a
    // box at the next frame.
    void SaveColMap(nRoot* colmap);
    // Shows the box of a failed save (main thread, each frame).
    void ShowPendingNotice();

    // ---- settings (script commands) ----
    void SetPause(bool b) { paused.store(b); }
    bool GetPause() const { return paused.load(); }
    // Linear power; values below a small positive minimum are raised to it
    // (the steering factor divides by the power).
    void SetLinPower(float p);
    float GetLinPower() const { return linPower.load(); }
    void SetAngPower(float p) { angPower.store(p); }
    float GetAngPower() const { return angPower.load(); }
    void SetHeartbeatFunc(const char* name) { heartbeat = name ? name : ""; }
    const std::string& GetHeartbeatFunc() const { return heartbeat; }
    void SetFreeze(bool b) { freeze.store(b); }
    bool GetFreeze() const { return freeze.load(); }
    void SetCenter(float c) { center.store(c); }
    float GetCenter() const { return center.load(); }
    void AttachCamera();
    void DetachCamera();
    bool IsCameraDetached() const { return cameraDetached.load(); }

    // ---- state, for scripts' diagnostics and tests ----
    float GetLinearVelocity() const { return linVel.load(); }
    float GetAngularVelocity() const { return angVel.load(); }
    void SetVelocities(float lin, float ang) {
        linVel.store(lin);
        angVel.store(ang);
    }
    float GetLinearTarget() const { return linTarget.load(); }
    float GetAngularTarget() const { return angTarget.load(); }
    float GetJoystickX() const { return joyX.load(); }
    float GetJoystickY() const { return joyY.load(); }
    matrix44 GetBodyMatrix();
    void SetBodyMatrix(const matrix44& m);
    matrix44 GetCameraMatrix();
    matrix44 GetLookAtMatrix();
    void SetLookMatrices(const matrix44& camera, const matrix44& lookAt);
    bool IsStopRequested() const { return stopRequested.load(); }
    bool IsInTick() const { return inTick.load(); }
    bool IsLeftClickPending() const { return leftClickPending.load(); }
    bool IsRightClickPending() const { return rightClickPending.load(); }
    bool IsEditMode() const { return cmEditMode.load(); }
    bool IsMouseCaptured() const { return mouseCaptured.load(); }
    void GetMouseCapturePoint(int& x, int& y) const {
        x = captureX.load();
        y = captureY.load();
    }
    void GetMouseDelta(int& x, int& y) const {
        x = mouseDeltaX.load();
        y = mouseDeltaY.load();
    }
    bool IsPortalPending() const { return portalPending.load(); }
    bool IsToolsMode() const { return toolsMode.load(); }
    bool IsLookDownActive() const { return lookDownActive.load(); }
    bool IsLookUpActive() const { return lookUpActive.load(); }
    void SetCameraLevelReached(bool b) { cameraLevelReached.store(b); }
    void SetNetCollision(int code, bool log) {
        netColCode.store(code);
        netColToLog.store(log);
    }
    int GetNetCollisionCountdown() const { return netColCountdown.load(); }
    int GetChannel(int which) const;

    // The links to neighbours in other packages (tests set their own; null
    // restores the standard ones).  Set before the loop runs.
    void SetLinks(rwAvatarLinks* l);
    rwAvatarLinks* GetLinks() const { return links; }

    // The engine variables under "/sys/var" that the tick sets; made here
    // (main thread) when missing.
    void CreateVariables();
    // The per-process state of the driving tick back to its start values
    // (between tests).
    static void ResetTickState();
    // The clock of the menu hold, whole seconds on a monotonic clock (tests
    // give their own; null restores the real one).
    static void SetSecondsClock(long long (*clock)());
    // The portal fade, the camera's tilt step and the collision-map
    // editor's cursor, whole-cell switch and drawing height back to their
    // start values (between tests).
    static void ResetPortalState();

    static nKernelServer* kernelServer;

private:
    // A shared matrix and what the last exchange left in its node.
    struct Shared {
        matrix44 value;
        matrix44 last;
        // Counts the exchanges that took a matrix some other code gave the
        // node; the tick drops its write-back when this moved meanwhile.
        uint64_t adopted = 0;
    };
    void exchange(n3DNode* node, Shared& s);
    // Set a float engine variable (see CreateVariables).
    void setVar(int which, float v);
    // Run a script line, queued for the main thread when called off it.
    void runLine(const std::string& line);
    // Start the sound node at path, if there is one.
    void startSound(const char* path);
    // Every mesh of the world "/usr/local/scene/world" pickable by the
    // selection tool.
    void makeWorldPickable();
    bool guiPresent();
    nRoot* optional(nAutoRef<nRoot>& ref) { return ref.getOrNull(); }

    // Neighbours, by path.
    nAutoRef<nGfxServer> refGfx;
    nAutoRef<nInputServer> refInput;
    nAutoRef<nConServer> refConsole;
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nSceneGraph2> refSceneGraph;
    nAutoRef<nChannelServer> refChannel;
    nAutoRef<nRoot> refParticle;
    nAutoRef<nRoot> refSpecialFx;
    nAutoRef<nRoot> refColMap;
    nAutoRef<nRoot> refNetwork;
    nAutoRef<nRoot> refTracker;
    nAutoRef<nRoot> refRoller;
    nAutoRef<nRoot> refData;
    nAutoRef<nVisNode> refSceneRoot;
    nAutoRef<n3DNode> refAvModel;
    nAutoRef<n3DNode> refAvatar;
    nAutoRef<n3DNode> refCamera;
    nAutoRef<n3DNode> refLookAt;
    nAutoRef<nRoot> refGui;
    nAutoRef<nRoot> refCollMgr;
    nAutoRef<nRoot> refChat;
    nAutoRef<nRoot> refMenu;
    nAutoRef<nRoot> refAudio;
    // Loop settings.
    std::atomic<double> sleepTime{0.01};
    std::atomic<bool> grid{true};
    std::atomic<bool> stopRequested{false};
    // Mouse and joystick (timer thread, cursor also read by the frame).
    std::atomic<int> captureX{0}, captureY{0};
    int mouseX = 0, mouseY = 0;
    std::atomic<int> mouseDeltaX{0}, mouseDeltaY{0};
    std::atomic<float> cursorX{0.0f}, cursorY{0.0f};
    std::atomic<float> joyX{0.0f}, joyY{0.0f};
    // Camera tilt.
    std::atomic<bool> lookDownActive{false}, lookUpActive{false}, lookingDown{false};
    // Channels "time", "gtime", "lin_vel", "ang_vel".
    int chnTime = 0, chnGTime = 0;
    std::atomic<int> chnLinVel{0}, chnAngVel{0};
    // Camera level and collisions with other users' chairs.
    std::atomic<bool> cameraLevelReached{false};
    std::atomic<int> netColCode{0};
    std::atomic<int> netColCountdown{0};
    std::atomic<bool> netColToLog{false};
    // Pause.
    std::atomic<bool> paused{false};
    // Portal (main thread).
    std::string portalWorld;
    std::atomic<bool> portalPending{false};
    float portalX = 0.0f, portalZ = 0.0f;
    // Motion model.
    std::atomic<float> center{-0.75f};
    std::atomic<float> linVel{0.0f}, angVel{0.0f};
    std::atomic<float> linTarget{0.0f}, angTarget{0.0f};
    std::atomic<float> linPower{1.5f}, angPower{15.0f};
    // The shared matrices.
    std::mutex matrixMutex;
    Shared body, camera, lookAt;
    // The avatar node's matrix of this frame (main thread).
    matrix44 frameAvatar;
    // Heartbeat, switches and modes.
    std::string heartbeat;
    std::atomic<bool> freeze{false};
    std::atomic<bool> inTick{false};
    std::atomic<bool> cmEditMode{false};
    std::atomic<bool> mouseCaptured{false};
    std::atomic<bool> cameraDetached{false};
    std::atomic<bool> leftClickPending{false}, rightClickPending{false};
    std::atomic<bool> toolsMode{false};
    // What the next frame tells the user in a box ("" for nothing).
    std::mutex noticeMutex;
    std::string pendingNotice;

    // The timer thread's own view of the body's adoption count.
    uint64_t bodyAdoptedSeen = 0;
    // The last tick's camera came from the head tracker (timer thread).
    bool trackerCamera = false;
    rwAvatarLinks* links;
    enum { VAR_JX, VAR_JY, VAR_LV, VAR_AV, VAR_LP, VAR_AP, VAR_XP, VAR_YP, VAR_ZP, VAR_DEBUG, VAR_NUM };
    nAutoRef<nEnv> vars[VAR_NUM];
    std::atomic<bool> varQueued[VAR_NUM];
};

#endif
