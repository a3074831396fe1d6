#ifndef EW_AVSTUDENT_H
#define EW_AVSTUDENT_H
// ewAvStudent ("ewavstudent", superclass "ewavatar", at
// "/sys/ew/avstudent"): the learner's avatar.  It adds the head tracker
// ("/sys/servers/tracker": while it is available it turns the avatar and the
// turn keys do not), the trial timer (60 s), the step log and the end of a
// trial, through the data server at "/sys/servers/data" (ewdataserver.h).
//
// A trial: the teacher sets the mode (setevalmode: an evaluation's log is
// wanted from mode 1 on, made with the first trial that ends; a trial
// record at every mode of 1 or more, walking disabled), the
// student turns until aligned, the teacher releases walking
// (setwalkenabled true: the alignment is recorded) and starts the timer;
// every footstep is logged, and a footstep within 5 ft of the target, or
// the 60 s limit, ends the trial: the record is written, the target hidden,
// the reward played (only when reached) and the summary sent to the
// teacher.  Mode 0 or below ends the log; leaving an evaluation (a mode of
// 1 or more followed by one of 0 or below) uploads it, when one was made.
// What of the log could not be saved is told to the teacher when a trial
// ends and when the log ends ("/sys/ew/avteacher.datanotsaved"), and kept
// for the program's end.
//
// Script commands (besides ewavatar's): setevalmode N, setwalkenabled B,
// starttrialtimer.

#include "echowalk/ewavatar.h"

class ewDataServer;
class hxTracker;

class ewAvStudent : public ewAvatar {
public:
    ewAvStudent();
    ~ewAvStudent() override;

    void Initialize() override;

    void trigger() override;
    void footstep() override;
    void partnerStep(int foot) override;
    void setTurnRate(float degreesPerSecond) override;
    void resetAvatar() override;
    void inputTick() override;
    void partnerLeft() override;
    void partnerJoined() override;
    void setEvalMode(int mode) override;
    void setWalkEnabled(bool enabled) override;
    void stopFootsteps() override;
    void startTrialTimer() override;

    virtual void initAvatars();
    virtual void initLocalAvatar();
    virtual void initRemoteAvatar();
    // remaining: the distance to the target at the end, -1 after a timeout.
    virtual void endTrial(float remaining);

    bool isTrialTimerRunning() const { return trialTimerRunning; }
    double getTrialTimeLimit() const { return trialTimeLimit; }

    static nKernelServer* kernelServer;

protected:
    nAutoRef<hxTracker> refTracker;
    nAutoRef<ewDataServer> refData;
    double trialStartTime = 0.0;
    double trialTimeLimit = 60.0;
    bool trialTimerRunning = false;

private:
    // The data server when it is an Echowalk one.
    ewDataServer* data();
    // What of the log was not saved since the last time, to the teacher.
    void tellWhatWasNotSaved();
};

#endif
