#ifndef CW_VEHICLE_H
#define CW_VEHICLE_H
// cwVehicle ("cwvehicle"): one vehicle of Curbwalk's road, made by the
// application at "/usr/local/scene/vehicles/N" with a link to its model
// ("link") and its engine sound ("sndpos/snd", velocity channel "N").
//
// Lanes: even lanes drive toward +x on the +z side, odd lanes toward -x on
// the -z side; lanes 0 and 1 are 5 feet from the centre line, 2 and 3 15
// feet.  Speed by lane from the traffic speed v (miles per hour): lane 1
// v * 1.1, lane 2 v * 0.93, lane 3 v * 0.91, others v; converted to feet per
// second, and written every frame as the Doppler velocity (metres per
// second along x) into the channel named after the vehicle.  Past the far
// end of the road the vehicle switches itself off and has the script
// interpreter delete it 10 ms later ("after 10 delete PATH"), outside the
// scene pass.
//
// Main thread only (scene pass and the application).

#include "kernel/nautoref.h"
#include "scene/n3dnode.h"

class cwApp;
class nChannelServer;
class nScriptServer;

class cwVehicle : public n3DNode {
public:
    cwVehicle();
    ~cwVehicle() override;

    void Initialize() override;
    // Each frame: move along the lane, then the node's own attach.
    bool Attach(nSceneGraph2* sg) override;

    // To the start of the lane (by its number), facing the way it drives.
    void reset();
    // Speed from the traffic speed and the lane; the velocity channel.
    void doSpeedCalc();
    // Past the end of the road.
    bool atEnd() const;
    // Off now, deleted 10 ms later by the script interpreter.
    void ReleaseSoon();
    void setLane(int l) { lane = l; }
    void setRoadLength(float l) { roadLength = l; }

    int getLane() const { return lane; }
    float getSpeed() const { return speed; }
    float getPosition() const { return position; }
    float getDirection() const { return direction; }
    int getChannel() const { return channel; }

    static nKernelServer* kernelServer;

private:
    double now();

    nAutoRef<nScriptServer> refScript;
    nAutoRef<nRoot> refApp;
    nAutoRef<nChannelServer> refChannel;
    float speed = 0.0f;
    float direction = 1.0f;
    float position = 0.0f;
    int lane = 1;
    float roadLength = 2640.0f;
    float laneWidth = 10.0f;
    double lastTime = 0.0;
    int channel = 0;
};

#endif
