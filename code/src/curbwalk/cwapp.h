#ifndef CW_APP_H
#define CW_APP_H
// cwApp ("cwapp" at "/app"): Curbwalk's street scenario.
//
// The learner stands on the pavement a few steps from the curb of a
// straight road with two or four lanes.  Vehicles (cwVehicle) appear at
// random intervals at one end of a half-mile road, drive along their lane
// with a looping, Doppler-shifted engine sound and vanish at the other end.
// The learner walks toward the curb (footsteps every stride) and is stopped
// at the curb with a sound.  Lengths in feet, traffic speed in miles per
// hour, time in seconds from the engine's time server.
//
// The world provides, before it makes "/app": the avatar nodes
// "/usr/share/scene/avatar/feet" and ".../avatar/head" with the foot-step
// sounds ".../feet/left/snd" and ".../feet/right/snd", the curb sound
// "/usr/local/scene/sounds/hit/snd", the input handler
// "/sys/handlers/input", six vehicle models "/usr/local/motorpool/0".."5",
// the engine sounds "sounds:vehicle/0.wav".."5.wav" and the window
// "/usr/share/gui/traffic_win".  The data server "/sys/servers/data" is
// optional: its log starts when the application or, when the data server
// comes later, the main loop starts.
//
// Traffic: gaps between vehicles are drawn evenly between a minimum and a
// maximum that follow from the speed and the amount:
//   minimum = 30 / (speed + 30) * 100 / amount + 0.5,  maximum = (minimum + 1)^2
// (10 mph and amount 5: 15.5 s and 272.25 s).  setTrafficAmount(a) makes the
// amount lanes * a, for any a above 0 and at most kMaxTrafficAmount (0.5
// on four lanes: 2).  Lane counts below 1, amounts of 0 or less, above the
// ceiling or so small that the gaps would have no end (no vehicle would
// ever come), and speeds that are not 0 to kMaxTrafficSpeed are refused:
// nothing changes, a warning says why, and the script command that asked
// gets an error with the same words (getRefusal).  Random numbers come from
// the application's own generator (0..32767), seeded from the clock or by
// setSeed.
//
// Threads: everything runs on the main thread except startWalking and
// stopWalking, which the input handler calls from the 10 ms tick; they only
// set the walk flags (atomic).

#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"

class cwInputHandler;
class hxDataServer;
class n3DNode;
class nGfxServer;
class nScriptServer;
class nSoundNode;

class cwApp : public nRoot {
public:
    cwApp();
    ~cwApp() override;

    void Initialize() override;

    // Each frame (render handler, before the scene).
    virtual void trigger();
    // With the frame's view (nothing to draw).
    virtual void render(matrix44& view);
    // Learner back to 10 feet behind the curb, the first vehicle at once.
    virtual void resetAvatar();
    virtual void addVehicle();
    // Next arrival: last time + a random gap.
    virtual void reschedule();
    // Input tick: walk toward the road (forward) or away from it.
    virtual void startWalking(bool forward);
    // Input tick: the walk ends at the next footstep.
    virtual void stopWalking();
    virtual void animateWalk(float dt);
    virtual void calcDelays();
    // Refused (false, nothing changes) below 1.
    virtual bool setNumLanes(int n);
    // Refused at 0 or less, above kMaxTrafficAmount, or when no vehicle
    // would ever come.
    virtual bool setTrafficAmount(float a);
    // Refused unless 0 to kMaxTrafficSpeed.
    virtual bool setTrafficSpeed(float v);
    virtual float getTrafficSpeed();

    // Starts the data server's session log unless one is open (user "test").
    void beginLog();

    // ---- state (scripts and tests) ----
    int getNumLanes() const { return numLanes; }
    float getTrafficAmount() const { return trafficAmount; }
    float getCurbDistance() const { return curbDistance; }
    float getMinGap() const { return minGap; }
    float getMaxGap() const { return maxGap; }
    double getNextArrival() const { return nextArrival; }
    int getVehicleNumber() const { return vehicleNumber; }
    float getSpeed() const { return speed; }
    bool isMoving() const { return moving.load(); }
    bool isHeld() const { return held.load(); }
    bool isLeftFoot() const { return leftFoot; }
    float getStrideDistance() const { return strideDistance; }
    // A random number 0..32767 from the application's generator.
    int random();
    void setSeed(uint32_t seed) { rng.seed(seed); }

    // Why the last setting was refused.
    const std::string& getRefusal() const { return refusal; }

    static const int kMaxVehicleNumber = 100;
    // Miles per hour, and vehicles a lane (the amount's unit).
    static constexpr float kMaxTrafficSpeed = 600.0f;
    static constexpr float kMaxTrafficAmount = 100.0f;
    static nKernelServer* kernelServer;

private:
    double now();
    // Refuses a setting: the warning and getRefusal.
    bool refuse(const std::string& why);
    std::string refusal;
    // The shortest and longest gap for a speed and an amount; false when
    // either would have no end.
    static bool gapsFor(float speed, float amount, float& lo, float& hi);
    cwInputHandler* inputHandler();
    hxDataServer* dataServer();
    void runScript(const std::string& line);

    nAutoRef<nGfxServer> refGfx;
    nAutoRef<n3DNode> refFeet;
    nAutoRef<n3DNode> refHead;
    nAutoRef<nScriptServer> refScript;
    nAutoRef<nRoot> refInput;
    nAutoRef<nSoundNode> refLeftStep;
    nAutoRef<nSoundNode> refRightStep;
    nAutoRef<nSoundNode> refCurb;
    nAutoRef<nRoot> refData;

    int numLanes = 0;
    int vehicleNumber = 0;
    int numModels = 6;
    float trafficSpeed = 10.0f;
    float trafficAmount = 5.0f;
    float curbDistance = 25.0f;
    double nextArrival = 0.0;
    double lastTime = 0.0;
    float minGap = 0.0f;
    float maxGap = 0.0f;
    float stride = 1.8f;
    bool leftFoot = true;
    std::atomic<bool> moving{false};
    std::atomic<bool> held{false};
    std::atomic<bool> forward{true};
    float walkSpeed = 4.0f;
    float speed = 0.0f;
    float strideDistance = 0.0f;
    std::mt19937 rng;
};

#endif
