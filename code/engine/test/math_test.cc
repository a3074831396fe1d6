/*
 * Pins the conventions of the vector, matrix, line, plane and box types by comparing results with
 * values worked out by hand. A default matrix44 is the identity, and each translate, rotate or
 * scale call adds a step applied after those already in it. The vector stands on the right in m *
 * v, yet a * b applies a first. The tests share no state, only the component-wise comparison
 * helper.
 */
#include <gtest/gtest.h>

#include "math/bbox.h"
#include "math/line.h"
#include "math/matrix.h"
#include "math/plane.h"

namespace {

void expectVec(const vector3& a, const vector3& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(MathTest, RowVectorsWithTranslationInRowThree) {
    matrix44 m;
    m.translate(vector3(1, 2, 3));
    // M counts rows and columns from 1, so the translation's x is at (4, 1).
    EXPECT_FLOAT_EQ(m.M(4, 1), 1.0f);
    EXPECT_FLOAT_EQ(m.M(4, 3), 3.0f);
    expectVec(m * vector3(1, 1, 1), vector3(2, 3, 4));
    expectVec(m.transform_normal(vector3(1, 1, 1)), vector3(1, 1, 1));
}

TEST(MathTest, RotationsTurnAxesRightHanded) {
    struct Case { int axis; vector3 in; vector3 out; };
    const float q = N_PI / 2.0f;
    const Case cases[] = {
        {0, {0, 1, 0}, {0, 0, 1}},
        {1, {0, 0, 1}, {1, 0, 0}},
        {1, {1, 0, 0}, {0, 0, -1}},
        {2, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        matrix44 m;
        if (c.axis == 0) m.rotate_x(q);
        if (c.axis == 1) m.rotate_y(q);
        if (c.axis == 2) m.rotate_z(q);
        expectVec(m * c.in, c.out);
        matrix44 a;
        // The general axis-angle rotation must agree with the dedicated one in both direction and
        // angle.
        a.rotate(c.axis == 0 ? vector3(1, 0, 0) : c.axis == 1 ? vector3(0, 1, 0) : vector3(0, 0, 1), q);
        EXPECT_TRUE(a.isequal(m, 1e-6f));
    }
}

TEST(MathTest, TransformsApplyInOrder) {
    // Rotate then translate: the translation is not rotated.
    matrix44 m;
    m.rotate_y(N_PI / 2.0f);
    m.translate(vector3(10, 0, 0));
    // The turn takes (0, 0, 1) to (1, 0, 0), then the move adds 10; the opposite order would turn
    // the offset too.
    expectVec(m * vector3(0, 0, 1), vector3(11, 0, 0));
    matrix44 a, b;
    a.translate(vector3(1, 0, 0));
    b.rotate_z(N_PI / 2.0f);
    // The origin moves to (1, 0, 0) and then turns to (0, 1, 0); with b first it would end at (1,
    // 0, 0).
    expectVec((a * b) * vector3(0, 0, 0), vector3(0, 1, 0));
    matrix44 c = a;
    c.mult_simple(b);
    EXPECT_TRUE(c.isequal(a * b, 1e-6f));
}

TEST(MathTest, AffineInverseUndoesTheTransform) {
    matrix44 m;
    m.rotate_x(0.3f);
    m.rotate_y(-1.1f);
    m.scale(vector3(2, 2, 2));
    m.translate(vector3(3, -4, 5));
    matrix44 inv = m;
    ASSERT_TRUE(inv.invert_simple());
    EXPECT_TRUE((m * inv).isequal(matrix44(), 1e-5f));
    matrix44 full = m;
    ASSERT_TRUE(full.invert());
    EXPECT_TRUE(full.isequal(inv, 1e-5f));
    // A singular matrix is left unchanged.
    matrix44 s;
    s.scale(vector3(0, 1, 1));
    matrix44 keep = s;
    EXPECT_FALSE(s.invert_simple());
    EXPECT_EQ(s, keep);
    // The camera at (0, 5, 5): the view matrix moves the world by (0, -5, -5).
    matrix44 cam;
    cam.translate(vector3(0, 5, 5));
    matrix44 view = cam;
    view.invert_simple();
    expectVec(view * vector3(0, 5, 5), vector3(0, 0, 0));
}

TEST(MathTest, LookAtPointsMinusZAtTheTarget) {
    matrix44 m;
    m.translate(vector3(0, 0, 10));
    // The first argument is a point, not a direction: seen from (0, 0, 10) the target lies along
    // +x.
    m.lookat(vector3(10, 0, 10), vector3(0, 1, 0));
    expectVec(-m.z_component(), vector3(1, 0, 0));
    expectVec(m.y_component(), vector3(0, 1, 0));
    expectVec(m.pos_component(), vector3(0, 0, 10));
}

TEST(MathTest, LinesPlanesAndBoxes) {
    line3 l(vector3(0, 0, 0), vector3(10, 0, 0));
    EXPECT_FLOAT_EQ(l.len(), 10.0f);
    EXPECT_FLOAT_EQ(l.closestpoint(vector3(5, 3, 0)), 0.5f);
    // The distance is to the segment's end at x = 10; the endless line would give 0.
    EXPECT_FLOAT_EQ(l.distance(vector3(12, 0, 0)), 2.0f);
    plane p(vector3(0, 0, 0), vector3(0, 0, 1), vector3(1, 0, 0));
    expectVec(p.normal(), vector3(0, 1, 0));
    EXPECT_FLOAT_EQ(p.distance(vector3(0, 2, 0)), 2.0f);
    float t;
    ASSERT_TRUE(p.intersect(line3(vector3(0, 4, 0), vector3(0, -4, 0)), t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FALSE(p.intersect(line3(vector3(0, 1, 0), vector3(1, 1, 0)), t));
    bbox3 b;
    b.grow(vector3(-1, -1, -1));
    b.grow(vector3(1, 1, 1));
    EXPECT_TRUE(b.contains(vector3(0, 0, 0)));
    matrix44 mv;
    mv.translate(vector3(5, 0, 0));
    EXPECT_FALSE(b.intersects(b.transformed(mv)));
    // Without this reset the moves would add up to 6.5 and the boxes would stay apart.
    mv.ident();
    mv.translate(vector3(1.5f, 0, 0));
    EXPECT_TRUE(b.intersects(b.transformed(mv)));
}

}  // namespace
