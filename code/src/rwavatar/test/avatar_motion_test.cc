// The driving tick: the motion model, input priorities, the joystick, the
// roller, freeze, guest collisions, free movement, the editor switch and the
// engine variables.

#include <cmath>

#include "avatartest.h"
#include "hxdataserver.h"
#include "rwroller.h"

namespace {

// The motion model step as the chair computes it, in single precision.
void modelStep(float& lv, float& av, float lt, float at, float P) {
    lv = lv + (lt - 0.12f * lv);
    float k = 1.0f - 0.4f * std::fabs(lv) / (P * 8.333334f);
    if (k < 0.4f) k = 0.4f;
    at = k * at;
    av = av + (at - 0.1f * av);
}

class MotionTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        mapArrows();
        makeAvatar();
        avatar->CreateVariables();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) avatar->Tick();
    }
};

TEST_F(MotionTest, ForwardAcceleratesTowardTopSpeedAndMovesAlongMinusZ) {
    keyDown(N_KEY_UP);
    const float expected[] = {1.5f, 2.82f, 3.9816f, 5.003808f};
    float z = 0.0f;
    for (float e : expected) {
        tick();
        EXPECT_NEAR(avatar->GetLinearVelocity(), e, 1e-5f);
        z -= 0.01f * e;
        EXPECT_NEAR(avatar->GetBodyMatrix().m[3][2], z, 1e-5f);
    }
    EXPECT_FLOAT_EQ(avatar->GetAngularVelocity(), 0.0f);
    EXPECT_EQ(avatar->GetBodyMatrix().m[3][0], 0.0f);
    tick(300);
    EXPECT_NEAR(avatar->GetLinearVelocity(), 12.5f, 1e-3f);
    // At top speed steering is weakened to 60 %: k = 1 - 0.4 * 12.5 / 12.5.
    keyDown(N_KEY_RIGHT);
    tick();
    EXPECT_NEAR(avatar->GetAngularTarget(), 0.6f * 15.0f, 1e-3f);
    // The engine variables follow the tick.
    EXPECT_FLOAT_EQ(var("tmp_LP"), 1.5f);
    EXPECT_FLOAT_EQ(var("tmp_LV"), avatar->GetLinearVelocity());
    EXPECT_FLOAT_EQ(var("tmp_ZP"), avatar->GetBodyMatrix().m[3][2]);
}

TEST_F(MotionTest, ForwardAndRightTurnWithSteeringWeakenedBySpeed) {
    keyDown(N_KEY_UP);
    keyDown(N_KEY_RIGHT);
    tick();
    EXPECT_NEAR(avatar->GetAngularVelocity(), 14.28f, 1e-4f);
    tick();
    EXPECT_NEAR(avatar->GetAngularVelocity(), 26.4984f, 1e-3f);
    // Exactly the single-precision model for the next hundred ticks.
    float lv = avatar->GetLinearVelocity(), av = avatar->GetAngularVelocity();
    for (int i = 0; i < 100; ++i) {
        modelStep(lv, av, 1.5f, 15.0f, 1.5f);
        tick();
        ASSERT_FLOAT_EQ(avatar->GetLinearVelocity(), lv) << i;
        ASSERT_FLOAT_EQ(avatar->GetAngularVelocity(), av) << i;
    }
    // Positive angular velocity turns the chair to the right: its forward
    // axis (-z row) points toward +x.
    matrix44 m = avatar->GetBodyMatrix();
    EXPECT_GT(-m.m[2][0], 0.5f);
    EXPECT_NEAR(m.x_component().len(), 1.0f, 1e-4f);
}

TEST_F(MotionTest, ReleaseDecaysToExactlyZeroAndTheChairStops) {
    keyDown(N_KEY_UP);
    keyDown(N_KEY_LEFT);
    tick(50);
    keyUp(N_KEY_UP);
    keyUp(N_KEY_LEFT);
    float lv = avatar->GetLinearVelocity();
    float av = avatar->GetAngularVelocity();
    ASSERT_LT(av, -1.0f);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetLinearVelocity(), lv - 0.12f * lv);
    EXPECT_FLOAT_EQ(avatar->GetAngularVelocity(), av - 0.1f * av);
    tick(200);
    EXPECT_EQ(avatar->GetLinearVelocity(), 0.0f);
    EXPECT_EQ(avatar->GetAngularVelocity(), 0.0f);
    matrix44 before = avatar->GetBodyMatrix();
    tick(10);
    EXPECT_TRUE(avatar->GetBodyMatrix() == before);
}

TEST_F(MotionTest, KeysBeatTheJoystickAndEachOther) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        float joyX, joyY;  // joystick (half-axes 1-0 and 2-3)
        float lt, at;      // targets expected
    };
    const Case cases[] = {
        {"forward and backward: forward", {N_KEY_UP, N_KEY_DOWN}, 0.0f, 0.0f, 1.5f, 0.0f},
        {"left and right: left", {N_KEY_LEFT, N_KEY_RIGHT}, 0.0f, 0.0f, 0.0f, -15.0f},
        {"backward alone", {N_KEY_DOWN}, 0.0f, 0.0f, -1.5f, 0.0f},
        {"forward over a stick pulled back", {N_KEY_UP}, 0.0f, -1.0f, 1.5f, 0.0f},
        {"right over a stick pushed left", {N_KEY_RIGHT}, -0.5f, 0.0f, 0.0f, 15.0f},
        {"stick alone", {}, 0.5f, 0.25f, 1.5f * 0.25f, 15.0f * 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rwAvatar::ResetTickState();
        avatar->SetVelocities(0.0f, 0.0f);
        for (int k : c.keys) keyDown(k);
        // Half-axes: right 1, left 0, up 2, down 3.
        input->PutAxis(c.joyX >= 0 ? 1 : 0, std::fabs(c.joyX));
        input->PutAxis(c.joyY >= 0 ? 2 : 3, std::fabs(c.joyY));
        tick();
        EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), c.lt);
        // The angular target is stored after the steering reduction.
        float lv = 0.0f, av = 0.0f;
        modelStep(lv, av, c.lt, c.at, 1.5f);
        EXPECT_FLOAT_EQ(avatar->GetAngularVelocity(), av);
        for (int k : c.keys) keyUp(k);
        input->PutAxis(0, 0.0f);
        input->PutAxis(1, 0.0f);
        input->PutAxis(2, 0.0f);
        input->PutAxis(3, 0.0f);
        tick();
    }
}

TEST_F(MotionTest, JoystickHalfAxesKeepTheirValuesUntilTheNextEvent) {
    input->PutAxis(2, 0.8f);  // stick forward
    input->PutAxis(1, 0.4f);  // and right
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickY(), 0.8f);
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.4f);
    EXPECT_FLOAT_EQ(var("tmp_JY"), 0.8f);
    // No further events: the stick keeps its place.
    tick(3);
    EXPECT_FLOAT_EQ(avatar->GetJoystickY(), 0.8f);
    EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), 1.5f * 0.8f);
    // An event on one half-axis of a pair counts the other one as 0.
    input->PutAxis(3, 0.5f);  // pulled back
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickY(), -0.5f);
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.4f);
    // Centred by the user: every half-axis reports 0, targets become 0.
    for (int a = 0; a < 4; ++a) input->PutAxis(a, 0.0f);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.0f);
    EXPECT_FLOAT_EQ(avatar->GetJoystickY(), 0.0f);
    EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), 0.0f);
    EXPECT_FLOAT_EQ(avatar->GetAngularTarget(), 0.0f);
    // Axes of other sticks are ignored.
    input->PutAxis(4, 1.0f);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.0f);
}

TEST_F(MotionTest, VisibleGuiCursorZeroesTheJoystickAndEventsGoToTheGui) {
    kernel->New("nroot", "/sys/servers/gui", "nroot");
    links.guiTakesEvents = true;
    input->PutAxis(2, 1.0f);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), 1.5f);
    links.cursorVisible = true;
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickY(), 0.0f);
    EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), 0.0f);
    EXPECT_FLOAT_EQ(var("tmp_JY"), 0.0f);
    // The keyboard still drives.
    keyDown(N_KEY_UP);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), 1.5f);
    // Every event was offered to the GUI, which took it over.
    EXPECT_FALSE(links.eventTypes.empty());
    EXPECT_EQ(links.count("gui.checkFocusRequest"), 3);
    // Without a GUI server the avatar destroys the events itself.
    kernel->Lookup("/sys/servers/gui")->Release();
    size_t offered = links.eventTypes.size();
    input->PutAxis(2, 0.5f);
    tick();
    EXPECT_EQ(links.eventTypes.size(), offered);
    EXPECT_EQ(input->GetNumEvents(), 0);
}

TEST_F(MotionTest, ToggleLookIsSwallowedOnceAfterTheCursorWasVisible) {
    kernel->New("nroot", "/sys/servers/gui", "nroot");
    map("keyb0:t.down", "togglelook");
    links.cursorVisible = true;
    tick();
    links.cursorVisible = false;
    keyDown(N_KEY_A + ('t' - 'a'));
    tick();
    EXPECT_FALSE(avatar->IsLookDownActive());
    keyUp(N_KEY_A + ('t' - 'a'));
    tick();
    keyDown(N_KEY_A + ('t' - 'a'));
    tick();
    EXPECT_TRUE(avatar->IsLookDownActive());
    keyUp(N_KEY_A + ('t' - 'a'));
    tick();
    keyDown(N_KEY_A + ('t' - 'a'));
    tick();
    EXPECT_FALSE(avatar->IsLookDownActive());
    EXPECT_TRUE(avatar->IsLookUpActive());
}

long long fakeSeconds = 0;
long long fakeClock() { return fakeSeconds; }

TEST_F(MotionTest, HoldingTheMenuButtonTwoSecondsOpensTheMenuAndReleasesTheStick) {
    kernel->New("nroot", "/sys/servers/gui", "nroot");
    map("keyb0:tab.down", "menubtndown");
    map("keyb0:tab.up", "menubtnup");
    map("keyb0:t.down", "togglelook");
    rwAvatar::SetSecondsClock(fakeClock);
    fakeSeconds = 1000;
    input->PutAxis(1, 0.6f);
    keyDown(N_KEY_TAB);
    tick();
    // Released after one second: nothing happens.
    fakeSeconds = 1001;
    keyUp(N_KEY_TAB);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.6f);
    // Held: the second after next (whole seconds) toggles the menu, drops
    // the stick and swallows the next toggle-look.
    keyDown(N_KEY_TAB);
    tick();
    fakeSeconds = 1002;
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.6f);
    fakeSeconds = 1003;
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.0f);
    keyDown(N_KEY_A + ('t' - 'a'));
    tick();
    EXPECT_FALSE(avatar->IsLookDownActive());
    // Once per hold.
    input->PutAxis(1, 0.6f);
    fakeSeconds = 1010;
    tick();
    EXPECT_FLOAT_EQ(avatar->GetJoystickX(), 0.6f);
    rwAvatar::SetSecondsClock(nullptr);
}

TEST_F(MotionTest, LinearPowerZeroIsClampedAndSteeringStaysFinite) {
    run("/observer.setlinpower 0");
    EXPECT_GT(avatar->GetLinPower(), 0.0f);
    run("/observer.setlinpower -3");
    EXPECT_GT(avatar->GetLinPower(), 0.0f);
    avatar->SetVelocities(5.0f, 0.0f);
    keyDown(N_KEY_RIGHT);
    tick();
    EXPECT_TRUE(std::isfinite(avatar->GetAngularVelocity()));
    EXPECT_TRUE(std::isfinite(avatar->GetLinearVelocity()));
    // At least 40 % of the steering is left.
    EXPECT_NEAR(avatar->GetAngularTarget(), 0.4f * 15.0f, 1e-5f);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(avatar->GetBodyMatrix().m[3][i]));
    run("/observer.setlinpower 2.5");
    EXPECT_FLOAT_EQ(avatar->GetLinPower(), 2.5f);
}

TEST_F(MotionTest, RollerDrivesAnIdleChairAndIsTriggeredEveryTick) {
    rwRoller* roller = static_cast<rwRoller*>(kernel->New("rwroller", "/sys/servers/roller", "nroot"));
    // A second avatar initialises the roller that is now there.
    makeAvatar("/observer2");
    avatar->CreateVariables();
    EXPECT_EQ(roller->getInitCount(), 1);
    roller->setLinearVelocity(3.0f);
    roller->setAngularVelocity(-20.0f);
    tick();
    EXPECT_EQ(roller->getTriggerCount(), 1);
    EXPECT_FLOAT_EQ(avatar->GetLinearVelocity(), 3.0f);
    EXPECT_FLOAT_EQ(avatar->GetAngularVelocity(), -20.0f);
    // The body moved 0.03 ft forward, then turned left.
    EXPECT_NEAR(avatar->GetBodyMatrix().m[3][2], -0.03f, 1e-6f);
    // While the keys drive, the roller is only triggered.
    keyDown(N_KEY_UP);
    tick();
    EXPECT_EQ(roller->getTriggerCount(), 2);
    EXPECT_FLOAT_EQ(avatar->GetLinearVelocity(), 3.0f + (1.5f - 0.12f * 3.0f));
}

TEST_F(MotionTest, FreezeWithoutRollerHoldsTheChair) {
    avatar->SetVelocities(4.0f, 10.0f);
    run("/observer.setfreeze true");
    matrix44 before = avatar->GetBodyMatrix();
    tick();
    // Still driving (the speeds were outside the dead band): the model runs
    // on the local copy, but the body is never written.
    EXPECT_TRUE(avatar->GetBodyMatrix() == before);
    tick(300);
    EXPECT_EQ(avatar->GetLinearVelocity(), 0.0f);
    EXPECT_EQ(avatar->GetAngularVelocity(), 0.0f);
    keyDown(N_KEY_UP);
    tick(20);
    EXPECT_TRUE(avatar->GetBodyMatrix() == before);
    // An idle frozen chair's speeds are forced to 0 at once.
    keyUp(N_KEY_UP);
    tick(200);
    avatar->SetVelocities(0.005f, 0.0f);
    tick();
    EXPECT_EQ(avatar->GetLinearVelocity(), 0.0f);
}

// A data server that notes the guest-collision calls.
class NetLogData : public hxDataServer {
public:
    std::vector<std::string> calls;
    float loggedLin = 0.0f;
    void setNetCollisionAvatarLocation(const char* side) override {
        if (side[0]) calls.push_back(std::string("side ") + side);
    }
    void logNetCollision(float lin, float, const matrix44&) override {
        calls.push_back("log");
        loggedLin = lin;
    }
};
bool netLogDataInit(nClass* cl, nKernelServer* ks) {
    ks->AddClass("hxdata", cl);
    return true;
}
void netLogDataFini() {}
void* netLogDataNew() { return n_new_object<NetLogData>(); }

TEST_F(MotionTest, GuestCollisionReversesHalvesAndCutsPowerForOneSecond) {
    kernel->AddModule("testnetdata", netLogDataInit, netLogDataFini, netLogDataNew);
    NetLogData* data = static_cast<NetLogData*>(kernel->New("testnetdata", "/sys/servers/data", "nroot"));
    kernel->New("nroot", "/sys/network", "nroot");
    // Reversing at 3 ft/s: the network reports a hit behind.
    avatar->SetVelocities(-3.0f, 0.0f);
    keyDown(N_KEY_DOWN);
    links.netCode = 3;
    avatar->SetVelocities(-3.0f, 0.0f);
    tick();
    // The tick saw the hit (code 3, faster than 2 ft/s backwards): noted.
    ASSERT_EQ(data->calls.size(), 1u);
    EXPECT_EQ(data->calls[0], "side Rear");
    links.netCode = 0;
    avatar->SetVelocities(-3.0f, 0.0f);
    keyUp(N_KEY_DOWN);
    tick();
    // The reaction: 1.5 ft/s forward, logged, then the model with 2 % power.
    ASSERT_EQ(data->calls.size(), 2u);
    EXPECT_EQ(data->calls[1], "log");
    EXPECT_FLOAT_EQ(data->loggedLin, 1.5f);
    EXPECT_FLOAT_EQ(avatar->GetLinearVelocity(), 1.5f - 0.12f * 1.5f);
    EXPECT_EQ(avatar->GetNetCollisionCountdown(), 100);
    // For the next second the chair can hardly accelerate.
    keyDown(N_KEY_UP);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), 1.5f * 0.02f);
    tick(99);
    EXPECT_EQ(avatar->GetNetCollisionCountdown(), 0);
    tick();
    EXPECT_FLOAT_EQ(avatar->GetLinearTarget(), 1.5f);
}

TEST_F(MotionTest, ShutdownStopsAndClicksAreNoted) {
    map("keyb0:esc.down", "shutdown");
    map("mouse0:btn0.down", "left_mouse_btn_clicked");
    map("mouse0:btn1.down", "right_mouse_btn_clicked");
    keyDown(N_KEY_ESCAPE);
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    input->PutButton(N_INPUT_BUTTON_DOWN, 1);
    tick();
    EXPECT_TRUE(avatar->IsStopRequested());
    EXPECT_TRUE(avatar->IsLeftClickPending());
    EXPECT_TRUE(avatar->IsRightClickPending());
}

TEST_F(MotionTest, AfterAStopNoTickRunsUntilTheNextStart) {
    map("keyb0:esc.down", "shutdown");
    keyDown(N_KEY_UP);
    tick(10);
    keyDown(N_KEY_ESCAPE);
    tick();
    ASSERT_TRUE(avatar->IsStopRequested());
    const float z = avatar->GetBodyMatrix().m[3][2];
    const float lv = var("tmp_LV");
    EXPECT_LT(z, -0.5f);
    // Until the loop has ended the chair stands where the stop found it
    // (forward is still held): nothing is ticked.
    tick(5);
    EXPECT_EQ(avatar->GetBodyMatrix().m[3][2], z);
    EXPECT_EQ(var("tmp_LV"), lv);
    // A new start ticks again.
    avatar->StartSingleStep();
    tick();
    EXPECT_LT(avatar->GetBodyMatrix().m[3][2], z);
}

TEST_F(MotionTest, MouseCaptureHoldsThePointerAtTheWindowCentre) {
    map("mouse0:btn2.pressed", "orbit");
    gfx->SetRecording(true);
    gfx->ClearCalls();
    input->PutButton(N_INPUT_BUTTON_DOWN, 2);
    tick();
    EXPECT_TRUE(avatar->IsMouseCaptured());
    int x, y;
    avatar->GetMouseCapturePoint(x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    input->PutMouseMove(330, 235, 0.5f, 0.5f);
    input->PutMouseMove(335, 230, 0.52f, 0.48f);
    tick();
    int dx, dy;
    avatar->GetMouseDelta(dx, dy);
    // The last move of the tick decides.
    EXPECT_EQ(dx, 15);
    EXPECT_EQ(dy, -10);
    int cx, cy;
    gfx->GetCursorPos(cx, cy);
    EXPECT_EQ(cx, 320);
    EXPECT_EQ(cy, 240);
    tick();
    avatar->GetMouseDelta(dx, dy);
    EXPECT_EQ(dx, 0);
    input->PutButton(N_INPUT_BUTTON_UP, 2);
    tick();
    EXPECT_FALSE(avatar->IsMouseCaptured());
    avatar->GetMouseCapturePoint(x, y);
    EXPECT_EQ(x, 0);
}

TEST_F(MotionTest, FreeMovementGlidesWhileTheButtonIsHeld) {
    map("mouse0:btn2.pressed", "move");
    map("keyb0:y.pressed", "reset_y");
    input->PutButton(N_INPUT_BUTTON_DOWN, 2);
    tick();
    input->PutMouseMove(330, 240, 0.5f, 0.5f);
    tick();
    // offset x = 0.006 * 10 * 0.6
    float ox = 0.006f * 10.0f * 0.6f;
    EXPECT_NEAR(avatar->GetBodyMatrix().m[3][0], ox, 1e-6f);
    tick();
    // No new movement: the chair glides on at the same rate.
    EXPECT_NEAR(avatar->GetBodyMatrix().m[3][0], 2.0f * ox, 1e-6f);
    input->PutButton(N_INPUT_BUTTON_UP, 2);
    tick(3);
    EXPECT_NEAR(avatar->GetBodyMatrix().m[3][0], 2.0f * ox, 1e-6f);
    matrix44 m = avatar->GetBodyMatrix();
    m.m[3][1] = 4.0f;
    avatar->SetBodyMatrix(m);
    keyDown(N_KEY_A + ('y' - 'a'));
    tick();
    EXPECT_EQ(avatar->GetBodyMatrix().m[3][1], 0.0f);
}

TEST_F(MotionTest, EditorSwitchCapturesTheMouseAndTellsTheMap) {
    kernel->New("nroot", "/sys/servers/colmap", "nroot");
    map("keyb0:f5.down", "cmedit_enable_toggle");
    map("keyb0:f6.down", "cmedit_save");
    map("keyb0:f7.down", "cmedit_load");
    keyDown(N_KEY_F1 + 4);
    tick();
    EXPECT_TRUE(avatar->IsEditMode());
    EXPECT_TRUE(avatar->IsMouseCaptured());
    EXPECT_EQ(links.count("colmap.edit true"), 1);
    keyUp(N_KEY_F1 + 4);
    keyDown(N_KEY_F1 + 5);
    keyDown(N_KEY_F1 + 6);
    tick();
    EXPECT_EQ(links.count("colmap.save"), 1);
    EXPECT_EQ(links.count("colmap.load"), 1);
    keyDown(N_KEY_F1 + 4);
    tick();
    EXPECT_FALSE(avatar->IsEditMode());
    EXPECT_FALSE(avatar->IsMouseCaptured());
    EXPECT_EQ(links.count("colmap.edit false"), 1);
    // The map is asked every tick.
    EXPECT_EQ(links.count("colmap.check"), 3);
}

TEST_F(MotionTest, ScriptMoveDuringATickIsKept) {
    kernel->New("nroot", "/sys/servers/colmap", "nroot");
    keyDown(N_KEY_UP);
    avatar->SyncMatrices();
    tick(5);
    avatar->SyncMatrices();
    // While the next tick runs, a script places the chair and the frame's
    // exchange takes that place.
    links.onColmapCheck = [&](matrix44&, float&, float&) {
        run("/usr/share/avatar.txyz 7 0 -3");
        avatar->SyncMatrices();
        links.onColmapCheck = nullptr;
    };
    tick();
    matrix44 b = avatar->GetBodyMatrix();
    EXPECT_FLOAT_EQ(b.m[3][0], 7.0f);
    EXPECT_FLOAT_EQ(b.m[3][2], -3.0f);
    // The next tick drives on from there and tells the map first.
    ASSERT_EQ(links.adopted.size(), 0u);
    tick();
    ASSERT_EQ(links.adopted.size(), 1u);
    EXPECT_FLOAT_EQ(links.adopted[0].m[3][0], 7.0f);
    b = avatar->GetBodyMatrix();
    EXPECT_FLOAT_EQ(b.m[3][0], 7.0f);
    EXPECT_LT(b.m[3][2], -3.0f);
    avatar->SyncMatrices();
    EXPECT_FLOAT_EQ(avatarNode->GetM().m[3][2], b.m[3][2]);
}

TEST_F(MotionTest, LevelCameraRunsResetCamOnce) {
    run("set resets 0; proc reset_cam {} {incr ::resets}");
    avatar->SetCameraLevelReached(true);
    tick(3);
    EXPECT_EQ(run("set resets"), "1");
}

}  // namespace
