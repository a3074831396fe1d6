#ifndef EW_AVATAR_H
#define EW_AVATAR_H
// ewAvatar ("ewavatar", superclass "nroot"): what the student's and the
// teacher's avatars share.  The avatar is the node pair feet
// ("/usr/share/scene/avatar/feet") and head ("/usr/share/scene/avatar/head"),
// walked by the keyboard (through the application, ewapp.h), with footstep
// sounds, a red aim line from the aim feet to the current target, and an
// alignment "ping" when the aim feet face the target within 5 degrees.
//
// Walking: while moving the speed approaches 4 ft/s (halving the gap each
// frame, then held there while the avatar keeps moving) and falls off by
// halves once it stops; above 0.2 ft/s the feet and head move along the
// feet's heading by the frame time times the speed.  Every 1.8 ft is a
// footstep (the feet alternate) and a request to the input handler to check
// the camera; a stop takes effect at the end of the current step.
//
// Frame (trigger, main thread): frame time, walking, turning (yaw changes
// by the turn rate times the frame time, kept in -180..180), orientation
// onto the nodes.  sceneRender: the loader's browse rows, then the aim line
// and the ping (not while browsing).
//
// Script commands: settarget PATH, step FOOT.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"

class ewInputHandler;
class ewLink;
class ewSndObjLoader;
class n3DNode;
class nGfxServer;
class nScriptServer;
class nSoundNode;

class ewAvatar : public nRoot {
public:
    // Evaluation modes: 0 none, -n pre-trial n, n evaluation trial n.
    ewAvatar();
    ~ewAvatar() override;

    void Initialize() override;

    virtual void trigger();
    virtual void sceneRender(matrix44& view);
    virtual void startWalking(bool forward);
    virtual void stopWalking();
    virtual void walkStep();
    virtual void footstep();
    virtual void partnerStep(int foot);
    virtual void resetAvatar();
    virtual void setOrientation(float pitch, float yaw, float roll);
    virtual void applyOrientation();
    virtual void setTurnRate(float degreesPerSecond);
    virtual void inputTick();
    virtual void partnerLeft();
    virtual void partnerJoined();
    // The connection to the hub was lost: said on screen (a notice).
    virtual void hubLost();
    virtual void foundTarget(const char* summary);
    virtual void setTarget(std::string path);
    virtual void setEvalMode(int mode);
    virtual void setWalkEnabled(bool enabled);
    virtual void stopFootsteps();
    virtual void startTrialTimer();
    virtual void setLocal(bool local);

    // ---- state (tools and tests) ----
    std::string getTargetPath() const { return refTarget.getname(); }
    int getEvalMode() const { return evalMode.load(); }
    bool getWalkEnabled() const { return walkEnabled.load(); }
    bool isMoving() const { return moving; }
    bool isWalking() const { return walking; }
    float getCurrentSpeed() const { return currentSpeed; }
    float getAimError() const { return aimError.load(); }
    float getYaw();
    bool isAligned() const { return aligned; }
    bool isBrowsing() const { return browsing; }
    bool isLocal() const { return localMode; }
    float getTurnRate() const { return turnRate.load(); }
    // The notices shown so far, oldest first (see showNotice).
    const std::vector<std::string>& getNotices() const { return notices; }

    static nKernelServer* kernelServer;

protected:
    // The engine's time now.
    double now();
    // A script line in the script server (result thrown away).
    void run(const std::string& line);
    // A script file (assigns expanded); with a node, that node is the
    // kernel's current object meanwhile (the avatar scripts build under it).
    void runScript(const std::string& file, nRoot* select = nullptr);
    // (Re)starts a sound node; nothing when it is missing.
    static void restartSound(nAutoRef<nSoundNode>& ref);
    // The next foot: alternates, restarts its footstep sound and answers 1
    // (left) or 2 (right).
    int nextFoot();
    // A footstep that the partner hears too: the next foot, sent to the
    // partner's avatar (the student's when toStudent) and the world's
    // procedure <who>_left or <who>_right.  footstepsStopped: foot 0 and
    // <who>_stop.
    void footstepHeardThere(bool toStudent, const std::string& who);
    void footstepsStopped(bool toStudent, const std::string& who);
    // The partner's footstep (1 left, 2 right, 0 stopped): its sound and
    // the world's procedure <partner>_left, _right or _stop.
    void partnerFootstep(int foot, const std::string& partner);
    // The node at path, made as an n3dnode when missing.
    static n3DNode* ensureNode(const std::string& path);
    // Makes the partner's feet as an ewsndobj at "/usr/share/scene/partner/feet"
    // with the model of the avatar script, binds the partner's footsteps
    // and registers the own feet with the partner.
    void makePartnerFeet(const std::string& avatarScript);
    void releasePartnerFeet();
    // Feet and head to (x, z), orientation 0, walking stopped, the camera
    // recentred.
    void placeAvatar(float x, float z);
    // The feet's sound children "left/snd" and "right/snd" below the node
    // at path become the footstep sounds (own or the partner's).
    void bindFootsteps(const std::string& feetPath, bool partner);
    void drawAimLine(nGfxServer* gfx, const matrix44& view, const vector3& from, const vector3& to, float height);
    // The aim error and the ping of one frame.
    void aim(const matrix44& view);
    // Says text on screen until the program ends: a label of its own per
    // key ("/usr/share/gui/ew_notice_<key>", made at the first notice of
    // the key, below the earlier ones), and in the log.  The same key
    // again replaces its text.
    void showNotice(const std::string& key, const std::string& text);

    nAutoRef<ewSndObjLoader> refLoader;
    nAutoRef<ewLink> refLink;
    nAutoRef<nGfxServer> refGfx;
    nAutoRef<ewInputHandler> refInput;
    nAutoRef<n3DNode> refFeet;
    nAutoRef<n3DNode> refHead;
    nAutoRef<n3DNode> refTarget;
    nAutoRef<n3DNode> refAimFeet;
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nSoundNode> refPing;
    nAutoRef<nSoundNode> refLeftStep;
    nAutoRef<nSoundNode> refRightStep;
    nAutoRef<nSoundNode> refPartnerLeftStep;
    nAutoRef<nSoundNode> refPartnerRightStep;
    // The keys of the notices shown, in order, and their texts.
    std::vector<std::string> noticeKeys;
    std::vector<std::string> notices;

    // The orientation may come from the head tracker on the timer thread
    // (the student's inputTick) while the frame applies it.
    std::mutex orientationMutex;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    float frameTime = 0.0f;
    bool browsing = false;
    std::atomic<bool> walkEnabled{true};
    float stepLength = 1.8f;
    float targetDistance = 40.0f;
    std::atomic<float> aimError{0.0f};
    std::atomic<int> evalMode{0};
    int numTrials = 6;
    double lastTime = 0.0;
    bool haveLastTime = false;
    bool moving = false;
    bool walking = false;
    bool forward = true;
    float walkingSpeed = 4.0f;
    float currentSpeed = 0.0f;
    float stepDistance = 0.0f;
    std::atomic<float> turnRate{0.0f};
    bool orientationChanged = false;
    bool aligned = false;
    bool localMode = false;
    bool leftFootNext = false;
};

#endif
