/*
 * Runs the learner's side of a trial: it turns the avatar from the head tracker, logs footsteps
 * and decides when the trial is over. setEvalMode opens or closes the log, setWalkEnabled records
 * the alignment and startTrialTimer starts the clock; the teacher's commands are expected in that
 * order. A footstep near the target, or the time check in trigger, then calls endTrial, which
 * writes the record, drops the target and sends the summary through the link.
 */
#include "echowalk/ewavstudent.h"

#include "echowalk/ewdataserver.h"
#include "echowalk/ewlink.h"
#include "gfx/ngfxserver.h"
#include "hxcore/hxtracker.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"

nKernelServer* ewAvStudent::kernelServer = nullptr;

namespace {
const float kReachDistance = 5.0f;
}

ewAvStudent::ewAvStudent() : refTracker("/sys/servers/tracker"), refData("/sys/servers/data") {}

ewAvStudent::~ewAvStudent() = default;

void ewAvStudent::Initialize() {
    ewAvatar::Initialize();
    std::string owner = GetFullName();
    refTracker.setowner(owner.c_str());
    refData.setowner(owner.c_str());
    runScript("world:avatar_audio.tcl");
    runScript("scripts:inputmap_student.tcl");
    if (nGfxServer* gfx = refGfx.getOrNull()) gfx->SetTitle("Echowalk:  Student");
}

ewDataServer* ewAvStudent::data() {
    // The class is checked before the cast, as the path may hold another object or none. Callers
    // test for null and carry on without a log.
    nRoot* o = refData.getOrNull();
    return o && o->IsA("ewdataserver") ? static_cast<ewDataServer*>(o) : nullptr;
}

void ewAvStudent::initAvatars() {
    n_printf("ewAvStudent::initAvatars()\n");
    initLocalAvatar();
    resetAvatar();
}

void ewAvStudent::initLocalAvatar() {
    n3DNode* feet = ensureNode("/usr/share/scene/avatar/feet");
    ensureNode("/usr/share/scene/avatar/head");
    runScript("world:student_avatar.tcl", feet);
    bindFootsteps("/usr/share/scene/avatar/feet", false);
    refAimFeet.set("/usr/share/scene/avatar/feet");
}

void ewAvStudent::initRemoteAvatar() { makePartnerFeet("world:teacher_avatar.tcl"); }

void ewAvStudent::resetAvatar() { placeAvatar(0.0f, 0.0f); }

void ewAvStudent::partnerJoined() { initRemoteAvatar(); }

void ewAvStudent::partnerLeft() {
    releasePartnerFeet();
    // A teacher gone in the middle of an evaluation: the log is closed as
    // the end of the evaluation would close it.
    if (getEvalMode() != 0) setEvalMode(0);
}

void ewAvStudent::inputTick() {
    hxTracker* tracker = refTracker.getOrNull();
    // Without an available tracker the orientation is left alone, and the turn keys keep control
    // through setTurnRate, which makes the opposite test.
    if (!tracker || !tracker->IsA("hxtracker") || !tracker->IsAvailable()) return;
    vector3 a = tracker->GetAngles();
    setOrientation(a.x, a.y, a.z);
}

void ewAvStudent::setTurnRate(float degreesPerSecond) {
    hxTracker* tracker = refTracker.getOrNull();
    if (tracker && tracker->IsA("hxtracker") && tracker->IsAvailable()) return;
    ewAvatar::setTurnRate(degreesPerSecond);
}

void ewAvStudent::trigger() {
    // endTrial clears trialTimerRunning, so a timeout fires once. The -1 marks it as a timeout.
    if (trialTimerRunning && now() - trialStartTime > trialTimeLimit) endTrial(-1.0f);
    ewAvatar::trigger();
}

void ewAvStudent::footstep() {
    n3DNode* target = refTarget.getOrNull();
    n3DNode* feet = refFeet.getOrNull();
    if (getEvalMode() != 0 && target && feet && target->IsA("n3dnode")) {
        vector3 f = feet->GetM().pos_component();
        float d = (f - target->GetM().pos_component()).len();
        // Logged before the reach test, so that the footstep that ends the trial reaches the data
        // server ahead of trial_end.
        if (ewDataServer* ds = data()) ds->step(stepLength, getAimError(), getYaw(), f.x, f.z);
        // The partner's target is switched on where its first pose puts
        // it; until then it stands at the origin and is not there to reach.
        if (d < kReachDistance && target->GetActive()) endTrial(d);
    }
    footstepHeardThere(false, "student");
}

void ewAvStudent::stopFootsteps() { footstepsStopped(false, "student"); }

void ewAvStudent::partnerStep(int foot) { partnerFootstep(foot, "teacher"); }

void ewAvStudent::setEvalMode(int mode) {
    n_printf("***************       ewAvStudent::setEvalMode() t=%i\n", mode);
    // Read before the base class is given the new mode, because the upload test below needs the
    // mode being left.
    int previous = getEvalMode();
    // A clock left running by a broken-off trial would otherwise time out the next one.
    trialTimerRunning = false;
    resetAvatar();
    ewDataServer* ds = data();
    if (mode <= 0) {
        walkEnabled = true;
        if (ds) {
            // Asked before endLog closes the log. Going from mode 3 to 0 with a trial logged
            // uploads; going from -2 to 0 does not.
            const bool logged = ds->getLogger()->isLogging();
            ds->endLog();
            // Only the end of an evaluation that logged a trial has a log
            // to send.
            if (previous >= 1 && logged) ds->uploadFiles();
            tellWhatWasNotSaved();
        }
    } else {
        if (ds) {
            // The log itself comes with the first trial that ends.
            if (mode == 1) ds->beginEvaluation("");
            ds->trial_start(mode);
        }
        walkEnabled = false;
    }
    ewAvatar::setEvalMode(mode);
}

void ewAvStudent::tellWhatWasNotSaved() {
    ewDataServer* ds = data();
    std::string report = ds ? ds->takeUntoldReport() : std::string();
    if (report.empty()) return;
    // One line in double quotes, read the same by the partner's client and
    // by a script server here (both avatars in one process): characters
    // either would read are replaced.
    for (char& c : report) {
        // For example, "a[1]" in double quotes becomes 'a(1)' in single ones. The unsigned cast
        // below keeps bytes of 0x80 and above from counting as control characters where char is
        // signed.
        if (c == '"') c = '\'';
        else if (c == '[' || c == '{') c = '(';
        else if (c == ']' || c == '}') c = ')';
        else if (c == '$' || c == '\\') c = '_';
        else if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    }
    // 997 characters and three dots make exactly 1000, the longest report sent.
    if (report.size() > 1000) report = report.substr(0, 997) + "...";
    if (ewLink* link = refLink.getOrNull()) link->runCmd("/sys/ew/avteacher.datanotsaved \"" + report + "\"");
}

void ewAvStudent::setWalkEnabled(bool enabled) {
    ewDataServer* ds = data();
    n3DNode* target = refTarget.getOrNull();
    if (ds && target && target->IsA("n3dnode")) {
        // Recorded before the base class changes walking, so the aim error is the one the student
        // stood with.
        vector3 t = target->GetM().pos_component();
        ds->trial_alligned(getAimError(), t.x, t.z, targetDistance);
    }
    ewAvatar::setWalkEnabled(enabled);
}

void ewAvStudent::startTrialTimer() {
    trialStartTime = now();
    trialTimerRunning = true;
}

void ewAvStudent::endTrial(float remaining) {
    n_printf(" ==========  ewAvStudent::endTrial()\n");
    std::string summary;
    // Comes before tellWhatWasNotSaved, so that trouble in writing this record can be in the
    // report. Without a data server the summary stays empty and the teacher is still told.
    if (ewDataServer* ds = data()) summary = ds->trial_end(remaining);
    tellWhatWasNotSaved();
    if (n3DNode* target = refTarget.getOrNull()) {
        if (target->IsA("n3dnode")) target->SetActive(false);
    }
    // With no target set, later footsteps skip both the log and the reach test, so walking on
    // cannot end the trial again.
    refTarget.set("");
    if (remaining > 0.0f) run("playRewardSound");
    std::string cmd = "/sys/ew/avteacher.foundtarget  \"" + summary + "\"";
    n_printf("cmd:  %s\n", cmd.c_str());
    if (ewLink* link = refLink.getOrNull()) link->runCmd(cmd);
    trialTimerRunning = false;
}
