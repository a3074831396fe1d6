// The main loop: one iteration's calls, pause, the matrix exchange, the
// timer's life, single steps, the heartbeat, the portal, and a run on the
// real timer.

#include <atomic>
#include <thread>

#include <unistd.h>

#include "avatartest.h"
#include "test/ntestsupport.h"
#include "file/nfileserver2.h"
#include "rwroller.h"

namespace {

class LoopTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        mapArrows();
        makeAvatar();
        run("/observer.setsleep 0");
    }
    // The calls of interest of the recorded graphics log.
    std::vector<std::string> gfxCalls() {
        std::vector<std::string> out;
        for (const auto& c : gfx->GetCalls()) {
            if (c.rfind("SetCursorPos", 0) == 0) continue;
            out.push_back(c);
        }
        return out;
    }
};

TEST_F(LoopTest, OneIterationRendersTheFrameInOrder) {
    kernel->New("nroot", "/sys/servers/gui", "nroot");
    kernel->New("nroot", "/sys/servers/hxcollmgr", "nroot");
    kernel->New("nroot", "/sys/servers/chat", "nroot");
    kernel->New("nroot", "/sys/servers/menuserver", "nroot");
    kernel->New("nroot", "/sys/servers/colmap", "nroot");
    kernel->New("nroot", "/sys/network", "nroot");
    avatar->StartSingleStep();
    gfx->SetRecording(true);
    gfx->ClearCalls();
    ASSERT_TRUE(avatar->RenderSingleStep());
    std::vector<std::string> expected = {"menu.trigger",      "chat.trigger",      "collmgr.trigger",
                                         "net.render_frame",  "gui.render",        "collmgr.visualize",
                                         "colmap.render"};
    EXPECT_EQ(links.calls, expected);
    auto calls = gfxCalls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0], "Trigger");
    EXPECT_EQ(calls[1], "BeginScene");
    EXPECT_EQ(calls[2], "SetMatrix 0");
    EXPECT_EQ(calls.back(), "EndScene");
    // The floor grid: 102 lines, unlit and untextured, texturing back on.
    bool grid = false;
    for (const auto& p : gfx->GetPrims()) {
        if (p.type == N_PTYPE_LINE_LIST && p.vertices.size() == 204) {
            grid = true;
            int green = 0, red = 0;
            for (const auto& v : p.vertices) {
                green += v.color == vector4(0.5f, 1.0f, 0.5f, 1.0f);
                red += v.color == vector4(1.0f, 0.5f, 0.5f, 1.0f);
            }
            EXPECT_EQ(green, 2);
            EXPECT_EQ(red, 2);
            EXPECT_FALSE(p.lighting);
        }
    }
    EXPECT_TRUE(grid);
    EXPECT_EQ(gfx->GetState(N_RS_TEXTUREENABLE), 1);
    EXPECT_EQ(gfx->GetState(N_RS_LIGHTING), 0);

    // Without the grid no line list of that size is drawn.
    run("/observer.setgrid false");
    gfx->ClearCalls();
    avatar->RenderSingleStep();
    for (const auto& p : gfx->GetPrims()) EXPECT_NE(p.vertices.size(), 204u);
}

TEST_F(LoopTest, PausedIterationRunsOnlyScriptsHeartbeatAndInputScripts) {
    avatar->StartSingleStep();
    run("set beats {}; proc beat {t} {lappend ::beats $t}");
    run("/observer.setheartbeatfunc beat");
    map("keyb0:f2.down", "script:set ::inputscript ran");
    run("/observer.setpause true");
    kernel->GetTimeServer()->SetTime(2.5);
    gfx->SetRecording(true);
    gfx->ClearCalls();
    keyDown(N_KEY_F1 + 1);
    input->Trigger(0.0);
    input->FlushEvents();
    EXPECT_TRUE(avatar->RenderSingleStep());
    EXPECT_EQ(run("set beats"), "2.500000");
    EXPECT_EQ(run("set ::inputscript"), "ran");
    EXPECT_TRUE(gfxCalls().empty());
    // A stop is not seen while paused.
    run("/observer.stop");
    EXPECT_TRUE(avatar->RenderSingleStep());
    run("/observer.setpause false");
    EXPECT_FALSE(avatar->RenderSingleStep());
    // An empty heartbeat name runs nothing.
    run("/observer.setheartbeatfunc {}");
    run("set beats {}");
    avatar->StartSingleStep();
    avatar->RenderSingleStep();
    EXPECT_EQ(run("set beats"), "");
}

TEST_F(LoopTest, ExchangeTakesAScriptMoveAndDetachedCameraViewsFromTheFreeCamera) {
    avatar->StartSingleStep();
    kernel->New("n3dnode", "/usr/share/scene/avmodel", "nroot");
    // The tick placed the chair.
    matrix44 b;
    b.m[3][0] = 2.0f;
    b.m[3][2] = -5.0f;
    avatar->SetBodyMatrix(b);
    avatar->RenderSingleStep();
    EXPECT_TRUE(avatarNode->GetM() == b);
    // The model sits 0.75 ft ahead of the pivot (center -0.75 along z).
    n3DNode* model = static_cast<n3DNode*>(kernel->Lookup("/usr/share/scene/avmodel"));
    EXPECT_FLOAT_EQ(model->GetM().m[3][2], -5.75f);
    // A script moves the avatar node: the next exchange keeps it.
    run("/usr/share/avatar.txyz 10 0 20");
    avatar->RenderSingleStep();
    EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][2], 20.0f);
    // The camera and look-at nodes are exchanged the same way.
    run("/usr/share/avatar/camera.txyz 0 4 6");
    avatar->RenderSingleStep();
    EXPECT_FLOAT_EQ(avatar->GetCameraMatrix().m[3][1], 4.0f);
    // The viewer is the camera in the chair's frame.
    gfx->SetRecording(true);
    avatar->RenderSingleStep();
    matrix44 viewer = gfx->GetMatrix(N_MXM_VIEWER);
    EXPECT_FLOAT_EQ(viewer.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(viewer.m[3][1], 4.0f);
    EXPECT_FLOAT_EQ(viewer.m[3][2], 26.0f);
    // Detached: the free camera alone.
    n3DNode* free = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/free_camera", "nroot"));
    free->Txyz(1.0f, 2.0f, 3.0f);
    run("/observer.detachcamera");
    avatar->RenderSingleStep();
    viewer = gfx->GetMatrix(N_MXM_VIEWER);
    EXPECT_FLOAT_EQ(viewer.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(viewer.m[3][2], 3.0f);
    run("/observer.attachcamera");
    avatar->RenderSingleStep();
    EXPECT_FLOAT_EQ(gfx->GetMatrix(N_MXM_VIEWER).m[3][0], 10.0f);
}

// The world's script places the chair before the loop starts; a tick may
// run before the first frame (the network session places the chair among
// the other users there).  That tick starts from the script's place, and
// the first frame keeps what it did.
TEST_F(LoopTest, ATickBeforeTheFirstFrameStartsFromTheScriptsPlaceAndIsKept) {
    avatar->CreateVariables();
    run("/usr/share/avatar.txyz 3 0 18");
    avatar->StartSingleStep();
    keyDown(N_KEY_UP);
    for (int i = 0; i < 10; ++i) avatar->Tick();
    avatar->RenderSingleStep();
    const matrix44 m = avatarNode->GetM();
    EXPECT_FLOAT_EQ(m.m[3][0], 3.0f);
    EXPECT_LT(m.m[3][2], 18.0f) << "the tick's move was lost";
    EXPECT_GT(m.m[3][2], 17.0f) << "the tick did not start from the script's place";
}

TEST_F(LoopTest, StartRunsTicksUntilStopAndRemovesTheTimer) {
    // The heartbeat drives the manual timer and stops after 30 frames.
    run("set frames 0");
    run("proc beat {t} { firetimer 1; if {[incr ::frames] == 30} {/observer.stop} }");
    run("/observer.setheartbeatfunc beat");
    rwRoller* roller = static_cast<rwRoller*>(kernel->New("rwroller", "/sys/servers/roller", "nroot"));
    keyDown(N_KEY_UP);
    EXPECT_EQ(nProcessTimerId().load(), 0u);
    run("/observer.start");
    // The variables were made by Start, the ticks ran, the timer is gone.
    EXPECT_NE(kernel->Lookup("/sys/var/tmp_LV"), nullptr);
    EXPECT_NE(kernel->Lookup("/sys/var/tmp_DEBUG"), nullptr);
    EXPECT_EQ(roller->getTriggerCount(), 30);
    EXPECT_GT(var("tmp_LV"), 10.0f);
    EXPECT_EQ(nProcessTimerId().load(), 0u);
    EXPECT_EQ(nTimerCount(), 0);
    EXPECT_LT(avatarNode->GetM().m[3][2], -2.0f);
    // Paused after the loop: nothing ticks, nothing renders.
    EXPECT_TRUE(avatar->GetPause());
    avatar->Tick();
    EXPECT_EQ(roller->getTriggerCount(), 30);
    gfx->SetRecording(true);
    gfx->ClearCalls();
    EXPECT_TRUE(avatar->RenderSingleStep());
    EXPECT_TRUE(gfxCalls().empty());
}

TEST_F(LoopTest, StartWithARunningTimerStartsNoneAndRemovesItOnTheWayOut) {
    unsigned id = nTimeSetEvent(10, 1, nTickTargetProc, 0, N_TIME_PERIODIC);
    nProcessTimerId().store(id);
    run("proc beat {t} { /observer.stop }");
    run("/observer.setheartbeatfunc beat");
    EXPECT_EQ(nTimerCount(), 1);
    run("/observer.start");
    EXPECT_EQ(nTimerCount(), 0);
    EXPECT_EQ(nProcessTimerId().load(), 0u);
}

// The end of the loop: paused, the end logged, then the timer removed (its
// warnings come after the end line); a timer that cannot be removed is
// warned about and forgotten.
TEST_F(LoopTest, EndOfTheLoopIsLoggedBeforeTheTimerIsRemoved) {
    ntest::LogCapture log;
    nProcessTimerId().store(0xFFFFFF00u);  // no such timer: its removal fails
    run("proc beat {t} { /observer.stop }");
    run("/observer.setheartbeatfunc beat");
    run("/observer.start");
    const std::string text = log.text();
    const size_t end = text.find("-- rwAvatar::Start   EndMainLoop\n");
    const size_t warn = text.find("WARN rwavatar_main/");
    ASSERT_NE(end, std::string::npos) << text;
    ASSERT_NE(warn, std::string::npos) << text;
    EXPECT_LT(end, warn) << text;
    EXPECT_NE(text.find(": Timer not shut down\n", warn), std::string::npos) << text;
    EXPECT_EQ(text.find("timeEndPeriod failed"), std::string::npos) << text;
    EXPECT_EQ(nProcessTimerId().load(), 0u);
    EXPECT_TRUE(avatar->GetPause());
}

// Raising the timer resolution or starting the timer fails: a warning, and
// Start gives up before the loop (nothing rendered, no timer left).
TEST_F(LoopTest, TimerThatCannotBeSetUpEndsStartBeforeTheLoop) {
    const struct {
        nTimerFault fault;
        const char* warning;
    } cases[] = {
        {nTimerFault::BeginPeriod, ": Timer resolution could not be set.\n"},
        {nTimerFault::SetEvent, ": Timer could not be started.\n"},
    };
    run("proc beat {t} { /observer.stop }");
    run("/observer.setheartbeatfunc beat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        ntest::LogCapture log;
        gfx->SetRecording(true);
        gfx->ClearCalls();
        nTimerFailNext(c.fault);
        EXPECT_FALSE(avatar->Start());
        const std::string text = log.text();
        const size_t warn = text.find("WARN rwavatar_main/");
        ASSERT_NE(warn, std::string::npos) << text;
        EXPECT_NE(text.find(c.warning, warn), std::string::npos) << text;
        EXPECT_EQ(text.find("EndMainLoop"), std::string::npos) << text;
        EXPECT_TRUE(gfxCalls().empty());
        EXPECT_EQ(nProcessTimerId().load(), 0u);
        EXPECT_EQ(nTimerCount(), 0);
    }
    // The next Start works.
    EXPECT_TRUE(avatar->Start());
}

// A script that deletes the avatar while its loop runs: the loop goes on
// (the heartbeat can still stop it) and the object goes once Start is over.
TEST_F(LoopTest, AvatarDeletedByAScriptDuringTheLoopLivesUntilTheLoopEnds) {
    run("set frames 0");
    run("proc beat {t} {"
        "  firetimer 1;"
        "  incr ::frames;"
        "  if {$::frames == 3} {delete /observer};"
        "  if {$::frames == 6} {/observer.stop}"
        "}");
    run("/observer.setheartbeatfunc beat");
    keyDown(N_KEY_UP);
    run("/observer.start");
    avatar = nullptr;
    EXPECT_EQ(run("set frames"), "6");
    EXPECT_EQ(kernel->Lookup("/observer"), nullptr);
    // Nothing is ticked any more.
    EXPECT_EQ(nTimerCount(), 0);
}

TEST_F(LoopTest, ASecondAvatarTakesOverTheTicks) {
    rwRoller* roller = static_cast<rwRoller*>(kernel->New("rwroller", "/sys/servers/roller", "nroot"));
    rwAvatar* first = avatar;
    unsigned id = nTimeSetEvent(10, 1, nTickTargetProc, 0, N_TIME_PERIODIC);
    nTimerFireManual(1);
    EXPECT_EQ(roller->getTriggerCount(), 1);
    rwAvatar* second = makeAvatar("/observer2");
    second->SetPause(true);
    nTimerFireManual(1);
    // The paused second avatar gets the tick; the first no longer does.
    EXPECT_EQ(roller->getTriggerCount(), 1);
    second->SetPause(false);
    nTimerFireManual(2);
    EXPECT_EQ(roller->getTriggerCount(), 3);
    // A destroyed avatar is never ticked.
    kernel->Lookup("/observer2")->Release();
    script->Trigger();
    EXPECT_EQ(nTimerFireManual(1), 1);
    EXPECT_EQ(roller->getTriggerCount(), 3);
    (void)first;
    nTimeKillEvent(id);
}

TEST_F(LoopTest, PortalToSameMovesTheChairAndBlocksSingleStepsWhileItRuns) {
    avatar->StartSingleStep();
    run("/observer.setportal SAME 12 -7");
    EXPECT_TRUE(avatar->IsPortalPending());
    EXPECT_FALSE(avatar->RenderSingleStep());
    // The frame loop plays the fade: 21 frames out, the jump, 21 back.
    gfx->SetRecording(true);
    int frames = 0;
    while (avatar->IsPortalPending() && frames < 100) {
        avatar->Trigger();
        ++frames;
    }
    EXPECT_EQ(frames, 42);
    EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][0], 12.0f);
    EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][2], -7.0f);
    float minx, maxx, miny, maxy, nearp, farp;
    gfx->GetViewVolume(minx, maxx, miny, maxy, nearp, farp);
    EXPECT_FLOAT_EQ(nearp, 0.1f);
    EXPECT_FLOAT_EQ(farp, 9000.0f);
    EXPECT_TRUE(avatar->RenderSingleStep());
    // A world name that is not one folder name is refused.
    run("/observer.setportal ../elsewhere 0 0");
    EXPECT_FALSE(avatar->IsPortalPending());
}

TEST_F(LoopTest, PortalToAnotherWorldRunsItsScriptsOffline) {
    ntest::TempDir home("rwportal");
    const std::string dir = home.str();
    std::filesystem::create_directories(home.path / "worlds" / "hall");
    std::filesystem::create_directories(home.path / "scripts");
    ntest::writeFile(dir + "/worlds/hall/loadworld.tcl", "set ::loaded [file tail [pwd]]\n");
    ntest::writeFile(dir + "/scripts/clear.tcl", "set ::cleared 1\n");
    char cwdBuf[4096];
    std::string oldCwd = getcwd(cwdBuf, sizeof(cwdBuf)) ? cwdBuf : "/";
    kernel->GetFileServer()->SetHomeAssigns(dir);
    avatar->StartSingleStep();
    run("/observer.setportal hall 3 4");
    for (int i = 0; i < 42; ++i) avatar->Trigger();
    EXPECT_FALSE(avatar->IsPortalPending());
    EXPECT_EQ(run("set ::cleared"), "1");
    EXPECT_EQ(run("set ::loaded"), "hall");
    EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(avatar->GetBodyMatrix().m[3][2], 4.0f);
    // Back home afterwards.
    EXPECT_EQ(kernel->GetFileServer()->GetCwd() + "/", kernel->GetFileServer()->ManglePath("home:"));
    kernel->GetFileServer()->ChangeDir(oldCwd.c_str());
}

TEST_F(LoopTest, ToolsClicksGoToTheSelectionToolAtTheNextFrame) {
    kernel->New("nroot", "/sys/servers/tools", "nroot");
    map("mouse0:btn0.down", "left_mouse_btn_clicked");
    map("mouse0:btn1.down", "right_mouse_btn_clicked");
    avatar->StartSingleStep();
    run("/observer.usetools");
    EXPECT_TRUE(avatar->IsToolsMode());
    input->PutMouseMove(100, 100, 0.25f, 0.5f);
    input->PutButton(N_INPUT_BUTTON_DOWN, 0);
    input->PutButton(N_INPUT_BUTTON_DOWN, 1);
    avatar->Tick();
    avatar->RenderSingleStep();
    EXPECT_EQ(links.count("tools.left 0.250000 0.500000"), 1);
    EXPECT_EQ(links.count("tools.right"), 1);
    EXPECT_FALSE(avatar->IsLeftClickPending());
    avatar->RenderSingleStep();
    EXPECT_EQ(links.calls.size(), 2u);
}

// The real timer: ticks run on the timer thread while the main thread
// renders, a script moves the chair, and no tick runs after Start returns.
TEST_F(LoopTest, RealTimerRunIsCleanAndEndsWithTheTimerJoined) {
    nTimerSetManual(false);
    kernel->GetTimeServer()->SetManual(false);
    rwRoller* roller = static_cast<rwRoller*>(kernel->New("rwroller", "/sys/servers/roller", "nroot"));
    run("set frames 0");
    run("proc beat {t} {"
        "  incr ::frames;"
        "  if {$::frames == 20} {/usr/share/avatar.txyz 50 0 50};"
        "  if {$t > 0.6} {/observer.stop}"
        "}");
    run("/observer.setheartbeatfunc beat");
    run("/observer.setsleep 0.005");
    keyDown(N_KEY_UP);
    keyDown(N_KEY_LEFT);
    input->PutAxis(2, 0.5f);
    run("/observer.start");
    int after = roller->getTriggerCount();
    EXPECT_GT(after, 10);
    EXPECT_EQ(nTimerCount(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(roller->getTriggerCount(), after);
    // The script's place was taken and driven on from.
    matrix44 b = avatar->GetBodyMatrix();
    EXPECT_GT(b.m[3][0], 40.0f);
    EXPECT_GT(b.m[3][2], 40.0f);
}

}  // namespace
