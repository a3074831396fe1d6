#include "echowalk/ewdataserver.h"

#include <cmath>

#include "hxformat.h"
#include "kernel/nkernelserver.h"

nKernelServer* ewDataServer::kernelServer = nullptr;

ewDataServer::ewDataServer() { uploadEnabled = true; }

ewDataServer::~ewDataServer() {
    if (logger && logger->isLogging()) ewDataServer::endLog();
}

void ewDataServer::startLog(std::string teacher) {
    auto hold = logger->lock();
    if (logger->startLog(dataPath.c_str(), "echoWalk", user.c_str(), 1, "0.7 beta")) {
        logger->xmlPrint("student", "%s", user.c_str());
        logger->xmlPrint("teacher", "%s", teacher.c_str());
        logger->logDate();
    }
    logger->resetSET();
}

void ewDataServer::beginEvaluation(std::string teacher) {
    endLog();
    evaluationPending = true;
    evaluationTeacher = std::move(teacher);
    evaluationStart = logger->getClock()->now().seconds;
}

void ewDataServer::endLog() {
    evaluationPending = false;
    hxDataServer::endLog();
}

void ewDataServer::collectFailures() {
    for (hxLogFailure& f : logger->takeFailures()) {
        forProgram.push_back(f);
        forPartner.push_back(std::move(f));
    }
}

std::string ewDataServer::report(const std::vector<hxLogFailure>& failures, const char* separator) {
    if (failures.empty()) return "";
    bool made = false;
    for (const hxLogFailure& f : failures) made = made || f.what == hxLogFailure::What::Write;
    std::string out = made ? "The trial log of this session was not saved completely."
                           : "The trial log of this session was not saved.";
    for (const hxLogFailure& f : failures) out += separator + f.sentence();
    return out;
}

std::string ewDataServer::takeLogProblems() {
    collectFailures();
    std::string out;
    for (const hxLogFailure& f : forProgram) out += (out.empty() ? "" : "\n") + f.sentence();
    forProgram.clear();
    return out;
}

std::string ewDataServer::takeLogReport() {
    collectFailures();
    std::string out = report(forProgram, "\n");
    forProgram.clear();
    return out;
}

std::string ewDataServer::takeUntoldReport() {
    collectFailures();
    std::string out = report(forPartner, " ");
    forPartner.clear();
    return out;
}

int ewDataServer::uploadFiles() { return hxDataServer::uploadFiles("echoWalk"); }

void ewDataServer::step(float distance, float targetAngle, float worldAngle, float x, float z) {
    distanceWalked += distance;
    steps.push_back(Step{x, z, worldAngle, targetAngle, stopwatch.getString()});
}

void ewDataServer::trial_start(int index) {
    trialIndex = index;
    distanceWalked = 0.0f;
    stopwatch.setClock(logger->getClock());
    stopwatch.reset();
    steps.clear();
}

void ewDataServer::trial_alligned(float errorDegrees, float x, float z, float radius) {
    localizationError = errorDegrees;
    targetX = x;
    targetZ = z;
    targetRadius = radius;
    distanceWalked = 0.0f;
    stopwatch.setClock(logger->getClock());
    stopwatch.reset();
}

std::string ewDataServer::trial_end(float remaining) {
    distanceWalked += remaining;
    auto hold = logger->lock();
    if (evaluationPending) {
        // The evaluation's first trial that ran: its log now, once.
        evaluationPending = false;
        startLog(evaluationTeacher);
        logger->setSessionStart(evaluationStart);
    }
    logger->dprintf("<trial index='%i'>\n", trialIndex);
    logger->incIndent();

    std::string time = stopwatch.getString();
    logger->xmlPrint("time", "%s", time.c_str());
    std::string summary = "Time:  ";
    if (remaining < 0.0f) summary += "(timeout)  ";
    summary += time + "\t";

    float localization = (180.0f - std::fabs(localizationError)) / 180.0f * 100.0f;
    logger->xmlPrint("localization_accuracy_percent", "%2.2f", localization);
    summary += "Localization Accuracy:  " + hxFormat("%2.2f", localization) + "\t";

    float wayfindingError = distanceWalked - targetRadius;
    float wayfinding = (140.0f - wayfindingError) / 140.0f * 100.0f;
    if (wayfinding < 0.0f || remaining < 0.0f) wayfinding = 0.0f;
    summary += "Wayfinding Accuracy:  " + hxFormat("%2.2f", wayfinding);
    logger->xmlPrint("wayfinding_accuracy_percent", "%2.2f", wayfinding);

    logger->xmlPrint("localization_error_degrees", "%2.2f", localizationError);
    logger->xmlPrint("wayfinding_error_feet", "%2.2f", wayfindingError);
    logger->xmlPrint("dist_walked", "%2.2f", distanceWalked);

    logger->dprintf("<target>\n");
    logger->incIndent();
    logger->xmlPrint("x_pos", "%2.2f", targetX);
    logger->xmlPrint("z_pos", "%2.2f", targetZ);
    logger->xmlPrint("radius", "%2.2f", targetRadius);
    logger->decIndent();
    logger->dprintf("</target>\n");

    if (!steps.empty()) {
        logger->dprintf("<stepset>\n");
        logger->incIndent();
        for (const Step& s : steps) {
            logger->dprintf("<step>\n");
            logger->incIndent();
            logger->xmlPrint("time", "%s", s.time.c_str());
            logger->xmlPrint("world_angle", "%2.2f", s.worldAngle);
            logger->xmlPrint("target_angle", "%2.2f", s.targetAngle);
            logger->xmlPrint("x_pos", "%2.2f", s.x);
            logger->xmlPrint("z_pos", "%2.2f", s.z);
            logger->decIndent();
            logger->dprintf("</step>\n");
        }
        logger->decIndent();
        logger->dprintf("</stepset>\n");
    }

    logger->decIndent();
    logger->dprintf("</trial>\n");
    return summary;
}

void ewDataServer::trigger() {}
