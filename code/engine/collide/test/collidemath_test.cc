// The geometric tests under the collide server.

#include <gtest/gtest.h>

#include "collide/ncollidemath.h"

namespace {

// One row of the triangle table: two triangles and whether they should meet. The loop below runs
// each row in both argument orders, and the text is printed when an expectation fails, so it has
// to identify the row by itself.
struct TriCase {
    const char* what;
    vector3 a[3];
    vector3 b[3];
    bool meet;
};

TEST(CollideMath, TriangleAgainstTriangle) {
    // A right triangle in the plane z = 0 whose long side lies on x + y = 2. In "same plane,
    // apart" the nearest corner (2, 2) has a sum of 4, well past that side.
    const vector3 base[3] = {vector3(0, 0, 0), vector3(2, 0, 0), vector3(0, 2, 0)};
    const TriCase cases[] = {
        {"piercing", {base[0], base[1], base[2]}, {vector3(0.5f, 0.5f, -1), vector3(0.5f, 0.5f, 1), vector3(1.5f, 1.5f, 1)}, true},
        {"above", {base[0], base[1], base[2]}, {vector3(0, 0, 1), vector3(2, 0, 1), vector3(0, 2, 2)}, false},
        {"beside, crossing the plane", {base[0], base[1], base[2]}, {vector3(3, 3, -1), vector3(3, 3, 1), vector3(4, 3, 1)}, false},
        {"touching with a corner", {base[0], base[1], base[2]}, {vector3(0.5f, 0.5f, 0), vector3(1, 1, 1), vector3(0, 1, 1)}, true},
        {"touching along an edge", {base[0], base[1], base[2]}, {vector3(0, 0, 0), vector3(2, 0, 0), vector3(0, 0, 2)}, true},
        {"same plane, overlapping", {base[0], base[1], base[2]}, {vector3(0.5f, 0.5f, 0), vector3(3, 0.5f, 0), vector3(0.5f, 3, 0)}, true},
        {"same plane, one inside the other", {base[0], base[1], base[2]}, {vector3(0.2f, 0.2f, 0), vector3(0.5f, 0.2f, 0), vector3(0.2f, 0.5f, 0)}, true},
        {"same plane, apart", {base[0], base[1], base[2]}, {vector3(2, 2, 0), vector3(3, 2, 0), vector3(2, 3, 0)}, false},
        {"interlocked edges", {vector3(-1, 0, 0), vector3(1, 0, 0), vector3(0, 1, 0)}, {vector3(0, 0.5f, -1), vector3(0, 0.5f, 1), vector3(0, -1, 0)}, true},
        {"degenerate", {base[0], base[1], base[1]}, {vector3(0.5f, 0.5f, -1), vector3(0.5f, 0.5f, 1), vector3(1.5f, 1.5f, 1)}, false},
    };
    for (const TriCase& c : cases) {
        vector3 p, q;
        EXPECT_EQ(ncollide::TriTri(c.a, c.b, p, q), c.meet) << c.what;
        // The answer must not depend on which triangle comes first, so a new row needs to hold
        // both ways round.
        EXPECT_EQ(ncollide::TriTri(c.b, c.a, p, q), c.meet) << c.what << " (swapped)";
    }
    // The piercing triangle meets the base along the segment where it
    // crosses z = 0: from (0.5, 0.5) toward (1, 1).
    vector3 p, q;
    // Index 0 relies on the piercing row staying first in the table. The assertion ends the test
    // on a miss, since p and q would then say nothing about a segment.
    ASSERT_TRUE(ncollide::TriTri(cases[0].a, cases[0].b, p, q));
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    // All corners of the second triangle have x = y, so both ends must too. Its slanted edge from
    // (0.5, 0.5, -1) to (1.5, 1.5, 1) crosses z = 0 halfway, at (1, 1), which gives the length
    // sqrt(0.5) checked next, whichever end is p.
    EXPECT_NEAR(p.x, p.y, 1e-5f);
    EXPECT_NEAR((p - q).len(), std::sqrt(0.5f), 1e-4f);
}

TEST(CollideMath, SegmentTests) {
    // Starts outside the range of a hit, so a call that returned true without writing t would fail
    // the next check.
    float t = -1;
    // Both sides of a triangle count.
    EXPECT_TRUE(ncollide::SegTri(vector3(0.2f, 0.2f, 1), vector3(0, 0, -2), vector3(0, 0, 0), vector3(1, 0, 0), vector3(0, 1, 0), 1, t));
    // t is a fraction of the direction vector, not a distance: from z = 1 with a step of -2 the
    // plane is reached at 0.5.
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(ncollide::SegTri(vector3(0.2f, 0.2f, -1), vector3(0, 0, 2), vector3(0, 0, 0), vector3(1, 0, 0), vector3(0, 1, 0), 1, t));
    // Too short, beside, parallel.
    EXPECT_FALSE(ncollide::SegTri(vector3(0.2f, 0.2f, 1), vector3(0, 0, -0.9f), vector3(0, 0, 0), vector3(1, 0, 0), vector3(0, 1, 0), 1, t));
    // This one does cross the plane at t = 0.5, but at (0.8, 0.8), where x + y = 1.6 lies beyond
    // the long side at 1.
    EXPECT_FALSE(ncollide::SegTri(vector3(0.8f, 0.8f, 1), vector3(0, 0, -2), vector3(0, 0, 0), vector3(1, 0, 0), vector3(0, 1, 0), 1, t));
    EXPECT_FALSE(ncollide::SegTri(vector3(0, 0, 0), vector3(1, 1, 0), vector3(0, 0, 0), vector3(1, 0, 0), vector3(0, 1, 0), 1, t));

    EXPECT_TRUE(ncollide::SegBox(vector3(-5, 0, 0), vector3(10, 0, 0), vector3(0, 0, 0), vector3(1, 1, 1), 1, t));
    // The box is given by centre and half extents: its near face is at x = -1, and -5 + 10 * 0.4 =
    // -1.
    EXPECT_FLOAT_EQ(t, 0.4f);
    EXPECT_TRUE(ncollide::SegBox(vector3(0, 0, 0), vector3(10, 0, 0), vector3(0, 0, 0), vector3(1, 1, 1), 1, t));
    // A start inside the box is a hit at once, with t = 0 rather than the exit point.
    EXPECT_FLOAT_EQ(t, 0.0f);
    EXPECT_FALSE(ncollide::SegBox(vector3(-5, 2, 0), vector3(10, 0, 0), vector3(0, 0, 0), vector3(1, 1, 1), 1, t));
    // The argument before t limits the hit in units of t: at 0.3 the segment has only reached x =
    // -2.
    EXPECT_FALSE(ncollide::SegBox(vector3(-5, 0, 0), vector3(10, 0, 0), vector3(0, 0, 0), vector3(1, 1, 1), 0.3f, t));

    EXPECT_TRUE(ncollide::SegSphere(vector3(-5, 0, 0), vector3(10, 0, 0), vector3(0, 0, 0), 1, t));
    EXPECT_FLOAT_EQ(t, 0.4f);
    EXPECT_TRUE(ncollide::SegSphere(vector3(0.5f, 0, 0), vector3(10, 0, 0), vector3(0, 0, 0), 1, t));
    EXPECT_FLOAT_EQ(t, 0.0f);
    // The sphere lies behind the start, so only a negative t would touch it.
    EXPECT_FALSE(ncollide::SegSphere(vector3(2, 0, 0), vector3(10, 0, 0), vector3(0, 0, 0), 1, t));
    EXPECT_FALSE(ncollide::SegSphere(vector3(-5, 0, 0), vector3(3, 0, 0), vector3(0, 0, 0), 1, t));
}

}  // namespace
