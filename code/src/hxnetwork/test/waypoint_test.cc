// Waypoints, the smoothed pose and the remote object's node.

#include <cmath>
#include <limits>

#include "enginetest.h"
#include "hxnremoteobject.h"
#include "hxnwaypoint.h"
#include "scene/n3dnode.h"

namespace {

// Matrices hold row vectors: row 3 is the position, row 2 the z axis and row 0 the x axis. These
// helpers and the direct reads of m.m[0] further down depend on that layout.
vector3 translation(const matrix44& m) { return vector3(m.m[3][0], m.m[3][1], m.m[3][2]); }
vector3 zAxis(const matrix44& m) { return vector3(m.m[2][0], m.m[2][1], m.m[2][2]); }

TEST(Waypoint, WeightRisesPeaksAndFades) {
    hxnWaypoint w;
    EXPECT_TRUE(w.isFinished());
    w.set(vector3(1, 0, 0), vector3(0, 0, 1));
    EXPECT_EQ(w.getAge(), 1);
    int tick = 0;
    float last = 0.0f;
    while (w.getState() == hxnWaypoint::Rising) {
        w.tick();
        ++tick;
        EXPECT_NEAR(w.getWeight() - last, 0.002f, 1e-5f);
        last = w.getWeight();
    }
    // Past the peak of 0.1 after about 50 ticks.
    EXPECT_GE(tick, 50);
    // Steps of 0.002 reach 0.1 in 50 ticks, but the weight must go past the peak before the state
    // leaves Rising, so float rounding decides between 50 and 51.
    EXPECT_LE(tick, 51);
    EXPECT_GT(w.getWeight(), 0.1f);
    const int peakTick = tick;
    while (!w.isFinished()) {
        w.tick();
        ++tick;
        // The tick that finishes the waypoint leaves the weight at exactly 0, which can be a step
        // smaller than 0.001, so that last drop is not compared.
        if (!w.isFinished()) {
            EXPECT_NEAR(last - w.getWeight(), 0.001f, 1e-5f);
            last = w.getWeight();
        }
        // Stops the loop with a failure if the weight never runs out.
        ASSERT_LT(tick, 1000);
    }
    // About 100 more ticks of falling by 0.001 (age 1).
    EXPECT_GE(tick - peakTick, 100);
    // Falling from about 0.102 by 0.001 a tick takes about 102 ticks; the bounds leave room for
    // rounding.
    EXPECT_LE(tick - peakTick, 104);
    EXPECT_EQ(w.getWeight(), 0.0f);
    EXPECT_EQ(w.getAge(), 0);
}

TEST(Waypoint, AgingShrinksThePeakAndSpeedsTheFall) {
    hxnWaypoint w;
    w.set(vector3(), vector3(0, 0, 1));
    w.age();
    w.age();
    EXPECT_EQ(w.getAge(), 3);
    // Each age() divides the peak by the new age: 0.1 / 2 at age 2, then that / 3 at age 3, about
    // 0.0167.
    EXPECT_FLOAT_EQ(w.getPeak(), 0.1f / 2 / 3);
    hxnWaypoint finished;
    // A finished waypoint stays at age 0 when aged, so its slot still counts as free.
    finished.age();
    EXPECT_EQ(finished.getAge(), 0);
}

TEST(Waypoint, ANewSampleTakesTheLastFinishedSlotElseTheOldest) {
    struct Case {
        const char* what;
        int ages[5];  // 0: finished
        int slot;
    };
    const Case cases[] = {
        {"all unfinished, ages 5 4 3 2 1", {5, 4, 3, 2, 1}, 0},
        {"slots 1 and 3 finished", {5, 0, 3, 0, 1}, 3},
        {"all finished", {0, 0, 0, 0, 0}, 4},
        {"equal oldest ages: the first", {2, 4, 4, 1, 3}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hxnWaypoint w[5];
        for (int i = 0; i < 5; ++i) {
            if (c.ages[i] == 0) continue;
            w[i].set(vector3(), vector3(0, 0, 1));
            // set() already gives age 1, so age 5 takes four calls of age().
            for (int k = 1; k < c.ages[i]; ++k) w[i].age();
        }
        EXPECT_EQ(hxnWaypoint::addSample(w, 5, vector3(1, 2, 3), vector3(0, 0, 1)), c.slot);
        EXPECT_EQ(w[c.slot].getAge(), 1);
        for (int i = 0; i < 5; ++i)
            if (i != c.slot) {
                // Adding a sample ages every other unfinished waypoint by one and leaves finished
                // ones at 0: ages 5 0 3 0 1 become 6 0 4 1 2, with the new sample in slot 3.
                EXPECT_EQ(w[i].getAge(), c.ages[i] ? c.ages[i] + 1 : 0) << i;
            }
    }
}

TEST(Waypoint, ApplyPullsAndTurnsAboutTheObjectsVerticalAxis) {
    hxnWaypoint w;
    w.set(vector3(10, 0, 0), vector3(0, 0, -1));
    w.tick();  // weight 0.002
    matrix44 m;
    m.ident();
    w.apply(m);
    // The pull is the weight times the offset to the waypoint: 0.002 * 10 = 0.02.
    EXPECT_NEAR(m.m[3][0], 0.02f, 1e-6f);
    // Opposite heading: a = pi, x-axis dot product 0: positive turn.
    const float turn = 0.002f * (float)M_PI;
    EXPECT_NEAR(m.m[2][0], std::sin(turn), 1e-6f);
    EXPECT_NEAR(m.m[2][2], std::cos(turn), 1e-6f);
    EXPECT_NEAR(m.m[0][0], std::cos(turn), 1e-6f);
    EXPECT_NEAR(m.m[0][2], -std::sin(turn), 1e-6f);

    // The heading it already has: no turn.
    hxnWaypoint same;
    same.set(vector3(), vector3(0, 0, 1));
    same.tick();
    matrix44 k;
    k.ident();
    same.apply(k);
    // The waypoint lies at the origin and faces +z, as the identity matrix does, so neither the
    // pull nor the turn changes anything.
    EXPECT_EQ(zAxis(k), vector3(0, 0, 1));

    // A finished waypoint does nothing.
    hxnWaypoint done;
    matrix44 d;
    d.ident();
    done.apply(d);
    EXPECT_EQ(translation(d), vector3());
}

TEST(SmoothedPose, FirstPoseAndFarJumpsSnap) {
    hxnSmoothedPose p;
    EXPECT_FALSE(p.isActive());
    p.update(vector3(3, 0, 4), vector3(0.6f, 0, 0.8f));
    EXPECT_TRUE(p.isActive());
    // The activation is handed out once and cleared by taking it, so the second call returns
    // false.
    EXPECT_TRUE(p.takeActivation());
    EXPECT_FALSE(p.takeActivation());
    matrix44 m = p.getMatrix();
    EXPECT_EQ(translation(m), vector3(3, 0, 4));
    EXPECT_EQ(zAxis(m), vector3(0.6f, 0, 0.8f));
    // The x axis is up cross z: (0, 1, 0) x (0.6, 0, 0.8) = (0.8, 0, -0.6).
    EXPECT_EQ(vector3(m.m[0][0], m.m[0][1], m.m[0][2]), vector3(0.8f, 0, -0.6f));

    struct Case {
        float x;
        bool snaps;
    };
    // The limit itself still glides: a jump of 50 leaves the pose at 0 until a tick moves it,
    // while 50.01 is taken over at once.
    for (Case c : {Case{50.0f, false}, Case{50.01f, true}}) {
        hxnSmoothedPose q;
        q.update(vector3(0, 0, 0), vector3(0, 0, 1));
        q.update(vector3(c.x, 0, 0), vector3(0, 0, 1));
        EXPECT_EQ(translation(q.getMatrix()).x, c.snaps ? c.x : 0.0f) << c.x;
    }
}

TEST(SmoothedPose, GlidesTowardASample) {
    hxnSmoothedPose p;
    p.update(vector3(0, 0, 0), vector3(0, 0, 1));
    for (int i = 0; i < 200; ++i) p.tick();
    EXPECT_EQ(translation(p.getMatrix()), vector3(0, 0, 0));
    p.update(vector3(10, 0, 0), vector3(0, 0, 1));
    float last = 0.0f;
    // One sample lives for about 51 rising and 102 falling ticks, so 400 ticks outlast it. Its
    // small weight covers part of the gap each tick, so x does not reach 10, and it may stand
    // still once the waypoint is finished.
    for (int i = 0; i < 400; ++i) {
        p.tick();
        const float x = translation(p.getMatrix()).x;
        EXPECT_GE(x, last);
        EXPECT_LT(x, 10.0f);
        last = x;
    }
    // One sample alone brings the object most of the way.
    EXPECT_GT(last, 9.0f);
}

// A pose with a value that is no finite number is not taken: neither as
// the first pose (the object stays hidden) nor later (the object stays
// where it was and goes on gliding); the next sound pose is taken as usual.
TEST(SmoothedPose, PosesThatAreNoNumbersAreNotTaken) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        vector3 position, heading;
    };
    const Case cases[] = {
        {"x NaN", vector3(nan, 0, 3), vector3(0, 0, 1)},
        {"z Inf", vector3(1, 0, inf), vector3(0, 0, 1)},
        {"y -Inf", vector3(1, -inf, 3), vector3(0, 0, 1)},
        {"heading x NaN", vector3(1, 0, 3), vector3(nan, 0, 1)},
        {"heading z -Inf", vector3(1, 0, 3), vector3(0, 0, -inf)},
        {"all NaN", vector3(nan, nan, nan), vector3(nan, nan, nan)},
    };
    auto finite = [](const matrix44& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(m.m[r][c])) return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the first pose.
        hxnSmoothedPose first;
        first.update(c.position, c.heading);
        EXPECT_FALSE(first.isActive());
        first.update(vector3(2, 0, 3), vector3(0, 0, 1));
        EXPECT_TRUE(first.isActive());
        // No tick has run since the update, so the exact match proves that the refused pose did
        // not count as the first one: this pose snaps instead of gliding.
        EXPECT_EQ(translation(first.getMatrix()), vector3(2, 0, 3));

        // On an object that glides toward a sound pose.
        hxnSmoothedPose p;
        p.update(vector3(0, 0, 0), vector3(0, 0, 1));
        p.update(vector3(10, 0, 0), vector3(1, 0, 0));
        // After 20 ticks the waypoint is still rising, at a weight of about 0.04, so the refused
        // pose arrives in the middle of a glide.
        for (int i = 0; i < 20; ++i) p.tick();
        const matrix44 before = p.getMatrix();
        p.update(c.position, c.heading);
        EXPECT_EQ(p.getMatrix(), before);
        for (int i = 0; i < 400; ++i) p.tick();
        const matrix44 after = p.getMatrix();
        // Checked before the distance, because a NaN taken into the matrix would stay there
        // through all later ticks.
        ASSERT_TRUE(finite(after));
        EXPECT_GT(translation(after).x, 9.0f) << "still glides toward the last sound pose";
        // The next sound pose is taken.
        p.update(vector3(12, 0, 1), vector3(0, 0, 1));
        for (int i = 0; i < 400; ++i) p.tick();
        // The pose near x = 10 is well within 50 of the new one, so it glides there; the tolerance
        // of 1 allows for the gap that remains.
        EXPECT_NEAR(translation(p.getMatrix()).x, 12.0f, 1.0f);
        EXPECT_TRUE(finite(p.getMatrix()));
    }
}

class RemoteObjectTest : public EngineTest {};

TEST_F(RemoteObjectTest, RenderFrameShowsMovesAndDeletesTheNode) {
    n3DNode* node = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/local/scene/partner"));
    // Switched off by hand first, so that the active flag seen later can come from render_frame
    // alone.
    node->SetActive(false);
    hxnRemoteObject r;
    r.init(kernel, kernel->GetRoot(), "/usr/local/scene/partner");
    EXPECT_EQ(r.getPath(), "/usr/local/scene/partner");
    EXPECT_EQ(r.getID(), -1);
    // True means that the object lives on, even while there is no pose to show.
    EXPECT_TRUE(r.render_frame());
    EXPECT_FALSE(node->GetActive()) << "no pose yet";

    r.update(vector3(2, 0, 5), vector3(0, 0, 1));
    r.tick();
    EXPECT_TRUE(r.render_frame());
    EXPECT_TRUE(node->GetActive());
    EXPECT_EQ(node->GetM(), r.getMatrix());

    r.release();
    // After release() the next frame deletes the scene node and returns false; a further call
    // finds no node and returns false again.
    EXPECT_FALSE(r.render_frame());
    EXPECT_TRUE(r.isReadyToDelete());
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/partner"), nullptr);
    EXPECT_FALSE(r.render_frame());
}

TEST_F(RemoteObjectTest, AMissingNodeIsNotReadyToDelete) {
    hxnRemoteObject r;
    r.init(kernel, kernel->GetRoot(), "/usr/local/scene/nobody");
    r.release();
    EXPECT_FALSE(r.render_frame());
    // A false from render_frame is not enough to tell that the object may go: isReadyToDelete()
    // also needs the node to have been there to delete.
    EXPECT_FALSE(r.isReadyToDelete());
}

}  // namespace
