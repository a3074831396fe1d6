#ifndef TARVEL_ANXIETY_DATASERVER_H
#define TARVEL_ANXIETY_DATASERVER_H
// Tarvel_Anxiety_DataServer ("Tarvel_Anxiety_Data", superclass "hxdata"):
// the data server of Ridge Crossing, a drive from a start area across a
// long bridge that narrows to an end area, for research on height anxiety.
//
// A trial, as the research-world launcher runs it:
//   setUser, startLog(prefix)
//   sampleTick every 10 ms tick (called by the collision map)
//   endLog after the world's main loop; getSessionEnded
// The trial ends by itself (session ended, "/observer.stop") once the train
// time is over: 600 s unless "settraintime SECONDS" says otherwise.  The
// ticks that still come until the main loop has stopped do not count: the
// trial time is the limit plus one tick, exactly.
//
// The world's geometry is fixed here: the start area lies at z > 0, the
// bridge from z = 0 to z = -1945, the end area beyond.  On the bridge the
// sample's "edge" is the chair's offset from the centre line relative to a
// width term that shrinks from 2 ft at the start to 1 ft at the end:
//   edge = |x| / (z * 0.00051413884 + 2)
//
// The log (the data folder, "data:"), file "<prefix>_<user>_<date>_<time>_
// <ms>.xml", tagged-text records inside the root element:
//   <AppName>, <AppVersion>, <DataVersion>, <User>, <Prefix>, <Date>
//   ("yyyy-MM-dd hh:mm:ss", local 24-hour time), <Sample_Key>, then every
//   50 ticks <Sample> time velocity x z heading zone edge, and at the end
//   <User_Logout>, <Distance_Traveled>, <Trial_Time>, <Average_Speed>.
//
// Threads: sampleTick runs on the timer thread ("/observer.stop" goes
// through the script server's queue for the main thread); everything else
// on the main thread.  The trial's state sits behind one mutex.

#include <mutex>
#include <string>

#include "hxdataserver.h"

class Tarvel_Anxiety_DataServer : public hxDataServer {
public:
    Tarvel_Anxiety_DataServer();
    // An open log is closed as it stands (no summary, no closing element):
    // a trial that endLog did not end reads as unfinished.
    ~Tarvel_Anxiety_DataServer() override;

    void endLog() override;
    void sampleTick(float lin, float ang, const matrix44& body, int difficulty) override;
    // Opens the trial's log named by the prefix; the counters restart also
    // when no log opens.
    virtual void startLog(const char* prefix);
    using hxDataServer::startLog;

    bool getSessionEnded();
    void setTrainTime(int seconds);
    int getTrialTicks();

    // The zone of a place ("start", "bridge", "end") and the edge text of
    // its sample ("-" outside the bridge).
    static const char* zoneOf(float z);
    static std::string edgeText(float x, float z);

    static nKernelServer* kernelServer;

private:
    // The date text of the log's head.
    std::string dateText();

    std::mutex stateMutex;
    std::string appName = "Tarvel Ridge Crossing";
    std::string appVersion = "1.7";
    std::string dataVersion = "0.2";
    double distance = 0.0;
    int trainTime = 60000;
    int trialTicks = 0;
    bool ended = false;
};

#endif
