/*
 * Moves an object's matrix toward received poses by overlapping pulls instead of jumps. update()
 * snaps the matrix if it must, then gives the pose a slot through addSample(), which weakens the
 * earlier pulls. tick() lets each unfinished waypoint pull the matrix in turn, each starting from
 * where the one before left it, and only afterwards advances the weights. The waypoints have no
 * lock of their own, so the pose's lock covers them as well as the matrix.
 */
#include "hxnwaypoint.h"

#include <cmath>

void hxnWaypoint::reset() {
    weight = 0.0f;
    state = Finished;
    ageCount = 0;
}

void hxnWaypoint::set(const vector3& p, const vector3& h) {
    position = p;
    heading = h;
    rise = 0.002f;
    fall = 0.001f;
    peak = 0.1f;
    weight = 0.0f;
    state = Rising;
    ageCount = 1;
}

void hxnWaypoint::age() {
    if (state == Finished) return;
    ++ageCount;
    // A new sample's peak of 0.1 becomes 0.05 at age 2 and about 0.0167 at age 3. If the weight
    // already exceeds the lowered peak, a rising waypoint turns at its next tick.
    peak = peak / (float)ageCount;
}

void hxnWaypoint::tick() {
    switch (state) {
        case Rising:
            weight += rise;
            if (weight > peak) state = Falling;
            break;
        case Falling:
            weight -= (float)ageCount * fall;
            if (weight < 0.0f) {
                weight = 0.0f;
                state = Finished;
                ageCount = 0;
            }
            break;
        default:
            break;
    }
}

void hxnWaypoint::apply(matrix44& m) const {
    if (state == Finished) return;
    m.m[3][0] += weight * (position.x - m.m[3][0]);
    m.m[3][1] += weight * (position.y - m.m[3][1]);
    m.m[3][2] += weight * (position.z - m.m[3][2]);

    const vector3 zAxis(m.m[2][0], m.m[2][1], m.m[2][2]);
    const vector3 xAxis(m.m[0][0], m.m[0][1], m.m[0][2]);
    // No clamping: a dot product a rounding above 1 gives no angle.
    float a = std::acos(zAxis.dot(heading));
    // Negated so that NaN, for which a > 0.01f is false, returns here too and never reaches the
    // matrix.
    if (!(a > 0.01f)) return;
    // acos gives no direction, so the x axis tells to which side the heading lies.
    if (xAxis.dot(heading) < 0.0f) a = -a;
    const float turn = weight * a;
    const float c = std::cos(turn), s = std::sin(turn);
    const matrix44 r(c, 0.0f, -s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, s, 0.0f, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const vector3 t(m.m[3][0], m.m[3][1], m.m[3][2]);
    m = r * m;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
}

int hxnWaypoint::addSample(hxnWaypoint* w, int n, const vector3& position, const vector3& heading) {
    int lastFinished = -1;
    int oldest = 0;
    int oldestAge = -1;
    for (int i = 0; i < n; ++i) {
        if (w[i].isFinished()) lastFinished = i;
        if (w[i].getAge() > oldestAge) {
            oldestAge = w[i].getAge();
            oldest = i;
        }
        w[i].age();
    }
    const int slot = lastFinished >= 0 ? lastFinished : oldest;
    w[slot].set(position, heading);
    return slot;
}

matrix44 hxnSmoothedPose::snapMatrix(const vector3& p, const vector3& h) {
    matrix44 m;
    m.ident();
    // A heading (1, 0, 0) gives the z axis (1, 0, 0) and the x axis (0, 0, -1); h.y is not used.
    m.m[0][0] = h.z;
    m.m[0][2] = -h.x;
    m.m[2][0] = h.x;
    m.m[2][2] = h.z;
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    return m;
}

namespace {
bool isFinite(const vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

void hxnSmoothedPose::update(const vector3& position, const vector3& heading) {
    // A value that is no finite number would stay in the matrix for good.
    if (!isFinite(position) || !isFinite(heading)) return;
    std::lock_guard<std::mutex> l(mutex);
    const vector3 here(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]);
    if (!active || (position - here).len() > SnapDistance) {
        matrix = snapMatrix(position, heading);
        // Old pulls would drag the snapped matrix back toward the place it left.
        for (auto& w : waypoints) w.reset();
    }
    hxnWaypoint::addSample(waypoints, NumWaypoints, position, heading);
    if (!active) {
        active = true;
        needsActivation = true;
    }
}

void hxnSmoothedPose::tick() {
    std::lock_guard<std::mutex> l(mutex);
    if (!active) return;
    // A fresh waypoint has weight 0, so its first tick here moves nothing.
    for (auto& w : waypoints)
        if (!w.isFinished()) w.apply(matrix);
    for (auto& w : waypoints) w.tick();
}

void hxnSmoothedPose::reset() {
    std::lock_guard<std::mutex> l(mutex);
    matrix.ident();
    for (auto& w : waypoints) w.reset();
    active = false;
    needsActivation = false;
}

matrix44 hxnSmoothedPose::getMatrix() {
    std::lock_guard<std::mutex> l(mutex);
    return matrix;
}

void hxnSmoothedPose::setMatrix(const matrix44& m) {
    std::lock_guard<std::mutex> l(mutex);
    matrix = m;
}

bool hxnSmoothedPose::isActive() {
    std::lock_guard<std::mutex> l(mutex);
    return active;
}

bool hxnSmoothedPose::takeActivation() {
    std::lock_guard<std::mutex> l(mutex);
    bool b = needsActivation;
    needsActivation = false;
    return b;
}

hxnWaypoint hxnSmoothedPose::getWaypoint(int i) {
    std::lock_guard<std::mutex> l(mutex);
    return waypoints[i];
}
