/*
 * Drives one vehicle down its lane by elapsed time and keeps its Doppler channel in step with its
 * speed. The lane and road length must be set before reset, which derives side, heading and start
 * from them; after that each scene pass calls Attach, which takes the current traffic speed, moves
 * the vehicle and retires it past the end. Positions are feet along x, with the road centred on 0.
 */
#include "curbwalk/cwvehicle.h"

#include <vector>

#include "curbwalk/cwapp.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"
#include "time/nchannelserver.h"
#include "time/ntimeserver.h"

nKernelServer* cwVehicle::kernelServer = nullptr;

namespace {
// Miles per hour to feet per second, and feet to metres.
const float kMphToFps = 1.4666667f;
const float kFootToMetre = 0.3048f;
}  // namespace

cwVehicle::cwVehicle()
    : refScript("/sys/servers/script"), refApp("/app"), refChannel("/sys/servers/channel") {}

cwVehicle::~cwVehicle() = default;

double cwVehicle::now() {
    nTimeServer* t = kernelServer ? kernelServer->GetTimeServer() : nullptr;
    return t ? t->GetTime() : 0.0;
}

void cwVehicle::Initialize() {
    n3DNode::Initialize();
    std::string owner = GetFullName();
    for (nAutoRefBase* r : std::vector<nAutoRefBase*>{&refScript, &refApp, &refChannel})
        r->setowner(owner.c_str());
    Ty(3.0f);
    // Without this the first Attach would count the time since clock zero as driving time and
    // throw the vehicle far down the road.
    lastTime = now();
}

void cwVehicle::reset() {
    // The channel has to exist before doSpeedCalc, at the end of this method, writes the velocity
    // into it.
    channel = refChannel->GenChannel(GetName());
    float offset = laneWidth * (lane > 1 ? 1.5f : 0.5f);
    if (lane % 2 == 0) {
        position = -roadLength / 2.0f;
        Tz(offset);
        Ry(90.0f);
        direction = 1.0f;
    } else {
        position = roadLength / 2.0f;
        Tz(-offset);
        Ry(-90.0f);
        direction = -1.0f;
    }
    doSpeedCalc();
}

void cwVehicle::doSpeedCalc() {
    nRoot* app = refApp.get();
    float v = app->IsA("cwapp") ? static_cast<cwApp*>(app)->getTrafficSpeed() : 0.0f;
    // At 10 mph lane 1 gives 11 mph, which is 16.13 feet per second and 4.917 metres per second,
    // written as -4.917 because odd lanes drive toward -x.
    switch (lane) {
        case 1: v = v * 1.1f; break;
        case 2: v = v - 0.07f * v; break;
        case 3: v = v - 0.09f * v; break;
        default: break;
    }
    speed = v * kMphToFps;
    float mps = speed * kFootToMetre;
    refChannel->SetChannel3f(channel, lane % 2 == 0 ? mps : -mps, 0.0f, 0.0f);
}

bool cwVehicle::atEnd() const {
    return lane % 2 == 0 ? position > roadLength / 2.0f : position < -roadLength / 2.0f;
}

bool cwVehicle::Attach(nSceneGraph2* sg) {
    double t = now();
    double dt = t - lastTime;
    lastTime = t;
    doSpeedCalc();
    position += direction * speed * (float)dt;
    Tx(position);
    // The active check keeps a vehicle that is attached again before its deletion from scheduling
    // a second one.
    if (atEnd() && GetActive()) ReleaseSoon();
    return n3DNode::Attach(sg);
}

void cwVehicle::ReleaseSoon() {
    SetActive(false);
    std::string result;
    refScript->Run(nScriptServer::MergeWords({"after", "10", "delete", GetFullName()}), result);
}
