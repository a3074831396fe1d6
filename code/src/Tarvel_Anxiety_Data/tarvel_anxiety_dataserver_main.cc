// Tarvel_Anxiety_DataServer: Ridge Crossing's trial log and its time limit.

#include "tarvel_anxiety_dataserver.h"

#include <cmath>
#include <ctime>

#include "hxformat.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"
#include "tarvel_heading.h"

nKernelServer* Tarvel_Anxiety_DataServer::kernelServer = nullptr;

namespace {

// The bridge: from z = 0 (start) to z = -1945 (end).
const float kBridgeEnd = -1945.0f;

}  // namespace

Tarvel_Anxiety_DataServer::Tarvel_Anxiety_DataServer() {
    n_printf("Tarvel_Anxiety_DataServer::Tarvel_Anxiety_DataServer()\n");
}

Tarvel_Anxiety_DataServer::~Tarvel_Anxiety_DataServer() {
    n_printf("Tarvel_Anxiety_DataServer::~Tarvel_Anxiety_DataServer()\n");
}

bool Tarvel_Anxiety_DataServer::getSessionEnded() {
    std::lock_guard<std::mutex> l(stateMutex);
    return ended;
}

// Keeps the limit in 10 ms ticks: 2 seconds become 200. startLog leaves it alone, so it holds for
// later trials too, and a trial already running meets the new limit at its next tick.
void Tarvel_Anxiety_DataServer::setTrainTime(int seconds) {
    std::lock_guard<std::mutex> l(stateMutex);
    trainTime = seconds * 100;
}

int Tarvel_Anxiety_DataServer::getTrialTicks() {
    std::lock_guard<std::mutex> l(stateMutex);
    return trialTicks;
}

// Both ends belong to the bridge: z = 0 and z = -1945 give "bridge".
const char* Tarvel_Anxiety_DataServer::zoneOf(float z) {
    if (z > 0.0f) return "start";
    if (z < kBridgeEnd) return "end";
    return "bridge";
}

// Testing the zone first keeps the divisor between about 1 and 2, so it cannot reach zero. At x =
// -1.5, z = -972.5 the width is 1.5 and the text "1.00".
std::string Tarvel_Anxiety_DataServer::edgeText(float x, float z) {
    if (std::string(zoneOf(z)) != "bridge") return "-";
    return hxFormat("%2.2f", std::fabs(x) / (z * 0.00051413884 + 2.0));
}

std::string Tarvel_Anxiety_DataServer::dateText() {
    // The logger's own clock comes first, so a clock set there also decides the date in the head.
    hxClock* c = logger->getClock();
    hxTimeStamp now = c ? c->now() : hxClock::system()->now();
    time_t secs = (time_t)now.seconds;
    struct tm t;
    localtime_r(&secs, &t);
    return hxFormat("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                    t.tm_sec);
}

void Tarvel_Anxiety_DataServer::startLog(const char* prefix) {
    n_printf("Tarvel_DataServer::startLog()\n");
    if (!prefix) prefix = "";
    {
        // The logger's lock is taken before stateMutex, here and in endLog; taking them the other
        // way round anywhere could deadlock.
        auto hold = logger->lock();
        if (logger->startLog(dataPath.c_str(), prefix, user.c_str(), 0, appVersion.c_str())) {
            logger->dprintf("<AppName>\t%s\n", appName.c_str());
            logger->dprintf("<AppVersion>\t%s\n", appVersion.c_str());
            logger->dprintf("<DataVersion>\t%s\n", dataVersion.c_str());
            logger->dprintf("<User>\t\t%s\n", user.c_str());
            logger->dprintf("<Prefix>\t%s\n", prefix);
            logger->dprintf("<Date>\t%s\n", dateText().c_str());
            logger->dprintf("<Sample_Key>\tTime\tVel\tX Pos\tZ Pos\tHeading\tZone\tEdge\n");
            std::lock_guard<std::mutex> l(stateMutex);
            distance = 0.0;
        }
        logger->resetSET();
    }
    std::lock_guard<std::mutex> l(stateMutex);
    trialTicks = 0;
    ended = false;
}

void Tarvel_Anxiety_DataServer::endLog() {
    auto hold = logger->lock();
    // With no log open nothing is written, so a second call is harmless.
    if (!logger->isLogging()) return;
    std::lock_guard<std::mutex> l(stateMutex);
    logger->dprintf("<User_Logout>\n");
    logger->dprintf("<Distance_Traveled>\t%2.2f\n", distance);
    // 250 ticks give 2.50 s; with a distance of 9.00 the average is 3.60. A trial without ticks
    // skips the average, which would divide by zero.
    const float t = (float)(trialTicks * 0.01);
    logger->dprintf("<Trial_Time>\t%2.2f\n", t);
    if (t > 0.0f) logger->dprintf("<Average_Speed>\t%2.2f\n", distance / t);
    logger->endLog();
}

void Tarvel_Anxiety_DataServer::sampleTick(float lin, float, const matrix44& body, int) {
    std::string sample;
    bool stop = false;
    {
        std::lock_guard<std::mutex> l(stateMutex);
        // The trial is over: the ticks until the loop has stopped are not
        // part of it (its time, distance and samples end where it ended),
        // and the stop was asked for once.
        if (ended) return;
        // One tick is 0.01 s, and driving backwards adds distance too: a speed of -2 adds 0.02.
        distance += std::fabs(lin * 0.01);
    }
    nScriptServer* script = refScript.getOrNull();
    if (!script) n_barf("ss", "tarvel_anxiety_dataserver_main", __LINE__);
    {
        std::lock_guard<std::mutex> l(stateMutex);
        ++trialTicks;
        // The sample is only built under the lock; it is written further down, once stateMutex is
        // free, which keeps to the lock order of startLog and endLog.
        if (trialTicks % 50 == 0) {
            const vector3 pos = body.pos_component();
            sample = hxFormat("<Sample>\t%s\t%2.2f\t%2.2f\t%2.2f\t%2.2f\t%s\t%s\n", tarvelTickTime(trialTicks).c_str(),
                              lin, pos.x, pos.z, tarvelHeading(body.z_component()), zoneOf(pos.z),
                              edgeText(pos.x, pos.z).c_str());
        }
        // With a limit of 200, tick 200 still passes and tick 201 ends the trial.
        if (trialTicks > trainTime) {
            ended = true;
            stop = true;
        }
    }
    if (!sample.empty()) logger->dprintf("%s", sample.c_str());
    // The script runs with stateMutex released: the mutex is not recursive, so a command calling
    // getSessionEnded on this thread would otherwise block forever.
    if (stop) {
        std::string result;
        script->Run(std::string("/observer.stop"), result);
    }
}
