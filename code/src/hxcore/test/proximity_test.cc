// Proximity nodes in a real scene: the test runs when the scene graph visits
// the node, against the avatar node's place, and notifies the callback with
// "enter" and "exit".

#include <gtest/gtest.h>

#include "enginetest.h"
#include "gfx/nnullgfxserver.h"
#include "hxcore/hxproximity.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"

namespace {

class ProximityTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx"));
        gfx->OpenDisplay();
        kernel->New("nscenegraph2", "/sys/servers/sgraph2");
        avatar = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar"));
        // The node sits at (10, 0, -5) inside a turned parent; the camera is
        // somewhere else entirely, which must not matter.
        run("new n3dnode /usr/share/scene/gate");
        run("/usr/share/scene/gate.txyz 10 0 -5");
        run("/usr/share/scene/gate.ry 90");
        prox = static_cast<hxProximity*>(kernel->New("hxproximity", "/usr/share/scene/gate/prox"));
        run("new n3dnode /usr/share/scene/camera");
        run("/usr/share/scene/camera.txyz 3 7 20");
        run("/usr/share/scene/camera.ry 30");
        run("set ::calls {}; proc bell {args} {lappend ::calls $args}");
        prox->setCallback("bell");
    }
    // The avatar at an offset from the node, then one rendered frame.
    void at(float dx, float dy, float dz) {
        avatar->Txyz(10.0f + dx, dy, -5.0f + dz);
        frame();
    }
    void frame() {
        nSceneGraph2* sg = static_cast<nSceneGraph2*>(kernel->Lookup("/sys/servers/sgraph2"));
        ASSERT_TRUE(sg->RenderFrame("/usr/share/scene", "/usr/share/scene/camera"));
    }
    // The notifications since the last call.
    std::string calls() {
        std::string c = run("set ::calls");
        run("set ::calls {}");
        return c;
    }
    nGfxServer* gfx = nullptr;
    n3DNode* avatar = nullptr;
    hxProximity* prox = nullptr;
};

TEST_F(ProximityTest, CircleEntersInsideTheRadiusAndLeavesBeyondTheHysteresis) {
    EXPECT_EQ(run("/usr/share/scene/gate/prox.getmode"), "circle");
    EXPECT_EQ(run("/usr/share/scene/gate/prox.getradius"), "4");
    // Ground distances along a walk toward the node and back; the height is
    // ignored in circle mode however large.
    struct Step { float dx, dy, dz; const char* calls; };
    const Step walk[] = {
        {0.0f, 0.0f, 4.0f, ""},          // on the radius: nothing
        {0.0f, 0.0f, 3.995f, ""},        // within the hysteresis band
        {3.985f, 0.0f, 0.0f, "enter"},   // below radius - 0.01
        {0.0f, 500.0f, 2.0f, ""},        // still inside, height ignored
        {0.0f, 0.0f, 4.009f, ""},        // within the band on the way out
        {-2.83f, 0.0f, 2.84f, ""},       // 4.009 again, diagonally
        {0.0f, 0.0f, -4.02f, "exit"},    // beyond radius + 0.01
        {0.0f, 0.0f, 9.0f, ""},
        {1.0f, 0.0f, 1.0f, "enter"},
    };
    for (const Step& s : walk) {
        at(s.dx, s.dy, s.dz);
        EXPECT_EQ(calls(), s.calls) << s.dx << " " << s.dy << " " << s.dz;
    }
}

TEST_F(ProximityTest, ModesDecideWhetherHeightCounts) {
    struct Case { const char* mode; float dy; bool enters; };
    const Case cases[] = {
        {"circle", 100.0f, true},  {"CIRCLE", 100.0f, true},  {"sphere", 100.0f, false},
        {"sphere", 1.0f, true},    {"circles", 100.0f, false}, {"", 100.0f, false},
    };
    for (const Case& c : cases) {
        at(0.0f, 0.0f, 50.0f);
        calls();
        run(std::string("/usr/share/scene/gate/prox.setmode {") + c.mode + "}");
        at(1.0f, c.dy, 1.0f);
        EXPECT_EQ(calls(), c.enters ? "enter" : "") << "mode '" << c.mode << "'";
    }
}

TEST_F(ProximityTest, BoxModesAndTheirBounds) {
    // Box: -b0 < dx < b1, -b3 < dz < b2; height only in "aabb3d".
    run("/usr/share/scene/gate/prox.getbounds 1 2 3 4 0.5 0.5");
    EXPECT_EQ(run("/usr/share/scene/gate/prox.getbounds"), "1 2 3 4 0.5 0.5");
    // The comparisons are strict, so the edges themselves are outside (the
    // offsets are handed to the test directly to hit the edges exactly).
    struct Case { const char* mode; float dx, dy, dz; bool in; };
    const Case cases[] = {
        {"aabb", 0.0f, 0.0f, 0.0f, true},      {"aabb", -0.99f, 0.0f, 0.0f, true},
        {"aabb", -1.0f, 0.0f, 0.0f, false},    {"aabb", 1.99f, 0.0f, 0.0f, true},
        {"aabb", 2.0f, 0.0f, 0.0f, false},     {"aabb", 0.0f, 0.0f, 2.99f, true},
        {"aabb", 0.0f, 0.0f, 3.0f, false},     {"aabb", 0.0f, 0.0f, -3.99f, true},
        {"aabb", 0.0f, 0.0f, -4.0f, false},    {"AABB", 0.0f, 99.0f, 0.0f, true},
        {"aabbox", 0.0f, 99.0f, 0.0f, true},   {"aabb3d", 0.0f, 0.4f, 0.0f, true},
        {"AaBb3D", 0.0f, -0.4f, 0.0f, true},   {"aabb3d", 0.0f, 0.5f, 0.0f, false},
        {"aabb3d", 0.0f, -0.5f, 0.0f, false},  {"aabb3dx", 0.0f, 0.5f, 0.0f, true},
    };
    for (const Case& c : cases) {
        run(std::string("/usr/share/scene/gate/prox.setmode ") + c.mode);
        prox->AABBCheck(vector3(50.0f, 0.0f, 0.0f));
        calls();
        prox->AABBCheck(vector3(c.dx, c.dy, c.dz));
        EXPECT_EQ(calls(), c.in ? "enter" : "") << c.mode << " " << c.dx << " " << c.dy << " " << c.dz;
        EXPECT_EQ(prox->isInside(), c.in);
        prox->AABBCheck(vector3(50.0f, 0.0f, 0.0f));
        EXPECT_EQ(calls(), c.in ? "exit" : "");
    }

    // In the scene: the box around the node's world place.
    run("/usr/share/scene/gate/prox.setmode aabb");
    at(-0.9f, 0.0f, 2.9f);
    EXPECT_EQ(calls(), "enter");
    at(-1.1f, 0.0f, 2.9f);
    EXPECT_EQ(calls(), "exit");

    // setbounds2d makes the vertical bounds 10, which only aabb3d reads.
    run("/usr/share/scene/gate/prox.setbounds2d 1 1 1 1");
    EXPECT_EQ(run("/usr/share/scene/gate/prox.getbounds"), "1 1 1 1 10 10");
    run("/usr/share/scene/gate/prox.setmode aabb3d");
    at(0.0f, 9.9f, 0.0f);
    EXPECT_EQ(calls(), "enter");
    at(0.0f, 10.1f, 0.0f);
    EXPECT_EQ(calls(), "exit");
}

TEST_F(ProximityTest, ANewCallbackAnnouncesAnAvatarStandingInsideAgain) {
    at(0.5f, 0.0f, 0.5f);
    EXPECT_EQ(calls(), "enter");
    frame();
    EXPECT_EQ(calls(), "");
    run("/usr/share/scene/gate/prox.setcallback bell");
    EXPECT_EQ(run("/usr/share/scene/gate/prox.getcallback"), "bell");
    frame();
    EXPECT_EQ(calls(), "enter");

    // Without a callback nothing runs, but the state still follows.
    prox->setCallback(nullptr);
    EXPECT_EQ(prox->getCallback(), nullptr);
    frame();
    EXPECT_TRUE(prox->isInside());
    at(20.0f, 0.0f, 0.0f);
    EXPECT_FALSE(prox->isInside());
    EXPECT_EQ(calls(), "");
}

TEST_F(ProximityTest, NoTestWithoutTheAvatarOrWhileNotRendered) {
    run("/usr/share/scene/gate/prox.setavatar /usr/share/elsewhere");
    at(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(prox->isInside());

    // Another 3-D node as the avatar.
    run("new n3dnode /usr/share/elsewhere");
    run("/usr/share/elsewhere.txyz 10 0 -4");
    frame();
    EXPECT_EQ(calls(), "enter");
    run("/usr/share/elsewhere.txyz 10 0 20");

    // A switched-off parent keeps the node from being visited: no test.
    run("/usr/share/scene/gate.setactive false");
    frame();
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(prox->isInside());
    run("/usr/share/scene/gate.setactive true");
    frame();
    EXPECT_EQ(calls(), "exit");
}

}  // namespace
