// The avatar's camera (tilt, pan, orbit, dolly, the head tracker), the
// portal between worlds and the selection tool's hook-up.

#include <cmath>
#include <filesystem>

#include "avatartest.h"
#include "file/nfileserver2.h"
#include "hxcore/hxcollisionmgr.h"
#include "hxcore/hxtracker.h"
#include "hxgui/hxwlabel.h"
#include "hxtools.h"
#include "kernel/nenv.h"
#include "isdtest.h"
#include "tracker/nisd.h"
#include "test/ntestsupport.h"

namespace {

// Look-at at (0, 4, 0) and the camera 7 behind it, level.
const float kLookHeight = 4.0f;
const float kDistance = 7.0f;

class LookTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        makeAvatar();
        avatar->CreateVariables();
        level();
        map("keyb0:pagedown.down", "lookdown");
        map("keyb0:pageup.down", "lookup");
        map("mouse0:btn1.pressed", "orbit");
        map("mouse0:btn2.pressed", "pan");
        map("keyb0:ctrl.pressed", "dolly");
    }
    void level() {
        matrix44 L;
        L.set_translation(vector3(0.0f, kLookHeight, 0.0f));
        matrix44 C = L;
        C.set_translation(vector3(0.0f, kLookHeight, kDistance));
        avatar->SetLookMatrices(C, L);
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) avatar->Tick();
    }
    // The view's tilt below the horizon (radians).
    float tilt() {
        matrix44 c = avatar->GetCameraMatrix();
        return std::atan2(c.m[2][1], c.m[2][2]);
    }
    float distance() {
        return (avatar->GetCameraMatrix().pos_component() - avatar->GetLookAtMatrix().pos_component()).len();
    }
    // A drag of (dx, dy) pixels with the mouse button held, in one tick.
    void drag(int button, int dx, int dy) {
        input->PutButton(N_INPUT_BUTTON_DOWN, button);
        tick();  // captured at the window's centre (320, 240)
        input->PutMouseMove(320 + dx, 240 + dy, 0.5f, 0.5f);
        tick();
        input->PutButton(N_INPUT_BUTTON_UP, button);
        tick();
    }
    // The camera sits on the look-at's z axis, d behind it.
    void expectOnAxis() {
        matrix44 c = avatar->GetCameraMatrix(), l = avatar->GetLookAtMatrix();
        vector3 expected = l.pos_component() + l.z_component() * distance();
        vector3 p = c.pos_component();
        const float tolerance = 1e-4f + 1e-6f * distance();
        EXPECT_NEAR(p.x, expected.x, tolerance);
        EXPECT_NEAR(p.y, expected.y, tolerance);
        EXPECT_NEAR(p.z, expected.z, tolerance);
    }
};

TEST_F(LookTest, LookingDownTurnsByGrowingStepsUntilSteepEnough) {
    keyDown(N_KEY_NEXT);
    tick();
    keyUp(N_KEY_NEXT);
    EXPECT_NEAR(tilt(), 0.0015f, 1e-6);
    float last = tilt();
    const float steps[] = {0.003f, 0.0045f, 0.006f, 0.0075f};
    for (float step : steps) {
        tick();
        EXPECT_NEAR(tilt() - last, step, 1e-6);
        last = tilt();
    }
    // On until the first tick that begins with the camera's z axis at
    // y >= 0.8; that tick turns no more.
    int ticks = 5;
    float zy = 0.0f;
    while (avatar->IsLookDownActive() && ticks < 200) {
        zy = avatar->GetCameraMatrix().m[2][1];
        tick();
        ++ticks;
    }
    EXPECT_GE(zy, 0.8f);
    EXPECT_NEAR(avatar->GetCameraMatrix().m[2][1], zy, 1e-6);
    EXPECT_NEAR(distance(), kDistance, 1e-3);
    expectOnAxis();
}

TEST_F(LookTest, TheEndOfALookUpResetsTheCameraOnceAtTheNextTick) {
    run("set ::resets 0; proc reset_cam {} {incr ::resets}");
    keyDown(N_KEY_NEXT);
    tick(12);
    keyUp(N_KEY_NEXT);
    ASSERT_GT(tilt(), 0.05f);
    keyDown(N_KEY_PRIOR);
    tick();
    keyUp(N_KEY_PRIOR);
    int ticks = 0;
    while (avatar->IsLookUpActive() && ticks < 200) {
        tick();
        ++ticks;
    }
    EXPECT_LE(avatar->GetCameraMatrix().m[2][1], 0.0f + 0.02f);
    EXPECT_EQ(run("set ::resets"), "0");
    tick();
    EXPECT_EQ(run("set ::resets"), "1");
    tick(3);
    EXPECT_EQ(run("set ::resets"), "1");
}

TEST_F(LookTest, PanOrbitAndDollyFollowTheMouse) {
    // Orbit: 100 pixels right turns the view by -0.8 radians about the
    // vertical through the look-at point.
    drag(1, 100, 0);
    matrix44 l = avatar->GetLookAtMatrix();
    EXPECT_NEAR(l.pos_component().y, kLookHeight, 1e-5);
    EXPECT_NEAR(std::atan2(l.m[2][0], l.m[2][2]), -0.8f, 1e-5);
    EXPECT_NEAR(distance(), kDistance, 1e-3);
    expectOnAxis();

    // Pan: 10 pixels down moves the look-at up its own y axis by
    // 0.002 * 10 * (d + 10).
    level();
    drag(2, 0, 10);
    EXPECT_NEAR(avatar->GetLookAtMatrix().pos_component().y, kLookHeight + 0.002f * 10.0f * (kDistance + 10.0f), 1e-4);

    // Dolly: in, out, and clamped both ways.
    struct Case {
        int dx, dy;
        float expected;
    };
    const Case cases[] = {
        {0, 10, kDistance - 10.0f * 0.002f * (kDistance + 10.0f)},
        {0, 100000, 0.01f},
        {-200000, 0, 4000.0f},
    };
    for (const Case& c : cases) {
        level();
        keyDown(N_KEY_CONTROL);
        drag(0, c.dx, c.dy);
        keyUp(N_KEY_CONTROL);
        EXPECT_NEAR(distance(), c.expected, c.expected * 1e-4) << c.dx << " " << c.dy;
        expectOnAxis();
    }
}

// The camera's distance is measured again every tick: it holds over a long
// session (3000 ticks, 30 s), with the rig a script sets up (tilted 15
// degrees, 7 ft behind the look-at point), after a look-down has turned the
// look-at tick by tick, and after a dolly to either limit.
TEST_F(LookTest, TheDistanceHoldsTickAfterTick) {
    struct Case {
        const char* name;
        bool lookDown;
        int dollyPixels;  // mouse y of a dolly drag (0: none)
        float expected;
    };
    const Case cases[] = {
        {"the rig as set up", false, 0, 7.0f},
        {"looking down", true, 0, 7.0f},
        {"looking down, dollied out to the limit", true, -200000, 4000.0f},
        {"dollied in to the limit", false, 200000, 0.01f},
    };
    for (const Case& c : cases) {
        // The rig as the world scripts set it ("reset_cam").
        run("/usr/share/avatar/lookat.rxyz -15 0 0; /usr/share/avatar/lookat.txyz 0 4 0");
        run("/usr/share/avatar/camera.rxyz -15 0 0");
        run("/usr/share/avatar/camera.txyz 0 [expr {4 + 7 * sin(15 * acos(-1) / 180)}] "
            "[expr {7 * cos(15 * acos(-1) / 180)}]");
        avatar->SyncMatrices();
        if (c.lookDown) {
            keyDown(N_KEY_NEXT);
            tick();
            keyUp(N_KEY_NEXT);
            for (int i = 0; i < 200 && avatar->IsLookDownActive(); ++i) tick();
            ASSERT_FALSE(avatar->IsLookDownActive()) << c.name;
        }
        if (c.dollyPixels != 0) {
            keyDown(N_KEY_CONTROL);
            drag(0, 0, c.dollyPixels);
            keyUp(N_KEY_CONTROL);
        }
        float lo = distance(), hi = lo;
        for (int i = 0; i < 3000; ++i) {
            tick();
            lo = std::min(lo, distance());
            hi = std::max(hi, distance());
        }
        const float tolerance = 1e-6f + c.expected * 2e-6f;
        EXPECT_NEAR(lo, c.expected, tolerance) << c.name;
        EXPECT_NEAR(hi, c.expected, tolerance) << c.name;
        // The look-at's rotation stays a rotation.
        matrix44 l = avatar->GetLookAtMatrix();
        vector3 x = l.x_component(), y = l.y_component(), z = l.z_component();
        EXPECT_NEAR(x.len(), 1.0f, 2e-7f) << c.name;
        EXPECT_NEAR(y.len(), 1.0f, 2e-7f) << c.name;
        EXPECT_NEAR(z.len(), 1.0f, 2e-7f) << c.name;
        EXPECT_NEAR(x.dot(y), 0.0f, 2e-7f) << c.name;
        EXPECT_NEAR(y.dot(z), 0.0f, 2e-7f) << c.name;
        EXPECT_NEAR(z.dot(x), 0.0f, 2e-7f) << c.name;
        expectOnAxis();
    }
}

TEST_F(LookTest, ADetachedCameraIsLeftAlone) {
    run("/observer.detachcamera");
    keyDown(N_KEY_NEXT);
    tick(5);
    EXPECT_EQ(tilt(), 0.0f);
    run("/observer.attachcamera");
    tick();
    EXPECT_GT(tilt(), 0.0f);
}

class TrackerLookTest : public LookTest {
protected:
    void SetUp() override {
        LookTest::SetUp();
        dev = isdTestDevice(HX_ISDTEST_LIBRARY);
        ASSERT_NE(dev, nullptr);
        isdTestReset(dev);
        nIsd::SetLibraryPath(HX_ISDTEST_LIBRARY);
    }
    void TearDown() override {
        LookTest::TearDown();
        nIsd::SetLibraryPath("");
        isdTestReset(dev);
    }
    IsdTestDevice* dev = nullptr;
};

TEST_F(TrackerLookTest, AnAvailableTrackerGivesTheViewOtherwiseTheMouseDoes) {
    dev->present = 1;
    dev->yaw = 90.0f;
    auto* tracker = static_cast<hxTracker*>(kernel->New("hxtracker", "/sys/servers/tracker", "nroot"));
    keyDown(N_KEY_NEXT);
    tick();
    // Looking right, at eye height; the look-at is the chair's origin.
    matrix44 c = avatar->GetCameraMatrix();
    EXPECT_NEAR(-c.m[2][0], 1.0f, 1e-5);
    EXPECT_NEAR(c.m[3][1], 2.8f, 1e-6);
    EXPECT_NEAR(c.m[3][2], -0.7f, 1e-6);
    EXPECT_TRUE(avatar->GetLookAtMatrix() == matrix44());

    // Switched off, the tilt buttons move the camera again.
    tracker->ToggleEnabled();
    level();
    tick();
    EXPECT_GT(tilt(), 0.0f);
    EXPECT_NEAR(avatar->GetLookAtMatrix().pos_component().y, kLookHeight, 1e-5);
}

// When the tracker stops giving the camera (switched off, a failed read,
// the tracker gone), the view does not drop to the floor from the
// tracker's last camera: "reset_cam" puts the rig back behind the chair,
// and the mouse and tilt buttons go on from there.
TEST_F(TrackerLookTest, WhenTheTrackerStopsTheCameraIsResetBehindTheChair) {
    // The worlds' procedure: the look-at 4 ft up, the camera 7 ft behind it.
    run("set ::resets 0; proc reset_cam {} {incr ::resets; "
        "/usr/share/avatar/lookat.txyz 0 4 0; /usr/share/avatar/camera.txyz 0 4 7}");
    enum Way { TOGGLED_OFF, READ_FAILS, TRACKER_GONE };
    const struct {
        const char* name;
        Way way;
    } cases[] = {{"toggled off", TOGGLED_OFF}, {"a read fails", READ_FAILS}, {"the tracker gone", TRACKER_GONE}};
    for (const auto& c : cases) {
        isdTestReset(dev);
        dev->present = 1;
        dev->yaw = 30.0f;
        auto* tracker = static_cast<hxTracker*>(kernel->New("hxtracker", "/sys/servers/tracker", "nroot"));
        run("set ::resets 0");
        for (int i = 0; i < 3; ++i) {
            tick();
            avatar->SyncMatrices();
        }
        ASSERT_NEAR(cameraNode->GetM().m[3][1], 2.8f, 1e-5) << c.name << ": the tracker's eye height";

        switch (c.way) {
            case TOGGLED_OFF: tracker->ToggleEnabled(); break;
            case READ_FAILS: dev->failGetData = 1; break;
            case TRACKER_GONE: tracker->Release(); tracker = nullptr; script->Trigger(); break;
        }
        for (int i = 0; i < 5; ++i) {
            tick();
            avatar->SyncMatrices();
            // Every frame shows the camera above the floor, behind the chair.
            EXPECT_GT(cameraNode->GetM().m[3][1], 2.0f) << c.name << ", frame " << i;
            EXPECT_GT(cameraNode->GetM().m[3][2], 0.0f) << c.name << ", frame " << i;
        }
        EXPECT_EQ(run("set ::resets"), "1") << c.name;
        EXPECT_NEAR(avatar->GetLookAtMatrix().pos_component().y, kLookHeight, 1e-5) << c.name;
        EXPECT_NEAR(distance(), kDistance, 1e-4) << c.name;
        // The tilt buttons move the camera again.
        keyDown(N_KEY_NEXT);
        tick();
        keyUp(N_KEY_NEXT);
        EXPECT_GT(tilt(), 0.0f) << c.name;
        for (int i = 0; i < 200 && avatar->IsLookDownActive(); ++i) tick();
        if (tracker) {
            tracker->Release();
            script->Trigger();
        }
        level();
        avatar->SyncMatrices();
    }
}

TEST_F(TrackerLookTest, WithoutADeviceTheMouseKeepsTheCamera) {
    kernel->New("hxtracker", "/sys/servers/tracker", "nroot");
    keyDown(N_KEY_NEXT);
    tick();
    EXPECT_NEAR(tilt(), 0.0015f, 1e-6);
}

// ---------------------------------------------------------------------------
// The portal

// Links that write the data server's and the landmarks' part of a portal
// into the script's trace.
class PortalLinks : public RecordingLinks {
public:
    nScriptServer* script = nullptr;
    bool dataPortal(nRoot*, const char* world) override {
        std::string r;
        script->RunWords({"lappend", "::trace", std::string("data.logPortal+setWorld ") + world}, r);
        return true;
    }
    bool landmarksSetWorld(const char* world) override {
        std::string r;
        script->RunWords({"lappend", "::trace", std::string("landmarks.setCurrentWorld ") + world}, r);
        return true;
    }
};

class PortalTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        makeAvatar();
        plinks.script = script;
        avatar->SetLinks(&plinks);
        run("/observer.setsleep 0");
        kernel->New("nroot", "/sys/servers/data", "nroot");
        dir = home.str();
        for (const char* w : {"hall", "odd [w] $x {y}", "stay"}) makeWorld(w);
        std::filesystem::create_directories(home.path / "scripts");
        ntest::writeFile(dir + "/scripts/clear.tcl", "lappend ::trace clear\n");
        // A loadworld.tcl in the home folder that a world without a folder
        // must not run.
        ntest::writeFile(dir + "/loadworld.tcl", "lappend ::trace {WRONG loadworld}\n");
        char buf[4096];
        oldCwd = getcwd(buf, sizeof(buf)) ? buf : "/";
        kernel->GetFileServer()->SetHomeAssigns(dir);
        kernel->GetFileServer()->ChangeDir("home:");
        run("set ::trace {}; set ::network_started false; namespace eval net {}");
        for (const char* p : {"net::leave", "net::setWorld", "net::infoPositions", "/sys/network.start"})
            run(std::string("proc ") + p + " {args} {lappend ::trace [concat " + p +
                " $args]; return {0 done}}");
        avatar->StartSingleStep();
    }
    void TearDown() override {
        kernel->GetFileServer()->ChangeDir(oldCwd.c_str());
        AvatarTest::TearDown();
    }
    // A world folder with its loadworld.tcl, which notes that it ran.
    void makeWorld(const std::string& world) {
        std::filesystem::create_directories(home.path / "worlds" / world);
        ntest::writeFile((home.path / "worlds" / world / "loadworld.tcl").string(),
                         "lappend ::trace \"loadworld [file tail [pwd]]\"\n");
    }
    // Runs the frames of a whole portal; returns the frame on which the
    // move happened (the trace's first entry), 0 if none.
    int runPortal(std::vector<float>* nears = nullptr) {
        int moved = 0;
        for (int frame = 1; frame <= 42; ++frame) {
            const std::string before = run("llength $::trace");
            avatar->Trigger();
            if (!moved && run("llength $::trace") != before) moved = frame;
            if (nears) {
                float a, b, c, d, n, f;
                gfx->GetViewVolume(a, b, c, d, n, f);
                nears->push_back(n);
            }
        }
        EXPECT_FALSE(avatar->IsPortalPending());
        return moved;
    }
    std::vector<std::string> trace() {
        std::vector<std::string> out;
        int n = std::stoi(run("llength $::trace"));
        for (int i = 0; i < n; ++i) out.push_back(run("lindex $::trace " + std::to_string(i)));
        return out;
    }
    ntest::TempDir home{"rwportal"};
    std::string dir, oldCwd;
    PortalLinks plinks;
};

TEST_F(PortalTest, TheFadeZoomsOutOverTwentyOneFramesMovesAndZoomsBackIn) {
    run("/observer.setportal hall 3 4");
    std::vector<float> nears;
    EXPECT_EQ(runPortal(&nears), 21);
    ASSERT_EQ(nears.size(), 42u);
    for (int i = 0; i < 21; ++i) EXPECT_NEAR(nears[i], 0.1f - 0.0047f * (i + 1), 1e-6) << i;
    EXPECT_NEAR(nears[20], 0.0013f, 1e-6);
    for (int i = 21; i < 41; ++i) EXPECT_NEAR(nears[i], 0.0013f + 0.0047f * (i - 20), 1e-6) << i;
    EXPECT_EQ(nears[41], 0.1f);
    float a, b, c, d, n, f;
    gfx->GetViewVolume(a, b, c, d, n, f);
    EXPECT_EQ(a, -0.1f);
    EXPECT_EQ(b, 0.1f);
    EXPECT_EQ(c, -0.075f);
    EXPECT_EQ(d, 0.075f);
    EXPECT_EQ(f, 9000.0f);
}

TEST_F(PortalTest, WhatEachKindOfPortalRuns) {
    struct Case {
        const char* world;
        bool online;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        // Within the world, online or not: only the move.
        {"SAME", true, {}},
        {"same", false, {}},
        {"hall",
         false,
         {"data.logPortal+setWorld hall", "clear", "loadworld hall", "landmarks.setCurrentWorld hall"}},
        // A name with blanks, brackets, braces and a dollar reaches the
        // procedures as one literal argument.
        {"odd [w] $x {y}",
         true,
         {"net::leave", "data.logPortal+setWorld odd [w] $x {y}", "clear", "loadworld odd [w] $x {y}",
          "net::setWorld {odd [w] $x {y}}", "/sys/network.start", "net::infoPositions",
          "landmarks.setCurrentWorld odd [w] $x {y}"}},
    };
    float x = 1.0f;
    for (const Case& c : cases) {
        run("set ::trace {}");
        run(std::string("set ::network_started ") + (c.online ? "true" : "false"));
        std::string r;
        ASSERT_TRUE(script->RunWords({"/observer.setportal", c.world, std::to_string(x), "-5"}, r)) << r;
        runPortal();
        EXPECT_EQ(trace(), c.trace) << c.world;
        EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][0], x) << c.world;
        EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][2], -5.0f) << c.world;
        // Back home afterwards.
        EXPECT_EQ(kernel->GetFileServer()->GetCwd() + "/", kernel->GetFileServer()->ManglePath("home:"));
        x += 1.0f;
    }
}

// A session with no user has no data server to show the new world: the
// portal changes the info window's row and the session's record itself.
TEST_F(PortalTest, WithoutADataServerTheWorldRowAndTheSessionRecordFollowThePortal) {
    const char* row = "/usr/share/gui/infowindow/lbl_world/lbl_data/widget";
    run("delete /sys/servers/data");
    auto* label = static_cast<hxwLabel*>(kernel->New("hxwlabel", row));
    ASSERT_NE(label, nullptr);
    label->setText("yard");
    static_cast<nEnv*>(kernel->New("nenv", "/usr/share/scene/currentworld"))->SetS("yard");
    run("/observer.setportal hall 0 0");
    runPortal();
    EXPECT_EQ(label->getText(), "hall");
    EXPECT_EQ(run("/usr/share/scene/currentworld.gets"), "hall");
}

TEST_F(PortalTest, AFailedLeaveIsWarnedAndThePortalGoesOn) {
    run("set ::network_started true");
    run("proc net::leave {} {lappend ::trace net::leave; return {1 refused}}");
    ntest::LogCapture log;
    run("/observer.setportal hall 0 0");
    runPortal();
    EXPECT_TRUE(log.contains("'net::leave' command failed during portal.")) << log.text();
    EXPECT_EQ(trace(), (std::vector<std::string>{"net::leave", "data.logPortal+setWorld hall", "clear",
                                                 "loadworld hall", "net::setWorld hall", "/sys/network.start",
                                                 "net::infoPositions", "landmarks.setCurrentWorld hall"}));
}

// A portal to a world that has no folder, or a folder without a world in
// it, would clear the world the user is in (its scene and collision map)
// and load nothing: it is refused before anything changes, whether the
// world is missing when the portal is armed or is gone by the jump.
TEST_F(PortalTest, APortalToAWorldWithoutAFolderChangesNothing) {
    const std::string noFolder = "Portal refused, there is no world folder ";
    const std::string noWorld = "Portal refused, there is no world in the folder ";
    struct Case {
        const char* what;
        const char* world;
        const char* removeAfterArming;  // under worlds/, or null
        std::string told;
    } cases[] = {
        {"no folder when armed", "gone", nullptr, noFolder + "gone"},
        {"a file, not a folder", "afile", nullptr, noFolder + "afile"},
        {"an empty folder", "empty", nullptr, noWorld + "empty"},
        {"a folder whose loadworld.tcl is a folder", "odd", nullptr, noWorld + "odd"},
        {"folder removed before the jump", "stay", "stay", noFolder + "stay"},
        {"folder emptied before the jump", "emptied", "emptied/loadworld.tcl", noWorld + "emptied"},
    };
    makeWorld("emptied");
    ntest::writeFile(dir + "/worlds/afile", "not a world");
    std::filesystem::create_directories(home.path / "worlds" / "empty");
    std::filesystem::create_directories(home.path / "worlds" / "odd" / "loadworld.tcl");
    run("set ::network_started true");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run("set ::trace {}");
        avatarNode->Txyz(2.0f, 0.0f, 6.0f);
        for (int i = 0; i < 2; ++i) avatar->Trigger();
        ntest::LogCapture log;
        std::string r;
        ASSERT_TRUE(script->RunWords({"/observer.setportal", c.world, "9", "9"}, r)) << r;
        if (c.removeAfterArming) {
            EXPECT_TRUE(avatar->IsPortalPending());
            std::filesystem::remove_all(home.path / "worlds" / c.removeAfterArming);
            for (int frame = 0; frame < 42 && avatar->IsPortalPending(); ++frame) avatar->Trigger();
        } else {
            EXPECT_FALSE(avatar->IsPortalPending());
        }
        EXPECT_FALSE(avatar->IsPortalPending());
        EXPECT_EQ(trace(), std::vector<std::string>{});
        EXPECT_TRUE(log.contains(c.told)) << log.text();
        EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][0], 2.0f);
        EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][2], 6.0f);
        EXPECT_EQ(kernel->GetFileServer()->GetCwd() + "/", kernel->GetFileServer()->ManglePath("home:"));
    }
    // The world back: the portal runs.
    makeWorld("stay");
    run("/observer.setportal stay 1 1");
    EXPECT_GT(runPortal(), 0);
    EXPECT_EQ(trace(), (std::vector<std::string>{"net::leave", "data.logPortal+setWorld stay", "clear",
                                                 "loadworld stay", "net::setWorld stay", "/sys/network.start",
                                                 "net::infoPositions", "landmarks.setCurrentWorld stay"}));
}

TEST_F(PortalTest, APortalArmedWhilePausedStartsWhenThePauseIsLifted) {
    run("/observer.setpause true");
    run("/observer.setportal hall 0 0");
    for (int i = 0; i < 30; ++i) avatar->Trigger();
    EXPECT_EQ(run("llength $::trace"), "0");
    run("/observer.setpause false");
    EXPECT_EQ(runPortal(), 21);
}

// A session that ends while a portal fades (its chair goes) leaves the next
// one neither the zoomed-out view nor the rest of its fade: the next chair
// sees through the usual view, and its first portal fades the whole way.
TEST_F(PortalTest, ASessionEndedDuringAPortalLeavesTheNextTheUsualViewAndAWholeFade) {
    run("/observer.setportal same 0 0");
    for (int i = 0; i < 8; ++i) avatar->Trigger();
    ASSERT_TRUE(avatar->IsPortalPending());
    avatar->Release();
    kernel->Trigger();
    ASSERT_EQ(kernel->Lookup("/observer"), nullptr);
    float a, b, c, d, n, f;
    gfx->GetViewVolume(a, b, c, d, n, f);
    EXPECT_EQ(n, 0.1f);
    EXPECT_EQ(f, 9000.0f);

    makeAvatar();
    plinks.script = script;
    avatar->SetLinks(&plinks);
    avatar->StartSingleStep();
    run("/observer.setportal hall 3 4");
    std::vector<float> nears;
    EXPECT_EQ(runPortal(&nears), 21);
    EXPECT_NEAR(nears[0], 0.1f - 0.0047f, 1e-6);
}

// ---------------------------------------------------------------------------
// The selection tool

TEST_F(AvatarTest, UseToolsMakesTheWorldPickableAndHandsOverTheClicks) {
    ntest::TempDir tmp("rwtools");
    const std::string box = tmp.file("box.obj");
    ntest::writeFile(box, "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                          "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 4 3 7 8\nf 1 4 8 5\nf 2 6 7 3\n");
    for (const char* part : {"a", "b"}) {
        const std::string p = std::string("/usr/local/scene/world/") + part;
        kernel->New("n3dnode", p.c_str(), "n3dnode");
        run(nScriptServer::MergeWords({"new", "nmeshnode", p + "/mesh"}));
        run(nScriptServer::MergeWords({p + "/mesh.setfilename", box}));
    }
    run("/usr/local/scene/world/b.txyz 0 0 -20");
    auto* mgr = static_cast<hxCollisionMgr*>(kernel->New("hxcollisionmgr", "/sys/servers/hxcollmgr", "nroot"));
    makeAvatar();
    avatar->SetLinks(nullptr);
    // The chair 10 ahead of box a, looking at it down -z.
    avatarNode->Txyz(0.0f, 0.0f, 10.0f);
    map("mouse0:btn0.down", "left_mouse_btn_clicked");
    avatar->StartSingleStep();
    run("/observer.setsleep 0");
    run("/observer.usetools");
    EXPECT_TRUE(avatar->IsToolsMode());
    EXPECT_TRUE(mgr->getRecursiveHierarchies());
    EXPECT_EQ(mgr->getHierarchies(mgr->getContext("pickable")).size(), 2u);
    avatar->RenderSingleStep();  // the hierarchies take their places
    input->PutMouseMove(320, 240, 0.5f, 0.5f);
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    avatar->Tick();
    avatar->RenderSingleStep();
    auto* tools = static_cast<hxTools*>(kernel->Lookup("/sys/servers/tools"));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->getSelection(), "/usr/local/scene/world/a");
    // The tool stays on: a second F10 adds nothing.
    run("/observer.usetools");
    avatar->RenderSingleStep();
    EXPECT_EQ(mgr->getHierarchies(mgr->getContext("pickable")).size(), 2u);
    EXPECT_EQ(tools->getSelection(), "/usr/local/scene/world/a");
}

}  // namespace
