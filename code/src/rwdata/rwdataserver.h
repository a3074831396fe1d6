#ifndef RW_DATASERVER_H
#define RW_DATASERVER_H
// rwDataServer ("rwdata", superclass "hxdata"): Rollway's data server at
// "/sys/servers/data".
//
// It keeps the user's driving profile, the skill level with its goal and
// difficulty, the score, the session statistics, and writes the session
// log with its collision records, the performance-test log and the texts of
// the info window.
//
// A session, as the main program drives it:
//   setIdentity, setUser, loadProfile, getLevel, getTotalTime   (login)
//   setWorld, startLog                                          (world start)
//   sampleTick, setMapCollisionInitialValues, logMapCollision,  (10 ms tick)
//   setNetCollisionAvatarLocation, logNetCollision
//   renderLabels every frame, setWorld + logPortal on a portal   (main thread)
//   getLevel, saveProfile, endLog, encryptFiles, uploadFiles()  (world end)
//
// Files, in the data folder (the "data:" assign):
//   rollway_profile_<user>.cfg   ten "Key=\t<value>" lines in a fixed order
//   rollway_<user>_<yy-MM-dd>_<hh-mm-ss>_<ms>.xml          session log
//   data_perftest_<user>_<yy-MM-dd>_<hh-mm-ss>_<ms>.xml    performance test
// The user "guest" has no profile and no session log.  The profile is
// replaced atomically (a temporary file renamed over it).  Values read are
// kept within what the session arithmetic can hold (a warning names each
// key that was out of range): times within +-1e9 s (no negative total),
// counts, distance, credit and penalty 0..1e9, the level 1..5 (0, a new
// profile not yet placed, stays 0; a level moved into range takes its goal
// and difficulty from the table below), the difficulty 1..20 and the
// highest level 0..5.
//
// Skill levels:  level  goal  difficulty
//                  1     200      1
//                  2     500      5
//                  3    1000     10
//                  4    2000     15
//                  5       0     20
// score = driving credit - difficulty * crash penalty; reaching the goal
// promotes, a negative score demotes (at level 1 the penalty is absorbed
// instead).  Each change runs "skill::set_level <level> <true|false>"
// (true: a new highest level) when the world's scripts define it.
//
// Threads: the tick hooks run on the timer thread, everything else on the
// main thread.  The session statistics, score and profile values sit
// behind one mutex (taken before the logger's); script lines are run after
// it is released.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hxdataserver.h"
#include "kernel/nautoref.h"

class rwDataServer : public hxDataServer {
public:
    rwDataServer();
    // Ends an open log as endLog does.
    ~rwDataServer() override;

    // ---- the base's operations ----
    void startLog() override;
    void endLog() override;
    // The base's setUser (one path component, or refused), then the user
    // label shows the name.
    bool setUser(const char* name) override;
    void sampleTick(float lin, float ang, const matrix44& body, int difficulty) override;
    void renderLabels() override;
    void logMapCollision() override;
    void setMapCollisionInitialValues(colLocationEnum location, int type, float lin, float ang,
                                      const matrix44& body) override;
    void setNetCollisionAvatarLocation(const char* side) override;
    void logNetCollision(float lin, float ang, const matrix44& body) override;

    // ---- Rollway's ----
    virtual void startPerfLog();
    virtual void endPerfLog();
    virtual void writeToPerfLog(const char* line);
    virtual void setIdentity(const char* state, const char* organization, const char* id);
    using hxDataServer::uploadFiles;
    // Uploads into the folder "rollway".
    virtual int uploadFiles();
    virtual void setWorld(const char* name);
    virtual std::string getWorld();
    virtual void logPortal(const char* world);
    virtual void setAvatarSpeed(float s) { avatarSpeed.store(s); }
    virtual float getAvatarSpeed() { return avatarSpeed.load(); }
    virtual void setAvatarCenter(float c) { avatarCenter.store(c); }
    virtual float getAvatarCenter() { return avatarCenter.load(); }
    // Adds this session to the profile and writes it; false (with the
    // warning "Error saving Profile") when it cannot be written, and then
    // nothing is added.
    virtual bool saveProfile();
    // Reads the profile; a missing one gives the defaults of a new user.
    virtual void loadProfile();
    virtual void resetProfile();
    // Copies the profile file's lines into the open log.
    virtual void logProfile();
    virtual bool isTimeForPerftest();
    virtual int getPerftestTime();
    virtual int getTotalTime();
    virtual int getLevel();

    // The profile values and the score, as one consistent copy.
    struct Profile {
        int totalTime = 0;
        int timeUntilPerftest = 0;
        int skillLevel = 0;
        int levelGoal = 0;
        int levelDifficulty = 0;
        float drivingCredit = 0.0f;
        float crashPenalty = 0.0f;
        float totalDistance = 0.0f;
        int totalCrashes = 0;
        int highestSkillLevel = 0;
        int score = 0;
    };
    Profile getProfile();
    // The session's statistics, as one consistent copy.
    struct Session {
        double distance = 0.0;
        float lastLinearVelocity = 0.0f;
        int collisions = 0;
        float crashRate = 0.0f;
        int linearCount = 0, angularCount = 0, networkCount = 0;
        float linearSeverity = 0.0f, angularSeverity = 0.0f, networkSeverity = 0.0f;
        bool sampling = true;
    };
    Session getSession();

    // The clock of the logs and of the collision durations (tests hand in a
    // manual one; null restores the real clocks).  Restarts the session
    // clock.
    void setClock(hxClock* clock);

    // The profile file's path ("" when the user cannot have one).
    std::string buildProfileName();

    static nKernelServer* kernelServer;

protected:
    void updateScore();
    void calcProfileValues();
    // Brings the values just read into the ranges above (under stateMutex).
    void clampProfileLocked();
    void odometerTick(float lin, int difficulty);
    void setSkillLevel(int level, bool demoted);

private:
    enum Label { LBL_WORLD, LBL_USER, LBL_TIME, LBL_SPEED, LBL_LEVEL, LBL_SCORE, LBL_LANDMARKS, NUM_LABELS };

    // Milliseconds of the collision clock.
    int64_t nowMillis();
    // Sets a label's text when its widget exists; the object it was set on
    // is remembered.
    void setLabel(Label which, const std::string& text);
    // True when the label's widget is not the one last set (or the values
    // were forgotten): it must be set again.
    bool labelIsNew(Label which);
    // Forgets what the labels show, so every label is set again.
    static void resetLabelCache();
    // Runs the script lines queued under the mutex.
    void runPendingScripts();
    // Session statistics back to zero.
    void resetSessionLocked();
    void updateCollisionsLocked();
    bool isGuest() const { return user == "guest"; }
    // False (with a log line) when the user cannot be part of a file name.
    bool hasLoggableUser();
    void writeMapCollisionLocked(const char* type, const char* impact, const char* dynamic, double duration);

    nAutoRef<nRoot> labels[NUM_LABELS];

    std::recursive_mutex stateMutex;
    std::vector<std::string> pendingScripts;  // under stateMutex
    std::atomic<hxClock*> clock{nullptr};

    std::string worldName;
    std::string appName = "Rollway";
    std::string appVersion = "2.1";
    std::string dataVersion = "1.3";
    std::string state = "Quessia";
    std::string organization = "QEN";
    std::string participantId;

    // Profile values (under stateMutex).
    int totalTime = 0;
    int timeUntilPerftest = 0;
    // Session statistics (under stateMutex).
    double sessionDistance = 0.0;
    float lastLinearVelocity = 0.0f;
    int sessionCollisions = 0;
    float crashRate = 0.0f;
    float crashPenalty = 0.0f;
    float drivingCredit = 0.0f;
    int skillLevel = 0;
    int highestSkillLevel = 0;
    int score = 0;
    int levelGoal = 0;
    int levelDifficulty = 0;
    bool sampling = true;
    float totalDistance = 0.0f;
    int totalCrashes = 0;
    struct MapCollision {
        int64_t startTime = 0;
        colLocationEnum location = COL_NONE;
        int type = 0;
        float lin = 0.0f;
        float ang = 0.0f;
        matrix44 body;
    } mapCollision;
    int linearCount = 0;
    float linearSeverity = 0.0f;
    int angularCount = 0;
    float angularSeverity = 0.0f;
    int networkCount = 0;
    float networkSeverity = 0.0f;
    std::string netCollisionSide;
};

#endif
