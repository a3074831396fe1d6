#ifndef EW_DATASERVER_H
#define EW_DATASERVER_H
// ewDataServer ("ewdataserver", superclass "hxdata", at
// "/sys/servers/data"): the student's trials in the session log.
//
//   <data version="1" app="echoWalk 0.7 beta">
//     <student>anna</student>
//     <teacher></teacher>
//     <date> ... </date>
//     <trial index='1'>
//       <time>12.40</time>
//       <localization_accuracy_percent>83.33</localization_accuracy_percent>
//       <wayfinding_accuracy_percent>96.43</wayfinding_accuracy_percent>
//       <localization_error_degrees>-30.00</localization_error_degrees>
//       <wayfinding_error_feet>5.00</wayfinding_error_feet>
//       <dist_walked>45.00</dist_walked>
//       <target> x_pos, z_pos, radius </target>
//       <stepset> <step> time, world_angle, target_angle, x_pos, z_pos </step> ... </stepset>
//     </trial>
//     ...
//   </data>
//
// The student's avatar drives it: beginEvaluation (a log is wanted),
// trial_start (a new record), trial_alligned (the aim error when walking
// is released, and the target), step (every footstep), trial_end (the
// record, and the summary for the teacher: "Time:  T\tLocalization
// Accuracy:  L\tWayfinding Accuracy:  W").  An evaluation's log is made
// with the record of its first trial that ran to its end, so there is no
// log without a trial (however often an evaluation is begun and ended);
// its elapsed time still counts from the evaluation's beginning.
//
// What of the log could not be saved (hxDataServer::takeLogProblems) is
// kept twice: for the program at the session's end (takeLogProblems,
// takeLogReport) and for the teacher while the session runs
// (takeUntoldReport).  A report is a headline, "The trial log of this
// session was not saved." when no log was made, else "... was not saved
// completely.", and the logger's sentences.
// Localization accuracy = (180 - |error|) / 180 x 100; wayfinding accuracy
// = (140 - (walked - radius)) / 140 x 100, 0 when negative or after a
// timeout.  Upload is on by default (folder "echoWalk").
//
// Main thread only.  No script commands besides those of hxdata.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hxdataserver.h"
#include "hxstopwatch.h"

class ewDataServer : public hxDataServer {
public:
    struct Step {
        float x;
        float z;
        float worldAngle;
        float targetAngle;
        std::string time;
    };

    ewDataServer();
    // Ends an open log.
    ~ewDataServer() override;

    using hxDataServer::startLog;
    using hxDataServer::uploadFiles;

    // Opens the log of the user (student) with the teacher's name.
    virtual void startLog(std::string teacher);
    // An evaluation begins (an open log is ended): its log is opened by
    // its first trial_end.
    virtual void beginEvaluation(std::string teacher);
    // Ends an open log; an evaluation no trial of which ended leaves none.
    void endLog() override;
    // The logger's sentences for what was not saved since the last call
    // ("" when all was saved).
    std::string takeLogProblems() override;
    // The same with its headline (script: takelogreport).
    std::string takeLogReport();
    // What was not saved since the last call, as a report on one line
    // (for the teacher).
    std::string takeUntoldReport();
    // The base upload into the folder "echoWalk".
    virtual int uploadFiles();
    virtual void step(float distance, float targetAngle, float worldAngle, float x, float z);
    virtual void trial_start(int index);
    virtual void trial_alligned(float errorDegrees, float targetX, float targetZ, float radius);
    // remaining: the distance to the target at the end, -1 after a timeout.
    virtual std::string trial_end(float remaining);
    virtual void trigger();

    // ---- state (tests) ----
    int getTrialIndex() const { return trialIndex; }
    float getDistanceWalked() const { return distanceWalked; }
    const std::deque<Step>& getSteps() const { return steps; }
    hxStopwatch& getStopwatch() { return stopwatch; }

    static nKernelServer* kernelServer;

protected:
    int trialIndex = 0;
    float distanceWalked = 0.0f;
    float targetRadius = 0.0f;
    float targetX = 0.0f;
    float targetZ = 0.0f;
    float localizationError = 0.0f;
    hxStopwatch stopwatch;
    std::deque<Step> steps;

    // Moves the logger's failures into both lists.
    void collectFailures();
    static std::string report(const std::vector<hxLogFailure>& failures, const char* separator);
    bool evaluationPending = false;
    std::string evaluationTeacher;
    int64_t evaluationStart = 0;
    std::vector<hxLogFailure> forProgram;
    std::vector<hxLogFailure> forPartner;
};

#endif
