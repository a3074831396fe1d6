/*
 * Runs the street world frame by frame: trigger() moves the learner, sends a vehicle when its time
 * has come and then lets the data server update. Traffic timing is a chain: speed and amount give
 * a shortest and a longest gap, and a random point between them sets nextArrival. Walk commands
 * only set the flags forward, held and moving, which animateWalk() reads in a later frame.
 * Initialize() needs the avatar's nodes and the input handler in place, because setting the lanes
 * also places the learner.
 */
#include "curbwalk/cwapp.h"

#include <cmath>
#include <ctime>
#include <vector>

#include "audio/nsoundnode.h"
#include "curbwalk/cwdataserver.h"
#include "curbwalk/cwinputhandler.h"
#include "curbwalk/cwvehicle.h"
#include "file/nfileserver2.h"
#include "hxformat.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "scene/nlinknode.h"
#include "script/nscriptserver.h"
#include "time/ntimeserver.h"

nKernelServer* cwApp::kernelServer = nullptr;

namespace {

// A vehicle's path is this root plus its number, and a node found at that path is what marks the
// number as in use.
const char* const kVehicleRoot = "/usr/local/scene/vehicles/";

}  // namespace

cwApp::cwApp()
    : refGfx("/sys/servers/gfx"),
      refFeet("/usr/share/scene/avatar/feet"),
      refHead("/usr/share/scene/avatar/head"),
      refScript("/sys/servers/script"),
      refInput("/sys/handlers/input"),
      refLeftStep("/usr/share/scene/avatar/feet/left/snd"),
      refRightStep("/usr/share/scene/avatar/feet/right/snd"),
      refCurb("/usr/local/scene/sounds/hit/snd"),
      refData("/sys/servers/data"),
      rng((uint32_t)time(nullptr)) {
    calcDelays();
}

cwApp::~cwApp() = default;

void cwApp::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : std::vector<nAutoRefBase*>{&refGfx, &refFeet, &refHead, &refScript, &refInput,
                                                      &refLeftStep, &refRightStep, &refCurb, &refData})
        r->setowner(owner.c_str());
    beginLog();
    setNumLanes(4);
}

double cwApp::now() {
    nTimeServer* t = kernelServer ? kernelServer->GetTimeServer() : nullptr;
    return t ? t->GetTime() : 0.0;
}

int cwApp::random() { return std::uniform_int_distribution<int>(0, 32767)(rng); }

// Gives null when the object at the input path is of another class; the callers then skip their
// camera request.
cwInputHandler* cwApp::inputHandler() {
    nRoot* o = refInput.get();
    return o->IsA("cwinputhandler") ? static_cast<cwInputHandler*>(o) : nullptr;
}

hxDataServer* cwApp::dataServer() {
    nRoot* o = refData.getOrNull();
    return (o && o->IsA("hxdata")) ? static_cast<hxDataServer*>(o) : nullptr;
}

void cwApp::runScript(const std::string& line) {
    std::string result;
    refScript->Run(line, result);
}

void cwApp::beginLog() {
    hxDataServer* data = dataServer();
    // A log that is already running is kept, with its user. Otherwise the user has to be set
    // before startLog(), which writes the name into the log.
    if (!data || data->getLogger()->isLogging()) return;
    data->setUser("test");
    data->startLog();
}

// ---------------------------------------------------------------------------
// Settings

bool cwApp::refuse(const std::string& why) {
    refusal = why;
    n_warn_at("cwapp_main", __LINE__, why.c_str());
    return false;
}

bool cwApp::setNumLanes(int n) {
    // addVehicle() picks a lane with random() % numLanes, so a count of 0 would divide by zero.
    if (n < 1) return refuse("cwApp::setNumLanes(" + std::to_string(n) + ") refused: a road needs at least 1 lane");
    numLanes = n;
    // Four lanes put the curb at z 25 and the learner's start at 35; two lanes put them at 12 and
    // 22.
    curbDistance = n > 2 ? 25.0f : 12.0f;
    resetAvatar();
    return true;
}

bool cwApp::setTrafficSpeed(float v) {
    // The range is tested in negated form so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(v >= 0.0f && v <= kMaxTrafficSpeed))
        return refuse("cwApp::setTrafficSpeed(" + hxFormat("%g", v) + ") refused: the speed must be a number from 0 to " +
                      hxFormat("%g", kMaxTrafficSpeed) + " mph");
    trafficSpeed = v;
    calcDelays();
    return true;
}

bool cwApp::setTrafficAmount(float a) {
    float lo, hi;
    if (!(a > 0.0f && a <= kMaxTrafficAmount))
        return refuse("cwApp::setTrafficAmount(" + hxFormat("%g", a) +
                      ") refused: the amount must be a number above 0 and at most " +
                      hxFormat("%g", kMaxTrafficAmount) + " a lane");
    // The setting is per lane, but trafficAmount is the total for the road, taken with the lane
    // count of this moment. The gaps are tried in locals first, so a refused amount leaves the
    // current ones alone.
    const float amount = (float)numLanes * a;
    if (!gapsFor(trafficSpeed, amount, lo, hi))
        return refuse("cwApp::setTrafficAmount(" + hxFormat("%g", a) +
                      ") refused: so little traffic that no vehicle would ever come");
    trafficAmount = amount;
    calcDelays();
    return true;
}

float cwApp::getTrafficSpeed() { return trafficSpeed; }

bool cwApp::gapsFor(float speed, float amount, float& lo, float& hi) {
    // Faster or denser traffic shortens the gaps. Speed 30 and amount 4 give lo = 30 / 60 * 100 /
    // 4 + 0.5 = 13 seconds and hi = 14 * 14 = 196 seconds. A tiny amount can overflow hi to
    // infinity, which the return value reports.
    lo = 30.0f / (speed + 30.0f) * 100.0f / amount + 0.5f;
    hi = (lo + 1.0f) * (lo + 1.0f);
    return std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo);
}

void cwApp::calcDelays() {
    // The setters keep the amount above 0 and the speed at 0 or more, with
    // gaps of finite length.
    gapsFor(trafficSpeed, trafficAmount, minGap, maxGap);
    n_printf("cwApp::calcDelays()  maxD=%f  minD=%f\n", maxGap, minGap);
    // The planned arrival is drawn again, so a new setting need not wait for a long gap drawn
    // under the old one.
    reschedule();
}

// random() includes both 0 and 32767, so the arrival lies from minGap to maxGap after lastTime,
// which is the latest frame's time and not the moment of the call.
void cwApp::reschedule() { nextArrival = lastTime + minGap + random() * (maxGap - minGap) / 32767.0f; }

// ---------------------------------------------------------------------------
// The learner

void cwApp::resetAvatar() {
    float start = curbDistance + 10.0f;
    refFeet->Txyz(0.0f, 0.0f, start);
    n3DNode* head = refHead.get();
    // Only x and z are set, so the head keeps its height.
    head->Tx(0.0f);
    head->Tz(start);
    if (cwInputHandler* in = inputHandler()) in->recenterCamera();
    // The next trigger() sends a vehicle at once, whatever gap was planned.
    nextArrival = now();
    if (kernelServer && kernelServer->Lookup("/usr/share/gui/traffic_win/widget"))
        runScript("/usr/share/gui/traffic_win/widget.show");
}

void cwApp::startWalking(bool fwd) {
    // The input handler calls this from its timer thread. moving is stored last, so a frame that
    // sees it set also sees the direction stored before it.
    forward.store(fwd);
    held.store(true);
    moving.store(true);
}

// Clears only the key state: animateWalk() ends the walk at the next footfall, so a stride under
// way is finished unless the curb stops it first.
void cwApp::stopWalking() { held.store(false); }

void cwApp::animateWalk(float dt) {
    if (moving.load() && std::fabs(speed - walkSpeed) > 0.1f) {
        speed += (walkSpeed - speed) * 0.5f;
    } else if (speed > 0.1f) {
        speed *= 0.5f;
    }
    if (speed <= 0.2f) return;

    float step = dt * speed;
    // Counted before the sign is applied, so walking backward also adds up to footfalls.
    strideDistance += step;
    if (!forward.load()) step = -step;

    n3DNode* feet = refFeet.get();
    n3DNode* head = refHead.get();
    float a = n_deg2rad(feet->GetR().y);
    vector3 p = feet->GetT();
    // Heading 0 leads toward smaller z, which is toward the road; heading 90 leads toward smaller
    // x.
    float x = p.x - std::sin(a) * step;
    float z = p.z - std::cos(a) * step;
    bool curbHit = false;
    // The curb holds z while x may still change. It ends the walk even with the key held, so
    // moving again takes another startWalking().
    if (z < curbDistance) {
        z = curbDistance;
        moving.store(false);
        speed = 0.0f;
        curbHit = true;
    }
    feet->Tx(x);
    feet->Tz(z);
    head->Tx(x);
    head->Tz(z);
    if (curbHit) refCurb->Start();

    if (strideDistance > stride) {
        strideDistance = 0.0f;
        if (cwInputHandler* in = inputHandler()) in->checkCameraBounds();
        nRoot* data = refData.getOrNull();
        if (data && data->IsA("cwdataserver")) static_cast<cwDataServer*>(data)->step(stride);
        (leftFoot ? refLeftStep : refRightStep)->Start();
        leftFoot = !leftFoot;
        if (!held.load()) moving.store(false);
    }
}

// ---------------------------------------------------------------------------
// Traffic

void cwApp::trigger() {
    double t = now();
    animateWalk((float)(t - lastTime));
    // Must come before addVehicle(), whose reschedule() counts the next gap from lastTime.
    lastTime = t;
    if (t >= nextArrival) addVehicle();
    nRoot* data = refData.getOrNull();
    if (data && data->IsA("cwdataserver")) static_cast<cwDataServer*>(data)->trigger();
}

void cwApp::render(matrix44&) {}

void cwApp::addVehicle() {
    nKernelServer* ks = kernelServer;
    // A number whose vehicle is still on the road is passed over; when all
    // are, this arrival is left out.
    int n = -1;
    for (int i = 0; i <= kMaxVehicleNumber; ++i) {
        int candidate = (vehicleNumber + i) % (kMaxVehicleNumber + 1);
        if (!ks->Lookup((kVehicleRoot + std::to_string(candidate)).c_str())) {
            n = candidate;
            break;
        }
    }
    if (n < 0) {
        n_printf("cwApp::addVehicle() - every vehicle number is in use; no vehicle this time\n");
        reschedule();
        return;
    }
    std::string path = kVehicleRoot + std::to_string(n);
    cwVehicle* vehicle = static_cast<cwVehicle*>(ks->New("cwvehicle", path.c_str(), "n3dnode"));

    nLinkNode* link = static_cast<nLinkNode*>(ks->New("nlinknode", (path + "/link").c_str(), "nroot"));
    // One number picks both look and sound: model 3 uses motorpool/3 and vehicle/3.wav, so each
    // number below numModels needs both.
    int model = random() % numModels;
    link->SetTarget(("/usr/local/motorpool/" + std::to_string(model)).c_str());

    nSoundNode* snd = static_cast<nSoundNode*>(ks->New("nsoundnode", (path + "/sndpos/snd").c_str(), "n3dnode"));
    std::string sounds = ks->GetFileServer()->ManglePath(std::string("sounds:"));
    snd->SetFile((sounds + "vehicle/" + std::to_string(model) + ".wav").c_str());
    snd->SetDoppler(true);
    snd->SetLooping(true);
    snd->SetMinMaxDist(15.0f, 1500.0f);
    snd->SetVelocityChannel(std::to_string(n).c_str());

    vehicle->setLane(random() % numLanes);
    vehicle->reset();
    reschedule();
    // The next search starts after the number just used, so numbers rotate instead of being reused
    // at once; after kMaxVehicleNumber it starts again at 0.
    vehicleNumber = n + 1;
    if (vehicleNumber > kMaxVehicleNumber) vehicleNumber = 0;
}
