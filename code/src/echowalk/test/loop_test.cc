// Echowalk's render and input handlers: what the frame and the tick hand
// on, the buttons and the mouse, and the two cameras.

#include <cmath>

#include "ewtest.h"
#include "input/nkeys.h"

using namespace ewtest;

namespace {

// Drives the render and input handlers through a whole set of Echowalk objects, with a recording
// application in place of the real one. Events go into the input server, tick() lets the input
// handler act on them, and frameAt() runs a frame at a given time. Camera changes and scene
// switches are mostly held until the next frame, so many checks come in pairs, before and after
// it. The tests share the head and camera nodes that the fixture finds or makes, and the times
// given to frameAt() rise within each test.
class LoopTest : public EwTest {
protected:
    void SetUp() override {
        EwTest::SetUp();
        echowalkObjects(false, "recapp");
        recApp = static_cast<RecApp*>(app);
        head = make<n3DNode>("n3dnode", "/usr/share/scene/avatar/head");
        camera = static_cast<n3DNode*>(kernel->Lookup("/usr/share/scene/camera"));
        // A key mapped without a suffix gives a state that lasts while it is held, which turning
        // needs; the .down and .up mappings below fire once on the change, which walking needs.
        input->Map("keyb0:left", "left");
        input->Map("keyb0:right", "right");
        input->Map("keyb0:up.down", "forward");
        input->Map("keyb0:up.up", "forward_up");
        input->Map("keyb0:down.down", "backward");
        input->Map("keyb0:down.up", "backward_up");
        input->Map("mouse0:btn0.pressed", "left_mouse_btn_pressed");
        input->Map("mouse0:btn0.down", "left_mouse_btn_clicked");
        input->Map("mouse0:btn0.double", "left_mouse_btn_double_clicked");
        input->Map("mouse0:btn1.pressed", "right_mouse_btn_pressed");
        input->Map("mouse0:btn1.down", "right_mouse_btn_clicked");
    }
    vector3 camPos() { return camera->GetM().pos_component(); }

    RecApp* recApp = nullptr;
    n3DNode* head = nullptr;
    n3DNode* camera = nullptr;
};

TEST_F(LoopTest, TheFrameAndTheTickReachTheLinkAndTheApplication) {
    EXPECT_FALSE(render->GetGrid());
    tick();
    tick();
    EXPECT_EQ(link->ticks, 2);
    EXPECT_EQ(recApp->inputTicks.load(), 2);
    frameAt(0.1);
    EXPECT_EQ(link->frames, 1);
}

TEST_F(LoopTest, TurningAndWalkingButtons) {
    // The keys held together during one tick, and the turn rate that tick must hand to the
    // application.
    struct Case {
        std::vector<int> keys;
        float rate;
    };
    // Left is positive and right negative. With both held the result is 120, not 0: left wins and
    // the two do not cancel out.
    const Case cases[] = {
        {{N_KEY_LEFT}, 120.0f},
        {{N_KEY_RIGHT}, -120.0f},
        {{N_KEY_LEFT, N_KEY_RIGHT}, 120.0f},
        {{}, 0.0f},
    };
    for (const Case& c : cases) {
        for (int k : c.keys) input->PutKey(N_INPUT_KEY_DOWN, k);
        tick();
        EXPECT_EQ(recApp->lastTurn.load(), c.rate) << c.keys.size();
        for (int k : c.keys) input->PutKey(N_INPUT_KEY_UP, k);
        tick();
        EXPECT_EQ(recApp->lastTurn.load(), 0.0f) << "set every tick";
    }
    // Empties the record, so that the comparison at the end sees only what the walking keys cause.
    recApp->take();
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_UP);
    tick();
    // A second tick with the key still down must add nothing: the expected list holds a single
    // "walk 1" for both ticks.
    tick();
    input->PutKey(N_INPUT_KEY_UP, N_KEY_UP);
    tick();
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_DOWN);
    tick();
    input->PutKey(N_INPUT_KEY_UP, N_KEY_DOWN);
    tick();
    EXPECT_EQ(recApp->take(), (std::vector<std::string>{"walk 1", "stop", "walk 0", "stop"}));
}

TEST_F(LoopTest, MouseStateForTheTools) {
    ewMouseState* m = inputHandler->getMouseState();
    input->PutMouseMove(100, 50, 0.25f, 0.125f);
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    tick();
    EXPECT_TRUE(m->moved.load());
    EXPECT_FLOAT_EQ(m->x.load(), 0.25f);
    EXPECT_FLOAT_EQ(m->y.load(), 0.125f);
    EXPECT_TRUE(m->leftClicked.load());
    EXPECT_TRUE(m->leftPressed.load());
    EXPECT_FALSE(m->rightClicked.load());
    input->PutButton(N_INPUT_BUTTON_UP, 0);
    tick();
    EXPECT_FALSE(m->leftPressed.load()) << "pressed follows the button";
    EXPECT_TRUE(m->leftClicked.load()) << "a click waits for its consumer";
    EXPECT_TRUE(m->moved.load());
    // The test plays the consumer here: the flag stays set until someone clears it, and clearing
    // it lets the right button be checked alone.
    m->leftClicked = false;
    // Press and release both arrive before one tick, and the click must still be seen although the
    // button is already up.
    input->PutButton(N_INPUT_BUTTON_DOWN, 1);
    input->PutButton(N_INPUT_BUTTON_UP, 1);
    tick();
    EXPECT_TRUE(m->rightClicked.load());
    EXPECT_FALSE(m->leftClicked.load());
    EXPECT_EQ(input->GetNumEvents(), 0) << "the tick's events are gone (the GUI's or deleted)";
}

TEST_F(LoopTest, FollowingCameraHeightAndGlide) {
    head->Txyz(0.0f, 2.8f, 0.0f);
    frameAt(0.0);
    // The height: 20 above the head and 5 behind it, at the next frame.
    run("/sys/handlers/input.setcamheight 20");
    EXPECT_FLOAT_EQ(camPos().y, 0.0f) << "not before the frame";
    frameAt(0.02);
    EXPECT_NEAR((camPos() - vector3(0.0f, 22.8f, 5.0f)).len(), 0.0f, 1e-4);
    // The camera looks along its negative z axis, so a dot product of 1 with the unit vector to
    // the head means it points straight at it.
    vector3 forward = -camera->GetM().z_component();
    vector3 toHead = (head->GetT() - camPos()).normalized();
    EXPECT_NEAR(forward.dot(toHead), 1.0f, 1e-4) << "looking at the head";

    // A footstep that leaves the head at the side of the view starts the glide.
    head->Txyz(30.0f, 2.8f, 0.0f);
    // Checks the setup first: the head must really be far to the side of the view, or the glide
    // below would prove nothing.
    vector3 p = inputHandler->project(head->GetT());
    EXPECT_GT(std::fabs(p.x), 0.75f);
    inputHandler->checkCameraBounds();
    frameAt(0.04);
    EXPECT_TRUE(inputHandler->isAnimating());
    // The head's new place plus the same offset as before: 2.8 + 20 = 22.8 up and 5 behind, with x
    // now 30.
    vector3 goal(30.0f, 22.8f, 5.0f);
    float before = (goal - camPos()).len();
    // A frame of five seconds: the camera comes closer, never past the goal.
    frameAt(5.04);
    float after = (goal - camPos()).len();
    EXPECT_LT(after, before);
    EXPECT_GT(after, 0.85f * before) << "a long frame counts as a tenth of a second";
    double t = 5.04;
    // Steps of 0.05 stay below the limit on a frame's length. The count of 2000 only keeps a glide
    // that never ends from hanging the test.
    for (int i = 0; i < 2000 && inputHandler->isAnimating(); ++i) frameAt(t += 0.05);
    EXPECT_FALSE(inputHandler->isAnimating());
    EXPECT_LT((goal - camPos()).len(), 0.5f);
    EXPECT_GT((goal - camPos()).len(), 0.4f) << "the glide stops as soon as it is within 0.5";

    // A head in the middle of the view starts nothing.
    head->Txyz(30.0f, 2.8f, -2.0f);
    inputHandler->checkCameraBounds();
    frameAt(t + 0.05);
    EXPECT_FALSE(inputHandler->isAnimating());
}

TEST_F(LoopTest, FirstPersonCameraIsTheHeadCopiedOnTheFrame) {
    run("/sys/handlers/input.setcamfree false");
    head->Txyz(3.0f, 2.8f, -4.0f);
    head->Ry(30.0f);
    tick();
    EXPECT_NE(camPos(), head->GetT()) << "the tick leaves the camera alone";
    frameAt(0.02);
    EXPECT_TRUE(camera->GetM().isequal(head->GetM(), 1e-5f));
    inputHandler->checkCameraBounds();
    head->Txyz(300.0f, 2.8f, -4.0f);
    frameAt(0.04);
    EXPECT_FALSE(inputHandler->isAnimating()) << "no glide in first person";
    // No frame follows this command, so the check sees the command's own effect. The height is
    // back at 10, as this test never set it: 2.8 + 10 = 12.8, and z is -4 + 5 = 1.
    run("/sys/handlers/input.setcamfree true");
    EXPECT_NEAR((camPos() - vector3(300.0f, 12.8f, 1.0f)).len(), 0.0f, 1e-3) << "centred at once";
}

TEST_F(LoopTest, SetSceneShowsANewSceneAndResetGoesBack) {
    render->setScene("/usr/share/browser");
    ASSERT_NE(kernel->Lookup("/usr/share/browser/camera"), nullptr);
    EXPECT_EQ(render->getScenePath(), "/usr/share/scene") << "from the next frame on";
    frameAt(0.02);
    EXPECT_EQ(render->getScenePath(), "/usr/share/browser");
    EXPECT_EQ(render->getCameraPath(), "/usr/share/browser/camera");
    static_cast<n3DNode*>(kernel->Lookup("/usr/share/browser/camera"))->Txyz(0.0f, 1.0f, 9.0f);
    // The viewer follows the new scene's camera node as soon as that node moves, without another
    // frame.
    EXPECT_EQ(render->getViewer().pos_component(), vector3(0.0f, 1.0f, 9.0f));
    render->resetScene();
    frameAt(0.04);
    EXPECT_EQ(render->getScenePath(), "/usr/share/scene");
    EXPECT_EQ(render->getCameraPath(), "/usr/share/scene/camera");
}

}  // namespace
