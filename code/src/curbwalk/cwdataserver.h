#ifndef CW_DATASERVER_H
#define CW_DATASERVER_H
// cwDataServer ("cwdataserver" at "/sys/servers/data"): Curbwalk's data
// server.
//
// It opens the session's log ("data_curbwalk", version 1), counts the feet
// the learner walks (step, at every footstep), shows the learner's heading
// every frame in the label "/usr/share/gui/data_street/angle/widget"
// ("Angle: -12.50" for a heading of 12.5 degrees), and keeps a waypoint
// record (waypt_start, waypt_end: time, directness and distances of one
// walk toward a target) shown in two labels of the window
// "/usr/share/gui/data_waypt".  The angle, time and directness labels are
// required (a missing one ends the program with the null-reference
// report); the waypoint window is optional.  A log that cannot be made (a
// folder that cannot be written) is said on the console and, through the
// world's procedure show_log_error FOLDER REASON, on the screen.
//
// Threads: main thread (the application's frame and scripts).

#include <string>

#include "hxdataserver.h"
#include "hxstopwatch.h"
#include "kernel/nautoref.h"

class n3DNode;
class hxwLabel;
class hxWidget;

class cwDataServer : public hxDataServer {
public:
    cwDataServer();
    ~cwDataServer() override;

    void Initialize() override;

    // The session log: root element, the user and the date.  A log that
    // cannot be made (or loses a line of these) is told: a warning, and the
    // world's procedure show_log_error with the folder (or the log's file)
    // and the reason, when the world has one.
    void startLog() override;
    // Why this session's log is not being saved ("" while it is).
    const std::string& getNotSaved() const { return notSaved; }
    // At every footstep, with the stride.
    virtual void step(float d);
    // A walk toward a target d feet away starts: distances and stopwatch
    // reset, the waypoint window hidden.
    virtual void waypt_start(float d);
    // The walk ends after d more feet: the record is logged and shown.
    virtual void waypt_end(float d);
    // Each frame: the heading label.
    virtual void trigger();

    float getWalkedDistance() const { return walked; }
    float getDistanceToTarget() const { return distToTarget; }
    // The stopwatch's clock (tests).
    void setStopwatchClock(hxClock* c) { stopwatch.setClock(c); }

    static nKernelServer* kernelServer;

private:
    void setLabel(nAutoRef<hxwLabel>& ref, const std::string& text);
    void tellNotSaved(const std::string& folder, const std::string& why);

    nAutoRef<n3DNode> refWaypt;
    nAutoRef<n3DNode> refFeet;
    nAutoRef<hxwLabel> refTimeLabel;
    nAutoRef<hxwLabel> refDirLabel;
    nAutoRef<hxWidget> refWayptWindow;
    nAutoRef<hxwLabel> refAngleLabel;
    float walked = 0.0f;
    float distToTarget = 0.0f;
    hxStopwatch stopwatch;
    std::string notSaved;
    std::string lastAngleText;
    hxwLabel* lastAngleLabel = nullptr;
};

#endif
