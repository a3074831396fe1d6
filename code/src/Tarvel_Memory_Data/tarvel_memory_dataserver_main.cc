// Tarvel_Memory_DataServer: Recall Atoll's trial log, its end rules and
// the compass.

#include "tarvel_memory_dataserver.h"

#include <cmath>
#include <cstdlib>

#include "hxformat.h"
#include "kernel/nenv.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"
#include "tarvel_heading.h"
#include "time/nchannelserver.h"

// Runs one trial at a time: startLog opens the log and clears the counters, sampleTick advances
// them a hundred times a second on the timer thread, and endLog writes the summary. Until the
// trial ends, a tick counts time, distance and quadrant, works out the compass, applies the end
// rules and copies the results to engine variables. Setters feed the same fields from the main
// thread, so stateMutex guards them; where the logger is held as well, it is taken first. The
// on-target flag has to be set after startLog, which clears it.
nKernelServer* Tarvel_Memory_DataServer::kernelServer = nullptr;

namespace {

const char* const kPromptPath = "/usr/share/gui/gui_prompt/widget";
const char* const kTargetPath = "/usr/local/scene/target";
const char* const kQuadVars[4] = {"/sys/var/tmp_q1", "/sys/var/tmp_q2", "/sys/var/tmp_q3", "/sys/var/tmp_q4"};
const char* const kOnTargetTicksVar = "/sys/var/tmp_lvx";
const char* const kOnTargetVar = "/sys/var/tmp_ontarget";
const char* const kHeadVar = "/sys/var/tmp_head";

const char* const kHidePrompt = "/usr/share/gui/gui_prompt/widget.hide";
const char* const kShowCompass = "/usr/share/scene/avmodel/compass.setactive true";
const char* const kStop = "/observer.stop";

// A still chair: what one tick may move without ending a stay on the target.
const float kStillLin = 0.5f;
// Both limits are compared with a strict greater-than, so a tick at exactly 0.5 and 4.0 still
// counts as still.
const float kStillAng = 4.0f;
// Ticks on the target that end a train trial (more than 3 s).
const int kOnTargetLimit = 300;

nKernelServer* kernel() {
    return Tarvel_Memory_DataServer::kernelServer ? Tarvel_Memory_DataServer::kernelServer : nKernelServer::ks;
}

// The engine variable at path, made now (on the main thread) so that the
// tick only ever sets it.
void makeVar(nAutoRef<nEnv>& ref, const char* path) {
    ref.set(path);
    ref.setowner("Tarvel_Memory_DataServer");
    nKernelServer* k = kernel();
    // An object already at the path is kept whatever its class; var() checks the class at each
    // use.
    if (k && !k->Lookup(path)) k->NewNoFail("nenv", path, "nroot");
}

// Null when the object is missing or is no nenv; callers then leave out that one value and carry
// on.
nEnv* var(nAutoRef<nEnv>& ref) {
    nRoot* o = ref.getOrNull();
    return (o && o->IsA("nenv")) ? static_cast<nEnv*>(o) : nullptr;
}

}  // namespace

Tarvel_Memory_DataServer::Tarvel_Memory_DataServer() : refChannel("/sys/servers/channel"), refPrompt(kPromptPath) {
    n_printf("Tarvel_Memory_DataServer::Tarvel_Memory_DataServer()\n");
    refChannel.setowner("Tarvel_Memory_DataServer");
    refPrompt.setowner("Tarvel_Memory_DataServer");
    for (int i = 0; i < 4; ++i) makeVar(refQuadVar[i], kQuadVars[i]);
    makeVar(refOnTargetTicksVar, kOnTargetTicksVar);
    makeVar(refOnTargetVar, kOnTargetVar);
    makeVar(refHeadVar, kHeadVar);
}

// Does not call endLog, so a server deleted in mid-trial leaves its log without the summary.
Tarvel_Memory_DataServer::~Tarvel_Memory_DataServer() {
    n_printf("Tarvel_Memory_DataServer::~Tarvel_Memory_DataServer()\n");
}

// ---------------------------------------------------------------------------
// Settings (main thread)

void Tarvel_Memory_DataServer::setWorld(const char* name) {
    std::lock_guard<std::mutex> l(stateMutex);
    world = name ? name : "";
}

std::string Tarvel_Memory_DataServer::getWorld() {
    std::lock_guard<std::mutex> l(stateMutex);
    return world;
}

void Tarvel_Memory_DataServer::setTrainMode(bool train) {
    std::lock_guard<std::mutex> l(stateMutex);
    trainMode = train;
}

bool Tarvel_Memory_DataServer::getTrainMode() {
    std::lock_guard<std::mutex> l(stateMutex);
    return trainMode;
}

// Leaves y as it was. When the target node exists, startLog overwrites the whole waypoint, so a
// script's own waypoint has to be set after it.
void Tarvel_Memory_DataServer::setWaypt(float x, float z) {
    std::lock_guard<std::mutex> l(stateMutex);
    waypoint.x = x;
    waypoint.z = z;
}

vector3 Tarvel_Memory_DataServer::getWaypt() {
    std::lock_guard<std::mutex> l(stateMutex);
    return waypoint;
}

// Restarts the still count even when the flag does not change, so repeating true postpones the end
// of a train trial.
void Tarvel_Memory_DataServer::setOnTarget(bool b) {
    std::lock_guard<std::mutex> l(stateMutex);
    onTarget = b;
    onTargetTicks = 0;
}

// Kept in ticks of 10 ms: 2 seconds become 200. A new limit applies from the next tick, also
// within a running trial.
void Tarvel_Memory_DataServer::setTrainTime(int seconds) {
    std::lock_guard<std::mutex> l(stateMutex);
    trainTime = seconds * 100;
}

void Tarvel_Memory_DataServer::setProbeTime(int seconds) {
    std::lock_guard<std::mutex> l(stateMutex);
    probeTime = seconds * 100;
}

// Takes any number; sampleTick counts 1 to 4 and treats the rest as outside the quadrants.
void Tarvel_Memory_DataServer::setQuadrant(int q) {
    std::lock_guard<std::mutex> l(stateMutex);
    quadrant = q;
}

bool Tarvel_Memory_DataServer::sessionEnded() { return getSessionEnded(); }

bool Tarvel_Memory_DataServer::getSessionEnded() {
    std::lock_guard<std::mutex> l(stateMutex);
    return ended;
}

// Copies the fields under one lock. A tick takes that lock several times, so a copy can fall
// between its raised trialTicks and its end check.
Tarvel_Memory_DataServer::Trial Tarvel_Memory_DataServer::getTrial() {
    std::lock_guard<std::mutex> l(stateMutex);
    Trial t;
    t.trialTicks = trialTicks;
    t.onTargetTicks = onTargetTicks;
    t.onTarget = onTarget;
    t.sessionEnded = ended;
    t.promptCountdown = promptCountdown;
    for (int i = 0; i < 4; ++i) t.quadrantTicks[i] = quadrantTicks[i];
    t.quadrant = quadrant;
    t.distance = distance;
    t.compass = compass;
    return t;
}

// ---------------------------------------------------------------------------
// The log (main thread)

void Tarvel_Memory_DataServer::startLog(const char* prefix, int sessionIndex, int target) {
    const std::string path = expand("data:");
    n_printf("====   Tarvel_Memory_DataServer::startLog()  path=%s\n", path.c_str());
    {
        auto hold = logger->lock();
        if (logger->startLog(path.c_str(), prefix ? prefix : "", user.c_str(), dataFormat, appVersion.c_str())) {
            logger->logDate();
            logger->dprintf("<SessionIndex>\t%i\n", sessionIndex);
            logger->dprintf("<Target>\t%i\n", target);
            logger->dprintf("<Sample_Key>\tTime\tVel\tX Pos\tZ Pos\tHeading\n");
            std::lock_guard<std::mutex> l(stateMutex);
            distance = 0.0;
        }
        logger->resetSET();
    }
    {
        std::lock_guard<std::mutex> l(stateMutex);
        // Cleared whether or not a log was opened, so a trial can run and end without one.
        // promptCountdown is left alone: the prompt is hidden once per object, not once per trial.
        for (int& q : quadrantTicks) q = 0;
        trialTicks = 0;
        onTargetTicks = 0;
        onTarget = false;
        ended = false;
    }
    nKernelServer* k = kernel();
    // Without a target node the earlier waypoint stays in force.
    nRoot* t = k ? k->Lookup(kTargetPath) : nullptr;
    if (t && t->IsA("n3dnode")) {
        matrix44 m = static_cast<n3DNode*>(t)->GetM();
        std::lock_guard<std::mutex> l(stateMutex);
        waypoint = m.pos_component();
    }
}

void Tarvel_Memory_DataServer::endLog() {
    auto hold = logger->lock();
    std::lock_guard<std::mutex> l(stateMutex);
    // With no log open nothing is written, so a second call adds no lines. The quadrant goes back
    // to 0 either way.
    if (logger->isLogging()) {
        logger->dprintf("<User_Logout>\n");
        logger->dprintf("<Distance_Traveled>\t%2.2f\n", distance);
        float t = (float)(trialTicks * 0.01);
        logger->dprintf("<Trial_Time>\t%2.2f\n", t);
        // The latency of a trial that ended on the target: the time up to
        // the start of the three still seconds that ended it.  A trial left
        // early (the chair on the target or not) has none.
        if (trainMode && ended) {
            logger->dprintf("<Target_Aquired>\n");
            logger->dprintf("<Latency>\t%2.2f\n", t - 3.0f);
            // The average speed below then leaves out the three still seconds: 4.00 travelled in a
            // trial of 5.01 s is divided by 2.01 and gives 1.99.
            t -= 3.0f;
        }
        int sum = quadrantTicks[0] + quadrantTicks[1] + quadrantTicks[2] + quadrantTicks[3];
        // With no tick in a quadrant the divisor is 1, which gives four shares of 0.00% instead of
        // a division by zero.
        float divisor = sum ? (float)sum : 1.0f;
        for (int i = 0; i < 4; ++i)
            logger->dprintf("<Quad%i_Time>\t%2.2f%%\n", i + 1, (float)quadrantTicks[i] / divisor * 100.0f);
        if (t > 0.0f) logger->dprintf("<Average_Speed>\t%2.2f\n", distance / t);
        logger->endLog();
    }
    quadrant = 0;
}

// ---------------------------------------------------------------------------
// The tick (timer thread)

void Tarvel_Memory_DataServer::sampleTick(float lin, float ang, const matrix44& body, int) {
    nScriptServer* script = refScript.getOrNull();
    if (!script) n_barf("ss", "tarvel_memory_dataserver_main", __LINE__);

    std::vector<const char*> lines;
    std::string sample;
    {
        std::lock_guard<std::mutex> l(stateMutex);
        // The trial is over: the ticks until the loop has stopped are not
        // part of it (its time, distance, quadrants and samples end where it
        // ended), and the stop was asked for once.
        if (ended) return;
        // The countdown stands still while the prompt object does not exist. Testing for 0 before
        // counting down means 300 full ticks pass first and the 301st is the earliest that can
        // hide it; -1 then matches neither branch again.
        if (refPrompt.isvalid()) {
            if (promptCountdown == 0 && (lin > 0.1f || ang > 0.1f)) {
                lines.push_back(kHidePrompt);
                promptCountdown = -1;
            }
            if (promptCountdown > 0) --promptCountdown;
        }

        ++trialTicks;
        distance += std::fabs(lin * 0.01);

        if (trialTicks % 50 == 0) {
            const vector3 pos = body.pos_component();
            sample = hxFormat("<Sample>\t%s\t%2.2f\t%2.2f\t%2.2f\t%2.2f\n", tarvelTickTime(trialTicks).c_str(), lin,
                              pos.x, pos.z, tarvelHeading(body.z_component()));
        }
    }
    // Written after stateMutex is released, because startLog and endLog nest the two locks the
    // other way round.
    if (!sample.empty()) logger->dprintf("%s", sample.c_str());

    calcCompass(body);

    {
        std::lock_guard<std::mutex> l(stateMutex);
        if (trainMode) {
            // Counting comes before the movement test, so a tick that moves too far ends at 0 and
            // not at 1. The 301st still tick in a row is the first above the limit.
            if (onTarget) ++onTargetTicks;
            if (std::fabs(lin) > kStillLin || std::fabs(ang) > kStillAng) onTargetTicks = 0;
            if (onTargetTicks > kOnTargetLimit) {
                onTargetTicks = 0;
                ended = true;
                lines.push_back(kStop);
            }
            // Sent again on each further tick, since a train trial goes on past its time.
            if (trialTicks > trainTime) lines.push_back(kShowCompass);
        } else if (trialTicks > probeTime) {
            lines.push_back(kShowCompass);
            ended = true;
            lines.push_back(kStop);
        }
        // Applies to train trials too: ticks after the probe time count in no quadrant. The tick
        // that ends a train trial is still counted here.
        if (trialTicks <= probeTime && quadrant >= 1 && quadrant <= 4) ++quadrantTicks[quadrant - 1];
    }
    publish();

    // Run with the lock released: a script calling back into a setter here would otherwise wait
    // for a mutex its own thread holds.
    for (const char* line : lines) {
        std::string result;
        script->Run(std::string(line), result);
    }
}

// Bearing of the chair's back minus the bearing to the target, so 180 means facing the target and
// 0 means it lies straight behind.
float Tarvel_Memory_DataServer::compassAngle(const matrix44& body, const vector3& waypoint) {
    const float a = tarvelHeading(-body.z_component());
    matrix44 look;
    look.set_translation(body.pos_component());
    look.lookat(waypoint, vector3(0.0f, 1.0f, 0.0f));
    float c = a - tarvelHeading(look.z_component());
    // A chair facing north with the target due west gives 180 - 270 = -90, which becomes 270.
    if (c < 0.0f) c += 360.0f;
    return c;
}

void Tarvel_Memory_DataServer::calcCompass(const matrix44& body) {
    vector3 target;
    {
        std::lock_guard<std::mutex> l(stateMutex);
        target = waypoint;
    }
    const float c = compassAngle(body, target);
    if (nChannelServer* chn = refChannel.getOrNull()) {
        // The channel is made at first use, because the channel server may appear later than this
        // object; until then the angle still reaches getTrial and the variable.
        if (compassChannel == 0) compassChannel = chn->GenChannel("compass");
        chn->SetChannel1f(compassChannel, c);
    }
    {
        std::lock_guard<std::mutex> l(stateMutex);
        compass = c;
    }
    if (nEnv* e = var(refHeadVar)) e->SetF(c);
}

void Tarvel_Memory_DataServer::publish() {
    int q[4];
    int still;
    bool on;
    {
        std::lock_guard<std::mutex> l(stateMutex);
        for (int i = 0; i < 4; ++i) q[i] = quadrantTicks[i];
        still = onTargetTicks;
        on = onTarget;
    }
    for (int i = 0; i < 4; ++i)
        if (nEnv* e = var(refQuadVar[i])) e->SetI(q[i]);
    if (nEnv* e = var(refOnTargetTicksVar)) e->SetI(still);
    if (nEnv* e = var(refOnTargetVar)) e->SetB(on);
}
