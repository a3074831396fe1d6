// Picking: the ray through a screen point, the nearer of two boxes, and
// the point of a plane under the cursor with the camera away from the
// origin.

#include <gtest/gtest.h>

#include <cmath>

#include "colltest.h"
#include "hxcore/hxpickserver.h"

namespace {

class PickTest : public CollMgrTest {
protected:
    void SetUp() override {
        CollMgrTest::SetUp();
        gfx->SetViewVolume(-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 9000.0f);
        pick = static_cast<hxPickServer*>(kernel->New("hxpickserver", "/sys/servers/pick", "nroot"));
        // The camera stands at (10, 5, 20) and looks along -z.
        viewer.set_translation(vector3(10.0f, 5.0f, 20.0f));
    }
    static void expectNear(const vector3& a, const vector3& b, float tol = 1e-3f) {
        EXPECT_NEAR(a.x, b.x, tol);
        EXPECT_NEAR(a.y, b.y, tol);
        EXPECT_NEAR(a.z, b.z, tol);
    }
    hxPickServer* pick = nullptr;
    matrix44 viewer;
};

TEST_F(PickTest, TheRayRunsFromTheNearToTheFarPlaneThroughTheScreenPoint) {
    struct Case {
        float x, y;
        vector3 start;  // in the camera's space
    };
    const Case cases[] = {
        {0.5f, 0.5f, {0.0f, 0.0f, -0.1f}},
        {0.0f, 0.0f, {-0.1f, 0.075f, -0.1f}},  // top left
        {1.0f, 1.0f, {0.1f, -0.075f, -0.1f}},  // bottom right
    };
    for (const Case& c : cases) {
        line3 ray = pick->shootRayIntoScene(c.x, c.y, viewer);
        expectNear(ray.start(), c.start + vector3(10.0f, 5.0f, 20.0f));
        expectNear(ray.end(), c.start * 90000.0f + vector3(10.0f, 5.0f, 20.0f), 1.0f);
    }
    // Without a graphics server: a zero line.
    ntest::LogCapture log;
    gfx->Release();
    line3 none = pick->shootRayIntoScene(0.5f, 0.5f, viewer);
    expectNear(none.start(), vector3(0, 0, 0), 0.0f);
    expectNear(none.vec(), vector3(0, 0, 0), 0.0f);
    EXPECT_TRUE(log.contains("Gfx server is not valid, cannot continue")) << log.text();
    EXPECT_FALSE(log.contains("Gfx server is not valid, cannot continue\n"));
}

TEST_F(PickTest, PicksTheNearerOfTwoBoxes) {
    part("/usr/local/scene/world/far", 10.0f, 5.0f, 0.0f);
    part("/usr/local/scene/world/near", 10.0f, 5.0f, 10.0f);
    // The far one registered first: the order must not matter.
    mgr->addHierarchy("/usr/local/scene/world/far", "pickable", "exact", "1");
    mgr->addHierarchy("/usr/local/scene/world/near", "pickable", "exact", "1");
    mgr->trigger();
    hxCollHierarchy* h = pick->getSelectedObject("pickable", 0.5f, 0.5f, viewer);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getName(), "/usr/local/scene/world/near");
    expectNear(pick->getPrevContact(), vector3(10.0f, 5.0f, 11.0f));

    // Beside both, in an unknown context, or without a manager: nothing,
    // and the last contact stays.
    EXPECT_EQ(pick->getSelectedObject("pickable", 0.0f, 0.5f, viewer), nullptr);
    EXPECT_EQ(pick->getSelectedObject("elsewhere", 0.5f, 0.5f, viewer), nullptr);
    ntest::LogCapture log;
    mgr->Release();
    EXPECT_EQ(pick->getSelectedObject("pickable", 0.5f, 0.5f, viewer), nullptr);
    EXPECT_TRUE(log.contains("Collision manager is not valid, cannot continue")) << log.text();
    expectNear(pick->getPrevContact(), vector3(10.0f, 5.0f, 11.0f));
}

TEST_F(PickTest, FindsThePointOfAPlaneUnderTheCursorWhereverTheCameraStands) {
    // Looking 45 degrees down from (10, 5, 20): the floor under the centre
    // of the view lies 5 ahead.
    matrix44 down;
    down.rotate_x(-3.1415927f / 4.0f);
    down.set_translation(vector3(10.0f, 5.0f, 20.0f));
    vector3 p(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(pick->getPointOnPlane(p, vector3(0, 1, 0), 0.5f, 0.5f, down));
    expectNear(p, vector3(10.0f, 0.0f, 15.0f));

    struct Case {
        const char* what;
        matrix44 viewer;
        vector3 point, normal;
    };
    matrix44 shallow;
    shallow.rotate_x(-0.02f);  // the floor 250 ahead: beyond the first fiftieth
    shallow.set_translation(vector3(10.0f, 5.0f, 20.0f));
    const Case misses[] = {
        {"parallel", viewer, {0, 0, 0}, {0, 1, 0}},
        {"behind", down, {0, 10, 0}, {0, 1, 0}},
        {"too far", shallow, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : misses) {
        vector3 q = c.point;
        EXPECT_FALSE(pick->getPointOnPlane(q, c.normal, 0.5f, 0.5f, c.viewer)) << c.what;
        expectNear(q, c.point, 0.0f);
    }

    // The ends of the accepted stretch: a plane through the ray's start,
    // and one a fiftieth along it.
    line3 ray = pick->shootRayIntoScene(0.5f, 0.5f, viewer);
    vector3 atStart = ray.start();
    EXPECT_TRUE(pick->getPointOnPlane(atStart, vector3(0, 0, 1), 0.5f, 0.5f, viewer));
    expectNear(atStart, ray.start());
    vector3 atEnd = ray.start() + ray.vec() * 0.02f;
    EXPECT_TRUE(pick->getPointOnPlane(atEnd, vector3(0, 0, 1), 0.5f, 0.5f, viewer));
    vector3 beyond = ray.start() + ray.vec() * 0.0201f;
    EXPECT_FALSE(pick->getPointOnPlane(beyond, vector3(0, 0, 1), 0.5f, 0.5f, viewer));
}

}  // namespace
