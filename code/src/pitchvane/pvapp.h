#ifndef PV_APP_H
#define PV_APP_H
// pvApp ("pvapp" at "/app"): the Doppler lesson.
//
// A vehicle drives past a listener (the camera) along the x axis: at rest
// at -d for a second, speeding up for a second, cruising at v for six,
// braking for one, at rest at +d, with d = (T - 3) * v / 2 (T, the trial's
// length, is 10 s).  While a trial runs the tone synthesizer
// ("/sys/servers/synth") plays the source frequency f as the listener
// hears it, and the graph ("/usr/share/gui/graph_win/graph/widget") plots
// the heard frequency against time, one plot per trial with a legend row
// (speed, distance, frequency).  Between trials the synthesizer plays f
// itself (the preview).  Lengths in metres, speeds in metres per second,
// frequencies in hertz, time in seconds from the engine's time server.
//
// The heard frequency at time t: the sound heard at t left the vehicle at
// t_e = t - distance(t) / 340, so
//   f_heard = f / (1 - speed(t_e) * cos(a) / 340)
// where a is the angle between the vehicle's motion and the line from the
// vehicle to the listener.  Speeds are kept below 95% of the speed of sound
// (the formula has no meaning at or beyond it).
//
// The world provides the scene and GUI objects named in the constructor;
// the channel server, the camera, the input handler and the cursor widget
// are required, the rest is skipped while absent.  The render handler
// calls start once before the loop and render every frame.  Main thread
// only.

#include <string>

#include "kernel/nautoref.h"
#include "kernel/nroot.h"
#include "math/matrix.h"

class hxwButton;
class hxwWindow;
class hxWidget;
class n3DNode;
class nChannelServer;
class pvInputHandler;
class pvwGraph;

class pvApp : public nRoot {
public:
    static constexpr float kSpeedOfSound = 340.0f;
    // The largest speed taken, in metres per second either way.
    static constexpr float kMaxSpeed = 0.95f * kSpeedOfSound;

    pvApp();
    ~pvApp() override;

    void Initialize() override;

    // Before the main loop: the channel; the settings stay as set.
    virtual void start();
    // Every frame: the splash screen, and the running trial.
    virtual void render();
    virtual void doTrialTiming();

    void toggleTrial();
    void beginTrial();
    void endTrial();
    // Clamped to +-kMaxSpeed (with a warning); what is no number is
    // refused with a line.
    void setVehicleSpeed(float v);
    float getVehicleSpeed() const { return speed; }
    // The preview tone follows while no trial runs.  A note must be above
    // 0 Hz: anything else is refused with a line.
    void setFrequency(float f);
    float getFrequency() const { return frequency; }
    void setCameraTracksVehicle(bool b) { cameraTracksVehicle = b; }
    bool getCameraTracksVehicle() const { return cameraTracksVehicle; }

    // ---- the model ----
    float calcSpeed(double t);
    float calcPosition(double t);
    float scalePosition(float x);
    float calcDistanceFromSound(double t);
    float calcSoundTravelTime(double t);
    float calcObservedFrequency(double t);

    // ---- state (scripts and tests) ----
    bool isTrialRunning() const { return trialRunning; }
    bool isClockRunning() const { return clockRunning; }
    bool hasSoundArrived() const { return soundArrived; }
    double getElapsed() const { return elapsed; }
    float getSplashStart() const { return splashStart; }
    bool isHandCursorShown() const { return handCursorShown; }
    int getChannel() const { return channel; }
    float getTrialDuration() const { return duration; }

    static nKernelServer* kernelServer;

private:
    double now();
    void updateLegend();
    void renderSplashScreen();
    // The camera's matrix turned toward a point on the road at x (unless
    // the vehicle stands still and the listener is on the road).
    matrix44 lookingAt(float x);
    vector3 cameraPosition();
    // Where the listener stands: the input handler's camera place.
    vector3 listenerPosition();
    void feedSynth(float f);
    pvwGraph* graph();
    pvInputHandler* inputHandler();

    nAutoRef<nChannelServer> refChannel;
    nAutoRef<n3DNode> refVehicle;
    nAutoRef<nRoot> refVehicleSound;
    nAutoRef<nRoot> refPreview;
    nAutoRef<n3DNode> refCamera;
    nAutoRef<nRoot> refInput;
    nAutoRef<hxwButton> refTrialButton;
    nAutoRef<nRoot> refGraph;
    nAutoRef<nRoot> refSynth;
    nAutoRef<hxwWindow> refSplash;
    nAutoRef<hxwWindow> refCursor;

    float frequency = 440.0f;
    bool soundEnabled = false;
    bool soundArrived = false;
    bool trialRunning = false;
    bool clockRunning = false;
    bool cameraTracksVehicle = true;
    bool splashRestart = true;
    bool handCursorShown = false;
    float splashStart = -1.0f;
    int channel = 0;
    float speed = 20.0f;
    double trialStart = 0.0;
    double timeOffset = 0.0;
    double elapsed = 0.0;
    int channelScale = 100;
    float sourceHeight = 0.5f;
    float duration = 10.0f;
};

#endif
