#ifndef TARVEL_MEMORY_DATASERVER_H
#define TARVEL_MEMORY_DATASERVER_H
// Tarvel_Memory_DataServer ("Tarvel_Memory_Data", superclass "hxdata"):
// the data server of Recall Atoll, a spatial-memory task on the driving
// simulation.  The participant drives to a target; in a train trial the
// trial ends once the chair has stood still on the target for three
// seconds, in a probe trial it ends after the probe time.  A trial that has
// ended takes no more ticks (those that come until the main loop has
// stopped do not count), so its time is exact.
//
// A trial, as the research-world launcher runs it:
//   setUser, setWorld, setTrainMode, startLog(prefix, session, target)
//   sampleTick every 10 ms tick (called by the collision map)
//   endLog after the world's main loop; getSessionEnded
// The world's scripts tell the server what only they know:
//   setontarget true|false   the chair entered / left the target
//   setquadrant 1..4         the quadrant of the island the chair is in
//   setwaypt X Z             the target's place (startLog takes it from the
//                            node /usr/local/scene/target when there is one)
//
// The log (the data folder, "data:"), tagged-text records inside the
// root element:
//   <SessionIndex>, <Target>, <Sample_Key>, then every 50 ticks
//   <Sample> time velocity x z heading, and at the end <User_Logout>,
//   <Distance_Traveled>, <Trial_Time>, <Target_Aquired> and <Latency> (a
//   train trial that ended on the target), <Quad1_Time> .. <Quad4_Time>
//   (shares of the first probe-time ticks, percent), <Average_Speed>.
//
// Every tick the server publishes /sys/var/tmp_q1 .. tmp_q4 (ticks per
// quadrant), tmp_lvx (ticks still on the target), tmp_ontarget, tmp_head
// (the compass: the chair's bearing against the bearing to the target, in
// degrees) and the channel "compass" with the same value.  It hides the
// prompt window /usr/share/gui/gui_prompt/widget at the first forward
// drive or turn after the first 300 ticks of its life, and shows the
// world's compass /usr/share/scene/avmodel/compass once the train time is
// over.
//
// Threads: sampleTick runs on the timer thread; its script lines
// ("/observer.stop", the prompt and the compass) go through the script
// server's queue for the main thread.  Everything else runs on the main
// thread.  The trial's state sits behind one mutex.

#include <mutex>
#include <string>
#include <vector>

#include "hxdataserver.h"
#include "kernel/nautoref.h"
#include "math/vector.h"

class nChannelServer;
class nEnv;

class Tarvel_Memory_DataServer : public hxDataServer {
public:
    Tarvel_Memory_DataServer();
    // An open log is closed as it stands (no summary, no closing element):
    // a trial that endLog did not end reads as unfinished.
    ~Tarvel_Memory_DataServer() override;

    void endLog() override;
    void sampleTick(float lin, float ang, const matrix44& body, int difficulty) override;

    virtual bool sessionEnded();
    // Opens the trial's log: the prefix names the file ("<prefix>_<user>_
    // <date>_<time>_<ms>.xml"); the session index and the target are
    // written into it.  The counters restart also when no log opens.
    virtual void startLog(const char* prefix, int sessionIndex, int target);
    virtual void setWorld(const char* name);
    using hxDataServer::startLog;

    void setTrainMode(bool train);
    bool getTrainMode();
    void setWaypt(float x, float z);
    vector3 getWaypt();
    void setOnTarget(bool b);
    void setTrainTime(int seconds);
    void setProbeTime(int seconds);
    void setQuadrant(int q);
    bool getSessionEnded();
    std::string getWorld();

    // The trial's counters, as one consistent copy (tests, tools).
    struct Trial {
        int trialTicks = 0;
        int onTargetTicks = 0;
        bool onTarget = false;
        bool sessionEnded = false;
        int promptCountdown = 0;
        int quadrantTicks[4] = {0, 0, 0, 0};
        int quadrant = 0;
        double distance = 0.0;
        float compass = 0.0f;
    };
    Trial getTrial();

    // The compass value for a chair at body driving toward waypoint (see
    // above).
    static float compassAngle(const matrix44& body, const vector3& waypoint);

    static nKernelServer* kernelServer;

private:
    void calcCompass(const matrix44& body);
    void publish();

    nAutoRef<nChannelServer> refChannel;
    nAutoRef<nRoot> refPrompt;
    nAutoRef<nEnv> refQuadVar[4];
    nAutoRef<nEnv> refOnTargetTicksVar;
    nAutoRef<nEnv> refOnTargetVar;
    nAutoRef<nEnv> refHeadVar;

    std::mutex stateMutex;
    std::string world;
    std::string appName = "Tarvel Recall Atoll";
    std::string appVersion = "1.7";
    int dataFormat = 1;
    double distance = 0.0;
    int compassChannel = 0;
    int trainTime = 12000;
    int probeTime = 3000;
    int trialTicks = 0;
    int onTargetTicks = 0;
    bool onTarget = false;
    bool ended = false;
    int promptCountdown = 300;
    int quadrantTicks[4] = {0, 0, 0, 0};
    int quadrant = 0;
    vector3 waypoint;
    bool trainMode = true;
    float compass = 0.0f;
};

#endif
