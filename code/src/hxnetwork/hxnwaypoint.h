#ifndef HXN_WAYPOINT_H
#define HXN_WAYPOINT_H
// hxnWaypoint: a short-lived pull of a remote object toward a received
// pose.  Its weight (the fraction of the remaining offset applied per
// tick) rises by 0.002 per tick to a peak, then falls by age x 0.001 per
// tick until it is finished.  Each newer sample ages the older waypoints:
// their peaks shrink (0.1 / (2 x 3 x ... x (k+1)) after k samples) and
// they fade faster, so overlapping waypoints make the object glide.
//
// hxnSmoothedPose: a matrix driven by five waypoints, as every remote
// object uses it (Echowalk's partners, Rollway's guests): update() takes a
// received pose (far jumps and the first pose snap), tick() advances one
// 10 ms step.  The matrix is read by the frame on the main thread while
// the network tick changes it: every access takes the pose's lock.

#include <mutex>

#include "math/matrix.h"
#include "math/vector.h"

class hxnWaypoint {
public:
    enum State { Rising = 0, Falling = 1, Finished = 2 };

    hxnWaypoint() = default;

    void reset();
    void set(const vector3& position, const vector3& heading);
    void age();
    void tick();
    void apply(matrix44& m) const;
    bool isFinished() const { return state == Finished; }
    int getAge() const { return ageCount; }
    float getWeight() const { return weight; }
    float getPeak() const { return peak; }
    int getState() const { return state; }

    // A new sample over n waypoints: ages them all and sets the last one
    // that was finished, or else the oldest (the first of equal ages).
    // The slot used.
    static int addSample(hxnWaypoint* waypoints, int n, const vector3& position, const vector3& heading);

private:
    float weight = 0.0f;
    vector3 position;
    vector3 heading;
    int state = Finished;
    int ageCount = 0;
    float rise = 0.0f;
    float fall = 0.0f;
    float peak = 0.0f;
};

class hxnSmoothedPose {
public:
    static const int NumWaypoints = 5;
    // Farther than this from the current place, a pose snaps.
    static constexpr float SnapDistance = 50.0f;

    hxnSmoothedPose() { matrix.ident(); }
    hxnSmoothedPose(const hxnSmoothedPose&) = delete;
    hxnSmoothedPose& operator=(const hxnSmoothedPose&) = delete;

    // Takes a received pose: snaps (matrix = the pose, waypoints reset)
    // when not active yet or farther than 50.0 away, then adds it as a new
    // sample; the first pose makes the pose active and due for activation.
    // A pose with a value that is not a finite number is not taken.
    void update(const vector3& position, const vector3& heading);
    // One tick (only when active): applies the unfinished waypoints in
    // slot order, then ticks all five.
    void tick();
    // Back to the start: inactive, identity, no waypoints.
    void reset();

    matrix44 getMatrix();
    void setMatrix(const matrix44& m);
    // Runs f(matrix) under the lock (a change that reads and writes).
    template <class F>
    void changeMatrix(F f) {
        std::lock_guard<std::mutex> l(mutex);
        f(matrix);
    }
    bool isActive();
    // True once after activation: the owner then switches its node on.
    bool takeActivation();
    // A copy of waypoint i (tests, tools).
    hxnWaypoint getWaypoint(int i);

    // The matrix of a snapped pose: the z axis is the heading, the x axis
    // perpendicular to it on the ground plane, the translation the
    // position.
    static matrix44 snapMatrix(const vector3& position, const vector3& heading);

private:
    std::mutex mutex;
    matrix44 matrix;
    hxnWaypoint waypoints[NumWaypoints];
    bool active = false;
    bool needsActivation = false;
};

#endif
