// Curbwalk's input handler: walk commands and turning from the named
// buttons, the heading and the avatar turned on the main thread only, and
// the camera: first person, free, dragged, recentred and gliding.

#include "cwtest.h"
#include "hxcore/hxtracker.h"
#include "input/nkeys.h"
#include "isdtest.h"
#include "tracker/nisd.h"

using namespace cwtest;

namespace {

class CurbwalkInputTest : public CurbwalkTest {
protected:
    void SetUp() override {
        CurbwalkTest::SetUp();
        const char* maps[][2] = {{"keyb0:up.pressed", "forward"},   {"keyb0:down.pressed", "backward"},
                                 {"keyb0:up.up", "forward_up"},     {"keyb0:down.up", "backward_up"},
                                 {"keyb0:left.pressed", "left"},    {"keyb0:right.pressed", "right"},
                                 {"mouse0:btn1.pressed", "movecamera"}};
        for (auto& m : maps) ASSERT_TRUE(input->Map(m[0], m[1]));
        app = makeApp();
        app->setTrafficSpeed(0.0f);
    }
    void key(int type, int code) { input->PutKey(type, code); }
    // One 10 ms tick: what the timer thread does.
    void tick() { in->handleInput(); }
    // One frame at time t: what the main thread does.
    void frame(double t) {
        time->SetTime(t);
        in->trigger();
    }
    vector3 headPos() { return head->GetM().pos_component(); }

    cwApp* app = nullptr;
};

TEST_F(CurbwalkInputTest, KeysTurnTheHeadingOnTheMainThreadOnly) {
    frame(0.0);
    key(N_INPUT_KEY_DOWN, N_KEY_LEFT);
    tick();
    EXPECT_FLOAT_EQ(in->getTurnRate(), 120.0f);
    EXPECT_FLOAT_EQ(feet->GetR().y, 0.0f) << "the tick leaves the nodes to the main thread";
    EXPECT_FLOAT_EQ(head->GetR().y, 0.0f);

    for (int i = 1; i <= 10; ++i) frame(i * 0.1);
    EXPECT_NEAR(in->getHeadAngles().y, 120.0f, 1e-3) << "one second of left: 120 degrees";
    EXPECT_NEAR(feet->GetR().y, 120.0f, 1e-3);
    EXPECT_NEAR(head->GetR().y, 120.0f, 1e-3);

    // Past 180 the heading comes round to -180..180.
    for (int i = 11; i <= 20; ++i) frame(i * 0.1);
    EXPECT_NEAR(in->getHeadAngles().y, -120.0f, 1e-3);

    // Right wins when both are held; released, the heading stays.
    key(N_INPUT_KEY_DOWN, N_KEY_RIGHT);
    tick();
    EXPECT_FLOAT_EQ(in->getTurnRate(), -120.0f);
    key(N_INPUT_KEY_UP, N_KEY_LEFT);
    key(N_INPUT_KEY_UP, N_KEY_RIGHT);
    tick();
    EXPECT_FLOAT_EQ(in->getTurnRate(), 0.0f);
    frame(2.5);
    EXPECT_NEAR(in->getHeadAngles().y, -120.0f, 1e-3);
}

TEST_F(CurbwalkInputTest, AHeadTrackerTurnsTheLearnerAndTheKeysDoNot) {
    IsdTestDevice* dev = isdTestDevice(HX_ISDTEST_LIBRARY);
    ASSERT_NE(dev, nullptr);
    isdTestReset(dev);
    dev->present = 1;
    dev->yaw = 30.0f;
    dev->pitch = -10.0f;
    dev->roll = 5.0f;
    nIsd::SetLibraryPath(HX_ISDTEST_LIBRARY);
    auto* tracker = static_cast<hxTracker*>(kernel->New("hxtracker", "/sys/servers/tracker", "nroot"));
    ASSERT_TRUE(tracker->IsAvailable());

    frame(0.0);
    key(N_INPUT_KEY_DOWN, N_KEY_LEFT);
    tick();
    EXPECT_FLOAT_EQ(feet->GetR().y, 0.0f) << "the tick leaves the nodes to the main thread";
    for (int i = 1; i <= 10; ++i) frame(i * 0.1);
    // The tracker's angles, not the key's turn: pitch, yaw, roll as the
    // tracker gives them, the head tilted by the opposite pitch and roll.
    EXPECT_EQ(in->getHeadAngles(), vector3(-10.0f, -30.0f, -5.0f));
    EXPECT_FLOAT_EQ(feet->GetR().y, -30.0f);
    EXPECT_EQ(head->GetR(), vector3(10.0f, -30.0f, 5.0f));

    // The tracker follows the head at every tick.
    dev->yaw = -45.0f;
    tick();
    frame(1.1);
    EXPECT_FLOAT_EQ(feet->GetR().y, 45.0f);

    // Switched off: the keys turn the heading on from where it is.
    run("/sys/servers/tracker.toggle");
    tick();
    frame(1.6);
    EXPECT_NEAR(in->getHeadAngles().y, 45.0f + 60.0f, 1e-3);
    tracker->Release();
    nIsd::SetLibraryPath("");
}

TEST_F(CurbwalkInputTest, ArrowKeysStartAndEndTheWalk) {
    struct Case {
        int code;
        bool forward;
    };
    for (const Case& c : {Case{N_KEY_UP, true}, Case{N_KEY_DOWN, false}}) {
        SCOPED_TRACE(c.forward);
        key(N_INPUT_KEY_DOWN, c.code);
        tick();
        EXPECT_TRUE(app->isMoving());
        EXPECT_TRUE(app->isHeld());
        key(N_INPUT_KEY_UP, c.code);
        tick();
        EXPECT_FALSE(app->isHeld());
        EXPECT_TRUE(app->isMoving()) << "until the next footstep";
        float z = feet->GetT().z;
        double t = 0.0;
        for (int i = 0; i < 40 && app->isMoving(); ++i) {
            time->SetTime(t += 0.05);
            app->trigger();
        }
        EXPECT_FALSE(app->isMoving());
        EXPECT_EQ(feet->GetT().z < z, c.forward);
        app->setNumLanes(4);
    }
}

TEST_F(CurbwalkInputTest, TheFreeCameraHangsAboveAndBehindTheHead) {
    frame(0.0);
    matrix44 m = camera->GetM();
    EXPECT_TRUE(m.pos_component().isequal(vector3(0.0f, 20.0f, 40.0f), 1e-4)) << "placed by the application's reset";
    vector3 look = -m.z_component();
    vector3 toHead = headPos() - m.pos_component();
    toHead.norm();
    EXPECT_TRUE(look.isequal(toHead, 1e-4));
    EXPECT_NEAR(m.x_component().y, 0.0f, 1e-5) << "upright";

    run("/sys/handlers/input.setcamheight 30");
    frame(0.1);
    EXPECT_TRUE(camera->GetM().pos_component().isequal(vector3(0.0f, 30.0f, 40.0f), 1e-4));
}

TEST_F(CurbwalkInputTest, DraggingMovesOnlyTheFreeCamera) {
    frame(0.0);
    double t = 0.0;
    // Moves with the drag button held; the camera after the next frame.
    auto drag = [&](std::vector<std::pair<int, int>> moves) {
        input->PutButton(N_INPUT_BUTTON_DOWN, 1);
        tick();
        for (auto& p : moves) input->PutMouseMove(p.first, p.second, 0.5f, 0.5f);
        tick();
        input->PutButton(N_INPUT_BUTTON_UP, 1);
        input->PutMouseMove(400, 300, 0.5f, 0.5f);   // not a drag: not seen
        tick();
        frame(t += 0.1);
    };
    struct Step {
        const char* name;
        bool free;
        std::vector<std::pair<int, int>> moves;
        float height;
    };
    const Step steps[] = {
        {"the first move of a drag only records the position", true, {{100, 100}}, 20.0f},
        {"10 pixels down lower the camera by a foot", true, {{100, 100}, {100, 110}}, 19.0f},
        {"a drag starts at its own first move, wherever the last one ended; up raises", true,
         {{120, 80}, {130, 70}}, 20.0f},
        {"first person: nothing", false, {{100, 100}, {100, 110}}, 20.0f},
        {"dragged far below the ground: a foot above it", true, {{100, 100}, {100, 400}}, 1.0f},
        {"a drag back up raises it at once", true, {{100, 400}, {100, 390}}, 2.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        in->setCameraFree(s.free);
        drag(s.moves);
        EXPECT_FLOAT_EQ(in->getCameraHeight(), s.height);
        if (s.free) {
            EXPECT_TRUE(camera->GetM().pos_component().isequal(headPos() + vector3(0.0f, s.height, 5.0f), 1e-4));
        } else {
            EXPECT_TRUE(camera->GetM().isequal(head->GetM(), 1e-6)) << "the camera sits in the head";
        }
    }
}

// A pointer that travels between two drags does not move the camera: five
// drags of 10 pixels down, a release, 290 pixels down with no button, a
// press and 10 pixels up raise the camera by a foot.
TEST_F(CurbwalkInputTest, ThePointersWayBetweenDragsDoesNotMoveTheCamera) {
    in->setCameraFree(true);
    frame(0.0);
    input->PutButton(N_INPUT_BUTTON_DOWN, 1);
    tick();
    for (int i = 0; i <= 5; ++i) input->PutMouseMove(200, 100 + 10 * i, 0.5f, 0.5f);
    tick();
    frame(0.1);
    ASSERT_FLOAT_EQ(in->getCameraHeight(), 15.0f);
    input->PutButton(N_INPUT_BUTTON_UP, 1);
    tick();
    input->PutMouseMove(200, 440, 0.5f, 0.5f);
    tick();
    // Within one tick too: the press and the drag's first moves.
    input->PutButton(N_INPUT_BUTTON_DOWN, 1);
    input->PutMouseMove(200, 440, 0.5f, 0.5f);
    input->PutMouseMove(200, 430, 0.5f, 0.5f);
    tick();
    frame(0.2);
    EXPECT_FLOAT_EQ(in->getCameraHeight(), 16.0f);
}

// Whatever height is asked for, the free camera stays above the ground,
// also while it glides after the learner.
TEST_F(CurbwalkInputTest, TheFreeCameraStaysAboveTheGround) {
    head->Ty(5.3f);   // the head at eye height, as in the world
    struct Case {
        float height;
        float cameraY;
    };
    const Case cases[] = {
        {-50.0f, 1.0f},
        {-4.0f, 1.3f},
        {std::nanf(""), 1.3f},   // refused: the last height stays
        {3.0f, 8.3f},
    };
    double t = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        in->setCameraHeight(c.height);
        frame(t += 0.1);
        EXPECT_NEAR(camera->GetM().pos_component().y, c.cameraY, 1e-4);
        EXPECT_TRUE(std::isfinite(in->getCameraHeight()));
    }
    run("/sys/handlers/input.setcamheight -50");
    frame(t += 0.1);
    head->Tz(10.0f);
    gfx->SetMatrix(N_MXM_VIEWER, camera->GetM());
    in->checkCameraBounds();
    for (int i = 0; i < 100; ++i) {
        frame(t += 0.1);
        ASSERT_GE(camera->GetM().pos_component().y, 1.0f - 1e-4) << i;
    }
}

TEST_F(CurbwalkInputTest, FirstPersonCameraFollowsTheHeadsTurn) {
    frame(0.0);
    run("/sys/handlers/input.setcamfree false");
    key(N_INPUT_KEY_DOWN, N_KEY_RIGHT);
    tick();
    frame(0.5);
    EXPECT_NEAR(in->getHeadAngles().y, -60.0f, 1e-3);
    EXPECT_TRUE(camera->GetM().isequal(head->GetM(), 1e-6));
    EXPECT_NEAR(camera->GetM().z_component().x, std::sin(n_deg2rad(-60.0f)), 1e-5);

    // Back to the free camera: placed at once.
    run("/sys/handlers/input.setcamfree true");
    EXPECT_TRUE(camera->GetM().pos_component().isequal(headPos() + vector3(0.0f, 20.0f, 5.0f), 1e-4));
}

TEST_F(CurbwalkInputTest, AFootstepNearTheEdgeOfTheViewStartsAGlide) {
    frame(0.0);
    ASSERT_TRUE(camera->GetM().pos_component().isequal(vector3(0.0f, 20.0f, 40.0f), 1e-4));
    auto viewFromCamera = [&] { gfx->SetMatrix(N_MXM_VIEWER, camera->GetM()); };
    viewFromCamera();

    // A small step keeps the head in view: no glide.
    head->Tz(33.0f);
    in->checkCameraBounds();
    frame(0.1);
    EXPECT_FALSE(in->isAnimating());

    // Far ahead: the head is near the edge (below the view), the camera
    // glides a fraction of the way each frame and stops within half a foot.
    head->Tz(10.0f);
    EXPECT_GT(in->project(headPos()).y < -0.75f || in->project(headPos()).y > 0.75f, 0);
    in->checkCameraBounds();
    double t = 0.1;
    frame(t += 0.1);
    EXPECT_TRUE(in->isAnimating());
    float lastDistance = 1e9f;
    int frames = 0;
    while (in->isAnimating() && frames < 200) {
        vector3 target = camera->GetM().pos_component() - vector3(0.0f, 20.0f, 5.0f);
        float d = (headPos() - target).len();
        EXPECT_LT(d, lastDistance);
        lastDistance = d;
        viewFromCamera();
        frame(t += 0.1);
        ++frames;
    }
    EXPECT_FALSE(in->isAnimating());
    EXPECT_GT(frames, 10);
    vector3 target = camera->GetM().pos_component() - vector3(0.0f, 20.0f, 5.0f);
    EXPECT_LT((headPos() - target).len(), 0.5f);
    EXPECT_GT((headPos() - target).len(), 0.4f);
}

}  // namespace
