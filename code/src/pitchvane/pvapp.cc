/*
 * Simulates a vehicle that drives past a listener and the Doppler shift the listener hears. A
 * trial is a clock: beginTrial sets its zero, and each render call derives the position, speed and
 * observed frequency from the elapsed time, then passes them to the animation channel, the camera,
 * the graph and the synthesizer. The calc functions are formulas over time, speed and the camera's
 * place and keep no state of their own. start must run before the first trial, because it creates
 * the channel that doTrialTiming writes to. The splash screen fades on its own clock, trial or
 * not.
 */
#include "pitchvane/pvapp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/nsoundnode.h"
#include "hxaudio/hxsynth.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"
#include "kernel/nkernelserver.h"
#include "pitchvane/pvinputhandler.h"
#include "pitchvane/pvwgraph.h"
#include "scene/n3dnode.h"
#include "time/nchannelserver.h"
#include "time/ntimeserver.h"

nKernelServer* pvApp::kernelServer = nullptr;

namespace {

// The reciprocal of the speed of sound, and how far ahead of the clock the
// synthesizer is fed (its queue plays that much later).
const float kSoundDelay = 0.0029411765f;
const double kSynthLead = 0.4;
const char* const kLegend = "/usr/share/gui/graph_win/legend/plot";

// Switch a scene node or a sound node on or off.
void setNodeActive(nRoot* o, bool b) {
    if (!o) return;
    if (o->IsA("n3dnode")) static_cast<n3DNode*>(o)->SetActive(b);
    else if (o->IsA("nsoundnode")) static_cast<nSoundNode*>(o)->SetActive(b);
}

}  // namespace

pvApp::pvApp()
    : refChannel("/sys/servers/channel"),
      refVehicle("/usr/local/scene/vehicle"),
      refVehicleSound("/usr/local/scene/vehicle/soundpos"),
      refPreview("/usr/local/scene/sounds/preview_enable"),
      refCamera("/usr/share/scene/camera"),
      refInput("/sys/handlers/input"),
      refTrialButton("/usr/share/gui/setup_win/trial_btn/widget"),
      refGraph("/usr/share/gui/graph_win/graph/widget"),
      refSynth("/sys/servers/synth"),
      refSplash("/usr/share/gui/splash/widget"),
      refCursor("/usr/share/gui/cursor/cursornode") {}

pvApp::~pvApp() = default;

void pvApp::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    // A reference added to the class belongs in this list as well, or it goes without an owner
    // name.
    for (nAutoRefBase* r : std::vector<nAutoRefBase*>{&refChannel, &refVehicle, &refVehicleSound, &refPreview,
                                                      &refCamera, &refInput, &refTrialButton, &refGraph, &refSynth,
                                                      &refSplash, &refCursor})
        r->setowner(owner.c_str());
}

double pvApp::now() {
    // Without a time server the clock stands at 0, so a trial would not advance.
    nTimeServer* t = kernelServer ? kernelServer->GetTimeServer() : nullptr;
    return t ? t->GetTime() : 0.0;
}

pvwGraph* pvApp::graph() {
    nRoot* o = refGraph.getOrNull();
    return (o && o->IsA("pvwgraph")) ? static_cast<pvwGraph*>(o) : nullptr;
}

pvInputHandler* pvApp::inputHandler() {
    nRoot* o = refInput.get();
    return o->IsA("pvinputhandler") ? static_cast<pvInputHandler*>(o) : nullptr;
}

void pvApp::feedSynth(float f) {
    nRoot* s = refSynth.getOrNull();
    if (s && s->IsA("hxsynth")) static_cast<hxSynth*>(s)->setFrequency(f);
}

// ---------------------------------------------------------------------------
// Settings

void pvApp::start() {
    n_printf("pvApp::start()\n");
    channel = refChannel->GenChannel("vehicle_anim");
    trialRunning = false;
    // The speed is the one set before the loop (20 m/s unless a script
    // chose another): a lesson started with its own settings runs with them.
}

void pvApp::setVehicleSpeed(float v) {
    // Has to come before the limit: a NaN compares false with everything and would slip past it.
    if (!std::isfinite(v)) {
        n_printf("pvApp::setVehicleSpeed() - %f is no speed; %f m/s kept\n", (double)v, (double)speed);
        return;
    }
    // The limit keeps the divisor in calcObservedFrequency away from zero: at 95% of the speed of
    // sound it is still at least 0.05. The sign survives, so a vehicle can drive in the other
    // direction.
    if (std::fabs(v) > kMaxSpeed) {
        float clamped = std::copysign(kMaxSpeed, v);
        n_printf("pvApp::setVehicleSpeed() - %f m/s is beyond 95%% of the speed of sound (%g m/s); %f m/s taken\n",
                 (double)v, (double)kSpeedOfSound, (double)clamped);
        v = clamped;
    }
    speed = v;
}

void pvApp::setFrequency(float f) {
    // A note is a frequency above 0 Hz: anything else would be no tone, or
    // none a learner could hear, and breaks the legend.
    if (!std::isfinite(f) || f <= 0.0f) {
        n_printf("pvApp::setFrequency() - %f is no note; %f Hz kept\n", (double)f, (double)frequency);
        return;
    }
    frequency = f;
    // During a trial render feeds the shifted frequency every frame and picks up the new value
    // from there; outside a trial the plain tone is set at once.
    if (!trialRunning) feedSynth(f);
}

// ---------------------------------------------------------------------------
// The model

float pvApp::calcSpeed(double t) {
    // Stands for 1 s, speeds up for 1 s, holds the speed until 8 s, brakes for 1 s and stands
    // again. At 20 m/s the speed is 10 at both 1.5 s and 8.5 s.
    if (t <= 1.0) return 0.0f;
    if (t <= 2.0) return (float)(t - 1.0) * speed;
    if (t <= 8.0) return speed;
    if (t <= 9.0) return speed - (float)(t - 8.0) * speed;
    return 0.0f;
}

float pvApp::calcPosition(double t) {
    // d is half the distance driven, so the run goes from -d to d and passes the listener at x = 0
    // half-way. At 20 m/s and a duration of 10 s, d is 70: x is -60 at 2 s, 0 at 5 s and 60 at 8
    // s. The times below are fixed, and the pieces join without a jump for a duration of 10 s, so
    // the two must change together.
    float d = (duration - 3.0f) * speed / 2.0f;
    if (t <= 1.0) return -d;
    if (t <= 2.0) return 0.5f * calcSpeed(t) * (float)(t - 1.0) - d;
    if (t <= 8.0) return speed * (float)(t - 1.5) - d;
    if (t <= 9.0) return d - 0.5f * calcSpeed(t) * (float)(9.0 - t);
    return d;
}

// The ends of the run, -d and d, come out as -speed / channelScale and speed / channelScale,
// whatever the duration.
float pvApp::scalePosition(float x) { return x / ((duration - 3.0f) * (float)channelScale * 0.5f); }

vector3 pvApp::cameraPosition() {
    n3DNode* cam = refCamera.get();
    // Brings the matrix up to date before it is read.
    cam->updateMatrix();
    return cam->GetM().pos_component();
}

vector3 pvApp::listenerPosition() {
    // The input handler keeps the listener's place and hands it to the
    // camera in its trigger; before the first frame's trigger (a trial
    // started by the first heartbeat) only the handler knows it.
    if (pvInputHandler* in = inputHandler()) return in->getCameraMatrix().pos_component();
    return cameraPosition();
}

float pvApp::calcDistanceFromSound(double t) {
    // The listener is taken to be at x = 0 and heights are left out: z = 30 and x = 40 give 50 m,
    // or about 0.147 s of travel for the sound.
    float z = cameraPosition().z;
    float x = calcPosition(t);
    return std::sqrt(z * z + x * x);
}

float pvApp::calcSoundTravelTime(double t) { return calcDistanceFromSound(t) * kSoundDelay; }

matrix44 pvApp::lookingAt(float x) {
    n3DNode* cam = refCamera.get();
    cam->updateMatrix();
    matrix44 m = cam->GetM();
    // At speed 0 the vehicle rests at x = 0, so a listener closer than 1 to its path could have
    // almost no line of sight to turn along; the camera then keeps its own direction.
    if (!(speed == 0.0f && m.pos_component().z < 1.0f)) m.lookat(vector3(x, sourceHeight, 0.0f), vector3(0.0f, 1.0f, 0.0f));
    return m;
}

float pvApp::calcObservedFrequency(double t) {
    // What is heard at t left the vehicle earlier; the delay is estimated from the vehicle's place
    // at t. With sound at 340 m/s, a 440 Hz tone at 20 m/s is heard at up to 467.5 Hz coming and
    // down to about 415.6 Hz going.
    double te = t - calcSoundTravelTime(t);
    matrix44 m = lookingAt(calcPosition(te));
    // m's z axis points from the source to the listener: its x component
    // is the cosine of the angle to the vehicle's motion along +x.
    return frequency / (1.0f - calcSpeed(te) * m.M(3, 1) / kSpeedOfSound);
}

// ---------------------------------------------------------------------------
// Trials

void pvApp::toggleTrial() {
    if (trialRunning) endTrial();
    else beginTrial();
}

void pvApp::beginTrial() {
    timeOffset = 0.0;
    trialStart = now();
    elapsed = 0.0;
    // Comes before updateLegend, which fills in the row of the graph's current plot.
    if (pvwGraph* g = graph()) g->beginPlot();
    updateLegend();
    if (hxwButton* b = hxgui_ref_as(refTrialButton, "hxwbutton")) b->setText("Cancel Trial");
    setNodeActive(refPreview.getOrNull(), false);
    // The vehicle shows at once, but its sound node stays off until render finds that the first
    // sound has arrived.
    setNodeActive(refVehicle.getOrNull(), true);
    if (pvInputHandler* in = inputHandler()) in->setCamLock(true);
    soundEnabled = true;
    clockRunning = true;
    trialRunning = true;
}

void pvApp::endTrial() {
    trialRunning = false;
    clockRunning = false;
    soundEnabled = false;
    // Cleared here so that the next trial waits for its own first sound.
    soundArrived = false;
    if (pvwGraph* g = graph()) g->endPlot();
    if (hxwButton* b = hxgui_ref_as(refTrialButton, "hxwbutton")) b->setText("Run Trial");
    setNodeActive(refPreview.getOrNull(), true);
    setNodeActive(refVehicleSound.getOrNull(), false);
    setNodeActive(refVehicle.getOrNull(), false);
    if (pvInputHandler* in = inputHandler()) in->setCamLock(false);
}

void pvApp::doTrialTiming() {
    elapsed = now() - trialStart + timeOffset;
    refChannel->SetChannel1f(channel, scalePosition(calcPosition(elapsed)));
    // The run is symmetric, so the sound needs as long from the far end as from the start. With
    // the listener at z = 30 and d = 70 that is about 0.224 s, and the trial ends just after
    // 10.224 s instead of cutting off the last sound.
    if (calcSoundTravelTime(0.0) + duration < elapsed) endTrial();
}

void pvApp::render() {
    renderSplashScreen();
    if (!trialRunning) return;
    if (clockRunning) doTrialTiming();

    nRoot* sound = refVehicleSound.getOrNull();
    // The sound that left at time 0 needs this long to reach the listener, so the node is switched
    // on that much later, once per trial.
    if (sound && soundEnabled && !soundArrived && calcSoundTravelTime(0.0) < elapsed) {
        setNodeActive(sound, true);
        soundArrived = true;
    }
    matrix44 m = lookingAt(calcPosition(elapsed));
    if (cameraTracksVehicle) refCamera->M(m);
    // Asked again because doTrialTiming may have ended the trial in this very frame; nothing may
    // then be plotted or fed.
    if (clockRunning) {
        if (pvwGraph* g = graph(); g && soundArrived) g->plotPoint((float)elapsed, calcObservedFrequency(elapsed));
        feedSynth(calcObservedFrequency(elapsed + kSynthLead));
    }
}

void pvApp::updateLegend() {
    pvwGraph* g = graph();
    // Each plot has its own row in the legend, so the values of earlier trials stay beside their
    // curves. Rows or labels that are not found are skipped.
    std::string prefix = kLegend + std::to_string(g ? g->getCurrentPlot() : 0);
    nKernelServer* ks = kernelServer;
    if (nRoot* row = ks->Lookup((prefix + "/widget").c_str()); row && row->IsA("hxwidget"))
        static_cast<hxWidget*>(row)->showAll();
    auto text = [&](const char* part, double value) {
        nRoot* o = ks->Lookup((prefix + part).c_str());
        if (o && o->IsA("hxwlabel")) static_cast<hxwLabel*>(o)->setText(pvwGraph::wholeNumber(value));
    };
    text("/speed/value/widget", speed);
    // The vehicle drives along z = 0, so the listener's z is the distance at the closest point.
    text("/dist/value/widget", listenerPosition().z);
    text("/freq/value/widget", frequency);
}

void pvApp::renderSplashScreen() {
    hxwWindow* splash = hxgui_ref_as(refSplash, "hxwwindow");
    if (!splash) return;
    double t = now();
    if (splashRestart) {
        splashRestart = false;
        splashStart = (float)t;
        splash->setColor(1.0f, 1.0f, 1.0f, 1.0f);
        splash->show();
    }
    // A negative start means that no fade is running.
    if (splashStart < 0.0f) return;
    hxwWindow* cursor = refCursor.get();
    if (splash->getCursorIsOverMe()) {
        // Resting on the splash keeps it: the fade starts over when the
        // cursor leaves.
        splashRestart = true;
        // The flag keeps the texture from being set again in every frame the cursor rests there.
        if (!handCursorShown) {
            cursor->setTexture("gui:hand.png");
            handCursorShown = true;
        }
        return;
    }
    if (handCursorShown) {
        cursor->setTexture("gui:pointer.png");
        handCursorShown = false;
    }
    float age = (float)t - splashStart;
    // Opacity falls from 1 to 0 in 1.5 s: at 0.75 s it is 0.5.
    splash->setColor(1.0f, 1.0f, 1.0f, 1.0f - age * 0.6666667f);
    if (age > 1.5f) {
        // Marks the fade as done, so later frames return early until splashRestart is set again.
        splashStart = -1.0f;
        splash->hide();
    }
}
